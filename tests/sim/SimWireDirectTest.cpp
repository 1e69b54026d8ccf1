// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated wire with no parallel port in front of it, driven line by
// line as a fake GPIO chip or FTDI device drives it: the same target, the
// same decoded trace and the same counts as behind the parallel-port
// adapter; and its VCD file, read back by hand and by sigrok's decoder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "sim/SimPort.h"
#include "sim/SimWire.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/SigrokReferee.h"

namespace tq::sim::test {
namespace {

namespace fs = std::filesystem;

// What a master needs of an adapter: set both lines (true releases) and
// read them.
struct LineAccess {
  std::function<void(bool scl, bool sda)> set;
  std::function<SimWire::Levels()> read;
};

// A plain bit-banged master, written here rather than taken from bus/ so
// that the wire is checked against something other than the code it was
// written with. It moves one line at a time and waits for SCL to rise,
// which is all the target's busy handshake and clock stretching ask.
class LineMaster {
 public:
  LineMaster(LineAccess lines, Clock& clock) : lines_(std::move(lines)), clock_(clock) {}

  // From idle, or after a byte as a repeated START.
  void Start() {
    Sda(true);
    Scl(true);
    Sda(false);
    Scl(false);
  }
  void Stop() {
    Sda(false);
    Scl(true);
    Sda(true);
  }
  bool Write(uint8_t byte) {
    for (int i = 7; i >= 0; --i) Bit(((byte >> i) & 1) != 0);
    return !Bit(true);
  }
  uint8_t Read(bool ack) {
    uint8_t value = 0;
    for (int i = 0; i < 8; ++i) value = static_cast<uint8_t>((value << 1) | (Bit(true) ? 1 : 0));
    Bit(!ack);
    return value;
  }
  void Send(const std::vector<uint8_t>& bytes) {
    Start();
    for (uint8_t b : bytes) EXPECT_TRUE(Write(b)) << "not acknowledged";
    Stop();
  }
  std::vector<uint8_t> Receive(int n) {
    std::vector<uint8_t> bytes;
    Start();
    EXPECT_TRUE(Write(0x6F));
    for (int i = 0; i < n; ++i) bytes.push_back(Read(i + 1 < n));
    Stop();
    return bytes;
  }
  // The busy handshake: SCL is released; the target lets it rise when done.
  bool WaitReady() {
    for (int poll = 0; poll < 100; ++poll) {
      if (lines_.read().scl) return true;
      clock_.SleepMs(1);
    }
    return false;
  }

 private:
  bool Bit(bool level) {
    Sda(level);
    Scl(true);
    const bool seen = lines_.read().sda;
    Scl(false);
    return seen;
  }
  void Scl(bool high) {
    scl_ = high;
    lines_.set(scl_, sda_);
    for (int poll = 0; high && poll < 1000 && !lines_.read().scl; ++poll) {
    }
  }
  void Sda(bool high) {
    sda_ = high;
    lines_.set(scl_, sda_);
  }

