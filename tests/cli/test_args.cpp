// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: what is accepted, what is refused before anything runs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/ArgParse.h"

namespace tq::cli {
namespace {

// Splits on whitespace only, so no word is ever empty and "--record=" stays one word; an empty
// line gives no words at all.
std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A line the parser must refuse, paired with a fragment that its message must contain.
struct BadLine {
  const char* line;
  const char* error;  // a part of the message
};

// The fragments are matched with find, so one fragment can cover several messages: "--mcu takes a
// model number" fits both the out-of-range text and the one for "two".
TEST(CommandLine, RefusesBadLinesWithAReason) {
  const BadLine cases[] = {
      {"", "no command given"},
      {"--yes", "no command given"},
      {"load", "load needs a file name"},
      {"load --kind hex", "load needs a file name"},
      {"save", "save needs a file name"},
      {"flash", "unknown command 'flash'"},
      {"auto --force", "unknown option '--force'"},
      {"--mcu 3 load a.hex", "option --mcu belongs to the command 'load'"},
      {"load a.hex auto --mcu 3", "not to 'auto'"},
      {"load a.hex --kind srec", "--kind takes hex, bank or bin"},
      {"load a.hex --mcu 0", "--mcu takes a model number from 1 to 29"},
      {"load a.hex --mcu 30", "--mcu takes a model number from 1 to 29"},
      {"load a.hex --mcu two", "--mcu takes a model number"},
      {"load a.hex --mcu", "--mcu needs a value"},
      {"save b.hex --fill 16k", "--fill takes 32k, 60k, 64k, 128k or bin"},
      {"speed", "exactly one of --detect and --set COUNT"},
      {"speed --detect --set 100", "exactly one of --detect and --set COUNT"},
      {"speed --set fast", "--set takes a whole number"},
      {"speed --set", "--set needs a value"},
      {"report --company", "--company needs a value"},
      {"--port", "--port needs a port"},
      {"--yes --no read", "--yes and --no exclude each other"},
      {"--trace=1 read", "--trace takes no value"},
      {"speed --detect=yes", "--detect takes no value"},
      {"store-port", "store-port keeps the port given with --port: add --port PORT"},
      {"--clear store-port", "option --clear belongs to the command 'store-port'"},
  };
  // An accepted line leaves the error empty, and no fragment is ever found in an empty error, so a
  // line that wrongly parses fails here.
  for (const auto& c : cases) {
    const ParseResult r = ParseCommandLine(Split(c.line), "/work");
    EXPECT_NE(r.error.find(c.error), std::string::npos)
        << "line: " << c.line << "\nerror: " << r.error;
  }
}

// Each line gets " --help" appended, so "flash --help --help" and "load --help" must parse
// cleanly; help overrides the unknown-command and missing-file errors seen in the test above.
TEST(CommandLine, HelpWinsOverEverythingElse) {
  for (const char* line : {"--help", "-h", "flash --help", "load"}) {
    const ParseResult r = ParseCommandLine(Split(std::string(line) + " --help"), "/");
    EXPECT_TRUE(r.error.empty()) << line;
    EXPECT_TRUE(r.options.help) << line;
  }
}

// Global options sit before, between and after the commands, yet only read and mcus end up in the
// command list, in their order.
TEST(CommandLine, ReadsGlobalOptionsAnywhere) {
  const ParseResult r =
      ParseCommandLine(Split("--port sim:pages=64 read --no --trace mcus --verbose"), "/");
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.options.port, "sim:pages=64");
  EXPECT_EQ(r.options.sizeAnswer, Answer::No);
  EXPECT_TRUE(r.options.trace);
  EXPECT_TRUE(r.options.verbose);
  ASSERT_EQ(r.options.commands.size(), 2u);
  EXPECT_EQ(r.options.commands[0].kind, CommandKind::Read);
  EXPECT_EQ(r.options.commands[1].kind, CommandKind::Mcus);

