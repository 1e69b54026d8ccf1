// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/ArgParse.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>

#include "core/KeyValues.h"

namespace tq::cli {

namespace {

// Pairs a command word as typed with its kind. The table is searched by exact match, so command
// words are case-sensitive ("Load" is an unknown command). It is also searched the other way, from
// kind to word, to name the command that owns a misplaced option.
struct CommandWord {
  std::string_view word;
  CommandKind kind;
};
// Each kind appears once here, so the reverse lookup in ParseCommandLine finds exactly one word
// per kind, and the order of the entries does not matter.
constexpr std::array<CommandWord, 15> kCommandWords{{
    {"load", CommandKind::Load},
    {"isp-on", CommandKind::IspOn},
    {"isp-off", CommandKind::IspOff},
    {"erase", CommandKind::Erase},
    {"program", CommandKind::Program},
    {"read", CommandKind::Read},
    {"auto", CommandKind::Auto},
    {"mcus", CommandKind::Mcus},
    {"save", CommandKind::Save},
    {"report", CommandKind::Report},
    {"speed", CommandKind::Speed},
    {"view", CommandKind::View},
    {"verify", CommandKind::Verify},
    {"diagnose", CommandKind::Diagnose},
    {"store-port", CommandKind::StorePort},
}};

// Options that belong to one command, and the command they belong to.
struct CommandOption {
  std::string_view name;
  CommandKind kind;
  // When true, the parser demands a value, either "=value" or the next argument. When false, it
  // refuses "=value".
  bool takesValue;
};
// An option here is accepted only while the most recently parsed command has this kind, so options
// always apply to the command just before them.
constexpr std::array<CommandOption, 7> kCommandOptions{{
    {"--kind", CommandKind::Load, true},
    {"--mcu", CommandKind::Load, true},
    {"--fill", CommandKind::Save, true},
    {"--company", CommandKind::Report, true},
    {"--detect", CommandKind::Speed, false},
    {"--set", CommandKind::Speed, true},
    {"--clear", CommandKind::StorePort, false},
}};

// The cast to unsigned char keeps std::tolower defined for bytes above 127. The text is taken by
// value and returned lowered.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The full long long range is passed, so only the format is checked here; callers apply their own
// limits. value is left untouched when parsing fails.
bool ParseInteger(const std::string& text, long long& value) {
  const std::optional<long long> parsed = ParseWholeNumber(
      text, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max());
  if (parsed) value = *parsed;
  return parsed.has_value();
}

// Purely lexical, with no filesystem access: "fw/../a.hex" with baseDir "/home/u" becomes
// "/home/u/a.hex". An absolute path is only normalised.
std::string MakeAbsolute(const std::string& file, const std::string& baseDir) {
  std::filesystem::path path(file);
  if (path.is_relative()) path = std::filesystem::path(baseDir) / path;
  return path.lexically_normal().string();
}

// Applies one option of the current command; returns a usage error or "".
std::string ApplyCommandOption(Command& command, std::string_view name, const std::string& value) {
  // Each branch writes only the fields of its own option, so a repeated option overwrites the
  // earlier one: "--kind hex --kind bin" ends with filterIndex 3. --kind and --fill share
  // filterIndex but belong to different commands.
  if (name == "--kind") {
    const std::string kind = Lower(value);
    if (kind == "hex") command.filterIndex = 1;
    else if (kind == "bank") command.filterIndex = 2;
    else if (kind == "bin") command.filterIndex = 3;
    else return "--kind takes hex, bank or bin, not '" + value + "'";
  } else if (name == "--mcu") {
    long long n = 0;
    // "0", "30" and "abc" are refused; "29" is stored as 29.
    if (!ParseInteger(value, n) || n < 1 || n > 29)
      return "--mcu takes a model number from 1 to 29, not '" + value + "'";
    command.mcu = static_cast<int>(n);
  } else if (name == "--fill") {
    const std::string fill = Lower(value);
    // The fills map to 2 to 6. The default 1 left by the command stays when --fill is absent.
    if (fill == "32k") command.filterIndex = 2;
    else if (fill == "60k") command.filterIndex = 3;
    else if (fill == "64k") command.filterIndex = 4;
    else if (fill == "128k") command.filterIndex = 5;
    else if (fill == "bin") command.filterIndex = 6;
    else return "--fill takes 32k, 60k, 64k, 128k or bin, not '" + value + "'";
  } else if (name == "--company") {
    command.company = value;
  } else if (name == "--detect") {
    command.detect = true;
  } else if (name == "--clear") {
    command.clear = true;
  } else if (name == "--set") {
    // No range is checked here, so negative counts are accepted too. set records that the option
    // was given, for the exactly-one check after the loop.
    long long count = 0;
    if (!ParseInteger(value, count)) return "--set takes a whole number, not '" + value + "'";
    command.count = count;
    command.set = true;
  }
  return {};
}

}  // namespace

// The extension is lowered, so ".H01" counts as a bank set. Only the last extension counts:
// "a.hex.bin" gives 3, and a name without one gives 1.
int KindFromExtension(const std::string& path) {
  const std::string ext = Lower(std::filesystem::path(path).extension().string());
  if (ext == ".h00" || ext == ".h01" || ext == ".h02" || ext == ".h03") return 2;
  if (ext == ".bin") return 3;
  return 1;
}

// Works in three passes: a scan for help, then a left-to-right walk in which options attach to the
// last command seen, then checks that need the whole line. The first error ends parsing.
ParseResult ParseCommandLine(const std::vector<std::string>& args, const std::string& baseDir) {
  ParseResult result;
  Options& opt = result.options;
  // Stores the message and returns a copy of result. The commands parsed so far stay in it, but a
  // non-empty error marks the whole result as a usage error.
  auto fail = [&result](std::string message) {
    result.error = std::move(message);
    return result;
  };

  // Asking for help is never a usage error, whatever else the line holds.
  if (std::find_if(args.begin(), args.end(), [](const std::string& a) {
        return a == "--help" || a == "-h";
      }) != args.end()) {
    opt.help = true;
    return result;
  }

  // --yes and --no are only noted during the loop and checked after it, so their position does not
  // matter and repeating one is harmless.
  bool yes = false;
  bool no = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" fails the size test and falls through to the command lookup, where it is reported
    // as an unknown command.
    if (arg.size() > 1 && arg[0] == '-') {
      // "--name=value" and "--name value" are both accepted.
      std::string name = arg;
      std::optional<std::string> inlineValue;
      // Only arguments starting with "--" are split, and only at the first '=', so
      // "--port=sim:a=b" gives the value "sim:a=b". "-x=1" stays whole and is reported whole.
      if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
      // Without an inline value, this consumes the next argument whatever it looks like and
      // advances i past it: "--port --yes" takes "--yes" as the port. It fails only when no
      // argument remains.
      auto takeValue = [&](std::string& value) -> bool {
        if (inlineValue) {
          value = *inlineValue;
          return true;
        }
        if (i + 1 >= args.size()) return false;
        value = args[++i];
        return true;
      };
      // Any '=' counts as a value, so "--yes=" is refused even though its value is empty.
      auto noValue = [&]() { return !inlineValue; };

      if (name == "--port") {
        std::string value;
        // An empty value, as in "--port=", is refused like a missing one.
        if (!takeValue(value) || value.empty())
          return fail("--port needs a port: sim[:OPTIONS], a device path, io[:BASE], "
                      "gpio[:OPTIONS] or ftdi[:DEVICE,...]");
        opt.port = value;
        continue;
      }
      if (name == "--record") {
        std::string value;
        if (!takeValue(value) || value.empty()) return fail("--record needs a file name");
        // Made absolute now, against baseDir, so a later load that changes the working directory
        // cannot move the record file.
        opt.record = MakeAbsolute(value, baseDir);
        continue;
      }
      // These switches are global and accepted anywhere on the line.
      if (name == "--yes" || name == "--no" || name == "--trace" || name == "--verbose" ||
          name == "--repeat") {
        if (!noValue()) return fail(name + " takes no value");
        if (name == "--repeat") opt.repeat = true;
        if (name == "--yes") yes = true;
        if (name == "--no") no = true;
        if (name == "--trace") opt.trace = true;
        if (name == "--verbose") opt.verbose = true;
        continue;
      }
      auto known = std::find_if(kCommandOptions.begin(), kCommandOptions.end(),
                                [&](const CommandOption& o) { return o.name == name; });
      if (known == kCommandOptions.end()) return fail("unknown option '" + arg + "'");
      // For example, "load a.hex save b.hex --kind bin" fails because the last command is save.
      // The owner's word is found by the reverse table lookup.
      if (opt.commands.empty() || opt.commands.back().kind != known->kind) {
        std::string owner;
        for (const auto& w : kCommandWords)
          if (w.kind == known->kind) owner = std::string(w.word);
        std::string message = "option " + name + " belongs to the command '";
        message += owner;
        message += "'";
        if (!opt.commands.empty()) message += ", not to '" + opt.commands.back().word + "'";
        return fail(message);
      }
      std::string value;
      // The value is looked for only after the ownership check, so a misplaced option is reported
      // as misplaced rather than as missing a value.
      if (known->takesValue) {
        if (!takeValue(value)) return fail(name + " needs a value");
      } else if (!noValue()) {
        return fail(name + " takes no value");
      }
      if (std::string err = ApplyCommandOption(opt.commands.back(), name, value); !err.empty())
        return fail(err);
      continue;
    }

    auto word = std::find_if(kCommandWords.begin(), kCommandWords.end(),
                             [&](const CommandWord& w) { return w.word == arg; });
    // Anything that is neither an option nor a known word stops parsing, including a stray file
    // name.
    if (word == kCommandWords.end()) return fail("unknown command '" + arg + "'");
    Command command;
    command.kind = word->kind;
    command.word = arg;
    if (command.kind == CommandKind::Load || command.kind == CommandKind::Save) {
      // Only a leading "--" disqualifies the next argument as a file name. So "load --kind hex"
      // fails, while a file named "-x" is accepted.
      if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].rfind("--", 0) == 0)
        return fail(arg + " needs a file name");
      command.file = MakeAbsolute(args[++i], baseDir);
      // The kind comes from the extension first. A --kind after the load overrides it, because
      // options are applied as they come after their command.
      if (command.kind == CommandKind::Load) command.filterIndex = KindFromExtension(command.file);
    }
    opt.commands.push_back(std::move(command));
  }

  // The line-wide checks run only after every argument is parsed, so they see the final flags.
  if (yes && no) return fail("--yes and --no exclude each other");
  if (yes) opt.sizeAnswer = Answer::Yes;
  if (no) opt.sizeAnswer = Answer::No;
  for (Command& command : opt.commands) {
    // set equal to detect catches both cases: neither option given, or both given.
    if (command.kind == CommandKind::Speed && command.set == command.detect)
      return fail("speed needs exactly one of --detect and --set COUNT");
    if (command.kind == CommandKind::StorePort) {
      // The port to keep is the one this line names, as typed.
      if (!command.clear && !opt.port)
        return fail("store-port keeps the port given with --port: add --port PORT (or use "
                    "store-port --clear to forget the stored one)");
      // The port is copied as typed, with no normalising. With --clear it stays empty.
      if (!command.clear) command.port = *opt.port;
    }
  }
  // Checked last, so "--yes --no" alone reports the exclusion, and "--yes" alone reports no
  // command.
  if (opt.commands.empty()) return fail("no command given");
  return result;
}

