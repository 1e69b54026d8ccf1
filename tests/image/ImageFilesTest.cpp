// SPDX-License-Identifier: GPL-2.0-or-later
// The binary reader, the bank-set merge and the file time stamp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "image/ImageFiles.h"
#include "tests/image/ImageTestUtil.h"
#include "tests/support/RecordingWindow.h"

namespace tq {
namespace {

using test::DataRecord;
using test::ReadFile;
using test::RecordingWindow;
using test::TempDir;
using test::WriteFile;

// ---- LoadBinary ----

struct BinaryCase {
  const char* name;
  long size;  // -1: no file; -2: a folder
  uint8_t resultCode;
  // In the failure rows, 9 is the value set before the call, left untouched.
  int32_t pageCount;
  const char* sizeText;  // nullptr: the status bar is not touched
  std::vector<std::string> log;
};

// pageCount rounds the size up to 512-byte pages: 513 and 1000 bytes give 2, and 1536 gives 3. The
// size text is whole kilobytes rounded down, so 1000 bytes show 0KBytes, unlike the page-based
// text of a hex load.
TEST(LoadBinary, Sizes) {
  // The only message any row logs; a missing file or a folder fails with no log line at all.
  const char* refused = "Binary file larger than 128KBytes, file not loaded!!!";
  // clang-format off
  const BinaryCase cases[] = {
      {"empty", 0, 0, 0, "0KBytes", {}},
      {"513 bytes", 513, 0, 2, "0KBytes", {}},
      {"1000 bytes", 1000, 0, 2, "0KBytes", {}},
      {"1536 bytes", 1536, 0, 3, "1KBytes", {}},
      {"128K", 131072, 0, 256, "128KBytes", {}},
      {"one byte over 128K", 131073, 1, 9, nullptr, {refused}},
      {"missing", -1, 1, 9, nullptr, {}},
      {"a folder", -2, 1, 9, nullptr, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.File("image.bin");
    std::string content;
    // A byte pattern that also shifts by one every 512 bytes, so equal offsets in different pages
    // hold different bytes and a misplaced page shows in the memcmp.
    for (long i = 0; i < c.size; ++i) content += static_cast<char>(i * 13 + 5 + (i >> 9));
    if (c.size >= 0) WriteFile(path, content);
    // Size -2 writes no file; the path then names the temp folder itself.
    if (c.size == -2) path = dir.Path().string();

    auto b = std::make_unique<CodeBuffer>();
    // Non-zero values the reader must overwrite on success and keep on failure; rc starts at 7 for
    // the same reason.
    b->pageCount = 9;
    b->checksum = 0x4321;
    b->loadedBytes = 55;
    b->fileName = path;
    RecordingWindow win;
    ResultCode rc = static_cast<ResultCode>(7);
    LoadBinary(*b, win, rc);

    EXPECT_EQ(ExitStatus(rc), c.resultCode);
    EXPECT_EQ(b->pageCount, c.pageCount);
    EXPECT_EQ(b->loadedBytes, 55);  // a binary read never touches it
    EXPECT_EQ(win.log, c.log);
    if (c.resultCode == 0) {
      uint16_t sum = 0;
      // The expected checksum is the bytes' sum wrapped to 16 bits, as the uint16_t cast does at
      // each step.
      for (char ch : content) sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(ch));
      EXPECT_EQ(b->checksum, sum);
      EXPECT_EQ(0, std::memcmp(b->bytes.data(), content.data(), content.size()));
      // Each byte past the end of the file is blank 0xFF, whatever the buffer held before.
      EXPECT_TRUE(std::all_of(b->bytes.begin() + c.size, b->bytes.end(),
                              [](uint8_t x) { return x == 0xFF; }));
      EXPECT_EQ(win.status[1], FileLabel(path));
      EXPECT_EQ(win.status[2], c.sizeText);
    } else {
      // Bytes blank; the other values and the status bar as they were.
      EXPECT_EQ(b->checksum, 0x4321);
      // Even a refused or unopened file leaves the whole buffer blank, while checksum and
      // pageCount keep their old values.
      EXPECT_TRUE(
          std::all_of(b->bytes.begin(), b->bytes.end(), [](uint8_t x) { return x == 0xFF; }));
      EXPECT_TRUE(win.Only("status1").empty());
      EXPECT_TRUE(win.Only("status2").empty());
    }
  }
}

// ---- CombineBankSet ----

struct BankCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // extension, content
  std::string pick;                                        // extension of the picked file
  std::vector<std::string> log;                            // '@' stands for the base
  std::vector<std::pair<uint32_t, uint8_t>> bytes;         // after loading the merged file
};

// Joins the lines with a '\n' after each, the last one included.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// Two bytes lie in segment 0, and a third follows the segment base 0x1000, at address 0x10000. The
// two-bank cases expect 0xFF at 0x10000, so that third byte never reaches the merged image.
const std::string kH00 = Lines({DataRecord(0x0000, {0x11}), DataRecord(0xFFFF, {0x12}),
                                ":020000021000EC", DataRecord(0x0000, {0x13})});
// As the second of two banks, its bytes at 0x0100 and 0xFFFF land at 0x10100 and 0x1FFFF.
const std::string kH01Two = Lines({DataRecord(0x0100, {0x21}), DataRecord(0xFFFF, {0x22})});
const std::string kH01 = Lines({DataRecord(0x0000, {0x31}), DataRecord(0xFFFF, {0x32})});
// In a four-bank set only the upper half of this bank shows: 0x8000 lands at 0x10000 and 0xFFFF at
// 0x17FFF, while 0x11000 stays blank although this bank has a byte at 0x1000.
const std::string kH02 =
    Lines({DataRecord(0x1000, {0x41}), DataRecord(0x8000, {0x42}), DataRecord(0xFFFF, {0x43})});
// Its 0x8000 and 0xFFFF bytes land at 0x18000 and 0x1FFFF. Its 0x7FFF byte would fall on 0x17FFF,
// which is expected to hold h02's 0x43, so the lower half is left out.
const std::string kH03 =
    Lines({DataRecord(0x7FFF, {0x51}), DataRecord(0x8000, {0x52}), DataRecord(0xFFFF, {0x53})});

// Replaces the first '@' in each expected line with the base path; lines without one are kept as
// they are.
std::vector<std::string> Expand(const std::vector<std::string>& lines, const std::string& base) {
  std::vector<std::string> out;
  for (std::string l : lines) {
    const size_t at = l.find('@');
    if (at != std::string::npos) l.replace(at, 1, base);
    out.push_back(l);
  }
  return out;
}

// clang-format off
const BankCase kBankCases[] = {
    {"two banks over an old merged file",
     {{"h00", kH00}, {"h01", kH01Two}, {"hex", "old content\n"}},
     "h01",
     {"Combine @h00", "Combine @h01", "Creat @hex"},
     {{0x00000, 0x11}, {0x0FFFF, 0x12}, {0x10000, 0xFF}, {0x10100, 0x21}, {0x1FFFF, 0x22}}},
    {"two banks, second missing",
     {{"h00", kH00}},
     "h00",
     {"Combine @h00", "Fail to open File@h01", "Bypass @h01", "Creat @hex"},
     {{0x00000, 0x11}, {0x0FFFF, 0x12}, {0x10000, 0xFF}, {0x10100, 0xFF}}},
    {"four banks",
     {{"h01", kH01}, {"h02", kH02}, {"h03", kH03}},
     "h01",
     {"Combine @h01", "Combine @h02", "Combine @h03", "Creat @hex"},
     {{0x00000, 0x31}, {0x0FFFF, 0x32}, {0x10000, 0x42}, {0x17FFF, 0x43}, {0x18000, 0x52},
      {0x1FFFF, 0x53}, {0x11000, 0xFF}}},
    {"four banks, middle missing",
     {{"h01", kH01}, {"h03", kH03}},
     "h03",
     {"Combine @h01", "Fail to open File@h02", "Bypass @h02", "Combine @h03", "Creat @hex"},
     {{0x00000, 0x31}, {0x10000, 0xFF}, {0x17FFF, 0xFF}, {0x18000, 0x52}}},
    {"four banks, one beyond 128K",
     {{"h01", kH01}, {"h02", kH02}, {"h03", ":020000040002F8\n" + DataRecord(0, {1})}},
     "h02",
     {"Combine @h01", "Combine @h02", "Segment overflow ,file not loaded!!!", "Bypass @h03",
      "Creat @hex"},
     {{0x10000, 0x42}, {0x18000, 0xFF}}},
};
// clang-format on

TEST(CombineBankSet, MergesAndLoads) {
  for (const auto& c : kBankCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The base ends in a dot, so base plus an extension names each bank and the merged .hex file.
    const std::string base = dir.File("prog.");
    for (const auto& [ext, content] : c.files) WriteFile(base + ext, content);

    auto b = std::make_unique<CodeBuffer>();
    b->fileName = base + c.pick;
    RecordingWindow win;
    ResultCode rc = static_cast<ResultCode>(9);
    // read starts with a stale entry, so the check below shows it is replaced by exactly the banks
    // that were combined.
    std::vector<std::string> read = {"stale"};
    EXPECT_TRUE(CombineBankSet(*b, win, rc, &read));
    EXPECT_EQ(rc, ResultCode::Ok);
    EXPECT_EQ(win.log, Expand(c.log, base));
    // On success fileName points at the merged file, ready for LoadIntelHex.
    EXPECT_EQ(b->fileName, base + "hex");
    std::vector<std::string> combined;
    // The text after each "Combine " prefix (8 characters) gives the banks read, in log order.
    for (const std::string& line : win.log)
      if (line.rfind("Combine ", 0) == 0) combined.push_back(line.substr(8));
    EXPECT_EQ(read, combined);

    const std::string merged = ReadFile(base + "hex");
    // A full 128K image: 8192 records of 16 bytes, a segment record before each 64K half, and the
    // end record, so 8192 + 2 + 1 = 8195 lines.
    EXPECT_EQ(std::count(merged.begin(), merged.end(), '\n'), 8195);
    // Lines end in CR LF: 15 characters plus 2 for the first segment record, and 11 plus 2 for the
    // end record.
    EXPECT_EQ(merged.substr(0, 17), ":020000020000FC\r\n");
    EXPECT_EQ(merged.substr(merged.size() - 13), ":00000001FF\r\n");

    win.Clear();
    // Reading the merged file back must log nothing, fill all 256 pages, and give the checksum of
    // the whole buffer.
    LoadIntelHex(*b, win, rc);
    EXPECT_EQ(rc, ResultCode::Ok);
    EXPECT_TRUE(win.log.empty());
    EXPECT_EQ(b->pageCount, 256);
    EXPECT_EQ(b->checksum, b->SumBytes(kBufferSize));
    for (const auto& [address, value] : c.bytes)
      EXPECT_EQ(b->bytes[address], value) << "at " << address;
  }
}

// Not one bank file read: no image at all, so the merge fails and writes
// nothing, whatever merged file stood there before.
TEST(CombineBankSet, ASetOfWhichNoFileCouldBeReadFails) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> log;
  } cases[] = {
      {"four banks, all missing",
       {},
       {"Fail to open File@h01", "Bypass @h01", "Fail to open File@h02", "Bypass @h02",
        "Fail to open File@h03", "Bypass @h03"}},
      {"two banks, h00 beyond 128K and h01 missing",
       {{"h00", ":020000040002F8\n" + DataRecord(0, {1})}},
       {"Segment overflow ,file not loaded!!!", "Bypass @h00", "Fail to open File@h01",
        "Bypass @h01"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string base = dir.File("gone.");
    for (const auto& [ext, content] : c.files) WriteFile(base + ext, content);
    // A merged file left from before; a failed merge must neither overwrite nor remove it.
    WriteFile(base + "hex", "an earlier merged file\n");
    auto b = std::make_unique<CodeBuffer>();
    b->fileName = base + "h01";
    RecordingWindow win;
    ResultCode rc = ResultCode::Ok;
    std::vector<std::string> read = {"stale"};
    EXPECT_FALSE(CombineBankSet(*b, win, rc, &read));
    EXPECT_EQ(rc, ResultCode::FileFail);
    EXPECT_EQ(win.log, Expand(c.log, base));
    // read is emptied even though no bank could be combined.
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(ReadFile(base + "hex"), "an earlier merged file\n");
  }
}

TEST(CombineBankSet, AnyFileOfTheSetGivesTheSameMergedFile) {
  TempDir dir;
  const std::string base = dir.File("prog.");
  WriteFile(base + "h01", kH01);
  WriteFile(base + "h02", kH02);
  WriteFile(base + "h03", kH03);
  std::string first;
  for (const char* pick : {"h01", "h02", "h03"}) {
    SCOPED_TRACE(pick);
    auto b = std::make_unique<CodeBuffer>();
    b->fileName = base + pick;
    RecordingWindow win;
    ResultCode rc = ResultCode::Ok;
    // ASSERT stops the test here, since comparing merged files means nothing if one merge failed.
    ASSERT_TRUE(CombineBankSet(*b, win, rc));
    const std::string merged = ReadFile(base + "hex");
    // The first pick's file becomes the reference, and the others must match it byte for byte.
    if (first.empty()) first = merged;
    EXPECT_EQ(merged, first);
  }
  // The four-bank layout: h02's and h03's upper halves in the second segment.
  std::vector<std::string> lines;
  // Splits at CR LF. The last line also ends in CR LF, so every line is caught and no empty tail
  // is left.
  for (size_t s = 0, e; (e = first.find("\r\n", s)) != std::string::npos; s = e + 2)
    lines.push_back(first.substr(s, e - s));
  ASSERT_EQ(lines.size(), 8195u);
  // Index 0 is the first segment record and indexes 1 to 4096 hold the first 64K, so 4097 is the
  // second segment record.
  EXPECT_EQ(lines[4097], ":020000021000EC");
  EXPECT_EQ(lines[4098].substr(0, 9), ":10000000");
  // Characters 9 and 10 are the first data byte: 0x42, h02's byte at 0x8000, now at the start of
  // the second segment.
  EXPECT_EQ(lines[4098].substr(9, 2), "42");
  // 2048 records of 16 bytes later is offset 0x8000 of the second segment, whose first byte 0x52
  // is h03's byte at 0x8000.
  EXPECT_EQ(lines[4098 + 2048].substr(0, 11), ":1080000052");
  EXPECT_EQ(lines[8194], ":00000001FF");
}

TEST(CombineBankSet, NamesBeyond255CharactersAreRefused) {
  TempDir dir;
  const std::string folder = dir.Path().string() + "/";
  for (size_t length : {255u, 256u}) {
    SCOPED_TRACE(length);
    // The run of 'n' is sized so that the whole path, folder and ".h01" included, has exactly the
    // length under test.
    const std::string picked = folder + std::string(length - folder.size() - 4, 'n') + ".h01";
    ASSERT_EQ(picked.size(), length);
    WriteFile(picked, kH01);
    auto b = std::make_unique<CodeBuffer>();
    b->fileName = picked;
    RecordingWindow win;
    ResultCode rc = ResultCode::Ok;
    const bool merged = CombineBankSet(*b, win, rc);
    // The merged name replaces the three-letter extension with "hex".
    const std::string mergedName = picked.substr(0, picked.size() - 3) + "hex";
    if (length == 255) {
      EXPECT_TRUE(merged);
      EXPECT_EQ(rc, ResultCode::Ok);
      EXPECT_TRUE(std::filesystem::exists(mergedName));
    } else {
      EXPECT_FALSE(merged);
      EXPECT_EQ(rc, ResultCode::FileFail);
      // The long name is refused before any bank is read: this is the only log line, fileName is
      // kept, and no merged file appears.
      EXPECT_EQ(win.log, std::vector<std::string>{"Bank file name too long, file not loaded!!!"});
      EXPECT_EQ(b->fileName, picked);
      EXPECT_FALSE(std::filesystem::exists(mergedName));
    }
  }
}

TEST(CombineBankSet, AMergedFileCutShortFailsTheLoad) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const std::string base = dir.File("prog.");
  WriteFile(base + "h00", kH00);
  WriteFile(base + "h01", kH01Two);
  // Writes to /dev/full fail for lack of space, so the merged file cannot be completed after both
  // banks were read.
  std::filesystem::create_symlink("/dev/full", base + "hex");
  auto b = std::make_unique<CodeBuffer>();
  b->fileName = base + "h00";
  RecordingWindow win;
  ResultCode rc = ResultCode::Ok;
  EXPECT_FALSE(CombineBankSet(*b, win, rc));
  EXPECT_EQ(rc, ResultCode::FileFail);
  // Both banks are combined first, and the write failure takes the place of the usual "Creat"
  // line.
  EXPECT_EQ(win.log, (std::vector<std::string>{"Combine " + base + "h00", "Combine " + base + "h01",
                                               "Fail to write " + base + "hex"}));
}

