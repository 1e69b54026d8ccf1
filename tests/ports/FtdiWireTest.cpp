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
#include "tests/support/Stack.h"

namespace tq::test {
namespace {

constexpr int kImagePages = 12;

struct Outcome {
  std::vector<std::string> events;
  std::vector<uint8_t> flash;
  // Port brackets aside, and the notes of a held line that come once in
  // each: USB has no brackets.
  std::vector<std::string> trace;
  std::string misuse;
};

std::string FirstDifference(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  const size_t n = std::min(want.size(), got.size());
  for (size_t i = 0; i < n; ++i)
    if (want[i] != got[i]) return "at " + std::to_string(i) + ": want \"" + want[i] + "\", got \"" + got[i] + "\"";
  if (want.size() != got.size())
    return "lengths " + std::to_string(want.size()) + " and " + std::to_string(got.size());
  return "";
}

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
    WriteIni(dir_, DefaultMcuRows());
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
    auto port = sim::MakeSimPort(simOptions, clock, error);
    EXPECT_TRUE(port) << error;
    if (!port) return {};
    ParallelPortAdapter adapter(*port, clock);
    return Run(adapter, port->Wire(), clock);
  }

  Outcome OnFtdi(const std::string& simOptions, ftdi::FtdiChip chip = ftdi::FtdiChip::Ft232h) {
    VirtualClock clock;
    std::string error;
    auto stand = FtdiStand::Make(simOptions, clock, error, chip);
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

  fs::path dir_;
  fs::path image_;
};

TEST_F(FtdiWire, TheTargetsFaultsEndAsOnTheParallelPort) {
  struct Case {
    std::string simOptions;
    bool sameWire;  // false: the run ends the same, with a shorter wait on the wire
  };
  const Case cases[] = {
      {"", true},
      {"fault=stretch", true},
      {"fault=absent", true},
      {"fault=no-ack", true},
      {"fault=corrupt-read:3:2", true},
      {"fault=corrupt-read:5:9", true},
      {"fault=program-fail:2:1", true},
      {"fault=program-reply:4:2", true},
      {"fault=erase-reply", true},
      {"fault=unknown-id", true},
      {"random-flip=0.1,random-ignore=0.1,random-lose=0.05,seed=7", true},
      {"erase-ms=30,page-ms=3,read-ms=1", true},
      {"fault=sda-low", true},
      {"fault=no-busy", true},
      // A held clock: the parallel port gives up on it after its polls and
      // carries on; the chip's wait ends at the USB time-out, and what was
      // queued behind it is not sent. (Crossed, the master's own SDA drive
      // holds SCL.)
      {"fault=stuck-busy", false},
      {"fault=scl-low", false},
      {"fault=crossed", false},
      // A transaction that never ends shows in the trace only when a port
      // bracket closes, and USB has no brackets.
      {"fault=sda-no-pullup", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sim options \"" + c.simOptions + "\"");
    const Outcome want = OnParallelPort(c.simOptions);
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
