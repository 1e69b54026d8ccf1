// SPDX-License-Identifier: GPL-2.0-or-later
// What a person is told about a port, whatever kind it is: at start-up, in
// diagnose, in a run record.
#pragma once

#include <string>

namespace tq {

// What a person is told about a port at start-up and in diagnose.
class PortInfo {
 public:
  virtual ~PortInfo() = default;
  // Names the back-end: "/dev/parport0", "virtual adapter, chip ID ...".
  virtual std::string Describe() const = 0;
  // Empty unless the port could not be reached; then device, error text and
  // a hint, as one line.
  virtual std::string Problem() const { return {}; }
  // Empty unless the port works but a person should know something before
  // a production run (a GPIO chip too slow for one); one line.
  virtual std::string Warning() const { return {}; }
  virtual bool IsSimulated() const { return false; }
  // A line for the start-up log about how this port runs the bus, where that
  // differs from the parallel port's; empty for most.
  virtual std::string Note() const { return {}; }
};

}  // namespace tq
