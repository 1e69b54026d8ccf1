// SPDX-License-Identifier: GPL-2.0-or-later
// The contract of every port back-end: opened, then a whole Auto, verify,
// Get CheckSum and diagnose through it, then closed, the tool must log the
// same lines, leave the same flash and put the same transactions on the
// wire as on the simulated port directly; every bracket it opens it
// closes, and the system beneath it (a kernel, a library, a device) sees
// nothing done wrong. Each back-end registers its rig (BackEndRig.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "flows/Diagnose.h"
#include "flows/VerifyCommand.h"
#include "tests/flows/Fixture.h"
#include "tests/support/BackEndRig.h"
#include "tests/support/FirstDifference.h"
#include "tests/support/SigrokReferee.h"
#include "tests/support/Stack.h"

namespace tq::test {
namespace {

// A chip and the image that fills it.
struct Chip {
  std::string name;
  std::string simOptions;
  int pages;
};

// Names the case in the test log.
inline void PrintTo(const Chip& c, std::ostream* os) { *os << c.name; }

const Chip kChips[] = {
    {"Chip64K", "", 128},                       // the default chip, 0x3B2E
    {"Chip128K", "id=0x3B71,pages=256", 256},  // a row of 256 pages in the default table
};

// What a run leaves behind that must not depend on the back-end.
struct Outcome {
  std::vector<std::string> events;  // log lines, statuses, gauge steps and boxes, in order
  std::vector<uint8_t> flash;
  std::vector<std::string> trace;  // the decoded wire, brackets and probes aside
  std::string misuse;
};

bool IsBracketNote(const std::string& line) {
  return line == "[port open]" || line == "[port close]";
}

// Transactions to the reserved address 0x7F, which nobody answers: the
// probes a back-end times itself with (diagnose's clock and speed checks).
// How many it sends is its own way of measuring, as the speed line is
// compared by its verdict only.
bool IsProbe(const std::string& line) {
  return line.rfind("S FE", 0) == 0 || line.rfind("S FF", 0) == 0;
}

// The diagnose lines that name the port itself, how its lines are reached
// and what it costs differ between back-ends by nature: of those only the
// verdict of the check is compared.
std::string Comparable(const std::string& event) {
  for (const char* check : {"port ", "lines ", "speed "}) {
    for (const char* level : {"log:ok   ", "log:warn ", "log:FAIL "}) {
      const std::string head = std::string(level) + check;
      if (event.rfind(head, 0) == 0) return head;
    }
  }
  return event;
}


class ContractTest : public ::testing::TestWithParam<std::tuple<RigMaker, Chip>> {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "tq-contract-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = new fs::path(tmpl);
    references_ = new std::map<std::string, Outcome>;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete dir_;
    delete references_;
  }

  static fs::path Image(const Chip& chip) {
    const fs::path file = *dir_ / (chip.name + ".hex");
    if (!fs::exists(file)) WriteBytes(file, IntelHexText({{0, PatternBytes(chip.pages, 23)}}));
    return file;
  }

  // Open, start-up, Load File, Auto, verify, Get CheckSum, diagnose, close.
  // Each run starts from the same tarnquil.ini.
  static Outcome Run(const RigMaker& maker, const Chip& chip) {
    VirtualClock clock;
    std::string error;
    std::unique_ptr<BackEndRig> rig = maker.make(chip.simOptions, clock, error);
    EXPECT_TRUE(rig) << error;
    if (!rig) return {};
    Outcome out;
    sim::SimTrace& trace = rig->wire().Trace();
    // A whole Auto is more than the trace keeps: every line goes to the sink.
    trace.SetRecording(false);
    bool started = false;
    trace.SetSink([&](const std::string& line) {
      if (started && !IsBracketNote(line) && !IsProbe(line)) out.trace.push_back(line);
    });
    fs::remove(*dir_ / ConfigFile::kFileName);
    WriteIni(*dir_, DefaultMcuRows());
    {
      CommandStack stack(rig->adapter(), dir_->string(), clock);
      stack.cmd.Startup(PortNote(rig->adapter()));
      stack.win.Clear();
      started = true;
      stack.win.openAnswers.push_back(FileChoice{Image(chip).string(), 1});
      stack.cmd.OpenButtonClick();
      stack.cmd.AutoButtonClick();
      VerifyImage(stack.cmd);
      stack.cmd.SpeedButton2Click();
      Diagnose(stack.session, stack.win, stack.isp, rig->adapter(), clock).Run();
      EXPECT_EQ(rig->adapter().Master().OpenBrackets(), 0) << "a bracket left open";
      for (const std::string& event : stack.win.events) out.events.push_back(Comparable(event));
    }
    EXPECT_EQ(rig->wire().OpenBrackets(), 0) << "a bracket left open on the wire";
    rig->Close();
    out.flash = rig->wire().Target().Flash();
    out.misuse = rig->Misuse();
    return out;
  }

