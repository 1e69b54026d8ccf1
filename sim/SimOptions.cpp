// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/SimOptions.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/KeyValues.h"

namespace tq::sim {

namespace {

// Decimal, or hexadecimal after "0x".
bool ParseInt(std::string_view text, long lowest, long highest, long& value) {
  // The value is written only on success; on failure the caller's variable keeps what it held
  // before.
  const std::optional<long long> parsed = ParseWholeNumber(text, lowest, highest);
  if (parsed) value = static_cast<long>(*parsed);
  return parsed.has_value();
}

bool ParseProbability(std::string_view text, double& value) {
  if (text.empty() || text.size() > 32) return false;
  std::string s(text);
  // strtod needs a terminated string, hence the copy; the 32-character limit bounds that copy.
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // Rejects text with no digits at all, trailing text such as "0.5x", and anything outside 0..1.
  // Written as !(v >= 0 && v <= 1), it also rejects NaN, for which both comparisons are false.
  if (end == s.c_str() || *end != '\0' || !(v >= 0.0 && v <= 1.0)) return false;
  value = v;
  return true;
}

// "N" or "N:K": page N for its first K times (K defaults to 1).
bool ParsePageFault(std::string_view args, PageFault& fault) {
  // Without a colon, substr(0, npos) takes the whole text: "7" gives page 7 once, and "7:3" gives
  // page 7 for its first three times.
  const size_t colon = args.find(':');
  long page = 0, times = 1;
  // Pages run from 0 to 255 and times from 1 to 1000000; on failure the fault is left untouched.
  if (!ParseInt(args.substr(0, colon), 0, 255, page)) return false;
  if (colon != std::string_view::npos && !ParseInt(args.substr(colon + 1), 1, 1000000, times))
    return false;
  fault = PageFault{static_cast<int>(page), static_cast<int>(times)};
  return true;
}

// The faults a name switches on, and those that take a page.
struct Flag {
  const char* name;
  // A pointer to member, so one loop can switch on whichever bool the name stands for.
  bool SimOptions::*field;
};
// The order here is also the order in which the names appear in SimOptionNames.
const Flag kFlags[] = {
    {"absent", &SimOptions::absent},         {"no-adapter", &SimOptions::noAdapter},
    {"unknown-id", &SimOptions::unknownId},  {"no-busy", &SimOptions::noBusy},
    {"stuck-busy", &SimOptions::stuckBusy},  {"erase-reply", &SimOptions::eraseReply},
    {"no-ack", &SimOptions::noAck},          {"sda-low", &SimOptions::sdaLow},
    {"scl-low", &SimOptions::sclLow},        {"crossed", &SimOptions::crossed},
    {"sda-no-drive", &SimOptions::sdaNoDrive}, {"scl-no-drive", &SimOptions::sclNoDrive},
    {"sda-no-pullup", &SimOptions::sdaNoPullup}, {"scl-no-pullup", &SimOptions::sclNoPullup},
};
struct PageFlag {
  const char* name;
  std::vector<PageFault> SimOptions::*field;
};
const PageFlag kPageFlags[] = {
    {"program-fail", &SimOptions::programFail},
    {"program-reply", &SimOptions::programReply},
    {"corrupt-read", &SimOptions::corruptRead},
};

bool ParseFault(std::string_view text, SimOptions& o, std::string& error) {
  // Splits at the first colon only: "program-fail:4:2" gives the name "program-fail" and the
  // arguments "4:2", which ParsePageFault splits again.
  const size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const std::string_view args = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  // Kept apart from whether args is empty, so "absent:" counts as having arguments and is refused.
  const bool hasArgs = colon != std::string_view::npos;

  for (const auto& flag : kFlags) {
    if (name != flag.name) continue;
    if (hasArgs) {
      error = "sim: fault " + std::string(name) + " takes no arguments";
      return false;
    }
    // These flags only ever turn on, so naming one twice changes nothing.
    o.*flag.field = true;
    return true;
  }

  for (const auto& flag : kPageFlags) {
    if (name != flag.name) continue;
    PageFault fault;
    if (!ParsePageFault(args, fault)) {
      error = "sim: fault " + std::string(name) + " needs PAGE[:TIMES], page 0 to 255, times 1 or more";
      return false;
    }
    (o.*flag.field).push_back(fault);
    return true;
  }

  if (name == "stretch") {
    // Without arguments the default count stands; "stretch:" has a colon with nothing after it, so
    // it goes to ParseInt.
    long reads = kDefaultStretchReads;
    if (hasArgs && !ParseInt(args, 1, 1000000, reads)) {
      error = "sim: fault stretch takes the number of status reads, 1 or more";
      return false;
    }
    o.stretchReads = static_cast<int>(reads);
    return true;
  }

  // The whole text, arguments included, goes into the message.
  error = "sim: unknown fault '" + std::string(text) + "'";
  return false;
}

bool ParseOne(const KeyValue& item, SimOptions& o, std::string& error) {
  // A bare key without '=' has no value, and every option here needs one.
  if (!item.value) {
    error = "sim: option '" + item.key + "' needs a value (name=value)";
    return false;
  }
  const std::string_view key = item.key;
  const std::string_view value = *item.value;
  // Formats the message and returns false, so each branch can end with return bad(...).
  auto bad = [&](const char* what) {
    error = "sim: " + std::string(key) + "=" + std::string(value) + ": " + what;
    return false;
  };
  // One scratch number serves every integer option below.
  long n = 0;
  if (key == "id") {
    if (!ParseInt(value, 0, 0xFFFF, n)) return bad("a chip ID from 0 to 0xFFFF");
    o.chipId = static_cast<uint16_t>(n);
  } else if (key == "pages") {
    if (!ParseInt(value, 1, 256, n)) return bad("a page count from 1 to 256");
    o.pages = static_cast<int>(n);
  } else if (key == "erase-ms" || key == "page-ms" || key == "byte-ms" || key == "read-ms") {
    if (!ParseInt(value, 0, 600000, n)) return bad("milliseconds from 0 to 600000");
    // Picks the field by reference. The last arm is read-ms because the branch's condition admits
    // only these four keys.
    int& field = key == "erase-ms" ? o.eraseMs : key == "page-ms" ? o.pageMs : key == "byte-ms" ? o.byteMs : o.readMs;
    field = static_cast<int>(n);
  } else if (key == "flash" || key == "vcd") {
    if (value.empty()) return bad("a file name");
    // Taken against the folder the tool starts in, once: Load File changes
    // the working folder, and a relative name would then put the file into
    // the image's folder (the flash over any file of that name there).
    std::error_code ec;
    // Resolved at parse time against the current folder; a resolve error comes back through ec
    // instead of being thrown.
    const std::filesystem::path absolute = std::filesystem::absolute(std::string(value), ec);
    if (ec) return bad("a file name the start folder can resolve");
    (key == "flash" ? o.flashFile : o.vcdFile) = absolute.string();
  } else if (key == "pinmap") {
    if (!ParseInt(value, 0, 3, n)) return bad("a pin map from 0 to 3");
    o.pinMap = static_cast<int>(n);
  } else if (key == "seed") {
    // Covers the full 32-bit range, so every accepted number survives the cast to uint32_t.
    if (!ParseInt(value, 0, 0xFFFFFFFFL, n)) return bad("a seed from 0 to 4294967295");
    o.seed = static_cast<uint32_t>(n);
  } else if (key == "random" || key == "random-flip" || key == "random-ignore" || key == "random-lose") {
    double p = 0;
    if (!ParseProbability(value, p)) return bad("a probability from 0 to 1");
    // "random" sets all three probabilities, and a later specific key overrides it.
    // "random=0.1,random-lose=0.5" leaves lose at 0.5, while the reverse order sets all three to
    // 0.1.
    if (key == "random" || key == "random-flip") o.randomFlip = p;
    if (key == "random" || key == "random-ignore") o.randomIgnore = p;
    if (key == "random" || key == "random-lose") o.randomLose = p;
  } else if (key == "fault") {
    // Returns ParseFault's own result and message, so fault= may repeat, each time adding to the
    // same options.
    return ParseFault(value, o, error);
  } else {
    error = "sim: unknown option '" + std::string(key) + "'";
    return false;
  }
  return true;
}

}  // namespace

bool ParseSimOptions(const std::string& text, SimOptions& options, std::string& error) {
  std::string_view rest = text;
  // Accepts "sim", "sim:..." or a bare option list; "sim" alone and "sim:" both leave nothing to
  // parse.
  if (rest == "sim") rest = {};
  if (rest.substr(0, 4) == "sim:") rest.remove_prefix(4);
  // Parsed into a fresh SimOptions that is moved out only when every item passes. A failure leaves
  // the caller's options as they were, with only error set.
  SimOptions parsed;
  for (const KeyValue& item : SplitKeyValues(rest))
    if (!ParseOne(item, parsed, error)) return false;
  options = std::move(parsed);
  return true;
}

const std::vector<SimOptionName>& SimOptionNames() {
  // Built once, on the first call, and shared by every later call.
  static const std::vector<SimOptionName> names = [] {
    std::string faults;
    for (const auto& flag : kFlags) faults += std::string(flag.name) + " ";
    // Names that take a page get a colon after them, so the text runs "... program-fail:
    // program-reply: corrupt-read: stretch".
    for (const auto& flag : kPageFlags) faults += std::string(flag.name) + ": ";
    faults += "stretch";
    return std::vector<SimOptionName>{
        {"id", ""},          {"pages", ""},       {"erase-ms", ""},    {"page-ms", ""},
        {"byte-ms", ""},     {"read-ms", ""},     {"flash", "FILE"},   {"vcd", "FILE"},
        {"pinmap", "0 1 2 3"}, {"random", ""},    {"random-flip", ""}, {"random-ignore", ""},
        {"random-lose", ""}, {"seed", ""},        {"fault", faults},
    };
  }();
  return names;
}

std::string SimOptionsHelp() {
  // The option and fault names in this text must match ParseOne's keys, kFlags and kPageFlags for
  // the parser to accept what the help shows.
  return "Simulated target: TARNQUILL_PORT=sim[:OPTION,OPTION,...]\n"
         "  id=N                 chip ID reported in ISP mode (default 0x3B2E)\n"
         "  pages=N              flash size in 512-byte pages, 1 to 256 (default 128)\n"
         "  erase-ms=N           busy time of a chip erase, in ms (default 0)\n"
         "  page-ms=N            busy time of a page program (default 0)\n"
         "  byte-ms=N            busy time of a byte write (default 0)\n"
         "  read-ms=N            busy time of a page selected for reading (default 0)\n"
         "  flash=FILE           keep the flash in FILE: loaded at start, saved after every change\n"
         "  vcd=FILE             write every change of SCL and SDA to FILE (VCD, for PulseView,\n"
         "                       GTKWave or sigrok-cli); time is one tick per line change, shown\n"
         "                       as 1 us, not real time\n"
         "  pinmap=N             how the adapter is wired: pin map 0 to 3 (default 0)\n"
         "  random=P             probability of each random fault below, 0 to 1\n"
         "  random-flip=P        a page read back with one bit flipped\n"
         "  random-ignore=P      a program-page frame ignored\n"
         "  random-lose=P        a reply not answered\n"
         "  seed=N               seed of the random faults (default 1)\n"
         "  fault=NAME           misbehave; may be given more than once:\n"
         "    absent               no target behind the adapter\n"
         "    no-adapter           no adapter: the status register reads 0\n"
         "    unknown-id           reports chip ID 0x1234\n"
         "    no-busy              never holds SCL after a command\n"
         "    stuck-busy           holds SCL low after a command and never lets go\n"
         "    erase-reply          answers a chip erase with a wrong status byte\n"
         "    program-fail:N[:K]   drops the first K programs of page N (no busy handshake)\n"
         "    program-reply:N[:K]  answers the first K programs of page N with a wrong status\n"
         "    corrupt-read:N[:K]   flips a bit in the first K read-backs of page N\n"
         "    no-ack               never acknowledges a byte; replies read as 0xFF\n"
         "    sda-low              holds SDA low\n"
         "    scl-low              holds SCL low\n"
         "    stretch[:N]          holds SCL low inside every byte for N status reads (default 20)\n"
         "  wiring faults of the adapter (the target behind it is healthy):\n"
         "    crossed              the SDA drive pulls SCL low and the SCL drive pulls SDA low;\n"
         "                         each line still reads back on its own status bit\n"
         "    sda-no-drive         the SDA drive is not connected: the master cannot pull SDA low\n"
         "    scl-no-drive         the SCL drive is not connected: the master cannot pull SCL low\n"
         "    sda-no-pullup        no pull-up on SDA: released, it keeps its level, so once\n"
         "                         pulled low it reads low until the end of the run\n"
         "    scl-no-pullup        no pull-up on SCL, likewise\n"
         "Example: TARNQUILL_PORT=sim:erase-ms=30,page-ms=3,flash=chip.bin\n";
}

}  // namespace tq::sim
