// SPDX-License-Identifier: GPL-2.0-or-later
// tarnquill-cli diagnose against every fault the simulated target offers,
// in-process on a virtual clock: one line per check, the verdict, the exit
// status.
#include <gtest/gtest.h>

#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "core/Clock.h"
#include "tests/cli/CliProcess.h"

namespace tq::cli {
namespace {

using test::CliDir;

struct DiagnoseCase {
  const char* name;
  std::string port;
  const char* levels;  // port lines clock target speed
  int status;
  const char* says;  // a piece of the output that names the finding
};

// Names the case in the test log.
inline void PrintTo(const DiagnoseCase& c, std::ostream* os) { *os << c.name; }

class DiagnoseRun : public ::testing::TestWithParam<DiagnoseCase> {};

TEST_P(DiagnoseRun, GivesOneLinePerCheckAndTheVerdict) {
  const DiagnoseCase& c = GetParam();
  CliDir dir;
  VirtualClock clock;
  std::ostringstream out, err;
  std::istringstream in;
  const TerminalStreams streams{out, err, in, false, false};
  const int status = RunCli({"--port", c.port, "diagnose"}, dir.WorkDir().string(), streams,
                            CliHost{clock, dir.BinDir().string()});

  const std::string text = out.str();
  std::vector<std::string> lines = test::ProcessResult::Lines(text);
  // The start-up lines, then five checks and the verdict.
  ASSERT_GE(lines.size(), 6u) << text;
  lines.erase(lines.begin(), lines.end() - 6);
  std::string levels;
  for (size_t i = 0; i < 5; ++i) {
    if (i > 0) levels += ' ';
    levels += lines[i].substr(0, lines[i].find(' '));
  }
  EXPECT_EQ(levels, c.levels) << text;
  EXPECT_EQ(status, c.status) << text << err.str();
  EXPECT_EQ(lines[5].rfind(c.status == 0 ? "verdict: ok -- " : "verdict: FAIL -- ", 0), 0u)
      << lines[5];
  EXPECT_NE(text.find(c.says), std::string::npos) << text;
}

constexpr const char* kFixCable = "the adapter is wired like pin map ";

INSTANTIATE_TEST_SUITE_P(
    Faults, DiagnoseRun,
    ::testing::Values(
        DiagnoseCase{"Healthy", "sim", "ok ok ok ok ok", 0,
                     "0x3B2E: KV230 (64K), row 4; also rows 7, 9, 11"},
        DiagnoseCase{"Absent", "sim:fault=absent", "ok ok ok FAIL ok", 1,
                     "no answer (0xFFFF): target not powered, not connected, or not in a state to "
                     "enter ISP mode"},
        DiagnoseCase{"NoAdapter", "sim:fault=no-adapter", "ok FAIL warn FAIL warn", 1,
                     "no adapter (the status lines do not follow the drives at all)"},
        DiagnoseCase{"SdaLow", "sim:fault=sda-low", "ok FAIL ok FAIL warn", 1, "SDA stuck low"},
        DiagnoseCase{"SclLow", "sim:fault=scl-low", "ok FAIL warn FAIL warn", 1, "SCL stuck low"},
        DiagnoseCase{"Stretch", "sim:fault=stretch", "ok ok warn ok ok", 0,
                     "the target stretches the clock"},
        DiagnoseCase{"UnknownId", "sim:fault=unknown-id", "ok ok ok FAIL ok", 1,
                     "unknown chip ID 0x1234: no row of tarnquil.ini has it"},
        DiagnoseCase{"NoAck", "sim:fault=no-ack", "ok ok ok FAIL ok", 1, "no answer (0xFFFF)"},
        DiagnoseCase{"Crossed", "sim:fault=crossed", "ok FAIL warn FAIL warn", 1,
                     "SDA and SCL crossed"},
        DiagnoseCase{"SdaNoDrive", "sim:fault=sda-no-drive", "ok FAIL ok FAIL warn", 1,
                     "SDA never goes low (its drive is not connected)"},
        DiagnoseCase{"SclNoDrive", "sim:fault=scl-no-drive", "ok FAIL ok FAIL warn", 1,
                     "SCL never goes low (its drive is not connected)"},
        DiagnoseCase{"SdaNoPullup", "sim:fault=sda-no-pullup", "ok FAIL ok FAIL warn", 1,
                     "SDA reads low when released (no pull-up)"},
        DiagnoseCase{"SclNoPullup", "sim:fault=scl-no-pullup", "ok FAIL warn FAIL warn", 1,
                     "SCL reads low when released (no pull-up)"},
        DiagnoseCase{"WiredAsPinMap1", "sim:pinmap=1", "ok FAIL ok FAIL warn", 1, kFixCable},
        DiagnoseCase{"WiredAsPinMap2", "sim:pinmap=2", "ok FAIL ok FAIL warn", 1, kFixCable},
        DiagnoseCase{"WiredAsPinMap3", "sim:pinmap=3", "ok FAIL ok FAIL warn", 1, kFixCable},
        DiagnoseCase{"PortCannotBeOpened", "/dev/parport7", "FAIL FAIL warn FAIL warn", 1,
                     "verdict: FAIL -- 3 of 5 checks failed; start with port: /dev/parport7: "}),
    [](const auto& info) { return std::string(info.param.name); });

// Each other wiring is named: the advice is about the cable, and the tool
// itself stays on pin map 0.
TEST(DiagnoseCli, NamesThePinMapACableIsWiredAs) {
  for (const int map : {1, 2, 3}) {
    CliDir dir;
    VirtualClock clock;
    std::ostringstream out, err;
    std::istringstream in;
    const TerminalStreams streams{out, err, in, false, false};
    RunCli({"--port", "sim:pinmap=" + std::to_string(map), "diagnose"}, dir.WorkDir().string(),
           streams, CliHost{clock, dir.BinDir().string()});
    EXPECT_NE(out.str().find(kFixCable + std::to_string(map) + "; pin map 0 reads "),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("-- rewire the cable as pin map 0 (see docs/hardware.md)"),
              std::string::npos)
        << out.str();
  }
}

// Through lines that do not work the target cannot be judged: whatever the
// line fault, the target check says so instead of blaming the target, and a
// clock that reads low is not blamed on the target, a short or a pull-up
// when the lines check has already named the fault.
TEST(DiagnoseCli, LinesThatDoNotWorkBlameNeitherTargetNorClock) {
  for (const char* port : {"sim:fault=crossed", "sim:fault=sda-no-drive", "sim:fault=scl-no-drive",
                           "sim:fault=scl-no-pullup", "sim:fault=no-adapter", "sim:pinmap=1"}) {
    SCOPED_TRACE(port);
    CliDir dir;
    VirtualClock clock;
    std::ostringstream out, err;
    std::istringstream in;
    const TerminalStreams streams{out, err, in, false, false};
    RunCli({"--port", port, "diagnose"}, dir.WorkDir().string(), streams,
           CliHost{clock, dir.BinDir().string()});
    const std::string text = out.str();
    EXPECT_NE(text.find("FAIL target not judged -- the target cannot be judged through lines that "
                        "do not work -- mend the lines first\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("no answer (0xFFFF)"), std::string::npos) << text;
    EXPECT_EQ(text.find("the target, a short, or no pull-up"), std::string::npos) << text;
  }
}

// Behind a port that is not open nothing can answer and nothing can be
// timed: the target and speed checks say so instead of blaming the target's
// power or projecting times from a port that was never touched.
TEST(DiagnoseCli, ChecksBehindAPortThatIsNotOpenSayWhy) {
  CliDir dir;
  VirtualClock clock;
  std::ostringstream out, err;
  std::istringstream in;
  const TerminalStreams streams{out, err, in, false, false};
  RunCli({"--port", (dir.Root() / "no-such-port").string(), "diagnose"}, dir.WorkDir().string(),
         streams, CliHost{clock, dir.BinDir().string()});
  EXPECT_EQ(out.str().find("pin map 0 reads"), std::string::npos) << "no readings of a port never read";
  for (const char* line :
       {"FAIL lines  not read -- nothing reaches the adapter while the port is not open -- "
        "mend the port first\n",
        "FAIL target not tried -- nothing reaches the target while the port is not open -- "
        "mend the port first\n",
        "warn speed  not measured -- the port is not open, so its access cost cannot be measured "
        "-- mend the port first\n"})
    EXPECT_NE(out.str().find(line), std::string::npos) << line << "\n" << out.str();
}

TEST(DiagnoseCli, IsRefusedWhileTheIspLinkIsOn) {
  CliDir dir;
  VirtualClock clock;
  std::ostringstream out, err;
  std::istringstream in;
  const TerminalStreams streams{out, err, in, false, false};
  EXPECT_EQ(RunCli({"--port", "sim", "isp-on", "diagnose"}, dir.WorkDir().string(), streams,
                   CliHost{clock, dir.BinDir().string()}),
            kExitUsage);
  EXPECT_NE(err.str().find("diagnose cannot run while the ISP link is on"), std::string::npos)
      << err.str();
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace tq::cli
