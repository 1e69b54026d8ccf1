// SPDX-License-Identifier: GPL-2.0-or-later
// The flash kept in a file: a chip programmed in one run reads back in the
// next.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/sim/SimRig.h"

namespace tq::sim::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own fresh temporary folder, and file_ names chip.bin inside it; the file does
// not exist until a rig or WriteFile makes it.
class SimFlashFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer that
    // std::string::data() gives.
    std::string tmpl = (fs::temp_directory_path() / "tq-sim-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    file_ = dir_ / "chip.bin";
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }
  std::string Option() const { return "flash=" + file_.string(); }
  std::vector<uint8_t> FileBytes() const {
    std::ifstream in(file_, std::ios::binary);
    // Reads the whole file as raw bytes; a missing file gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const std::vector<uint8_t>& bytes) const {
    // trunc lets a shorter image fully replace a longer one from an earlier step.
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path dir_, file_;
};

// Two rigs in turn share one file: the first programs page 2 and byte-writes offset 7, and the
// second must find both and then erase everything.
TEST_F(SimFlashFile, KeepsWhatEachCommandChangedForTheNextRun) {
  const std::vector<uint8_t> data = PagePattern(4);
  {
    SimRig rig(Option() + ",pages=4");
    EXPECT_EQ(FileBytes(), std::vector<uint8_t>(4 * kSimPageSize, 0xFF));  // created erased
    rig.isp->SetIspMode(1);
    rig.isp->ProgramPage(2, data.data());
    ASSERT_TRUE(rig.isp->WaitReady());
    std::vector<uint8_t> bytes(256, 0xFF);
    bytes[7] = 0x42;
    rig.isp->ByteWritePage(0, bytes.data());
    ASSERT_TRUE(rig.isp->WaitReady());
    // Checked while the rig still lives, so each command's change must already be in the file, not
    // saved only at teardown.
    EXPECT_EQ(FileBytes(), rig.Flash());
  }
  {
    SimRig rig(Option() + ",pages=4");
    EXPECT_EQ(rig.FlashPage(2), data);
    EXPECT_EQ(rig.Flash()[7], 0x42);
    rig.isp->SetIspMode(1);
    std::vector<uint8_t> back(kSimPageSize);
    rig.isp->SelectReadPage(2);
    ASSERT_TRUE(rig.isp->WaitReady());
    ASSERT_TRUE(rig.isp->ReadPage(back.data()));
    EXPECT_EQ(back, data);
    rig.isp->ChipErase();
    ASSERT_TRUE(rig.isp->WaitReady());
  }
  EXPECT_EQ(FileBytes(), std::vector<uint8_t>(4 * kSimPageSize, 0xFF));
}

// 100 bytes with pages=2 are loaded at the front and padded with 0xFF to two pages. Three pages of
// 0x22 with pages=1 load only the first page, and the erase rewrites just that page, leaving the
// 2-page tail.
TEST_F(SimFlashFile, AShortFileIsLoadedAndMadeWholeALongOneKeepsItsTail) {
  WriteFile(std::vector<uint8_t>(100, 0x11));
  {
    SimRig rig(Option() + ",pages=2");
    EXPECT_EQ(rig.Flash()[99], 0x11);
    EXPECT_EQ(rig.Flash()[100], 0xFF);
    std::vector<uint8_t> want(2 * kSimPageSize, 0xFF);
    std::fill(want.begin(), want.begin() + 100, 0x11);
    EXPECT_EQ(FileBytes(), want);
  }
  WriteFile(std::vector<uint8_t>(3 * kSimPageSize, 0x22));
  {
    SimRig rig(Option() + ",pages=1");
    EXPECT_EQ(rig.Flash(), std::vector<uint8_t>(kSimPageSize, 0x22));
    rig.isp->SetIspMode(1);
    rig.isp->ChipErase();
    ASSERT_TRUE(rig.isp->WaitReady());
  }
  std::vector<uint8_t> want(3 * kSimPageSize, 0x22);
  std::fill(want.begin(), want.begin() + kSimPageSize, 0xFF);
  EXPECT_EQ(FileBytes(), want);
}

TEST_F(SimFlashFile, APathThatCannotBeUsedIsRefusedAtCreation) {
  VirtualClock clock;
  // Both a path inside a missing folder and a path that is a folder must fail, and each error text
  // must quote the path.
  for (const fs::path& bad : {dir_ / "missing" / "chip.bin", dir_}) {
    std::string error;
    EXPECT_EQ(MakeSimPort("flash=" + bad.string(), clock, error), nullptr) << bad;
    EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tq::sim::test