// Simulates the window's enabled states command by command, taking each earlier command to
// succeed. Once a load has happened, autoEnabled is never reset, but a read clears imageLoaded. So
// "load a.hex read auto" passes, while "load a.hex read verify" is refused.
std::string CheckCommandOrder(const std::vector<Command>& commands) {
  // The states of the window at start: ISP off, Auto (button and item) off.
  bool ispOn = false;
  bool autoEnabled = false;
  // Verify compares with the loaded image; read puts the chip's bytes in
  // its place and empties the page count.
  bool imageLoaded = false;
  for (const Command& c : commands) {
    switch (c.kind) {
      case CommandKind::Load:
        autoEnabled = true;
        imageLoaded = true;
        break;
      case CommandKind::IspOn:
        // "isp-on isp-on" is refused at the second one.
        if (ispOn) return "isp-on cannot run while the ISP link is on (it is already on)";
        ispOn = true;
        break;
      case CommandKind::IspOff:
      case CommandKind::Erase:
      case CommandKind::Program:
        // Erase and program keep the link on; only isp-off turns it off here.
        if (!ispOn) return c.word + " needs the ISP link on: put isp-on before it";
        if (c.kind == CommandKind::IspOff) ispOn = false;
        break;
      // Because read leaves the link off, "isp-on read program" is refused at program.
      case CommandKind::Read:  // reads with its own ISP ON when needed, ends with ISP OFF
        ispOn = false;
        imageLoaded = false;
        break;
      case CommandKind::Verify:  // like read: its own ISP ON when needed, ends with ISP OFF
        if (!imageLoaded)
          return "verify needs an image: put load FILE before it (and after any read)";
        ispOn = false;
        break;
      // Auto also ends with the link off, so an isp-off right after it is refused.
      case CommandKind::Auto:
        if (!autoEnabled) return "auto needs a file: put load FILE before it";
        ispOn = false;
        break;
      // Diagnose leaves the simulated state unchanged.
      case CommandKind::Diagnose:  // enters and leaves ISP mode on its own
        if (ispOn) return "diagnose cannot run while the ISP link is on: put it before isp-on or after isp-off";
        break;
      // These commands change no state here; in particular, save does not count as loading an
      // image for verify.
      case CommandKind::StorePort:
      case CommandKind::Mcus:
      case CommandKind::Save:
      case CommandKind::Report:
      case CommandKind::Speed:
      case CommandKind::View:
        break;
    }
  }
  return {};
}

