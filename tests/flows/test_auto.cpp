// SPDX-License-Identifier: GPL-2.0-or-later
// The automatic sequence: reload, ISP ON, Erase, Program, ISP OFF.
#include <gtest/gtest.h>

#include <algorithm>

#include "image/ImageFiles.h"
#include "tests/flows/Fixture.h"

namespace tq::test {
namespace {

// Tests the Auto button, which reloads the loaded file, then runs ISP ON, Erase, Program and ISP
// OFF, using the simulated target from FlowsTest. Each test starts up, loads a file through Load
// File, clears the log and the wire trace, and then clicks Auto. It checks the window log line by
// line, the error and confirm lines, the target's flash, the result code and the last frame sent.
// A failing step skips the steps after it, but the run still ends with ISP OFF, the used time and
// the End line.
const std::string kAutoLine = "------------ Auto -------------";
const std::string kEndLine = "------------ End --------------";

class AutoTest : public FlowsTest {
 protected:
  // A HEX file loaded through Load File (model dialog closed unanswered).
  fs::path LoadHex(const std::vector<uint8_t>& bytes) {
    const fs::path file = WriteHex("prog.hex", {{0, bytes}});
    Load(file, 1);
    EXPECT_EQ(session.resultCode, ResultCode::Ok);
    // Clearing here means the log and the trace start at the Auto line.
    win.Clear();
    port->Trace().Clear();
    return file;
  }
  std::string ReloadLine(const fs::path& file) {
    // The line is rebuilt after the run from the same clock and the same file, so it matches only
    // if the clock read as the run read it.
    return "ReLoad File @(" + clock.LongTimeText() + ") - " + file.string() +
           FileTimeStamp(file.string());
  }
};

TEST_F(AutoTest, SuccessfulRunLogsTheWholeSequence) {
  StartUp();
  const auto bytes = PatternBytes(6, 1);
  const fs::path file = LoadHex(bytes);
  session.resultCode = ResultCode::CompareFail;  // an earlier failure does not stop the run
  port->Target().LoadFlash(std::vector<uint8_t>(kPageSize, 0x00));  // erased by the run

  cmd->AutoButtonClick();

  EXPECT_EQ(win.log, (std::vector<std::string>{kAutoLine, ReloadLine(file), "ISP ON",
                                               "Chip erase OK.", "Programing Success!!!",
                                               "ISP OFF.", "Used time : 0seconds", kEndLine}));
  EXPECT_TRUE(win.Only("error").empty());
  auto flash = Flash();
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), flash.begin()));
  // The byte right after the six programmed pages is still 0xFF, so the run wrote only the file's
  // pages.
  EXPECT_EQ(flash[6 * kPageSize], 0xFF);
  // The run always leaves no model selected.
  EXPECT_EQ(session.selectedMcu, kNoMcu);
}

TEST_F(AutoTest, UsedTimeIsTheWholeSecondsBetweenStartAndEnd) {
  StartUp();
  LoadHex(PatternBytes(1, 2));
  int reads = 0;
  // The second clock read jumps 7 seconds ahead, so the used-time line, which is the
  // second-to-last line, shows 7.
  clock.SetOnRead([&reads](VirtualClock& c) {
    if (++reads == 2) c.AdvanceUs(7'000'000);
  });
  cmd->AutoButtonClick();
  EXPECT_EQ(win.log.at(win.log.size() - 2), "Used time : 7seconds");
}

TEST_F(AutoTest, ProgramsTheFileAsItIsOnDiskNow) {
  StartUp();
  const fs::path file = LoadHex(PatternBytes(3, 1));
  const auto changed = PatternBytes(4, 99);
  // The file is rewritten after loading with four pages instead of three, and the flash must hold
  // the new bytes.
  WriteBytes(file, IntelHexText({{0, changed}}));

  cmd->AutoButtonClick();

  EXPECT_EQ(win.log.back(), kEndLine);
  auto flash = Flash();
  EXPECT_TRUE(std::equal(changed.begin(), changed.end(), flash.begin()));
}

