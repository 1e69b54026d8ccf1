// SPDX-License-Identifier: GPL-2.0-or-later
#include "bus/IicBus.h"
#include "bus/ParallelPortLines.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/bus/WiredPort.h"

namespace tq {
namespace {

using test::PortCall;
using test::WiredPort;

// Makes a register-write record from a port address and a value.
PortCall W(int port, int value) { return {PortCall::Write, port, value}; }

TEST(IicBusStartUp, WritesTheRegistersInsideABracketOnlyWhenTheLibraryAsks) {
  // When the library requires port access, the start-up writes to 0x378, 0x379 and 0x37A sit
  // between a mode-1 open and a mode-0 close of the range 0x378 to 0x37A.
  const std::vector<PortCall> bracketed = {
      {PortCall::Required}, {PortCall::Mode, 1}, {PortCall::Open, 0x378, 0x37A},
      W(0x378, 0x55),       W(0x379, 0xF8),      W(0x37A, 0x0B),
      {PortCall::Mode, 0},  {PortCall::Close, 0x378, 0x37A}};
  const std::vector<PortCall> bare = {{PortCall::Required}, W(0x378, 0x55), W(0x379, 0xF8), W(0x37A, 0x0B)};
  // Both 1 and 7 count as required; only 0 gives the bare sequence.
  for (int required : {1, 7, 0}) {
    WiredPort port(0, required);
    ParallelPortLines lines(port);
    TIicBus bus(lines);
    SCOPED_TRACE(required);
    EXPECT_EQ(port.calls, required ? bracketed : bare);
    EXPECT_EQ(lines.NeedPortAccess, required != 0);
    // Start-up sets a delay count of 150 and selects pin map 0.
    EXPECT_EQ(bus.DelayCount, 150);
    EXPECT_EQ(lines.PinMap, 0);
    EXPECT_TRUE(port.Scl() && port.Sda()) << "start-up leaves both lines released";

    // The bracket follows the same flag later on.
    port.calls.clear();
    // A PortAccess pair opens and closes the range only when access is required, and does nothing
    // otherwise.
    bus.PortAccess(true);
    bus.PortAccess(false);
    const std::vector<PortCall> pair = {{PortCall::Mode, 1}, {PortCall::Open, 0x378, 0x37A},
                                        {PortCall::Mode, 0}, {PortCall::Close, 0x378, 0x37A}};
    EXPECT_EQ(port.calls, required ? pair : std::vector<PortCall>{});
  }
}

TEST(IicBusSelectPinMap, WritesTheMapsInitialDataByteAndNothingElse) {
  struct Case {
    std::vector<uint8_t> maps;  // selected in order; the last one is checked
    uint8_t data;
  };
  // Each map sets its own initial data byte, for example 0x77 for map 1 and 0x54 for map 3.
  const Case cases[] = {
      {{0}, 0x55}, {{1}, 0x77}, {{2}, 0x55}, {{3}, 0x54},
      {{1, 4}, 0x77},  // no wiring: the data byte stays as it was
      {{3, 255}, 0x54},
  };
  for (const Case& c : cases) {
    WiredPort port;
    ParallelPortLines lines(port);
    TIicBus bus(lines);
    for (uint8_t map : c.maps) {
      // The log is cleared before each selection, so only the last selection's writes are
      // compared.
      port.calls.clear();
      bus.SelectPinMap(map);
    }
    SCOPED_TRACE(int(c.maps.back()));
    // Exactly one write to the data register is allowed, and none to the control register.
    EXPECT_EQ(port.calls, std::vector<PortCall>{W(0x378, c.data)});
    EXPECT_EQ(lines.PinMap, c.maps.back());
    EXPECT_EQ(lines.ControlShadow, 0x0B) << "the control register is not touched";
  }
}

// Each map against an adapter wired the same way: the drive bits move the
// right lines, the reads see them with the right polarity, the unused data
// bits keep the map's initial byte, and a whole transaction goes through.
struct MapCase {
  int map;
  uint8_t initialData;
  // Mask of the data bits the map drives; all other bits must keep initialData, so for map 3
  // (0x03) the bits 0xFC must stay as in 0x54.
  uint8_t dataBitsUsed;
};

// Names the case in the test log.
inline void PrintTo(const MapCase& c, std::ostream* os) { *os << "pin map " << c.map; }

class IicBusPinMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(IicBusPinMap, DrivesAndReadsBothLinesThroughItsWiring) {
  const MapCase c = GetParam();
  // The port is built with the same map number that is selected below.
  WiredPort port(c.map);
  ParallelPortLines lines(port);
  TIicBus bus(lines);
  bus.SetDelayCount(0);
  bus.SelectPinMap(static_cast<uint8_t>(c.map));
  port.calls.clear();

