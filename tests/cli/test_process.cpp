// SPDX-License-Identifier: GPL-2.0-or-later
// tarnquill-cli end to end, as a process against the simulated target.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "CliProcess.h"

namespace tq::cli::test {
namespace {

// Fifty-five hyphens: the rule printed as the third line of standard output. Hyphens mean nothing
// special in a regular expression, so ExpectLines can take it as a pattern unchanged.
const std::string kHyphens(55, '-');

// Only a whole line counts as a match; a line that merely holds the text does not.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Indents each line by two spaces and ends it with a newline. It is used only to print the actual
// output when a line count differs.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += "  " + l + "\n";
  return text;
}

// Each expected line is matched in full as a regular expression.
void ExpectLines(const std::vector<std::string>& actual, const std::vector<std::string>& patterns) {
  // Checking the count first, and stopping on it, keeps the loop below from indexing past the end
  // of actual. On a mismatch the whole output is printed.
  ASSERT_EQ(actual.size(), patterns.size()) << Joined(actual);
  for (size_t i = 0; i < patterns.size(); ++i)
    EXPECT_TRUE(std::regex_match(actual[i], std::regex(patterns[i])))
        << "line " << i << ": " << actual[i] << "\n  does not match " << patterns[i];
}

// Escapes each regular-expression metacharacter so that a path or name can sit in a pattern
// literally. "$&" in the replacement stands for the matched character, so "fw.hex" becomes
// "fw\.hex".
std::string Quoted(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// Adds every image byte, then 0xFF for each byte of padding up to pages * 512, and keeps the low
// 16 bits. For 10 pages of a 5120-byte image there is no padding. For 128 pages it adds 65536 -
// 5120 = 60416 bytes of 0xFF. The sum wraps as a 32-bit unsigned value before the cast.
std::string FillChecksum(const std::vector<uint8_t>& image, int pages) {
  uint32_t sum = 0;
  for (uint8_t b : image) sum += b;
  sum += 0xFFu * (static_cast<uint32_t>(pages) * 512 - static_cast<uint32_t>(image.size()));
  return Hex4(static_cast<uint16_t>(sum));
}

TEST(CliProcess, AutoProgramsTheSimulatedFlashAndReadShowsItsChecksum) {
  CliDir dir;
  // Ten 512-byte pages, so 5120 bytes of pattern data.
  const std::vector<uint8_t> image = Pattern(10 * 512);
  WriteFile(dir.WorkDir() / "fw.hex", IntelHex(image));
  // The flash= option makes the simulated chip keep its flash in this file, so the test can read
  // the chip after the process ends.
  const fs::path flash = dir.Root() / "flash.bin";

  // All commands run in order in one process: load the file, pick model 4, run the auto sequence,
  // then read the chip back.
  const ProcessResult r =
      dir.Run({"--port", "sim:flash=" + flash.string(), "load", "fw.hex", "--mcu", "4", "auto", "read"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // The path is escaped because it holds at least the '.' of fw.hex.
  const std::string fw = Quoted((dir.WorkDir() / "fw.hex").string());
  // Model 4 is the 64K part, and 128 pages make 64 KiB. The fill line and the final read both
  // report this sum, since the erased chip holds 0xFF past the image.
  const std::string fill = FillChecksum(image, 128);
  // The load time, the path inside "@(...)" and the used time vary between runs, so those fields
  // are matched loosely.
  ExpectLines(r.OutLines(), {
      "Kelvane Tarnquill V2\\.3",
      "Information file \\(tarnquil\\.ini\\)  V1\\.3",
      kHyphens,
      "SIMULATED TARGET: virtual adapter, chip ID 0x3B2E, 128 pages.*",
      "Load File @\\(.+\\) - " + fw + " <\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d>",
      "HexFile CheckSum:" + FillChecksum(image, 10),
      "Fill \\(64k\\) Check Sum:" + fill + " - \\(KV230\\)",
      "------------ Auto -------------",
      "ReLoad File @\\(.+\\) - " + fw + " <.+>",
      "ISP ON",
      "Chip erase OK\\.",
      "Programing Success!!!",
      "ISP OFF\\.",
      "Used time : \\d+seconds",
      "------------ End --------------",
      "ISP ON",
      "ISP OFF\\.",
      "Check Sum:" + fill,
  });

  const std::string chip = ReadFile(flash);
  // The flash file is the whole 128-page chip, not just the written part.
  ASSERT_EQ(chip.size(), 128u * 512);
  EXPECT_EQ(chip.substr(0, image.size()), std::string(image.begin(), image.end()));
  // Every byte after the image must still be 0xFF, the erased value.
  EXPECT_EQ(chip.find_first_not_of('\xFF', image.size()), std::string::npos);
}

// One row of the exit-status table; port is passed as the --port value.
struct StatusCase {
  const char* name;
  std::string port;
  std::vector<std::string> commands;
  int status;
  std::string errLine;  // a whole line of standard error, or empty for none
  std::string outLine;  // a whole line of standard output
};

// Statuses seen here: 0 for success; 1 for no ISP mode, a missing file or a bad model; 2 for
// programming; 3 for reading; 4 for comparing; 5 for erasing.
TEST(CliProcess, ExitStatusIsTheResultCodeOfTheFirstFailedCommand) {
  // Reused by most rows so that each fault is met inside the full auto sequence.
  const std::vector<std::string> autoRun = {"load", "fw.hex", "--mcu", "4", "auto"};
  // The "erase without handshake" row fails with status 5 yet prints nothing on standard error.
  // The "--mcu 13" row still shows the load's checksum line, because the load itself succeeded
  // before the model was rejected.
  const StatusCase cases[] = {
      {"success", "sim", autoRun, 0, "", "Programing Success!!!"},
      {"no target", "sim:fault=absent", {"isp-on"}, 1, "error: Can't enter ISP mode!",
       "Can't enter ISP mode."},
      {"unknown chip", "sim:fault=unknown-id", autoRun, 1, "error: Can't enter ISP mode!",
       "ISP OFF."},
      {"file not found", "sim", {"load", "missing.hex"}, 1, "", "Open file fail."},
      {"program fault", "sim:fault=program-fail:1:2", autoRun, 2, "error: Programing Fail!",
       "Programing Fail!!!"},
      {"read fault", "sim:fault=no-busy", {"read"}, 3, "error: Read process fail!",
       "Reading fail!!!"},
      {"compare fault", "sim:fault=corrupt-read:2:2", autoRun, 4, "error: Comparing Fail!",
       "Compare Fail!!!"},
      {"erase fault", "sim:fault=erase-reply", autoRun, 5, "error: Chip erase fail!",
       "Chip erase fail!!!"},
      {"erase without handshake", "sim:fault=no-busy", {"isp-on", "erase"}, 5, "",
       "Chip erase fail!!!"},
      {"--mcu not in the list", "sim", {"load", "fw.hex", "--mcu", "13"}, 1,
       "error: --mcu 13: the model list has no item 13 (1. KV200/KV210 (60K), 2. KV200G (60K), "
       "3. KV200G (64K), 4. KV230 (64K), 5. KV240/KV250 (128K), 6. KV250A/240A (128K), "
       "7. KV300/310-64K (64K), 8. KV300/310-128K (128K), 9. KV320-64K (64K), "
       "10. KV320-128K (128K), 11. KV330-64K (64K), 12. KV330-128K (128K))",
       "HexFile CheckSum:" + FillChecksum(Pattern(10 * 512), 10)},
  };
  // Each case gets a fresh directory, so no settings or files carry over between rows. fw.hex is
  // written even for rows that never load it, while missing.hex never exists.
  for (const auto& c : cases) {
    CliDir dir;
    WriteFile(dir.WorkDir() / "fw.hex", IntelHex(Pattern(10 * 512)));
    std::vector<std::string> args = {"--port", c.port};
    args.insert(args.end(), c.commands.begin(), c.commands.end());
    const ProcessResult r = dir.Run(args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
    // An empty errLine means standard error must be entirely empty, not just missing one line.
    if (c.errLine.empty())
      EXPECT_EQ(r.err, "") << c.name;
    else
      EXPECT_TRUE(Contains(r.ErrLines(), c.errLine)) << c.name << ":\n" << r.err;
    EXPECT_TRUE(Contains(r.OutLines(), c.outLine)) << c.name << ":\n" << r.out;
  }
}

TEST(CliProcess, TheRunStopsAtTheFirstFailedCommand) {
  CliDir dir;
  // If mcus ran, it would print its list header; with isp-on failing first, it must not run.
  const ProcessResult r = dir.Run({"--port", "sim:fault=absent", "isp-on", "mcus"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Contains(r.OutLines(), "-- Support MCU Type --")) << r.out;
}

// A usage error exits with 2, prints nothing on standard output, and prints exactly two lines on
// standard error: the reason, then a pointer to --help. The "erase" row shows that command order
// is checked before anything runs.
TEST(CliProcess, BadCommandLinesAreUsageErrorsAndNothingRuns) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string reason;
  };
  const Case cases[] = {
      {{"--port", "sim", "flash"}, {}, "unknown command 'flash'"},
      {{"--port", "sim", "load"}, {}, "load needs a file name"},
      {{"--port", "sim", "read", "--fast"}, {}, "unknown option '--fast'"},
      {{"--port", "sim", "erase"}, {}, "erase needs the ISP link on"},
      {{"--port", "serial", "read"}, {}, "--port: unknown port"},
      {{"--port", "sim:pages=999", "read"}, {}, "--port: sim: pages=999"},
      {{"read"}, {{"TARNQUILL_PORT", "serial"}}, "TARNQUILL_PORT: unknown port"},
  };
  for (const auto& c : cases) {
    CliDir dir;
    const ProcessResult r = dir.Run(c.args, c.env);
    EXPECT_EQ(r.status, 2) << c.reason;
    EXPECT_EQ(r.out, "") << c.reason;
    const auto err = r.ErrLines();
    ASSERT_EQ(err.size(), 2u) << r.err;
    // rfind with a start position of 0 tests whether the line begins with the prefix.
    EXPECT_EQ(err[0].rfind("usage error: ", 0), 0u) << err[0];
    EXPECT_NE(err[0].find(c.reason), std::string::npos) << err[0];
    EXPECT_NE(err[1].find("--help"), std::string::npos);
  }
}

// A 121-page image for a 120-page chip: the size question.
TEST(CliProcess, TheSizeQuestionIsAnsweredByTheFlagsAndNoIsNotASuccess) {
  // flag is appended after the commands; confirm is the single expected line on standard error;
  // written says whether programming happened.
  struct Case {
    std::vector<std::string> flag;
    int status;
    std::string confirm;
    bool written;
  };
  // The question is echoed on standard error together with the answer chosen and where that answer
  // came from.
  const std::string question = "confirm: Code size over Max size!! Write anyway? ";
  // With no flag, standard input is not a terminal in this test, so the answer defaults to no. A
  // no answer exits with 2, not 0.
  const Case cases[] = {
      {{}, 2, question + "no (not a terminal; --yes answers yes)", false},
      {{"--no"}, 2, question + "no (--no)", false},
      {{"--yes"}, 0, question + "yes (--yes)", true},
  };
  for (const auto& c : cases) {
    CliDir dir;
    // 121 pages of data, one page over the size the question is about.
    WriteFile(dir.WorkDir() / "big.hex", IntelHex(Pattern(121 * 512)));
    std::vector<std::string> args = {"--port", "sim:id=0x55AA,pages=256", "load", "big.hex", "auto"};
    args.insert(args.end(), c.flag.begin(), c.flag.end());
    const ProcessResult r = dir.Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // The confirm line is the only line on standard error in every case.
    EXPECT_EQ(r.ErrLines(), std::vector<std::string>{c.confirm});
    const auto out = r.OutLines();
    // Both lines appear only when the answer is yes.
    EXPECT_EQ(Contains(out, "Code size over Max size!!!"), c.written);
    EXPECT_EQ(Contains(out, "Programing Success!!!"), c.written);
    // The sequence itself goes on to its end either way.
    EXPECT_EQ(out.back(), "------------ End --------------");
  }
}

TEST(CliProcess, AnUnwritableConfigurationEndsTheStartUp) {
  // The directory created below occupies the settings path, so writing the settings at start-up
  // fails. No banner lines reach standard output, and the error names the path.
  CliDir dir("");
  fs::create_directory(dir.Ini());  // a directory where the file should be
  const ProcessResult r = dir.Run({"--port", "sim", "mcus"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: Unable to write to " + dir.Ini().string() + "\n");
}

// The settings file in use is named once, before the start-up lines.
TEST(CliProcess, VerboseNamesTheSettingsFile) {
  CliDir dir;
  // --verbose comes after --port and still applies.
  const ProcessResult r = dir.Run({"--port", "sim", "--verbose", "mcus"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto err = r.ErrLines();
  ASSERT_FALSE(err.empty());
  // The settings file is named on the first line of standard error.
  EXPECT_EQ(err[0], "settings file: " + dir.Ini().string());
  // Without --verbose, standard error stays empty for the same run.
  EXPECT_EQ(dir.Run({"--port", "sim", "mcus"}).err, "");
}

// The default tarnquil.ini with a stored port.
std::string IniWithPort(const std::string& port) {
  // The PORT line goes right before "PATH=/" in the default settings text.
  std::string ini = DefaultIni();
  ini.insert(ini.find("PATH=/\n"), "PORT=" + port + "\n");
  return ini;
}

// Order: --port, then TARNQUILL_PORT, then PORT in the settings file, then /dev/parport0. The
// simulation is used only when one of these names it.
TEST(CliProcess, PortComesFromTheOptionThenTheEnvironmentThenTheStoredPortNeverTheSimulationByDefault) {
  struct Case {
    const char* name;
    const char* env;     // nullptr: unset
    const char* stored;  // PORT in tarnquil.ini; nullptr: none
    std::vector<std::string> args;
    std::string noteStart;  // the start of the start-up line after the hyphens
    int status;
  };
  // /dev/tq-no-such-parport names a device that does not exist. Rows where it loses show that the
  // winning source was chosen before that device was ever opened.
  const Case cases[] = {
      {"environment", "sim", nullptr, {"isp-on", "isp-off"}, "SIMULATED TARGET: ", 0},
      {"option wins", "sim:fault=absent", nullptr, {"--port", "sim", "isp-on", "isp-off"},
       "SIMULATED TARGET: ", 0},
      {"option wins over a device", "/dev/tq-no-such-parport", nullptr, {"--port", "sim", "isp-on"},
       "SIMULATED TARGET: ", 0},
      {"a device that is not there", nullptr, nullptr, {"--port", "/dev/tq-no-such-parport", "isp-on"},
       "Port not available: /dev/tq-no-such-parport", 1},
      {"the stored port", nullptr, "sim", {"isp-on", "isp-off"}, "SIMULATED TARGET: ", 0},
      {"the environment wins over the stored port", "sim", "/dev/tq-no-such-parport",
       {"isp-on", "isp-off"}, "SIMULATED TARGET: ", 0},
      {"the option wins over the stored port", nullptr, "/dev/tq-no-such-parport",
       {"--port", "sim", "isp-on", "isp-off"}, "SIMULATED TARGET: ", 0},
      // No GPIO chip here: the real back-end says so, and the commands fail
      // with their own messages.
      {"a GPIO chip that is not there", nullptr, nullptr,
       {"--port", "gpio:chip=/nonexistent", "isp-on"},
       "Port not available: /nonexistent: No such file or directory; no such GPIO chip here; "
       "gpiodetect (package gpiod) lists the chips; name one with gpio:chip=NAME",
       1},
  };
  for (const auto& c : cases) {
    // A null stored port uses the default settings, which have no PORT line.
    CliDir dir(c.stored ? IniWithPort(c.stored) : DefaultIni());
    std::map<std::string, std::string> env;
    // An unset env leaves TARNQUILL_PORT out of the map passed to Run.
    if (c.env) env["TARNQUILL_PORT"] = c.env;
    const ProcessResult r = dir.Run(c.args, env);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
    const auto out = r.OutLines();
    // The port note is the fourth line, after the two banner lines and the hyphens.
    ASSERT_GE(out.size(), 4u) << c.name;
    EXPECT_EQ(out[2], kHyphens);
    EXPECT_EQ(out[3].rfind(c.noteStart, 0), 0u) << c.name << ": " << out[3];
    // A failing port shows only its note on standard output; the command's own error is the whole
    // of standard error.
    if (c.status != 0) {
      EXPECT_EQ(r.err, "error: Can't enter ISP mode!\n") << c.name;
    }
  }

  // Neither: /dev/parport0, whether or not this machine has one.
  CliDir dir;
  // No option, environment value or stored port is given, so the default device is used.
  const ProcessResult r = dir.Run({"mcus"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto out = r.OutLines();
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(r.out.find("SIMULATED"), std::string::npos) << r.out;
  // The default device may or may not exist on this machine. The port note line shows up only when
  // it cannot be opened, and then it names the device.
  if (out[3] != "-- Support MCU Type --") {
    EXPECT_NE(out[3].find("/dev/parport0"), std::string::npos) << out[3];
  }
  // The last 14 lines are the header, the 12 models in the same order as the --mcu list, and the
  // end line. KV200G appears twice, as it does in that list.
  ExpectLines(std::vector<std::string>(out.end() - 14, out.end()),
              {"-- Support MCU Type --", "   KV200/KV210", "   KV200G", "   KV200G", "   KV230",
               "   KV240/KV250", "   KV250A/240A", "   KV300/310-64K", "   KV300/310-128K",
               "   KV320-64K", "   KV320-128K", "   KV330-64K", "   KV330-128K", "-- End --"});
}

// A bench stores its port once; later runs, and the window, start on it.
TEST(CliProcess, StorePortKeepsThePortAsGivenAndVerboseSaysWhereThePortCameFrom) {
  CliDir dir;
  // The port is stored exactly as given, options included.
  ProcessResult r = dir.Run({"--port", "sim:pages=64", "store-port"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.OutLines().back(),
            "Port stored: sim:pages=64 (PORT in " + dir.Ini().string() + ")");
  EXPECT_NE(ReadFile(dir.Ini()).find("PORT=sim:pages=64\n"), std::string::npos);

  // With no --port and no environment value, the stored port is used. The second verbose line
  // names it and the file it came from.
  r = dir.Run({"--verbose", "isp-on", "isp-off"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.ErrLines().size(), 2u);
  EXPECT_EQ(r.ErrLines()[1], "port: sim:pages=64 (PORT in " + dir.Ini().string() + ")");
  // The pages=64 option from the stored text reaches the simulated target.
  EXPECT_NE(r.out.find("SIMULATED TARGET: virtual adapter, chip ID 0x3B2E, 64 pages"),
            std::string::npos)
      << r.out;

  struct Source {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string line;
  };
  // Each of --port and TARNQUILL_PORT beats the stored port and is named as the source.
  const Source sources[] = {
      {{"--port", "sim", "--verbose", "mcus"}, {}, "port: sim (--port)"},
      {{"--verbose", "mcus"}, {{"TARNQUILL_PORT", "sim"}}, "port: sim (TARNQUILL_PORT)"},
  };
  for (const Source& s : sources) {
    r = dir.Run(s.args, s.env);
    ASSERT_GE(r.ErrLines().size(), 2u);
    EXPECT_EQ(r.ErrLines()[1], s.line);
  }

  // --clear keeps the PORT key but empties its value.
  r = dir.Run({"store-port", "--clear"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.OutLines().back(), "Stored port cleared (PORT in " + dir.Ini().string() + ")");
  EXPECT_NE(ReadFile(dir.Ini()).find("PORT=\n"), std::string::npos);
  r = dir.Run({"--verbose", "mcus"});
  ASSERT_GE(r.ErrLines().size(), 2u);
  // An empty PORT counts as none, so the default device is reported.
  EXPECT_EQ(r.ErrLines()[1], "port: /dev/parport0 (the default)") << "an empty PORT is none";
}

TEST(CliProcess, AStoredPortThatNamesNoBackEndStopsTheStartUpAndSaysWhereItIs) {
  // The stored value names no known back-end.
  CliDir dir(IniWithPort("gpoi:sda=2"));
  const ProcessResult r = dir.Run({"mcus"});
  // A bad stored port is a usage error, status 2, before anything is printed on standard output.
  // The message names the settings file and the back-ends to choose from.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.ErrLines().at(0),
            "usage error: PORT in " + dir.Ini().string() +
                ": unknown port \"gpoi:sda=2\": use one of sim[:OPTIONS] /dev/parportN io[:BASE] "
                "gpio[:OPTIONS] ftdi[:DEVICE,...]; store another with tarnquill-cli --port PORT store-port");
  // Naming a port on the line gets past it, to store a good one.
  EXPECT_EQ(dir.Run({"--port", "sim", "store-port"}).status, 0);
  // Once sim has been stored, a plain run starts normally again.
  EXPECT_EQ(dir.Run({"mcus"}).status, 0);
}

TEST(CliProcess, TraceShowsTheWireOnStandardError) {
  CliDir dir;
  // Without --trace, the same commands write nothing to standard error.
  const ProcessResult quiet = dir.Run({"--port", "sim", "isp-on", "erase", "isp-off"});
  EXPECT_EQ(quiet.err, "");
  const ProcessResult r = dir.Run({"--port", "sim", "--trace", "isp-on", "erase", "isp-off"});
  EXPECT_EQ(r.status, 0);
  // Tracing changes only standard error; standard output is byte-for-byte the same.
  EXPECT_EQ(r.out, quiet.out);
  // This exact traced exchange must appear somewhere on standard error.
  EXPECT_NE(r.err.find("S 6E+ 07+ 1E+ AA+ 55+ CC+ 33+ E2+ 1D+ 88+ P"), std::string::npos) << r.err;
}

// Bank sets as a user meets them: named in upper case, and a firmware file
// given the bank kind by mistake.
TEST(CliProcess, BankSetsInUpperCaseProgramAndANonBankPickIsLeftAlone) {
  CliDir dir;
  // The low bank holds two pages and the high bank one.
  const std::vector<uint8_t> low = Pattern(2 * 512), high = Pattern(512);
  WriteFile(dir.WorkDir() / "UP.H00", IntelHex(low));
  WriteFile(dir.WorkDir() / "UP.H01", IntelHex(high));
  const std::string firmware = IntelHex(Pattern(3 * 512));
  WriteFile(dir.WorkDir() / "fw.hex", firmware);
  const fs::path flash = dir.Root() / "flash.bin";
  // A 256-page simulated chip, its flash kept in a file so the banks can be checked.
  const std::string port = "sim:id=0x3B71,pages=256,flash=" + flash.string();

  // Loading the .H01 file in upper case also pulls in UP.H00, which is reported as a Combine line.
  const ProcessResult r = dir.Run({"--port", port, "load", "UP.H01", "auto"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.OutLines(), "Combine " + (dir.WorkDir() / "UP.H00").string())) << r.out;
  EXPECT_TRUE(Contains(r.OutLines(), "Programing Success!!!")) << r.out;
  const std::string chip = ReadFile(flash);
  ASSERT_EQ(chip.size(), 256u * 512);
  EXPECT_EQ(chip.substr(0, low.size()), std::string(low.begin(), low.end()));
  // The second bank starts at 0x10000, 64 KiB in, which is 128 pages.
  EXPECT_EQ(chip.substr(0x10000, high.size()), std::string(high.begin(), high.end()));

  // The same flash file is reused. Forcing the bank kind onto a .hex file is refused with status
  // 1.
  const ProcessResult refused =
      dir.Run({"--port", port, "load", "fw.hex", "--kind", "bank", "auto"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Contains(refused.OutLines(), "Not a bank file (.h00 to .h03), file not loaded: " +
                                               (dir.WorkDir() / "fw.hex").string()))
      << refused.out;
  EXPECT_EQ(ReadFile(dir.WorkDir() / "fw.hex"), firmware);
  // The flash is compared with the first run's contents, so it must not have been touched.
  EXPECT_EQ(ReadFile(flash), chip);  // nothing programmed
}

// A line held low from the start shows as such, once for each time the
// port is taken, between the port notes.
TEST(CliProcess, TraceShowsALineHeldLow) {
  CliDir dir;
  // Each element is copied into a std::string, which allows the comparisons below.
  for (const std::string line : {"SDA", "SCL"}) {
    SCOPED_TRACE(line);
    const std::string fault = line == "SDA" ? "sda-low" : "scl-low";
    const ProcessResult r = dir.Run({"--port", "sim:fault=" + fault, "--trace", "isp-on"});
    EXPECT_EQ(r.status, 1);
    const std::string held = "[" + line + " held low]";
    // The port is opened and closed twice, and the held line is reported after each open. The
    // error line comes before the second close.
    EXPECT_EQ(r.ErrLines(),
              (std::vector<std::string>{"[port open]", held, "[port close]", "[port open]", held,
                                        "error: Can't enter ISP mode!", "[port close]"}));
  }
}

TEST(CliProcess, HelpListsCommandsExitStatusesAndSimOptions) {
  CliDir dir;
  // Help succeeds and writes only to standard output.
  const ProcessResult r = dir.Run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The settings file's places, the installed one included.
  for (const char* part :
       {"Usage: tarnquill-cli", "load FILE", "speed --detect", "Exit status", "fault=NAME",
        "corrupt-read:N[:K]", "flash=FILE", "$XDG_CONFIG_HOME/tarnquill/tarnquil.ini",
        "~/.config/tarnquill/tarnquil.ini"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

// ---- the remaining commands --------------------------------------------------

TEST(CliProcess, SaveWritesEachFillSizeOrRefuses) {
  // lines is the expected count of records in the saved HEX file, or the byte count of a binary
  // save. lastLog is the last line of standard output.
  struct Case {
    int imagePages;
    std::vector<std::string> fill;
    int status;
    size_t lines;  // HEX lines, or bytes of a binary
    std::string lastLog;
  };
  // A HEX save has one address record first, 32 sixteen-byte records for each 512-byte page, and
  // one end record: 3 pages give 1 + 96 + 1 = 98. The fill sizes pad to 64, 120, 128 or 256 pages;
  // 128k adds one more record. A 65-page image does not fit a 32k fill and is refused.
  const Case cases[] = {
      {3, {}, 0, 1 + 3 * 32 + 1, "File Saved."},
      {3, {"--fill", "32k"}, 0, 1 + 64 * 32 + 1, "File Saved."},
      {3, {"--fill", "60k"}, 0, 1 + 120 * 32 + 1, "File Saved."},
      {3, {"--fill", "64k"}, 0, 1 + 128 * 32 + 1, "File Saved."},
      {3, {"--fill", "128k"}, 0, 2 + 256 * 32 + 1, "File Saved."},
      {3, {"--fill", "bin"}, 0, 3 * 512, "File Saved."},
      {65, {"--fill", "32k"}, 1, 0, "Save File canceled!"},
  };
  for (const auto& c : cases) {
    CliDir dir;
    const std::vector<uint8_t> image = Pattern(static_cast<size_t>(c.imagePages) * 512);
    WriteFile(dir.WorkDir() / "fw.hex", IntelHex(image));
    std::vector<std::string> args = {"--port", "sim", "load", "fw.hex", "save", "out/saved.dat"};
    // The output goes to a subdirectory, so relative paths with a directory part are exercised.
    fs::create_directory(dir.WorkDir() / "out");
    args.insert(args.end(), c.fill.begin(), c.fill.end());
    const ProcessResult r = dir.Run(args);
    // The label is the value given after --fill.
    const std::string label = c.fill.empty() ? "IntelHex" : c.fill[1];
    EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
    EXPECT_EQ(r.OutLines().back(), c.lastLog) << label;
    const fs::path saved = dir.WorkDir() / "out" / "saved.dat";
    if (c.status != 0) {
      // A refused save leaves no file behind.
      EXPECT_FALSE(fs::exists(saved));
      EXPECT_TRUE(Contains(r.OutLines(), "Buffer size > File Size!"));
      continue;
    }
    const std::string content = ReadFile(saved);
    if (label == "bin") {
      // A binary save is the image exactly, without fill.
      EXPECT_EQ(content, std::string(image.begin(), image.end()));
      continue;
    }
    // Records end in "\r" because the file uses CRLF line endings and the split is on "\n".
    const auto lines = ProcessResult::Lines(content);
    EXPECT_EQ(lines.size(), c.lines) << label;
    EXPECT_EQ(lines.front(), ":020000020000FC\r") << label;
    EXPECT_EQ(lines.back(), ":00000001FF\r") << label;
    // The first fill record is at address 0x0600, which is 3 * 512, right after the image. It
    // holds sixteen 0xFF bytes.
    if (c.lines > 1 + 3 * 32 + 1) {  // the fill: blank records after the image
      EXPECT_EQ(lines[1 + 3 * 32], ":10060000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA\r") << label;
    }
  }
}

TEST(CliProcess, ReportWritesCheckSumTxtInTheWorkingDirectory) {
  // company is expected in the report and in the settings file; checksum is empty when nothing is
  // written.
  struct Case {
    const char* name;
    std::vector<std::string> commands;
    bool loaded;  // the report names fw.hex, else "(null)"
    std::string checksum;
    std::string company;
    bool blocked;  // CheckSum.txt cannot be created
  };
  const std::vector<uint8_t> image = Pattern(3 * 512);
  // Before any load, the report shows "(null)" and 0000. Model 1 is a 60K part, so after a load
  // the sum pads to 120 pages. The default company comes from the settings.
  const Case cases[] = {
      {"before any load", {"report", "--company", "ACME Ltd"}, false, "0000", "ACME Ltd", false},
      {"after a load and a model", {"load", "fw.hex", "--mcu", "1", "report"}, true,
       FillChecksum(image, 120), "Input Company Here", false},
      {"empty company", {"report", "--company", ""}, false, "0000", "", false},
      {"cannot be created", {"report", "--company", "ACME Ltd"}, false, "", "", true},
  };
  for (const auto& c : cases) {
    CliDir dir;
    WriteFile(dir.WorkDir() / "fw.hex", IntelHex(image));
    // A directory named CheckSum.txt keeps the report from being created.
    if (c.blocked) fs::create_directory(dir.WorkDir() / "CheckSum.txt");
    std::vector<std::string> args = {"--port", "sim"};
    args.insert(args.end(), c.commands.begin(), c.commands.end());
    const ProcessResult r = dir.Run(args);
    // The settings are read after the run to see whether the company was stored.
    const std::string ini = ReadFile(dir.Ini());
    if (c.blocked) {
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_EQ(r.err, "error: Creat File fail!\n") << c.name;
      // A failed report stores no company at all.
      EXPECT_EQ(ini.find("COMPANY"), std::string::npos) << c.name;
      continue;
    }
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    // Success is announced on standard error, not standard output.
    EXPECT_EQ(r.err, "info: CheckSum.txt created.\n") << c.name;
    const std::string fileName = c.loaded ? (dir.WorkDir() / "fw.hex").string() : "(null)";
    // The report uses CRLF line endings; the date is not checked.
    const std::regex report("Company Name:" + Quoted(c.company) + "\r\nFile Name:" +
                            Quoted(fileName) + "\r\nDate:[^\r\n]+\r\nCheckSum:" + c.checksum +
                            "\r\n");
    const std::string text = ReadFile(dir.WorkDir() / "CheckSum.txt");
    EXPECT_TRUE(std::regex_match(text, report)) << c.name << ":\n" << text;
    EXPECT_NE(ini.find("COMPANY=" + c.company + "\n"), std::string::npos) << c.name << "\n" << ini;
  }
}

// A limit on the size of files (`ulimit -f`) makes a write fail like a full
// disk: the command that wrote says so, and the program is not killed half
// way with its temporary file left behind.
TEST(CliProcess, AFileSizeLimitFailsTheWriteItStopsWithoutEndingTheProgram) {
  // The limit applies to the runs started from this directory.
  constexpr rlim_t kLimit = 4096;
  // This old report must survive a write that fails.
  const std::string oldReport =
      "Company Name:Before\r\nFile Name:(null)\r\nDate:1\r\nCheckSum:0000\r\n";
  // 3996 spaces and a newline: 3997 bytes, under the limit, so appending a record pushes the file
  // past it.
  const std::string oldRecords = std::string(kLimit - 100, ' ') + "\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  CliDir dir;
  dir.LimitFileSize(kLimit);
  // The records file sits outside the working directory, so it is not counted below.
  const std::string records = (dir.Root() / "records.jsonl").string();
  // A 4096-character company name alone makes the report longer than the limit.
  const Case cases[] = {
      {"a report longer than the limit",
       {"--port", "sim", "report", "--company", std::string(kLimit, 'A')},
       1,
       "error: Creat File fail!\n"},
      {"a record past the limit",
       {"--port", "sim", "--record", records, "mcus"},
       1,
       "error: --record " + records + ": File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.WorkDir() / "CheckSum.txt", oldReport);
    WriteFile(records, oldRecords);
    const ProcessResult r = dir.Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(dir.WorkDir() / "CheckSum.txt"), oldReport);
    // Only the old CheckSum.txt remains in the working directory, so no temporary file is left
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.WorkDir()), {}), 1);
  }
}

TEST(CliProcess, SpeedSetMovesTheBarAndStoresTheCount) {
  struct Case {
    // stored is the IIC_SPEED value in the file before the run, count is the value asked for, and
    // expected is the value that ends up in use.
    int stored;  // IIC_SPEED in the file before
    long long count;
    int expected;
  };
  // Values are held to the range 20 to 1250: 99999 becomes 1250, while -3 and 0 become 20. A
  // stored 0 is first raised to 20, so asking for 0 still rewrites the file.
  const Case cases[] = {
      {0, 150, 150},  // opening pulls 0 up to 20 first, then the bar moves
      {0, 0, 20},     {0, 162, 162}, {150, 99999, 1250}, {150, -3, 20},
      {50, 50, 50},  // the bar does not move: nothing is written
  };
  for (const auto& c : cases) {
    CliDir dir(DefaultIni(c.stored));
    const std::string before = ReadFile(dir.Ini());
    const ProcessResult r =
        dir.Run({"--port", "sim", "speed", "--set", std::to_string(c.count)});
    EXPECT_EQ(r.status, 0) << r.err;
    // The report is on standard error, with the CPU clock shown as four times the count: 150 gives
    // 600.
    EXPECT_EQ(r.err, "speed: IIC_SPEED " + std::to_string(c.expected) + ", CPU Clock (MHz) " +
                         std::to_string(4 * c.expected) + "\n");
    const std::string after = ReadFile(dir.Ini());
    EXPECT_NE(after.find("IIC_SPEED=" + std::to_string(c.expected) + "\n"), std::string::npos)
        << after;
    // Only when the stored value, the request and the result all agree must the file stay
    // unchanged.
    if (c.stored == c.expected && c.count == c.expected) {
      EXPECT_EQ(after, before);
    }
  }
}

TEST(CliProcess, ViewPrintsTheViewersRows) {
  CliDir dir;
  std::vector<uint8_t> image(512);
  // The byte values run 0 to 255 twice, since the index wraps in the cast.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
  WriteFile(dir.WorkDir() / "fw.hex", IntelHex(image));

  // With nothing loaded, view ends with the column header.
  const ProcessResult empty = dir.Run({"--port", "sim", "view"});
  EXPECT_EQ(empty.status, 0);
  const auto header = empty.OutLines().back();
  EXPECT_NE(header.find("00 01 02 03 04 05 06 07"), std::string::npos) << header;
  EXPECT_NE(header.find("ASCII"), std::string::npos) << header;

  const ProcessResult r = dir.Run({"--port", "sim", "load", "fw.hex", "view"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto out = r.OutLines();
  ASSERT_GE(out.size(), 33u);
  // The last 33 lines are the header and 32 rows of 16 bytes each.
  const std::vector<std::string> rows(out.end() - 33, out.end());
  EXPECT_EQ(rows[0], header);
  // Bytes outside the printable range are shown as '.', 0x7F included, while 0x20 shows as a
  // space. Row 32, at 0x1F0, shows F0 to FF again because the values wrapped.
  const std::pair<int, std::string> expected[] = {
      {1, "0000  00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F  ................"},
      {3, "0020  20 21 22 23 24 25 26 27  28 29 2A 2B 2C 2D 2E 2F   !\"#$%&'()*+,-./"},
      {8, "0070  70 71 72 73 74 75 76 77  78 79 7A 7B 7C 7D 7E 7F  pqrstuvwxyz{|}~."},
      {32, "01F0  F0 F1 F2 F3 F4 F5 F6 F7  F8 F9 FA FB FC FD FE FF  ................"},
  };
  for (const auto& [row, text] : expected) EXPECT_EQ(rows[row], text) << row;
}

}  // namespace
}  // namespace tq::cli::test