  // The joined "--port=VALUE" form is read like the separate one.
  const ParseResult inlineForm = ParseCommandLine(Split("--port=/dev/parport1 --yes auto"), "/");
  EXPECT_EQ(inlineForm.options.port, "/dev/parport1");
  EXPECT_EQ(inlineForm.options.sizeAnswer, Answer::Yes);
}

// filter is the expected filterIndex; the cases below give 1 for hex, 2 for bank and 3 for bin.
struct LoadCase {
  const char* line;
  const char* file;
  int filter;
  int mcu;  // 0: none
};

// A relative record file is joined to the base directory given to the parser. "mcus --record"
// lacks a value, "--repeat=1" gives a value to an option that takes none, and "--record=" gives an
// empty value; all three must be refused.
TEST(CommandLine, RecordTakesAFileMadeAbsoluteAndRepeatNoValue) {
  ParseResult r = ParseCommandLine(Split("--record runs.jsonl --repeat mcus"), "/base");
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.options.record, "/base/runs.jsonl");
  EXPECT_TRUE(r.options.repeat);
  for (const char* line : {"mcus --record", "--repeat=1 mcus", "--record= mcus"})
    EXPECT_FALSE(ParseCommandLine(Split(line), "/").error.empty()) << line;
}

// The extension test ignores case (FW.HEX). Only .h00 to .h03 count as bank files, so .h04 falls
// back to hex, as does .srec. --kind overrides the extension. The path is normalised against
// "/base": "../up/fw.hex" becomes "/up/fw.hex" and "/abs/./" becomes "/abs/".
TEST(CommandLine, LoadTakesItsKindFromTheExtensionUnlessTold) {
  const LoadCase cases[] = {
      {"load fw.hex", "/base/fw.hex", 1, 0},
      {"load FW.HEX", "/base/FW.HEX", 1, 0},
      {"load set.h00", "/base/set.h00", 2, 0},
      {"load set.h03", "/base/set.h03", 2, 0},
      {"load set.h04", "/base/set.h04", 1, 0},
      {"load image.bin", "/base/image.bin", 3, 0},
      {"load image.srec", "/base/image.srec", 1, 0},
      {"load image.bin --kind hex", "/base/image.bin", 1, 0},
      {"load fw.hex --kind=bank", "/base/fw.hex", 2, 0},
      {"load ../up/fw.hex --mcu 4", "/up/fw.hex", 1, 4},
      {"load /abs/./fw.hex --mcu=29 --kind bin", "/abs/fw.hex", 3, 29},
  };
  // An ASSERT inside the loop ends the whole test at the first failing case, so the later cases
  // are not reported.
  for (const auto& c : cases) {
    const ParseResult r = ParseCommandLine(Split(c.line), "/base");
    ASSERT_TRUE(r.error.empty()) << c.line << ": " << r.error;
    ASSERT_EQ(r.options.commands.size(), 1u);
    const Command& cmd = r.options.commands[0];
    EXPECT_EQ(cmd.kind, CommandKind::Load);
    EXPECT_EQ(cmd.file, c.file) << c.line;
    EXPECT_EQ(cmd.filterIndex, c.filter) << c.line;
    EXPECT_EQ(cmd.mcu.value_or(0), c.mcu) << c.line;
  }
}

// Without --fill the index is 1, and 32k, 60k, 64k, 128k and bin give 2 to 6; "128K" shows that
// the value is read without regard to case.
TEST(CommandLine, SaveFillsAreTheSaveDialogsFilters) {
  const std::pair<const char*, int> cases[] = {
      {"save out.hex", 1},           {"save out.hex --fill 32k", 2},
      {"save out.hex --fill 60k", 3}, {"save out.hex --fill 64k", 4},
      {"save out.hex --fill 128K", 5}, {"save out.hex --fill bin", 6},
      {"save out.bin", 1},  // the extension does not choose a writer
  };
  for (const auto& [line, filter] : cases) {
    const ParseResult r = ParseCommandLine(Split(line), "/base");
    ASSERT_TRUE(r.error.empty()) << line << ": " << r.error;
    EXPECT_EQ(r.options.commands[0].filterIndex, filter) << line;
  }
}

