// SPDX-License-Identifier: GPL-2.0-or-later
// The port bracket of every command on its paths to success and failure:
// every grant is given back, and no command gives back what it never got
// (on ppdev such a release would reach the kernel).
#include <algorithm>
#include <functional>
#include <string>

#include "flows/Diagnose.h"
#include "flows/SpeedSetup.h"
#include "flows/VerifyCommand.h"
#include "tests/flows/Fixture.h"

namespace tq::test {
namespace {

class BracketsTest : public FlowsTest {};

// A speed dialog nobody looks at.
class NoView final : public SetupView {
 public:
  void SetLabel2(const std::string&) override {}
  void SetScrollPosition(int) override {}
  void SetMemoText(const std::string&) override {}
  void RepaintMemo() override {}
  void RepaintDialog() override {}
  void SetGauge(int) override {}
};

TEST_F(BracketsTest, EveryCommandGivesBackWhatItGotAndNothingMore) {
  struct Case {
    const char* name;
    std::string sim;
    bool ispOnFirst;  // the command needs the link on
    std::function<void()> run;
  };
  auto program = [this] { cmd->ProgramButtonClick(); };
  auto read = [this] { cmd->SpeedButton2Click(); };
  auto verify = [this] { VerifyImage(*cmd); };
  auto autoRun = [this] { cmd->AutoButtonClick(); };
  const Case cases[] = {
      {"isp on", "", false, [this] { cmd->ISPLinkButtonClick(); }},
      {"isp on, no target", "fault=absent", false,
       [this] { cmd->ISPLinkButtonClick(); }},
      {"isp off", "", true, [this] { cmd->ISPOFFButtonClick(); }},
      {"erase", "", true, [this] { cmd->EraseButtonClick(); }},
      {"erase, no handshake", "fault=no-busy", true,
       [this] { cmd->EraseButtonClick(); }},
      {"erase, wrong reply", "fault=erase-reply", true,
       [this] { cmd->EraseButtonClick(); }},
      {"program", "", true, program},
      {"program, page dropped twice", "fault=program-fail:1:2", true, program},
      {"program, compare fails", "fault=corrupt-read:0:2", true, program},
      {"program, size declined", "pages=1,id=0x1111", true, program},
      {"read", "", false, read},
      {"read, no target", "fault=absent", false, read},
      {"read, page lost", "fault=no-busy", false, read},
      {"verify", "", false, verify},
      {"verify, no target", "fault=absent", false, verify},
      {"verify, page lost", "fault=no-busy", false, verify},
      {"auto", "", false, autoRun},
      {"auto, no target", "fault=absent", false, autoRun},
      {"auto, stuck busy", "fault=stuck-busy", false, autoRun},
      {"diagnose", "", false,
       [this] { Diagnose(session, win, *isp, stack->adapter, clock).Run(); }},
      {"diagnose, crossed", "fault=crossed", false,
       [this] { Diagnose(session, win, *isp, stack->adapter, clock).Run(); }},
      {"speed detection", "", false,
       [this] {
         NoView view;
         SpeedSetup setup(session, *config, *isp, clock, view);
         clock.SetOnRead([](VirtualClock& c) { c.AdvanceUs(500'000); });
         setup.Button2Click();
         clock.SetOnRead(nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A table row for the unknown chip that fits one page only, so that two
    // pages raise the size question, which the window answers No.
    auto rows = DefaultMcuRows();
    rows.push_back({13, "ONE-PAGE", 0x1111, 1});
    WriteIni(dir, rows);
    Build(c.sim);
    StartUp(c.sim);
    Load(WriteHex("two.hex", {{0, PatternBytes(2, 5)}}), 1);
    if (c.ispOnFirst) cmd->ISPLinkButtonClick();
    // The brackets as the port sees them, counted from here on.
    int open = 0, lowest = 0;
    port->Trace().SetSink([&](const std::string& line) {
      if (line == "[port open]") ++open;
      if (line == "[port close]") lowest = std::min(lowest, --open);
    });

    c.run();

    port->Trace().SetSink(nullptr);
    EXPECT_EQ(open, 0) << "a grant not given back";
    EXPECT_EQ(lowest, 0) << "a release of what was never granted";
    EXPECT_EQ(port->OpenBrackets(), 0);
    EXPECT_EQ(isp->Master().OpenBrackets(), 0);
    EXPECT_EQ(isp->Master().StrayReleases(), 0);
    cmd.reset();
    fs::remove(dir / ConfigFile::kFileName);
  }
}

}  // namespace
}  // namespace tq::test
