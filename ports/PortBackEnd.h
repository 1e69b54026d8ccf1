// SPDX-License-Identifier: GPL-2.0-or-later
// One row of the table of port back-ends: how a port name selects it, how it
// opens, and what --help and the bash completion say of it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/Adapter.h"
#include "core/Clock.h"

namespace tq {

// One NAME=VALUE item a back-end takes after "NAME:".
struct PortOption {
  std::string key;
  // What completes the value: words separated by blanks (a word ending in
  // ':' takes arguments), "FILE" for a file name, or empty for free text.
  std::string values;
};

// What opening a port is given.
struct PortRequest {
  // The text after "NAME:", none when the name stood alone (the whole path
  // for the path row).
  std::optional<std::string> options;
  // How the user names another port, for the hints of a port that cannot
  // be opened: "--port", "TARNQUILL_PORT", ...
  std::string chooser = "TARNQUILL_PORT";
};

struct PortBackEnd {
  // The word a port name begins with, alone or followed by ":OPTIONS";
  // empty for the row that takes device paths ("/dev/parport1").
  std::string_view name;
  std::string_view synopsis;  // "sim[:OPTIONS]"
  // What --help says of it: lines of at most 58 columns, each ending in '\n'.
  std::string (*help)();
  // A section of its own at the end of --help (the simulated target's
  // options), or nullptr.
  std::string (*details)();
  // The NAME=VALUE items it takes after "NAME:", or nullptr.
  std::vector<PortOption> (*options)();
  // Words bash completion offers for the port name itself, beside "NAME"
  // and "NAME:" (e.g. "io:0x378"), and a glob of device files to offer.
  std::vector<std::string_view> forms;
  std::string_view devices;
  // Opens the back-end. nullptr and a one-line reason for options it
  // cannot take; a
  // port that names a device which cannot be opened is still returned, with
  // Problem() saying why, so that the programs run on and the commands fail
  // with their own messages.
  std::unique_ptr<Adapter> (*open)(const PortRequest& request, Clock& clock, std::string& error);
};

}  // namespace tq
