// SPDX-License-Identifier: GPL-2.0-or-later
// diagnose at the level of the flows: what it leaves behind on the bus and
// the target, the reading of the line walk, and the projection's count of
// the bus work of an Auto.
#include <gtest/gtest.h>

#include "bus/CountingMaster.h"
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
  for (const auto& [text, finding] : cases) EXPECT_EQ(ReadWalk(reads(text)).Text(), finding) << text;
}

// The projection's count of the bus work of an Auto comes from the ISP
// layer's own calls; here a real Auto runs against a target that answers at
// once, with every call on the bus counted on its way through.
TEST_F(DiagnoseTest, ProjectionCountsTheWorkOfARealAuto) {
  for (const int pages : {1, 5}) {
    SCOPED_TRACE(pages);
    Build();
    StartUp();
    CountingMaster counting(&stack->adapter.Master());
    TIspDevice countedIsp(counting);
    MainCommands auto_(session, win, countedIsp, *config, clock);
    QueueOpen(WriteHex("p.hex", {{0, PatternBytes(pages, 1)}}), 1);
    auto_.OpenButtonClick();
    ASSERT_EQ(session.resultCode, ResultCode::Ok);

    auto_.AutoButtonClick();

    ASSERT_EQ(session.resultCode, ResultCode::Ok);
    const BusWorkload want = AutoWorkload(pages);
    const BusWorkload& got = counting.Work();
    EXPECT_EQ(got.transactions, want.transactions);
    EXPECT_EQ(got.bytesWritten, want.bytesWritten);
    EXPECT_EQ(got.bytesRead, want.bytesRead);
    EXPECT_EQ(got.handshakes, want.handshakes);
    EXPECT_EQ(got.pauseMs, want.pauseMs);
    cmd.reset();
  }
}

TEST(DiagnoseProjection, PricesTransactionsBytesHandshakesAndPauses) {
  const BusWorkload work = AutoWorkload(128);
  // Each page: the program frame, its reply, the select frame, the page
  // read back; a frame of 523 bytes and a reply of 515 dominate.
  EXPECT_EQ(work.bytesWritten - AutoWorkload(0).bytesWritten, 128 * (523 + 1 + 5 + 1));
  EXPECT_EQ(work.bytesRead - AutoWorkload(0).bytesRead, 128 * (3 + 515));
  EXPECT_EQ(work.handshakes, 1 + 128 * 2);
  EXPECT_EQ(work.pauseMs, 20 + 100 + 150 + 200);
  BusCost cost;
  cost.transactionUs = 10;
  cost.writeByteUs = 2;
  cost.readByteUs = 3;
  cost.handshakeUs = 5;
  const double expected = (static_cast<double>(work.transactions) * 10 +
                           static_cast<double>(work.bytesWritten) * 2 +
                           static_cast<double>(work.bytesRead) * 3 +
                           static_cast<double>(work.handshakes) * 5) /
                              1e6 +
                          static_cast<double>(work.pauseMs) / 1000.0;
  EXPECT_DOUBLE_EQ(cost.Seconds(work), expected);
}

}  // namespace
}  // namespace tq::test