std::string HelpText(const std::string& portForms, const std::string& portDetails,
                     const std::string& hardwareGuide) {
  // The custom delimiter lets the text contain quotes and parentheses unescaped. The port forms
  // are spliced in between the two literal parts.
  std::string text = R"HELP(Usage: tarnquill-cli [OPTIONS] COMMAND [COMMAND...]

Programs the flash of the target microcontroller over the I2C link on the
parallel port (or two GPIO lines of a Linux board, or an FTDI USB
adapter), from a terminal. It starts like the window (with the same
tarnquil.ini), then runs the commands in the order given, in one session,
as if their buttons had been pressed.

Options (anywhere on the line):
  --port PORT      the port, in one of the forms under Ports below.
                   Overrides TARNQUILL_PORT, which overrides the PORT
                   stored in tarnquil.ini (see store-port); without any
                   of them the port is /dev/parport0, never the
                   simulation.
  --yes, --no      answer the question "Code size over Max size!! Write
                   anyway?" when it is not asked on a terminal. Without
                   either the answer is No. Given, they win on a terminal too.
  --trace          with the simulated target: print the decoded wire
                   traffic to standard error
  --verbose        also print the settings file, the port and where it
                   was named, and the status bar texts to standard error
  --record FILE    append one line of JSON describing the run to FILE
                   (created when missing): time, host, port, commands,
                   image, checksums, chip, pages, result. Written whether
                   the run succeeds or fails, whole or not at all, so
                   several runs may share the file.
  --repeat         on a terminal: after the commands, print the verdict
                   (PASS/FAIL, run number, tally) and wait; Enter runs the
                   same commands again as a fresh start, q then Enter,
                   Ctrl-D or Ctrl-C stop with the final tally (status 0
                   when every run passed, else 1). Keys typed while a run
                   is under way are discarded: one Enter, one board.
  -h, --help       print this text and exit

Ports:
)HELP";
  text += portForms;
  text += R"HELP(
