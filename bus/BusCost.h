// SPDX-License-Identifier: GPL-2.0-or-later
// What bus work costs on one back-end, and how much of it a command needs:
// diagnose prices the work of an Auto with the cost the bus shows when it
// is measured, so the projection holds for any back-end and any speed.
#pragma once

#include <cstdint>
#include <optional>

namespace tq {

// The work a command asks of the bus, counted as the ISP layer asks for it.
struct BusWorkload {
  int64_t transactions = 0;  // each ended by a STOP
  int64_t bytesWritten = 0;  // address bytes included
  int64_t bytesRead = 0;
  int64_t handshakes = 0;  // busy handshakes, the target answering at once
  int64_t pauseMs = 0;     // the commands' own pauses
};

// Measured on the wire as it stands, in microseconds.
struct BusCost {
  double transactionUs = 0;  // a START and a STOP, and what goes with them (a flush)
  double writeByteUs = 0;    // a byte written, with its acknowledge clock
  double readByteUs = 0;     // a byte read, with the master's acknowledge
  double handshakeUs = 0;    // a busy handshake the target answers at once
  // What those are made of, where the back-end can say.
  std::optional<double> accessUs;     // one access of a line (bit-banged back-ends)
  std::optional<double> delayUnitUs;  // one delay unit at the count in use
  std::optional<double> roundTripUs;  // one USB round trip (queuing back-ends)

  double Seconds(const BusWorkload& work) const {
    const double us = static_cast<double>(work.transactions) * transactionUs +
                      static_cast<double>(work.bytesWritten) * writeByteUs +
                      static_cast<double>(work.bytesRead) * readByteUs +
                      static_cast<double>(work.handshakes) * handshakeUs;
    return us / 1e6 + static_cast<double>(work.pauseMs) / 1000.0;
  }
};

}  // namespace tq
