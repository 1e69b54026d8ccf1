// SPDX-License-Identifier: GPL-2.0-or-later
// Which port back-end the program talks to, chosen once at start-up before
// the bus writes its start-up values. The choice comes from TARNQUILL_PORT or
// the command line's --port, and is looked up in one table of back-ends:
//   sim, sim:OPTIONS   the simulated adapter and target
//   /dev/parportN      the kernel's parallel-port device (ppdev)
//   io, io:BASE        direct port I/O (x86), BASE as 0x278 or decimal
//   gpio, gpio:OPTIONS two GPIO lines of a Linux board
//   ftdi, ftdi:DEVICE  an FTDI USB adapter in MPSSE mode
//   (empty)            /dev/parport0, the real port; never the simulation
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bus/Adapter.h"
#include "core/Clock.h"
#include "ports/PortBackEnd.h"
#include "ports/parport/ParportBackEnds.h"

namespace tq {

constexpr const char* kPortEnvironmentVariable = "TARNQUILL_PORT";

// Every back-end, in the order --help lists them.
const std::vector<const PortBackEnd*>& PortBackEnds();

// The row a port name selects, nullptr when none does. The empty name
// selects the ppdev row (the default device).
const PortBackEnd* FindPortBackEnd(const std::string& portName);

// nullptr and a one-line error for a port name that names no back-end or
// options it cannot take. A port that names a real back-end but cannot be
// opened is still returned, with Problem() saying why, so that the program
// runs on and its commands fail with their own messages.
// chooser: how the user chose the port and names another ("--port",
// "TARNQUILL_PORT"), for the hints of a port that cannot be opened.
std::unique_ptr<Adapter> OpenPort(const std::string& portName, Clock& clock, std::string& error,
                                  const std::string& chooser = "TARNQUILL_PORT");

// The forms of a port name, for --help: one paragraph per back-end.
std::string PortFormsHelp();
// The back-ends' own sections at the end of --help.
std::string PortDetailsHelp();

// What bash completion offers for a port name being typed: whole port names
// ("sim:pages=64,erase-ms="), and, where a file name is wanted, the text
// before it (the completion adds the files).
struct PortCompletion {
  std::vector<std::string> words;
  std::optional<std::string> fileAfter;
};
PortCompletion CompletePort(const std::string& typed);

// The value of TARNQUILL_PORT, empty when unset.
std::string PortSpecFromEnvironment();

// Where the port in use was named.
enum class PortSource {
  Option,       // --port
  Environment,  // TARNQUILL_PORT
  Stored,       // PORT in the settings file, which the front end read
  Default,      // nowhere: the first parallel port
};

struct PortChoice {
  std::string name;  // the port name; empty for the default
  PortSource source = PortSource::Default;
};

// --port wins, then TARNQUILL_PORT, then the stored PORT; empty values
// count as not given.
PortChoice ChoosePort(const std::optional<std::string>& option, const std::string& environment,
                      const std::string& stored);
// How the user names another port than the one from `source`, for the
// hints of a port that cannot be opened.
std::string PortChooser(PortSource source);

}  // namespace tq