Commands:
  load FILE [--kind hex|bank|bin] [--mcu N]
                   Load File. The kind defaults from the extension (.hex hex,
                   .h00 to .h03 bank set, .bin binary, anything else hex).
                   --mcu N answers the model dialog with the item numbered N,
                   the number shown in its list (1 = "1. KV200/KV210 (60K)"
                   with the default table); without it no model is chosen.
  isp-on           ISP ON: enter ISP mode and identify the target
  isp-off          ISP OFF
  erase            Erase
  program          Program, with read-back verify of every page
  read             Get CheckSum: read the flash and log its checksum
  auto             Auto: reload the file, ISP ON, Erase, Program, ISP OFF
  mcus             Support MCU type: list the MCU table
  save FILE [--fill 32k|60k|64k|128k|bin]
                   Save File, as Intel HEX of the image's own size, filled
                   up to 32, 60, 64 or 128 KB, or as a binary image
  report [--company NAME]
                   write CheckSum.txt in the working directory (the folder
                   of the last file loaded or saved, else where the tool was
                   started); NAME defaults to the stored company name
  speed --detect   measure the bus speed (up to about 50 seconds); on an FTDI
                   port, whose clock is its khz=, nothing is measured
  speed --set COUNT
                   set the bus delay count by hand (stored as the speed
                   dialog's bar would: 4 x COUNT within 80 to 5000, so
                   COUNT ends up within 20 to 1250)
  view             print the buffer as the buffer viewer shows it: a header
                   line, then one line per 16 bytes
  verify           compare the chip with the loaded image, writing nothing:
                   the pages Program would write are read back (with its
                   own ISP ON when the link is off, ISP OFF at the end);
                   one line per differing page (up to 16), then
                   "Verify OK: N pages" or "Verify FAIL: K of N pages differ";
                   an image that holds no data fails (status 1): nothing
                   to compare is no pass
  diagnose         check the path from the port to the chip without writing
                   anything: the port, the adapter's lines, clock stretching,
                   the target's chip ID, and the speed to expect. One line
                   per check (ok, warn or FAIL), then a verdict; the status
                   is 0 when no check failed, else 1. The hardware guide
                   (wiring, a check list, each message explained):
                   @GUIDE@
  store-port       keep the port given with --port, as typed, in
                   tarnquil.ini (PORT): from then on both programs use it
                   when neither --port nor TARNQUILL_PORT names a port
  store-port --clear
                   forget the stored port

  File names are taken relative to the directory the tool was started in.
  A command whose button and menu item would be disabled at its point is
  refused before anything runs: erase, program and isp-off need isp-on
  before them, isp-on needs the link off, auto needs a load before it,
  verify a load before it and no read between the two.