// The words are listed by hand because Split cannot produce the empty word after --company. The
// result must hold four separate commands, and "-5" must be taken as the value of --set, not as an
// option.
TEST(CommandLine, ReportAndSpeedKeepTheirValues) {
  const std::vector<std::string> args = {"report", "--company", "", "report", "speed",
                                         "--set",  "-5",        "speed", "--detect"};
  const ParseResult r = ParseCommandLine(args, "/");
  ASSERT_TRUE(r.error.empty()) << r.error;
  const auto& c = r.options.commands;
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].company, std::string());  // an empty company is a company
  // A report with no --company has no value at all, which differs from the empty company above.
  EXPECT_FALSE(c[1].company.has_value());
  EXPECT_TRUE(c[2].set);
  EXPECT_EQ(c[2].count, -5);
  EXPECT_TRUE(c[3].detect);
}

struct OrderCase {
  const char* line;
  const char* refusal;  // empty: accepted
};

// Mirrors the command-state table: a command whose button and menu item
// are both disabled at its point cannot be pressed.
TEST(CommandLine, RefusesCommandsTheWindowWouldHaveDisabled) {
  // Traced state: isp-on turns the link on and isp-off turns it off. load gives both a file and an
  // image. read replaces the image, so a later verify is refused, while auto stays allowed. A
  // second load brings verify back.
  const OrderCase cases[] = {
      {"erase", "erase needs the ISP link on"},
      {"program", "program needs the ISP link on"},
      {"isp-off", "isp-off needs the ISP link on"},
      {"auto", "auto needs a file"},
      {"isp-on isp-on", "isp-on cannot run while the ISP link is on"},
      {"isp-on erase isp-off program", "program needs the ISP link on"},
      {"load a.hex auto erase", "erase needs the ISP link on"},
      {"isp-on read erase", "erase needs the ISP link on"},
      {"isp-on erase program isp-off", ""},
      {"load a.hex auto auto", ""},
      {"load a.hex read auto", ""},  // the Auto item stays on after a read
      {"read read mcus view report save b.hex speed --set 50", ""},
      {"isp-on read isp-on isp-off", ""},
      {"verify", "verify needs an image"},
      {"load a.hex read verify", "verify needs an image"},  // read replaced the image
      {"load a.hex verify erase", "erase needs the ISP link on"},
      {"load a.hex auto verify verify", ""},
      {"load a.hex isp-on verify", ""},
      {"load a.hex read load a.hex verify", ""},
  };
  // The order check runs on an already parsed command list, so every case must parse cleanly
  // first; the check returns an empty string when it accepts the list.
  for (const auto& c : cases) {
    const ParseResult r = ParseCommandLine(Split(c.line), "/");
    ASSERT_TRUE(r.error.empty()) << c.line << ": " << r.error;
    const std::string refusal = CheckCommandOrder(r.options.commands);
    // An empty refusal is compared for equality, because find of an empty string always succeeds
    // and would pass any refusal.
    if (*c.refusal == '\0')
      EXPECT_EQ(refusal, "") << c.line;
    else
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.line << ": " << refusal;
  }
}

// HelpText must place the given port text under the "Ports:" heading and carry the sim options and
// the documentation path word for word.
TEST(CommandLine, HelpNamesEveryCommandTheExitStatusesAndTheSimOptions) {
  const std::string help = HelpText("  sim[:OPTIONS]    the simulated target\n",
                                    "  fault=absent   no target\n",
                                    "/usr/share/doc/tarnquill/hardware.md");
  for (const char* part : {"load FILE", "isp-on", "isp-off", "erase", "program", "read", "auto",
                           "mcus", "save FILE", "--fill 32k|60k|64k|128k|bin", "report",
                           "--company NAME", "speed --detect", "speed --set COUNT", "view",
                           "--port", "--yes", "--no", "--trace", "TARNQUILL_PORT",
                           "verify", "--record FILE", "--repeat",
                           "Exit status", "usage error", "fault=absent   no target",
                           "Ports:\n  sim[:OPTIONS]    the simulated target",
                           "/usr/share/doc/tarnquill/hardware.md"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace tq::cli