  static const Outcome& Reference(const Chip& chip) {
    auto found = references_->find(chip.name);
    if (found == references_->end()) {
      const auto& makers = RigMakers();
      const auto simulated = std::find_if(makers.begin(), makers.end(),
                                          [](const RigMaker& m) { return m.name == "Simulated"; });
      EXPECT_NE(simulated, makers.end());
      found = references_->emplace(chip.name, Run(*simulated, chip)).first;
    }
    return found->second;
  }

  static fs::path* dir_;
  static std::map<std::string, Outcome>* references_;
};

fs::path* ContractTest::dir_ = nullptr;
std::map<std::string, Outcome>* ContractTest::references_ = nullptr;

TEST_P(ContractTest, TheWholeToolRunsAsOnTheSimulatedPort) {
  const auto& [maker, chip] = GetParam();
  const Outcome& want = Reference(chip);
  // The reference itself programmed, verified and read back the image.
  const auto has = [&want](const std::string& event) {
    return std::find(want.events.begin(), want.events.end(), event) != want.events.end();
  };
  ASSERT_TRUE(has("log:Programing Success!!!"));
  ASSERT_TRUE(has("log:Verify OK: " + std::to_string(chip.pages) + " pages"));
  ASSERT_TRUE(has("log:verdict: ok -- port, adapter and target answer"));
  const std::vector<uint8_t> image = PatternBytes(chip.pages, 23);
  ASSERT_TRUE(std::equal(image.begin(), image.end(), want.flash.begin()));
  ASSERT_GT(want.trace.size(), 100u);

  const Outcome got = Run(maker, chip);
  EXPECT_EQ(FirstDifference(want.events, got.events), "");
  EXPECT_EQ(got.flash, want.flash);
  EXPECT_EQ(FirstDifference(want.trace, got.trace), "");
  EXPECT_EQ(got.misuse, "");
}

// No code of ours judges the wire: sigrok's I2C decoder reads the line
// changes the simulated wire wrote through this back-end and must find the
// transactions the simulator decoded. A small image keeps sigrok quick;
// diagnose stays out (its line walk makes a START with no byte, which the
// decoder does not follow).
class RefereeTest : public ::testing::TestWithParam<RigMaker> {};

TEST_P(RefereeTest, SigrokDecodesTheWireAsTheSimulatorDoes) {
  std::string tmpl = (fs::temp_directory_path() / "tq-referee-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  const fs::path vcd = dir / "wire.vcd";
  WriteBytes(dir / "fw.hex", IntelHexText({{0, PatternBytes(3, 41)}}));
  WriteIni(dir, DefaultMcuRows());
  std::vector<std::string> lines;
  {
    VirtualClock clock;
    std::string error;
    std::unique_ptr<BackEndRig> rig = GetParam().make("vcd=" + vcd.string(), clock, error);
    ASSERT_TRUE(rig) << error;
    CommandStack stack(rig->adapter(), dir.string(), clock);
    stack.cmd.Startup(PortNote(rig->adapter()));
    stack.win.openAnswers.push_back(FileChoice{(dir / "fw.hex").string(), 1});
    stack.cmd.OpenButtonClick();
    stack.cmd.AutoButtonClick();
    VerifyImage(stack.cmd);
    stack.cmd.SpeedButton2Click();
    ASSERT_EQ(stack.session.resultCode, ResultCode::Ok);
    rig->Close();
    lines = rig->wire().Trace().Lines();
    ASSERT_EQ(rig->wire().Trace().DroppedLines(), 0u);
  }  // the wire writes the rest of its file as it goes
  EXPECT_EQ(CompareWithSigrok(vcd.string(), lines), "");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, RefereeTest, ::testing::ValuesIn(RigMakers()),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(BackEnds, ContractTest,
                         ::testing::Combine(::testing::ValuesIn(RigMakers()),
                                            ::testing::ValuesIn(kChips)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace tq::test