TEST_F(AutoTest, EachFileKindIsReloadedByItsOwnReader) {
  StartUp();
  const auto binBytes = PatternBytes(2, 4);
  const auto bankBytes = PatternBytes(2, 5);
  WriteBytes(dir / "img.bin", binBytes);
  WriteBytes(dir / "set.h00", IntelHexText({{0, bankBytes}}));
  WriteBytes(dir / "set.h01", IntelHexText({}));
  // A set named in upper case, as copied from a system that ignores case.
  const auto upperBytes = PatternBytes(2, 6);
  WriteBytes(dir / "UP.H00", IntelHexText({{0, upperBytes}}));
  WriteBytes(dir / "UP.H01", IntelHexText({}));
  struct {
    fs::path file;
    int kind;
    std::vector<uint8_t> bytes;
    std::vector<std::string> reloadLines;
  } cases[] = {
      {dir / "img.bin", 3, binBytes, {}},
      // The merged set fills all 256 pages: the 64 KB chip asks, and is told Yes.
      {dir / "set.h01",
       2,
       bankBytes,
       {"Combine " + (dir / "set.h00").string(), "Combine " + (dir / "set.h01").string(),
        "Creat " + (dir / "set.hex").string()}},
      {dir / "UP.H01",
       2,
       upperBytes,
       {"Combine " + (dir / "UP.H00").string(), "Combine " + (dir / "UP.H01").string(),
        "Creat " + (dir / "UP.HEX").string()}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    Load(c.file, c.kind);
    ASSERT_EQ(session.resultCode, ResultCode::Ok);
    win.Clear();
    // Yes answers the size question the merged set raises; the plain .bin case does not use it.
    win.confirmAnswers.push_back(Answer::Yes);
    cmd->AutoButtonClick();
    ASSERT_GE(win.log.size(), 2 + c.reloadLines.size());
    // Starting at begin()+1 skips the Auto line, so the compared lines are only the reload lines.
    EXPECT_EQ(
        std::vector<std::string>(win.log.begin() + 1, win.log.begin() + 1 + c.reloadLines.size()),
        c.reloadLines);
    EXPECT_EQ(win.log.back(), kEndLine);
    auto flash = Flash();
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), flash.begin()));
    win.confirmAnswers.clear();
  }
}

struct FailCase {
  std::string name;
  std::string sim;
  bool removeFile;
  // The log lines expected after the first two lines; the program and compare cases expect "ISP
  // OFF." twice.
  std::vector<std::string> log;  // after the Auto line and the reload line
  std::vector<std::string> errors;
  ResultCode result;
};

TEST_F(AutoTest, FailingStepSkipsTheRestButAlwaysSwitchesOff) {
  const FailCase cases[] = {
      {"reload", "", true, {"ISP OFF."}, {}, ResultCode::NoLink},
      {"ISP ON",
       "fault=absent",
       false,
       {"Can't enter ISP mode.", "ISP OFF."},
       {"Can't enter ISP mode!"},
       ResultCode::NoLink},
      {"erase, no handshake",
       "fault=no-busy",
       false,
       {"ISP ON", "Chip erase fail!!!", "ISP OFF."},
       {},
       ResultCode::EraseFail},
      {"erase, wrong reply",
       "fault=erase-reply",
       false,
       {"ISP ON", "Chip erase fail!!!", "ISP OFF."},
       {"Chip erase fail!"},
       ResultCode::EraseFail},
      {"program",
       "fault=program-fail:0:2",
       false,
       {"ISP ON", "Chip erase OK.", "Programing Fail!!!", "ISP OFF.", "ISP OFF."},
       {"Programing Fail!"},
       ResultCode::ProgramFail},
      {"compare",
       "fault=corrupt-read:0:2",
       false,
       {"ISP ON", "Chip erase OK.", "Compare Fail!!!", "ISP OFF.", "ISP OFF."},
       {"Comparing Fail!"},
       ResultCode::CompareFail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stack is rebuilt with each case's fault text, so a fault never carries over into the
    // next case.
    Build(c.sim);
    StartUp();
    const fs::path file = LoadHex(PatternBytes(2, 6));
    // Deleting the loaded file makes the reload step fail, which logs "Fail to open File" and
    // skips ISP ON entirely.
    if (c.removeFile) fs::remove(file);
    const int64_t slept = clock.SleptMs();

    cmd->AutoButtonClick();

    std::vector<std::string> log{kAutoLine};
    if (c.removeFile)
      log.push_back("Fail to open File" + file.string());
    else
      log.push_back(ReloadLine(file));
    log.insert(log.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(win.log, log);
    EXPECT_EQ(win.Only("error"), c.errors);
    EXPECT_EQ(session.resultCode, c.result);
    // Whatever step failed, the last frame on the wire is always "3C".
    EXPECT_EQ(Frames().back(), "3C");
    EXPECT_EQ(session.selectedMcu, kNoMcu);
    if (c.removeFile) {
      EXPECT_EQ(clock.SleptMs() - slept, 300);  // both pauses, nothing else
    }
  }
}

TEST_F(AutoTest, DecliningTheSizeQuestionStillEndsAsARun) {
  auto rows = DefaultMcuRows();
  // The model table is changed so KV230 has one page; the chip options make the target match that
  // row, so two pages exceed the size.
  rows[3].pages = 1;  // KV230 of one page
  WriteIni(dir, rows);
  StartUp("id=0x3B2E,pages=128");
  LoadHex(PatternBytes(2, 8));
  win.confirmAnswers.push_back(Answer::No);

  cmd->AutoButtonClick();

  EXPECT_EQ(win.Only("confirm"),
            std::vector<std::string>{"Code size over Max size!! Write anyway?"});
  // After No, no frame starting "6E 00 3C" is sent, yet the run still logs ISP OFF, the used time
  // and the End line.
  EXPECT_EQ(CountFrames("6E 00 3C"), 0);
  EXPECT_EQ(win.log.at(win.log.size() - 3), "ISP OFF.");
  EXPECT_EQ(win.log.at(win.log.size() - 2), "Used time : 0seconds");
  EXPECT_EQ(win.log.back(), kEndLine);
}

}  // namespace
}  // namespace tq::test