// Bank sets copied from systems that ignore letter case: the names follow
// the picked file, and a bank whose name differs in case only still counts.
struct CaseCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // file name, content
  std::string pick;
  std::vector<std::string> log;  // '@' stands for the folder with its slash
  // The expected name of the merged file inside the folder.
  std::string merged;
  std::vector<std::pair<uint32_t, uint8_t>> bytes;
};

// clang-format off
const CaseCase kCaseCases[] = {
    {"upper-case two-bank set",
     {{"UP.H00", kH00}, {"UP.H01", kH01Two}},
     "UP.H01",
     {"Combine @UP.H00", "Combine @UP.H01", "Creat @UP.HEX"},
     "UP.HEX",
     {{0x00000, 0x11}, {0x10100, 0x21}}},
    {"upper-case pick, one bank in lower case",
     {{"up.h00", kH00}, {"UP.H01", kH01Two}},
     "UP.H01",
     {"Combine @up.h00", "Combine @UP.H01", "Creat @UP.HEX"},
     "UP.HEX",
     {{0x00000, 0x11}, {0x10100, 0x21}}},
    {"lower-case pick, banks in mixed case",
     {{"fw.h01", kH01}, {"FW.H02", kH02}, {"Fw.h03", kH03}},
     "fw.h01",
     {"Combine @fw.h01", "Combine @FW.H02", "Combine @Fw.h03", "Creat @fw.hex"},
     "fw.hex",
     {{0x00000, 0x31}, {0x10000, 0x42}, {0x18000, 0x52}}},
    {"upper-case set with a bank missing",
     {{"UP.H01", kH01}, {"UP.H03", kH03}},
     "UP.H03",
     {"Combine @UP.H01", "Fail to open File@UP.H02", "Bypass @UP.H02", "Combine @UP.H03",
      "Creat @UP.HEX"},
     "UP.HEX",
     {{0x00000, 0x31}, {0x10000, 0xFF}, {0x18000, 0x52}}},
};
// clang-format on