  LineAccess lines_;
  Clock& clock_;
  bool scl_ = true;
  bool sda_ = true;
};

// ISP mode, the chip ID, a chip erase and a byte write with their replies.
void RunSession(LineMaster& m) {
  for (uint8_t step : {0x04, 0x34, 0x06}) {
    m.Start();
    EXPECT_TRUE(m.Write(step));
  }
  m.Start();
  EXPECT_TRUE(m.Write(0x36));
  m.Stop();
  EXPECT_EQ(m.Receive(4), (std::vector<uint8_t>{0x00, 0x3B, 0x2E, 0x00}));
  m.Send({0x6E, 0x07, 0x1E, 0xAA, 0x55, 0xCC, 0x33, 0xE2, 0x1D, 0x88});
  EXPECT_TRUE(m.WaitReady());
  EXPECT_EQ(m.Receive(3), (std::vector<uint8_t>{0x00, 0xE1, 0x00}));
  m.Send({0x6E, 0x04, 0x5A, 0x01, 0x07, 0x42, 0x6E ^ 0x04 ^ 0x5A ^ 0x01 ^ 0x07 ^ 0x42});
  EXPECT_TRUE(m.WaitReady());
  EXPECT_EQ(m.Receive(3), (std::vector<uint8_t>{0x00, 0xA5, 0x00}));
}

const std::vector<std::string> kSessionTrace = {
    "S 04+ Sr 34+ Sr 06+ Sr 36+ P",
    "S 6F+ 00+ 3B+ 2E+ 00- P",
    "S 6E+ 07+ 1E+ AA+ 55+ CC+ 33+ E2+ 1D+ 88+ P",
    "[busy]",
    "S 6F+ 00+ E1+ 00- P",
    "S 6E+ 04+ 5A+ 01+ 07+ 42+ 74+ P",
    "[busy]",
    "S 6F+ 00+ A5+ 00- P",
};

LineAccess OnWire(SimWire& wire) {
  return {[&wire](bool scl, bool sda) { wire.Drive(!scl, !sda); }, [&wire] { return wire.Sample(); }};
}

// Pin map 0: SCL on control bit 3, SDA on data bit 7 (set pulls it low).
LineAccess OnPort(SimPort& port) {
  return {[&port](bool scl, bool sda) {
            port.PortWrite(kDataPort, sda ? 0x00 : 0x80);
            port.PortWrite(kControlPort, scl ? 0x0B : 0x03);
          },
          [&port] {
            const uint8_t status = port.PortRead(kStatusPort);
            return SimWire::Levels{(status & 0x08) != 0, (status & 0x80) != 0};
          }};
}

SimOptions Options(const std::string& text) {
  SimOptions options;
  std::string error;
  EXPECT_TRUE(ParseSimOptions(text, options, error)) << error;
  return options;
}

// The busy time and clock stretching both hang on how reads of the lines
// are counted, which is the wire's to do whatever the adapter.
struct TargetCase {
  const char* name;
  const char* options;
};

// Names the case in the test log.
inline void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class SimWireDirect : public ::testing::TestWithParam<TargetCase> {};

TEST_P(SimWireDirect, GivesTheSameTargetAndTraceAsBehindTheParallelPort) {
  const SimOptions options = Options(GetParam().options);
  VirtualClock wireClock, portClock;
  SimWire wire(options, wireClock);
  SimPort port(options, portClock);
  LineMaster onWire(OnWire(wire), wireClock);
  LineMaster onPort(OnPort(port), portClock);

  RunSession(onWire);
  RunSession(onPort);

  EXPECT_EQ(wire.Trace().Lines(), kSessionTrace);
  EXPECT_EQ(port.TraceLines(), kSessionTrace);
  EXPECT_TRUE(wire.Target().InIspMode());
  EXPECT_EQ(wire.Target().Flash()[kSimPageSize + 7], 0x42);
  EXPECT_EQ(wire.Target().Flash(), port.Target().Flash());
  EXPECT_EQ(wire.Samples(), port.StatusReads());
  EXPECT_EQ(wire.SclRises(), port.SclRises());
  EXPECT_EQ(wireClock.NowUs(), portClock.NowUs());
}

INSTANTIATE_TEST_SUITE_P(Targets, SimWireDirect,
                         ::testing::Values(TargetCase{"Healthy", ""},
                                           TargetCase{"BusyTimes", "erase-ms=30,byte-ms=2"},
                                           TargetCase{"ClockStretching", "fault=stretch:3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the VCD file ---------------------------------------------------------------

class SimWireVcd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tq-vcd-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static std::vector<std::string> FileLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path dir_;
};

// Every change has a tick of its own, so the order of edges survives a
// reader that knows nothing but the file; the file ends on a tick past the
// last change, or a reader never sees it.
TEST_F(SimWireVcd, HoldsEveryLineChangeOnATickOfItsOwn) {
  const fs::path file = dir_ / "wire.vcd";
  VirtualClock clock;
  std::vector<std::string> trace;
  uint64_t rises = 0;
  SimWire::Levels last{};
  {
    SimWire wire(Options("vcd=" + file.string()), clock);
    ASSERT_EQ(wire.VcdFileError(), "");
    LineMaster master(OnWire(wire), clock);
    wire.OpenBracket();
    RunSession(master);
    wire.CloseBracket();
    trace = wire.Trace().Lines();
    rises = wire.SclRises();
    last = wire.Now();
  }

  const std::vector<std::string> lines = FileLines(file);
  const auto has = [&lines](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  EXPECT_TRUE(has("$timescale 1 us $end"));
  EXPECT_TRUE(has("$var wire 1 ! scl $end"));
  EXPECT_TRUE(has("$var wire 1 \" sda $end"));
  const auto body = std::find(lines.begin(), lines.end(), "$enddefinitions $end");
  ASSERT_NE(body, lines.end());
  ASSERT_GE(lines.end() - body, 7);
  EXPECT_EQ(std::vector<std::string>(body + 1, body + 6),
            (std::vector<std::string>{"#0", "$dumpvars", "1!", "1\"", "$end"}));

  // Replayed, the changes rise SCL as often as the wire did and end where
  // it ended.
  bool scl = true, sda = true, changed = true;
  uint64_t tick = 0, replayedRises = 0;
  for (auto it = body + 6; it != lines.end(); ++it) {
    if ((*it)[0] == '#') {
      ASSERT_EQ(*it, "#" + std::to_string(++tick));
      changed = false;
      continue;
    }
    ASSERT_FALSE(changed) << "a second change on tick " << tick;
    ASSERT_EQ(it->size(), 2u) << *it;
    changed = true;
    const bool level = (*it)[0] == '1';
    if ((*it)[1] == '!') {
      replayedRises += !scl && level;
      scl = level;
    } else {
      sda = level;
    }
  }
  EXPECT_FALSE(changed) << "the last change is the file's last tick";
  EXPECT_EQ(replayedRises, rises);
  EXPECT_EQ(scl, last.scl);
  EXPECT_EQ(sda, last.sda);

  EXPECT_EQ(tq::test::CompareWithSigrok(file.string(), trace), "");
}

// A file that can no longer grow (a full disk) is said once, at the end of
// the bracket it failed in; the run goes on without it.
TEST_F(SimWireVcd, AWriteThatFailsIsNotedOnceAndTheWireGoesOn) {
  const fs::path file = dir_ / "wire.vcd";
  VirtualClock clock;
  SimWire wire(Options("vcd=" + file.string()), clock);
  ASSERT_EQ(wire.VcdFileError(), "");
  LineMaster master(OnWire(wire), clock);
  {
    tq::test::FileSizeLimit limit(1000);  // the header, not the session
    for (int bracket = 0; bracket < 2; ++bracket) {
      wire.OpenBracket();
      RunSession(master);
      wire.CloseBracket();
    }
  }
  std::vector<std::string> want = {"[port open]"};
  want.insert(want.end(), kSessionTrace.begin(), kSessionTrace.end());
  want.insert(want.end(), {"[port close]", "[VCD file not written]", "[port open]"});
  want.insert(want.end(), kSessionTrace.begin(), kSessionTrace.end());
  want.push_back("[port close]");
  EXPECT_EQ(wire.Trace().Lines(), want);
  EXPECT_EQ(wire.VcdFileError().rfind("sim: cannot write VCD file " + file.string(), 0), 0u)
      << wire.VcdFileError();
}

// The referee must see a difference, or agreeing proves nothing.
TEST_F(SimWireVcd, SigrokFindsWhereATraceDiffers) {
  const fs::path file = dir_ / "wire.vcd";
  {
    VirtualClock clock;
    SimWire wire(Options("vcd=" + file.string()), clock);
    LineMaster master(OnWire(wire), clock);
    RunSession(master);
  }
  struct Case {
    std::vector<std::string> trace;
    std::string sigrokHas, traceHas;
  };
  std::vector<std::string> shorter = kSessionTrace;
  shorter.pop_back();
  const Case cases[] = {
      {{kSessionTrace[0], "S 6F+ 00+ 3B+ 2F+ 00- P"}, "event 21: sigrok has \"2E\"", "the trace has \"2F\""},
      {{"S 04+ Sr 34+ Sr 06+ Sr 36- P"}, "event 12: sigrok has \"+\"", "the trace has \"-\""},
      {{"S 04+ S 34+"}, "event 4: sigrok has \"Sr\"", "the trace has \"S\""},
      {shorter, "event 74: sigrok has \"S\"", "the trace has ended"},
  };
  for (const Case& c : cases) {
    const std::string difference = tq::test::CompareWithSigrok(file.string(), c.trace);
    EXPECT_NE(difference.find(c.sigrokHas), std::string::npos) << difference;
    EXPECT_NE(difference.find(c.traceHas), std::string::npos) << difference;
  }
}

}  // namespace
}  // namespace tq::sim::test
