// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated wire judged from outside: the whole tool runs Auto on the
// simulated port, and sigrok's I2C decoder, reading the wire's VCD file,
// must find every START, STOP, byte and acknowledge the simulator's own
// trace shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/flows/Fixture.h"
#include "tests/support/SigrokReferee.h"

namespace tq::test {
namespace {

// A few pages, so that sigrok gets through it in a moment: a 64 KB Auto is
// millions of line changes.
constexpr int kImagePages = 3;

class SimReferee : public FlowsTest {};

TEST_F(SimReferee, SigrokReadsAWholeAutoAsTheTraceShowsIt) {
  const fs::path vcd = dir / "wire.vcd";
  Build("vcd=" + vcd.string());
  // From the bus's start-up on, as the file has it: nothing clears the
  // trace, and a few pages stay well inside what it keeps.
  cmd->Startup("");
  const std::vector<uint8_t> image = PatternBytes(kImagePages, 5);
  Load(WriteHex("fw.hex", {{0, image}}), 1);
  cmd->AutoButtonClick();

  ASSERT_EQ(win.Only("error"), std::vector<std::string>{});
  ASSERT_TRUE(std::equal(image.begin(), image.end(), Flash().begin()));
  ASSERT_EQ(port->Wire().VcdFileError(), "");
  const std::vector<std::string> trace = port->TraceLines();
  ASSERT_EQ(port->Trace().DroppedLines(), 0u);
  // The file is whole at every port close; the Auto has closed its bracket.
  EXPECT_EQ(CompareWithSigrok(vcd.string(), trace), "");
}

}  // namespace
}  // namespace tq::test