TEST(CombineBankSet, LetterCaseFollowsThePickedFile) {
  for (const auto& c : kCaseCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string folder = dir.Path().string() + "/";
    for (const auto& [name, content] : c.files) WriteFile(folder + name, content);

    auto b = std::make_unique<CodeBuffer>();
    b->fileName = folder + c.pick;
    RecordingWindow win;
    ResultCode rc = static_cast<ResultCode>(9);
    ASSERT_TRUE(CombineBankSet(*b, win, rc));
    // Banks are logged under their names on disk (up.h00, FW.H02), and a missing bank under the
    // pick's letter case (UP.H02).
    EXPECT_EQ(win.log, Expand(c.log, folder));
    // The merged extension takes the letter case of the pick: UP.H01 gives UP.HEX, and fw.h01
    // gives fw.hex.
    EXPECT_EQ(b->fileName, folder + c.merged);
    LoadIntelHex(*b, win, rc);
    EXPECT_EQ(rc, ResultCode::Ok);
    for (const auto& [address, value] : c.bytes)
      EXPECT_EQ(b->bytes[address], value) << "at " << address;
  }
}

// Only h00 to h03 name a bank: any other pick is refused before anything is
// read or written, so the merged file can never be the picked file.
TEST(CombineBankSet, AFileThatIsNoBankIsRefusedAndLeftAlone) {
  // Picks whose extension is not h00 to h03 in any letter case, including .h04 and a name with no
  // extension at all.
  for (const char* pick : {"fw.hex", "fw.HEX", "fw.Hex", "fw.bin", "fw.h04", "x"}) {
    SCOPED_TRACE(pick);
    TempDir dir;
    const std::string picked = dir.File(pick);
    const std::string firmware = Lines({DataRecord(0x0000, {0x5A}), ":00000001FF"});
    WriteFile(picked, firmware);
    WriteFile(dir.File("fw.h01"), kH01);  // a bank the refused pick must not reach

    auto b = std::make_unique<CodeBuffer>();
    b->fileName = picked;
    // A value the refusal must not touch.
    b->pageCount = 7;
    RecordingWindow win;
    ResultCode rc = ResultCode::Ok;
    EXPECT_FALSE(CombineBankSet(*b, win, rc));
    EXPECT_EQ(rc, ResultCode::FileFail);
    EXPECT_EQ(win.log, std::vector<std::string>{
                           "Not a bank file (.h00 to .h03), file not loaded: " + picked});
    EXPECT_EQ(b->fileName, picked);
    EXPECT_EQ(b->pageCount, 7);
    EXPECT_EQ(ReadFile(picked), firmware);
    // Only the picked file and fw.h01 remain, so no merged file or other output was created.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
  }
}

