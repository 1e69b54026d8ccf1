// SPDX-License-Identifier: GPL-2.0-or-later
// The FTDI USB adapters in MPSSE mode as a row of the table of port
// back-ends: ftdi, ftdi:SERIAL, ftdi:VID:PID, with interface= and khz=.
#pragma once

#include "ports/PortBackEnd.h"

namespace tq {

extern const PortBackEnd kFtdiBackEnd;

}  // namespace tq