  // levels gives the electrical line levels, and seen gives what the bus reads back.
  auto levels = [&] { return std::pair{port.Scl(), port.Sda()}; };
  auto seen = [&] { return std::pair{bus.GetScl(), bus.GetSda()}; };
  EXPECT_EQ(levels(), std::pair(true, true));
  EXPECT_EQ(seen(), std::pair(1, 1));
  bus.SetScl(0);
  EXPECT_EQ(levels(), std::pair(false, true));
  EXPECT_EQ(seen(), std::pair(0, 1));
  bus.SetSda(0);
  EXPECT_EQ(levels(), std::pair(false, false));
  EXPECT_EQ(seen(), std::pair(0, 0));
  bus.ReleaseLines();
  EXPECT_EQ(levels(), std::pair(true, true));

  // A line the target holds reads low although the master released it.
  port.holdSda = true;
  EXPECT_EQ(seen(), std::pair(1, 0));
  port.holdSda = false;
  port.holdScl = true;
  EXPECT_EQ(seen(), std::pair(0, 1));
  port.holdScl = false;

  // With the target acknowledging, start, write and stop each return 0, and the stop leaves both
  // lines high.
  port.ackBytes = true;
  EXPECT_EQ(bus.Start(), 0);
  EXPECT_EQ(bus.WriteByte(0x6E), 0);
  EXPECT_EQ(bus.Stop(), 0);
  EXPECT_EQ(levels(), std::pair(true, true));