// ---- FileTimeStamp ----

TEST(FileTimeStamp, LastWriteTimeAtUtcPlus8) {
  // The stamp must not depend on the machine's own time zone.
  const char* oldTz = std::getenv("TZ");
  // Copied before setenv, which can change the memory getenv's pointer refers to.
  const std::string savedTz = oldTz ? oldTz : "";
  // A zone with a different offset, so a stamp taken in local time would fail.
  setenv("TZ", "America/New_York", 1);
  // tzset makes the C time functions read the new TZ.
  tzset();

  TempDir dir;
  const std::string path = dir.File("prog.hex");
  WriteFile(path, ":00000001FF\n");
  const std::pair<time_t, const char*> cases[] = {
      {1704054600, " <2024-01-01 04:30:00>"},  // 2023-12-31 20:30:00 UTC
      {1709150400, " <2024-02-29 04:00:00>"},  // 2024-02-28 20:00:00 UTC, leap day
      {1700000000, " <2023-11-15 06:13:20>"},  // same day
      {0, " <1970-01-01 08:00:00>"},
  };
  for (const auto& [mtime, expected] : cases) {
    // Access and modification times are both set; the stamp reads the last write time.
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // The stamp is the write time shown eight hours ahead of UTC, with a leading space and angle
    // brackets; when that crosses midnight, the date moves on too.
    EXPECT_EQ(FileTimeStamp(path), expected) << mtime;
  }
  // A missing file gives "n/a" rather than a stamp.
  EXPECT_EQ(FileTimeStamp(dir.File("missing.hex")), "n/a");

  // TZ is restored, or removed if it was unset, and tzset runs again so later tests see the
  // machine's own zone.
  if (oldTz)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace tq
