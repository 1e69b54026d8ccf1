// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/gpio/GpioBackEnd.h"

#include <algorithm>

#include "core/KeyValues.h"

namespace tq {

namespace {

// The tail of the unknown-option message: the four keys the parser takes.
constexpr const char* kGpioKeys = "use chip=, sda=, scl= and drive=";

// The row's open for the running system: hands the request's option text to OpenGpio with the
// system's own gpiod calls. Tests can call OpenGpio directly with calls of their own.
std::unique_ptr<Adapter> OpenSystemGpio(const PortRequest& request, Clock& clock,
                                        std::string& error) {
  return OpenGpio(request.options, SystemGpiodCalls(), clock, error);
}

}  // namespace

// Each comma-separated item is checked in turn, and the first item it cannot take ends the parse
// with false. Fields parsed before that stay in settings, and keys never given keep their
// defaults. Each key counts once; a bare path counts as chip.
bool ParseGpioOptions(const std::string& text, GpioPortSettings& settings, std::string& error) {
  const std::string spelled = "\"gpio:" + text + "\"";
  std::vector<std::string> seen;
  for (const KeyValue& item : SplitKeyValues(text)) {
    // "gpio:/dev/gpiochip1,..." names the chip by its path alone.
    if (!item.value && !item.key.empty() && item.key[0] == '/') {
      // A bare path and chip= both record "chip" in seen, so giving both is reported as the chip
      // given twice.
      if (std::find(seen.begin(), seen.end(), "chip") != seen.end()) {
        error = "the chip is given twice in " + spelled;
        return false;
      }
      seen.push_back("chip");
      settings.chip = item.key;
      continue;
    }
    if (item.key != "chip" && item.key != "sda" && item.key != "scl" && item.key != "drive") {
      error = "unknown GPIO option \"" + item.key + "\" in " + spelled + ": " + kGpioKeys;
      return false;
    }
    if (std::find(seen.begin(), seen.end(), item.key) != seen.end()) {
      error = item.key + "= is given twice in " + spelled;
      return false;
    }
    seen.push_back(item.key);
    // An item written without "=" has no value and is checked here as an empty one, which chip=
    // and drive= both refuse.
    const std::string value = item.value.value_or("");
    if (item.key == "chip") {
      if (value.empty()) {
        error = "chip= needs a chip in " + spelled + ": a path, name, number or label";
        return false;
      }
      settings.chip = value;
    } else if (item.key == "drive") {
      if (value != "open-drain" && value != "emulated") {
        error = "drive= takes open-drain or emulated, not \"" + value + "\"";
        return false;
      }
      settings.emulate = value == "emulated";
    } else {
      // The range only bounds the number. Whether the chip has such a line is checked when the
      // lines are requested.
      const auto offset = ParseWholeNumber(value, 0, 65535);
      if (!offset) {
        error = item.key + "= takes a line offset of the chip (0, 1, 2, ...), not \"" + value +
                "\"";
        return false;
      }
      (item.key == "sda" ? settings.sda : settings.scl) = static_cast<unsigned>(*offset);
    }
  }
  // Checked after the loop so that defaults take part: "gpio:sda=3" leaves scl at its default 3
  // and fails here.
  if (settings.sda == settings.scl) {
    error = "sda and scl must be two different lines, not both " + std::to_string(settings.sda);
    return false;
  }
  return true;
}

std::unique_ptr<Adapter> OpenGpio(const std::optional<std::string>& options, GpiodCalls& calls,
                                  Clock& clock, std::string& error) {
  GpioPortSettings settings;
  // Plain "gpio" keeps every default. An adapter is made even when the chip cannot be opened; its
  // Problem() then says why.
  if (options && !ParseGpioOptions(*options, settings, error)) return nullptr;
  return std::make_unique<GpioAdapter>(calls, std::move(settings), clock);
}

const PortBackEnd kGpioBackEnd = {
    "gpio",
    "gpio[:OPTIONS]",
    [] {
      return std::string(
          "two GPIO lines of a Linux board, as open-drain lines;\n"
          "OPTIONS, separated by commas: chip=CHIP, a path, name,\n"
          "number or label (default gpiochip0); sda=N and scl=N,\n"
          "the line offsets (default 2 and 3: pins 3 and 5 of a\n"
          "Raspberry Pi header); drive=emulated for a chip that\n"
          "reads back its own drive instead of the pin\n");
    },
    nullptr,
    [] {
      // drive lists the two values the parser accepts; the other keys list none.
      return std::vector<PortOption>{
          {"chip", ""},
          {"sda", ""},
          {"scl", ""},
          {"drive", "open-drain emulated"},
      };
    },
    {},
    "",
    OpenSystemGpio,
};

}  // namespace tq