  // Every write must either keep the unused data bits or go to 0x37A and change only bit 0x08 of
  // 0x0B, so its other bits must equal 0x03.
  for (const PortCall& call : port.WritesOnly()) {
    if (call.a == 0x378) {
      EXPECT_EQ(call.b & ~c.dataBitsUsed, c.initialData & ~c.dataBitsUsed) << call;
    } else {
      EXPECT_EQ(call.a, 0x37A) << call;
      EXPECT_EQ(call.b & ~0x08, 0x0B & ~0x08) << call;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Maps, IicBusPinMap,
                         ::testing::Values(MapCase{0, 0x55, 0x80}, MapCase{1, 0x77, 0x88},
                                           MapCase{2, 0x55, 0x80}, MapCase{3, 0x54, 0x03}),
                         [](const auto& info) { return "Map" + std::to_string(info.param.map); });

// An unwired map writes nothing, reads both lines as 0, and Start returns 4, the code it gives
// when SDA is held.
TEST(IicBusPinMap, UnwiredMapsDriveNothingAndReadZero) {
  for (int map : {4, 5, 255}) {
    SCOPED_TRACE(map);
    WiredPort port;
    ParallelPortLines lines(port);
    TIicBus bus(lines);
    bus.SetDelayCount(0);
    bus.SelectPinMap(static_cast<uint8_t>(map));
    port.calls.clear();
    bus.SetScl(0);
    bus.SetSda(0);
    EXPECT_TRUE(port.WritesOnly().empty());
    EXPECT_EQ(bus.GetScl(), 0);
    EXPECT_EQ(bus.GetSda(), 0);
    EXPECT_EQ(bus.Start(), 4);
    EXPECT_TRUE(port.WritesOnly().empty());
    EXPECT_TRUE(port.Scl() && port.Sda()) << "the lines stay as start-up left them";
  }
}

TEST(IicBusReleaseScl, WaitsForAStretchedClockAtMostFiveHundredPolls) {
  struct Case {
    int heldForReads;  // status reads during which the target keeps SCL low; -1: for ever
    bool released;
    int statusReads;  // the polls plus the final reading
  };
  // ReleaseScl polls at most 500 times and then reads once more, so 501 status reads is the limit;
  // a line still low at that final reading counts as not released.
  const Case cases[] = {
      {0, true, 2},      // high at the first poll, then the final reading
      {1, true, 3},
      {499, true, 501},  // comes high at the 500th poll
      {500, true, 501},  // comes high only for the final reading
      {501, false, 501},
      {-1, false, 501},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heldForReads);
    WiredPort port;
    ParallelPortLines lines(port);
    TIicBus bus(lines);
    bus.SetDelayCount(0);
    if (c.heldForReads >= 0) {
      port.holdSclForReads = c.heldForReads;
    } else {
      port.holdScl = true;
    }
    // The counter is reset after construction so that only ReleaseScl's reads are counted.
    port.statusReads = 0;
    EXPECT_EQ(bus.ReleaseScl(), c.released);
    EXPECT_EQ(port.statusReads, c.statusReads);
  }
}

// Status codes of the bit and byte operations against a target that holds
// lines, does not answer, or answers.
TEST(IicBusStatus, ReportsHeldLinesAndMissingAcknowledge) {
  enum Op { Start, Stop, WriteByte, ReadByte };
  struct Case {
    const char* name;
    Op op;
    bool holdScl, holdSda, ack;
    std::deque<uint8_t> send;
    int status;
    int byte;  // for ReadByte
  };
  // Holding SCL gives 1 on its own, and 3 in a write whose SDA reads high; a write nobody answers
  // gives 2, and 4 means SDA was held at start.
  const Case cases[] = {
      {"start, SDA held", Start, false, true, false, {}, 4, -1},
      {"start, SCL held", Start, true, false, false, {}, 1, -1},
      {"start, free", Start, false, false, false, {}, 0, -1},
      {"stop, SCL held", Stop, true, false, false, {}, 1, -1},
      {"write, SCL held, no acknowledge", WriteByte, true, false, false, {}, 3, -1},
      {"write, SCL held, SDA reads acknowledge", WriteByte, true, true, false, {}, 1, -1},
      {"write, nobody answers", WriteByte, false, false, false, {}, 2, -1},
      {"write, acknowledged", WriteByte, false, false, true, {}, 0, -1},
      {"read, SCL held, SDA released", ReadByte, true, false, false, {}, 1, 0xFF},
      {"read, SCL held, SDA held", ReadByte, true, true, false, {}, 1, 0x00},
      {"read, target sends", ReadByte, false, false, false, {0xA5}, 0, 0xA5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WiredPort port;
    ParallelPortLines lines(port);
    TIicBus bus(lines);
    bus.SetDelayCount(0);
    port.holdScl = c.holdScl;
    port.holdSda = c.holdSda;
    port.ackBytes = c.ack;
    port.sendBytes = c.send;
    // Every operation except Start runs after a start whose status is not checked.
    if (c.op != Start) bus.Start();
    // These counts are taken after that start, so the checks see only the operation under test.
    const int risesBefore = port.sclRises, fallsBefore = port.sclFalls;
    const size_t writesBefore = port.WritesOnly().size();
    // The byte starts at 0x33, so a read that stores nothing is noticed.
    uint8_t byte = 0x33;
    int status = -1;
    switch (c.op) {
      case Start: status = bus.Start(); break;
      case Stop: status = bus.Stop(); break;
      case WriteByte: status = bus.WriteByte(0x6E); break;
      case ReadByte: status = bus.ReadByte(byte, 0); break;
    }
    EXPECT_EQ(status, c.status);
    if (c.byte >= 0) {
      EXPECT_EQ(byte, c.byte);
    }
    // A start refused for a held SDA must not move SCL or write the control register at all.
    if (c.status == 4) {
      EXPECT_EQ(port.sclRises, risesBefore);
      EXPECT_EQ(port.sclFalls, fallsBefore);
      for (size_t n = writesBefore; n < port.WritesOnly().size(); ++n)
        EXPECT_NE(port.WritesOnly()[n].a, 0x37A) << "SCL must not be touched";
    }
    if (c.op == Stop && c.status == 1) {
      EXPECT_FALSE(port.Sda()) << "after a failed stop SDA stays pulled low";
    }
  }
}

TEST(IicBusReadByte, TheNinthClockCarriesTheAcknowledgeOrLeavesSdaAlone) {
  // A nack of 0 asks for an acknowledge, which holds SDA low during the ninth clock; a nack of 1
  // leaves SDA released.
  for (int nack : {0, 1}) {
    SCOPED_TRACE(nack);
    WiredPort port;
    ParallelPortLines lines(port);
    TIicBus bus(lines);
    bus.SetDelayCount(0);
    port.sendBytes = {0x5A};
    ASSERT_EQ(bus.Start(), 0);
    uint8_t byte = 0;
    EXPECT_EQ(bus.ReadByte(byte, nack), 0);
    EXPECT_EQ(byte, 0x5A);
    // The port keeps one flag per clock, telling whether the master held SDA low during it; the
    // first nine are checked.
    ASSERT_GE(port.masterSdaLowInClock.size(), 9u);
    for (int clock = 0; clock < 8; ++clock)
      EXPECT_FALSE(port.masterSdaLowInClock[clock]) << "data clock " << clock << " belongs to the target";
    EXPECT_EQ(port.masterSdaLowInClock[8], nack == 0);
    EXPECT_EQ(port.Sda(), nack == 1) << "SDA low after an acknowledge, released after a not-acknowledge";
    EXPECT_FALSE(port.Scl());
  }
}

// Where each operation leaves the lines, as the ISP layer relies on.
TEST(IicBusLines, OperationsLeaveTheLinesAsDocumented) {
  struct Case {
    const char* name;
    std::function<void(TIicBus&)> run;
    bool scl, sda;
  };
  const Case cases[] = {
      {"start", [](TIicBus& b) { b.Start(); }, false, false},
      {"write bit 1", [](TIicBus& b) { b.Start(); b.WriteBit(1); }, false, true},
      {"write bit 0", [](TIicBus& b) { b.Start(); b.WriteBit(0); }, false, false},
      {"write byte", [](TIicBus& b) { b.Start(); b.WriteByte(0x00); }, false, true},
      {"stop", [](TIicBus& b) { b.Start(); b.WriteByte(0x00); b.Stop(); }, true, true},
      {"clock pulse", [](TIicBus& b) { b.Start(); b.ClockPulse(); }, true, false},
      {"release lines", [](TIicBus& b) { b.Start(); b.ReleaseLines(); }, true, true},
      {"clock burst", [](TIicBus& b) { b.Start(); b.ClockBurst(); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WiredPort port;
    ParallelPortLines lines(port);
    TIicBus bus(lines);
    bus.SetDelayCount(0);
    c.run(bus);
    EXPECT_EQ(port.Scl(), c.scl);
    EXPECT_EQ(port.Sda(), c.sda);
  }
}

TEST(IicBusClockBurst, GivesOneHundredClocksWithoutReadingTheLines) {
  WiredPort port;
  ParallelPortLines lines(port);
  TIicBus bus(lines);
  // A negative delay count is accepted and behaves as no delay.
  bus.SetDelayCount(-3);  // no delay at all, the bus still runs
  port.calls.clear();
  port.sclRises = port.sclFalls = 0;
  bus.ClockBurst();
  // The burst must not read the status register at all.
  EXPECT_EQ(port.statusReads, 0);
  EXPECT_EQ(port.sclRises, 100);
  EXPECT_EQ(port.sclFalls, 100);
  // The 100 clocks take 100 rises plus 100 falls, 200 writes, which with the three writes of the
  // two releases make 203 calls.
  EXPECT_EQ(port.calls.size(), 1u + 200u + 2u);  // SDA release, the clocks, the final release
}

}  // namespace
}  // namespace tq
