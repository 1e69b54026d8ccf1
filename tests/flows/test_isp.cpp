// SPDX-License-Identifier: GPL-2.0-or-later
// ISP ON, ISP OFF and Erase against the simulated target.
#include <gtest/gtest.h>

#include "tests/flows/Fixture.h"

namespace tq::test {
namespace {

// Runs ISP ON, ISP OFF and Erase against the simulated target and checks the window events, result
// code, slept time and bus frames each one leaves. The frames and event lists here are the exact
// traces the cases expect, and ISP ON is clicked first where Erase or ISP OFF needs the link up.
const std::string kSetupFrame = "6E 04 78 F0 1C 48 B6";
const std::string kEraseFrame = "6E 07 1E AA 55 CC 33 E2 1D 88";

const std::vector<std::string> kIspOnEvents = {
    "log:ISP ON",          "status0:ISP ON",        "enable:ProgramButton", "enable:EraseButton",
    "enable:ISPOFFButton", "disable:ISPLinkButton", "disable:IspOn1",       "enable:IspOff1",
    "enable:Erase1",       "enable:Program1"};
const std::vector<std::string> kIspOffEvents = {
    "disable:ISPOFFButton", "disable:ProgramButton", "disable:EraseButton", "enable:ISPLinkButton",
    "log:ISP OFF.",         "status0:ISP OFF",       "enable:IspOn1",       "disable:IspOff1",
    "disable:Erase1",       "disable:Program1"};
const std::vector<std::string> kIspOnFailEvents = {"error:Can't enter ISP mode!",
                                                   "log:Can't enter ISP mode.", "status0:ISP OFF"};

struct IspOnCase {
  std::string name;
  std::string sim;
  std::vector<IniMcuRow> rows;
  // A failing case expects 20 ID reads, a matching one expects 1.
  uint16_t selected;  // kNoMcu: the command fails
  int idReads;
};

std::vector<IniMcuRow> WithRow(IniMcuRow extra) {
  auto rows = DefaultMcuRows();
  rows.push_back(extra);
  return rows;
}

class IspTest : public FlowsTest {};

TEST_F(IspTest, IspOnIdentifiesTheTargetOrGivesUpAfterTwentyAttempts) {
  const IspOnCase cases[] = {
      {"no target", "fault=absent", DefaultMcuRows(), kNoMcu, 20},
      {"unknown ID", "id=0x1234", DefaultMcuRows(), kNoMcu, 20},
      {"0xFFFF row matches a missing target", "fault=absent", WithRow({13, "BLANK", 0xFFFF, 64}),
       12, 1},
      {"dual-size ID takes the 120-page row", "id=0x3B5C,pages=128", DefaultMcuRows(), 1, 1},
      {"shared ID takes the lowest slot", "id=0x3B71,pages=256", DefaultMcuRows(), 4, 1},
      {"default chip", "", DefaultMcuRows(), 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings file is removed first so the rows written next are the only model table this
    // case sees.
    std::filesystem::remove(dir / ConfigFile::kFileName);
    WriteIni(dir, c.rows);
    Build(c.sim);
    StartUp();
    const int64_t slept = clock.SleptMs();
    // A value no path sets, so the check below shows that ISP ON wrote the code itself.
    session.resultCode = ResultCode::CompareFail;

    cmd->ISPLinkButtonClick();

    EXPECT_EQ(session.selectedMcu, c.selected);
    EXPECT_EQ(CountFrames("6F"), c.idReads);
    // Each attempt sleeps 20 ms, so a target that never answers costs 400 ms over 20 attempts.
    EXPECT_EQ(clock.SleptMs() - slept, 20 * c.idReads);
    // Entering twice per attempt: 04 34 06 36, twice.
    EXPECT_EQ(CountFrames("36"), 2 * c.idReads);
    if (c.selected == kNoMcu) {
      EXPECT_EQ(win.events, kIspOnFailEvents);
      EXPECT_EQ(session.resultCode, ResultCode::NoLink);
      // The setup frame goes out only after an ID matched a row.
      EXPECT_EQ(CountFrames(kSetupFrame), 0);
    } else {
      EXPECT_EQ(win.events, kIspOnEvents);
      EXPECT_EQ(session.resultCode, ResultCode::Ok);
      EXPECT_EQ(CountFrames(kSetupFrame), 1);
      // The setup frame follows the last ID read.
      EXPECT_EQ(Frames().back(), kSetupFrame);
    }
    win.Clear();
    // Clears the selection so the next case starts with no model chosen.
    session.selectedMcu = kNoMcu;
  }
}

TEST_F(IspTest, IspOnWhileSelectedKeepsTheSlotAfterOneAttempt) {
  StartUp();
  cmd->ISPLinkButtonClick();
  // After the first ISP ON the link is up; a selected slot is then replaced by the first slot
  // whose ID the target reports.
  session.selectedMcu = 8;  // KV320-64K, the same ID as the default chip's first row
  port->Trace().Clear();
  cmd->ISPLinkButtonClick();
  EXPECT_EQ(session.selectedMcu, 3);  // the ID names an earlier slot
  session.selectedMcu = 10;           // KV330-64K
  cmd->ISPLinkButtonClick();
  EXPECT_EQ(session.selectedMcu, 3);
  // The trace was cleared after the first click, so two ID frames mean exactly one attempt for
  // each later click.
  EXPECT_EQ(CountFrames("6F"), 2);
}

TEST_F(IspTest, IspOffLeavesTheModeAndKeepsTheResultCode) {
  StartUp();
  cmd->ISPLinkButtonClick();
  win.Clear();
  port->Trace().Clear();
  session.resultCode = ResultCode::EraseFail;

  cmd->ISPOFFButtonClick();

  EXPECT_EQ(win.events, kIspOffEvents);
  EXPECT_EQ(Frames(), (std::vector<std::string>{"04", "34", "06", "3C"}));
  EXPECT_EQ(session.selectedMcu, kNoMcu);
  // ISP OFF clears the model but leaves the earlier result code untouched.
  EXPECT_EQ(session.resultCode, ResultCode::EraseFail);
  EXPECT_FALSE(port->Target().InIspMode());
}

struct EraseCase {
  std::string name;
  std::string sim;
  std::vector<std::string> events;
  ResultCode result;
  int sleptMs;
};

TEST_F(IspTest, EraseReportsEachOutcome) {
  const EraseCase cases[] = {
      {"erased", "", {"log:Chip erase OK."}, ResultCode::Ok, 150},
      {"no busy handshake", "fault=no-busy", {"log:Chip erase fail!!!"}, ResultCode::EraseFail, 0},
      {"wrong reply",
       "fault=erase-reply",
       {"error:Chip erase fail!", "log:Chip erase fail!!!"},
       ResultCode::EraseFail,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.sim);
    StartUp();
    cmd->ISPLinkButtonClick();
    std::vector<uint8_t> dirty(kPageSize, 0x00);
    // A zeroed first page, so a successful erase shows as 0xFF in its first byte.
    port->Target().LoadFlash(dirty);
    win.Clear();
    port->Trace().Clear();
    const int64_t slept = clock.SleptMs();

    cmd->EraseButtonClick();

    EXPECT_EQ(win.events, c.events);
    EXPECT_EQ(session.resultCode, c.result);
    // Only a completed erase waits its 150 ms; both failures return before any sleep.
    EXPECT_EQ(clock.SleptMs() - slept, c.sleptMs);
    ASSERT_FALSE(Frames().empty());
    EXPECT_EQ(Frames().front(), kEraseFrame);
    // The erase frame is the first one sent and is never retried, whatever the outcome.
    EXPECT_EQ(CountFrames(kEraseFrame), 1);  // no retry
    if (c.result == ResultCode::Ok) {
      EXPECT_EQ(Flash()[0], 0xFF);
    }
  }
}

}  // namespace
}  // namespace tq::test
