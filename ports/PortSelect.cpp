#include "ports/PortSelect.h"

#include <cstdlib>

#include "ports/gpio/GpioBackEnd.h"
#include "ports/sim/SimBackEnd.h"

namespace tq {

const std::vector<const PortBackEnd*>& PortBackEnds() {
  static const std::vector<const PortBackEnd*> table = {
      &kSimBackEnd,
      &kPpdevBackEnd,
      &kDirectIoBackEnd,
      &kGpioBackEnd,
  };
  return table;
}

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

std::unique_ptr<Adapter> OpenPort(const std::string& portName, Clock& clock, std::string& error) {
  error.clear();
  const PortBackEnd* row = FindPortBackEnd(portName);
  if (!row) {
    error = "unknown port \"" + portName + "\": use one of";
    for (const PortBackEnd* r : PortBackEnds()) error += " " + std::string(r->synopsis);
    return nullptr;
  }
  std::optional<std::string> options;
  if (row->name.empty()) {
    if (!portName.empty()) options = portName;
  } else if (portName.size() > row->name.size()) {
    options = portName.substr(row->name.size() + 1);
  }
  return row->open(options, clock, error);
}

std::string PortFormsHelp() {
  // The synopsis in the first column, its text in the second, as the
  // options of --help are laid out.
  constexpr size_t kSecondColumn = 19;
  std::string text;
  for (const PortBackEnd* row : PortBackEnds()) {
    std::string line = "  " + std::string(row->synopsis);
    if (line.size() + 1 >= kSecondColumn) {
      text += line + "\n";
      line.clear();
    }
    const std::string help = row->help();
    for (size_t at = 0; at < help.size();) {
      const size_t end = help.find('\n', at);
      line.resize(kSecondColumn, ' ');
      text += line + help.substr(at, end - at) + "\n";
      line.clear();
      at = end == std::string::npos ? help.size() : end + 1;
    }
  }
  return text;
}

std::string PortDetailsHelp() {
  std::string text;
  for (const PortBackEnd* row : PortBackEnds())
    if (row->details) text += row->details();
  return text;
}

std::string PortSpecFromEnvironment() {
  const char* value = std::getenv(kPortEnvironmentVariable);
  return value ? std::string(value) : std::string();
}

PortChoice ChoosePort(const std::optional<std::string>& option, const std::string& environment,
                      const std::string& stored) {
  if (option && !option->empty()) return {*option, PortSource::Option};
  if (!environment.empty()) return {environment, PortSource::Environment};
  if (!stored.empty()) return {stored, PortSource::Stored};
  return {};
}

}  // namespace tq
