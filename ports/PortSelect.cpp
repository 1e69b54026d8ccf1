// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/PortSelect.h"

#include <glob.h>

#include <algorithm>
#include <cstdlib>

#include "ports/ftdi/FtdiBackEnd.h"
#include "ports/gpio/GpioBackEnd.h"
#include "ports/sim/SimBackEnd.h"

namespace tq {

// Built once, on the first call. FindPortBackEnd takes the first row that matches, so the order
// here decides which row wins as well as the order --help lists them in.
const std::vector<const PortBackEnd*>& PortBackEnds() {
  static const std::vector<const PortBackEnd*> table = {
      &kSimBackEnd,
      &kPpdevBackEnd,
      &kDirectIoBackEnd,
      &kGpioBackEnd,
      &kFtdiBackEnd,
  };
  return table;
}

// A named row matches only its whole name or its name followed by ':'. For example, "sim" and
// "sim:pages=64" select sim, but "simx" does not. The row with an empty name takes an empty port
// name or any name starting with '/'. A relative path such as "dev/parport0" matches no row and
// gives nullptr.
const PortBackEnd* FindPortBackEnd(const std::string& portName) {
  for (const PortBackEnd* row : PortBackEnds()) {
    if (row->name.empty()) {
      if (portName.empty() || portName[0] == '/') return row;
      continue;
    }
    if (portName.compare(0, row->name.size(), row->name) != 0) continue;
    if (portName.size() == row->name.size() || portName[row->name.size()] == ':') return row;
  }
  return nullptr;
}

std::unique_ptr<Adapter> OpenPort(const std::string& portName, Clock& clock, std::string& error,
                                  const std::string& chooser) {
  // Cleared first so that an error from an earlier call is not left behind when the open succeeds
  // without writing one.
  error.clear();
  const PortBackEnd* row = FindPortBackEnd(portName);
  if (!row) {
    error = "unknown port \"" + portName + "\": use one of";
    for (const PortBackEnd* r : PortBackEnds()) error += " " + std::string(r->synopsis);
    return nullptr;
  }
  PortRequest request;
  request.chooser = chooser;
  if (row->name.empty()) {
    // The path row receives the whole path as its options. An empty name leaves options unset, so
    // the back-end opens its default device.
    if (!portName.empty()) request.options = portName;
  } else if (portName.size() > row->name.size()) {
    request.options = portName.substr(row->name.size() + 1);
  }
  return row->open(request, clock, error);
}

std::string PortFormsHelp() {
  // The synopsis in the first column, its text in the second, as the
  // options of --help are laid out.
  constexpr size_t kSecondColumn = 19;
  std::string text;
  for (const PortBackEnd* row : PortBackEnds()) {
    std::string line = "  " + std::string(row->synopsis);
    // A synopsis that leaves no blank before the second column gets a line of its own, and its
    // help starts on the next line. "  sim[:OPTIONS]" is 15 characters, so its help follows on the
    // same line.
    if (line.size() + 1 >= kSecondColumn) {
      text += line + "\n";
      line.clear();
    }
    const std::string help = row->help();
    for (size_t at = 0; at < help.size();) {
      const size_t end = help.find('\n', at);
      // Pads the synopsis to column 19. On every later help line the cleared string becomes 19
      // blanks, which indents the continuation.
      line.resize(kSecondColumn, ' ');
      text += line + help.substr(at, end - at) + "\n";
      line.clear();
      // A help text whose last line has no '\n' still ends here: substr with npos takes the rest.
      at = end == std::string::npos ? help.size() : end + 1;
    }
  }
  return text;
}

std::string PortDetailsHelp() {
  std::string text;
  // Rows without details add nothing. The sections follow one another in table order with no
  // separator.
  for (const PortBackEnd* row : PortBackEnds())
    if (row->details) text += row->details();
  return text;
}

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    // With no blank left, find gives npos, and min turns it into the end of the text. A run of
    // blanks yields no empty words.
    const size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

std::vector<std::string> Glob(const std::string& pattern) {
  std::vector<std::string> paths;
  glob_t found{};
  // A pattern with no matches, or one that fails, gives an empty list. globfree runs in both cases
  // on the zero-initialised struct.
  if (::glob(pattern.c_str(), 0, nullptr, &found) == 0)
    for (size_t i = 0; i < found.gl_pathc; ++i) paths.emplace_back(found.gl_pathv[i]);
  ::globfree(&found);
  return paths;
}

// The item being typed after "NAME:" or a comma: an option's name, or its
// value once the '=' is there.
PortCompletion CompleteOption(const PortBackEnd& row, const std::string& typed) {
  PortCompletion out;
  // For "sim:pages=64,erase-ms=", the head is "sim:pages=64," and the item is "erase-ms=". Without
  // a comma, the head is "NAME:". CompletePort calls this only when typed starts with that.
  const size_t comma = typed.rfind(',');
  const size_t headEnd = comma != std::string::npos ? comma + 1 : row.name.size() + 1;
  const std::string head = typed.substr(0, headEnd);
  const std::string item = typed.substr(headEnd);
  const size_t eq = item.find('=');
  for (const PortOption& option : row.options()) {
    if (eq == std::string::npos) {
      // Before any '=', every key starting with the item is offered with its '=' added. An empty
      // item offers all keys.
      if (StartsWith(option.key, item)) out.words.push_back(head + option.key + "=");
      continue;
    }
    if (option.key != item.substr(0, eq)) continue;
    const std::string before = head + option.key + "=";
    // A file value is left to the shell: only the text before it is returned, and no words are
    // added.
    if (option.values == "FILE") {
      out.fileAfter = before;
      continue;
    }
    for (const std::string& word : Words(option.values))
      if (StartsWith(word, item.substr(eq + 1))) out.words.push_back(before + word);
  }
  return out;
}

}  // namespace

