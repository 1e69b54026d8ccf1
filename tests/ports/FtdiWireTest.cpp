// SPDX-License-Identifier: GPL-2.0-or-later
// The FTDI back-end against the parallel port, on the same simulated target:
// load, Auto, verify and Get CheckSum must log the same lines, leave the
// same flash and, where the target behaves, put the same transactions on
// the wire; the target's faults must end the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "flows/VerifyCommand.h"
#include "sim/SimPort.h"
#include "tests/flows/Fixture.h"
#include "tests/ports/FtdiStand.h"
#include "tests/support/FirstDifference.h"
#include "tests/support/Stack.h"

namespace tq::test {
namespace {

constexpr int kImagePages = 12;
// A chip of 16 pages with a row of its own, so that Get CheckSum reads 16
// pages and not a whole 64 KB for every case.
constexpr const char* kChip = "id=0x2A16,pages=16";
const IniMcuRow kChipRow{1, "TQ16", 0x2A16, 16};

struct Outcome {
  std::vector<std::string> events;
  std::vector<uint8_t> flash;
  // Port brackets aside, and the notes of a held line that come once in
  // each: USB has no brackets.
  std::vector<std::string> trace;
  std::string misuse;
};


class FtdiWire : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tq-ftdi-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    image_ = dir_ / "image.hex";
    WriteBytes(image_, IntelHexText({{0, PatternBytes(kImagePages, 41)}}));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Start-up, load, Auto, verify, Get CheckSum, through one adapter.
  Outcome Run(Adapter& adapter, sim::SimWire& wire, VirtualClock& clock) {
    Outcome out;
    wire.Trace().SetRecording(false);
    bool started = false;
    wire.Trace().SetSink([&](const std::string& line) {
      const bool bracketed = line == "[port open]" || line == "[port close]" ||
                             line == "[SDA held low]" || line == "[SCL held low]";
      if (started && !bracketed) out.trace.push_back(line);
    });
    fs::remove(dir_ / ConfigFile::kFileName);
    WriteIni(dir_, {kChipRow});
    CommandStack stack(adapter, dir_.string(), clock);
    stack.cmd.Startup("");
    stack.win.Clear();
    started = true;
    stack.win.openAnswers.push_back(FileChoice{image_.string(), 1});
    stack.cmd.OpenButtonClick();
    stack.cmd.AutoButtonClick();
    VerifyImage(stack.cmd);
    stack.cmd.SpeedButton2Click();
    EXPECT_EQ(adapter.Master().OpenBrackets(), 0);
    out.events = stack.win.events;
    out.flash = wire.Target().Flash();
    wire.Trace().SetSink(nullptr);
    return out;
  }

  Outcome OnParallelPort(const std::string& simOptions) {
    VirtualClock clock;
    std::string error;
    auto port = sim::MakeSimPort(Options(simOptions), clock, error);
    EXPECT_TRUE(port) << error;
    if (!port) return {};
    ParallelPortAdapter adapter(*port, clock);
    return Run(adapter, port->Wire(), clock);
  }

  Outcome OnFtdi(const std::string& simOptions, ftdi::FtdiChip chip = ftdi::FtdiChip::Ft232h) {
    VirtualClock clock;
    std::string error;
    auto stand = FtdiStand::Make(Options(simOptions), clock, error, chip);
    EXPECT_TRUE(stand) << error;
    if (!stand) return {};
    Outcome out = Run(*stand->adapter, stand->wire, clock);
    EXPECT_EQ(stand->adapter->Problem(), "");
    EXPECT_EQ(stand->engine().TakeFault(), "") << "a fault of the bus is not the adapter's";
    stand->adapter.reset();
    EXPECT_FALSE(stand->device.IsOpen()) << "the device was left open";
    out.misuse = stand->device.Misuse();
    return out;
  }

  static std::string Options(const std::string& simOptions) {
    return simOptions.empty() ? kChip : std::string(kChip) + "," + simOptions;
  }

  fs::path dir_;
  fs::path image_;
};

TEST_F(FtdiWire, TheTargetsFaultsEndAsOnTheParallelPort) {
  struct Case {
    std::string simOptions;
    bool sameWire;  // false: the run ends the same, with less on the wire
    // A line the Auto logs on the parallel port (its end, or its failure),
    // so that a case cannot pass by failing the same way on both for a
    // reason of the test's own.
    std::string autoLogs;
  };
  const Case cases[] = {
      {"", true, "------------ End --------------"},
      {"fault=stretch", true, "------------ End --------------"},
      {"erase-ms=30,page-ms=3,read-ms=1", true, "------------ End --------------"},
      {"fault=program-fail:2:1", true, "------------ End --------------"},
      {"fault=corrupt-read:3:1", true, "------------ End --------------"},
      {"fault=corrupt-read:5:9", true, "Compare Fail!!!"},
      {"fault=program-reply:4:2", true, "Programing Fail!!!"},
      {"fault=absent", true, "Can't enter ISP mode."},
      {"fault=no-ack", true, "Can't enter ISP mode."},
      {"fault=erase-reply", true, "Chip erase fail!!!"},
      {"fault=unknown-id", true, "Can't enter ISP mode."},
      {"random-flip=0.1,random-ignore=0.1,random-lose=0.05,seed=7", true, ""},
      {"fault=sda-low", true, "Can't enter ISP mode."},
      {"fault=no-busy", true, "Chip erase fail!!!"},
      // A held clock: the parallel port gives up on it after its polls and
      // carries on; the chip's wait ends at the USB time-out, and what was
      // queued behind it is not sent. (Crossed, the master's own SDA drive
      // holds SCL.)
      {"fault=stuck-busy", false, "Chip erase fail!!!"},
      {"fault=scl-low", false, "Can't enter ISP mode."},
      {"fault=crossed", false, "Can't enter ISP mode."},
      // A transaction that never ends shows in the trace only when a port
      // bracket closes, and USB has no brackets.
      {"fault=sda-no-pullup", false, "Can't enter ISP mode."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sim options \"" + c.simOptions + "\"");
    const Outcome want = OnParallelPort(c.simOptions);
    if (!c.autoLogs.empty()) {
      EXPECT_NE(std::find(want.events.begin(), want.events.end(), "log:" + c.autoLogs),
                want.events.end());
    }
    const Outcome got = OnFtdi(c.simOptions);
    EXPECT_EQ(FirstDifference(want.events, got.events), "");
    EXPECT_EQ(got.flash, want.flash);
    if (c.sameWire) {
      EXPECT_EQ(FirstDifference(want.trace, got.trace), "");
    }
    EXPECT_EQ(got.misuse, "");
  }
}

}  // namespace
}  // namespace tq::test