Output:
  Standard output carries the message-log lines, one per line, and the
  rows of view. Message boxes go to standard error as "error: TEXT" and
  "info: TEXT". On a terminal, long work shows a progress bar on standard
  error and the size question is asked there (y/N).

Exit status:
  0  every command succeeded
  1  no ISP link (no target, or an ID no MCU row has), or a failed load or
     save; also a command that failed without a result code of its own: an
     error box such as "Creat File fail!", a configuration file that could
     not be written ("error: Unable to write to PATH"), a model number that
     --mcu did not find in the list, or a diagnose with a failed check
  2  programming failed, or the size question was answered No so nothing
     was written; also a bad command line, which prints "usage error: ..."
  3  reading failed
  4  compare failed; also verify found pages that differ
  5  erase failed
  The commands run in order; the run stops at the first command that
  fails, and the status is that command's.
  With --repeat: 0 when every run passed, else 1. A --record that could
  not be written turns 0 into 1.

Environment:
  TARNQUILL_PORT   the port when --port is not given, in the same forms;
                   it overrides the stored PORT
  XDG_CONFIG_HOME, HOME
                   where tarnquil.ini goes when the executable's folder
                   cannot be written (see Files)

Files:
  tarnquil.ini     settings and MCU table: beside the executable when that
                   folder, or the tarnquil.ini in it, may be written (never
                   under /usr); else
                   $XDG_CONFIG_HOME/tarnquill/tarnquil.ini, by default
                   ~/.config/tarnquill/tarnquil.ini. --verbose names it.
                   When it is created or repaired without a bus speed, the
                   first start measures the speed once (up to about 50
                   seconds).

)HELP";
  // Replaces the placeholder, whose length is 7, with the guide's path.
  text.replace(text.find("@GUIDE@"), 7, hardwareGuide);
  text += portDetails;
  // Ensures the text ends with exactly one added newline when portDetails lacks one.
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

}  // namespace tq::cli