PortCompletion CompletePort(const std::string& typed) {
  for (const PortBackEnd* row : PortBackEnds()) {
    // Only text already past "NAME:" of a row that takes options goes to option completion. The
    // path row and rows without options fall through to whole names.
    if (row->name.empty() || !row->options) continue;
    if (StartsWith(typed, std::string(row->name) + ":")) return CompleteOption(*row, typed);
  }
  PortCompletion out;
  for (const PortBackEnd* row : PortBackEnds()) {
    std::vector<std::string> forms;
    if (!row->name.empty()) {
      forms.emplace_back(row->name);
      if (row->options) forms.push_back(std::string(row->name) + ":");
    }
    for (std::string_view form : row->forms) forms.emplace_back(form);
    // Device files are globbed on each completion, so only files present at that moment are
    // offered.
    if (!row->devices.empty())
      for (std::string& path : Glob(std::string(row->devices))) forms.push_back(std::move(path));
    for (std::string& form : forms)
      if (StartsWith(form, typed)) out.words.push_back(std::move(form));
  }
  return out;
}

std::string PortSpecFromEnvironment() {
  const char* value = std::getenv(kPortEnvironmentVariable);
  // Unset and set-but-empty both give an empty string, and ChoosePort treats both as not given.
  return value ? std::string(value) : std::string();
}

PortChoice ChoosePort(const std::optional<std::string>& option, const std::string& environment,
                      const std::string& stored) {
  // An empty --port value counts as absent, just like empty environment and stored values.
  if (option && !option->empty()) return {*option, PortSource::Option};
  if (!environment.empty()) return {environment, PortSource::Environment};
  if (!stored.empty()) return {stored, PortSource::Stored};
  // Nothing given: an empty name with source Default.
  return {};
}

std::string PortChooser(PortSource source) {
  switch (source) {
    case PortSource::Option: return "--port";
    case PortSource::Environment: return kPortEnvironmentVariable;
    case PortSource::Stored: return "tarnquill-cli --port PORT store-port";
    case PortSource::Default: break;
  }
  // Reached for Default, and for any value outside the enumerators.
  return "--port or TARNQUILL_PORT";
}

}  // namespace tq
