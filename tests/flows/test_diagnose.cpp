// diagnose at the level of the flows: what it leaves behind on the bus and
// the target, the reading of the line walk, and the projection's count of
// the bus work of an Auto.
#include <gtest/gtest.h>

#include "flows/Diagnose.h"
#include "tests/flows/Fixture.h"

namespace tq::test {
namespace {

class DiagnoseTest : public FlowsTest {};

// Read-only and tidy: whatever it finds, the flash is as it was, no command
// frame went out, the target is out of ISP mode, the lines are released
// and the bus is back on pin map 0, its data register at map 0's value.
TEST_F(DiagnoseTest, LeavesFlashTargetAndBusAsTheCommandsExpectThem) {
  for (const std::string options :
       {"", "pinmap=2", "fault=stretch", "fault=unknown-id", "fault=crossed"}) {
    SCOPED_TRACE(options);
    Build(options);
    StartUp(options);
    const std::vector<uint8_t> image = PatternBytes(128, 3);
    port->Target().LoadFlash(image);

    Diagnose(session, win, *isp, stack->adapter, clock).Run();

    EXPECT_EQ(Flash(), image);
    EXPECT_EQ(CountFrames("6E"), 0);
    EXPECT_FALSE(port->Target().InIspMode());
    // The master's drives are released; a crossed cable may leave the
    // confused target holding a line, which no master can help.
    EXPECT_EQ(port->DataRegister() & 0x80, 0);
    EXPECT_EQ(port->ControlRegister() & 0x08, 0x08);
    if (options != "fault=crossed") {
      EXPECT_TRUE(port->Scl() && port->Sda());
    }
    EXPECT_EQ(lines->PinMap, 0);
    EXPECT_EQ(port->DataRegister(), 0x55);
    EXPECT_EQ(port->OpenBrackets(), 0);
    cmd.reset();
  }
}

TEST(DiagnoseLines, NamesWhatTheWalkShows) {
  auto reads = [](const std::string& text) {
    LineReads r;
    for (int i = 0; i < 5; ++i) {
      r.sda[i] = text[i * 3] - '0';
      r.scl[i] = text[i * 3 + 1] - '0';
    }
    return r;
  };
  const std::pair<const char*, const char*> cases[] = {
      {"11 01 11 10 11", ""},
      {"00 00 00 00 00", "no adapter (the status lines do not follow the drives at all)"},
      {"11 11 11 11 11", "no adapter (the status lines do not follow the drives at all)"},
      {"11 10 11 01 11", "SDA and SCL crossed"},
      {"01 01 01 00 01", "SDA stuck low (held by the target, shorted to ground, or no pull-up)"},
      {"10 00 10 10 10", "SCL stuck low (held by the target, shorted to ground, or no pull-up)"},
      {"11 11 11 10 11", "SDA never goes low (its drive is not connected)"},
      {"11 01 11 11 11", "SCL never goes low (its drive is not connected)"},
      {"11 01 01 00 01", "SDA reads low when released (no pull-up)"},
      {"11 01 11 10 10", "SCL reads low when released (no pull-up)"},
      {"01 11 01 00 01", "SDA read-back inverted"},
      {"10 00 10 11 10", "SCL read-back inverted"},
      {"11 01 11 10 01", "SDA does not follow its drive"},
  };
  for (const auto& [text, finding] : cases) EXPECT_EQ(LineFinding(reads(text)), finding) << text;
}

// The projection counts the bus work of an Auto from the bus master's own
// steps; here the real Auto runs against a target that answers at once and
// every register access is counted.
class CountingPort : public TapPort {
 public:
  using TapPort::TapPort;
  void PortWrite(uint16_t port, uint8_t value) override {
    ++accesses;
    TapPort::PortWrite(port, value);
  }
  uint8_t PortRead(uint16_t port) override {
    ++accesses;
    return TapPort::PortRead(port);
  }
  int64_t accesses = 0;
};

TEST_F(DiagnoseTest, ProjectionCountsTheAccessesAndPausesOfARealAuto) {
  for (const int pages : {1, 5}) {
    SCOPED_TRACE(pages);
    Build();
    StartUp();
    CountingPort counting(*port);
    ParallelStack counted(counting, clock);
    counted.bus().SetDelayCount(0);
    MainCommands auto_(session, win, counted.isp, *config, clock);
    QueueOpen(WriteHex("p.hex", {{0, PatternBytes(pages, 1)}}), 1);
    auto_.OpenButtonClick();
    ASSERT_EQ(session.resultCode, kResultOk);
    counting.accesses = 0;
    const int64_t slept = clock.SleptMs();

    auto_.AutoButtonClick();

    ASSERT_EQ(session.resultCode, kResultOk);
    const BusWork work = AutoBusWork(pages);
    EXPECT_EQ(counting.accesses, work.accesses);
    EXPECT_EQ(clock.SleptMs() - slept, work.waitMs);
    cmd.reset();
  }
}

TEST(DiagnoseProjection, AddsAccessesDelayUnitsAndPauses) {
  const BusWork work = AutoBusWork(128);
  const PortTiming timing{2.0, 0.5};
  const double expected =
      (static_cast<double>(work.accesses) * 2.0 + static_cast<double>(work.delayUnits) * 0.5) /
          1e6 +
      static_cast<double>(work.waitMs) / 1000.0;
  EXPECT_DOUBLE_EQ(ProjectedAutoSeconds(timing, 128), expected);
  // Twice the pages, about twice the bus work.
  EXPECT_NEAR(static_cast<double>(AutoBusWork(256).accesses) / static_cast<double>(work.accesses),
              2.0, 0.01);
  // Every bit is five delay units: a page of 1038 bytes of nine bits each
  // dominates the delay count.
  EXPECT_GT(work.delayUnits, int64_t{128} * 1038 * 9 * kDelayUnitsPerBit);
}

}  // namespace
}  // namespace tq::test
