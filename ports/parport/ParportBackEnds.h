// SPDX-License-Identifier: GPL-2.0-or-later
// The parallel port's back-ends: the kernel's ppdev device and direct I/O.
#pragma once

#include "ports/PortBackEnd.h"

namespace tq {

// The port when none is named: the first parallel port, never the simulation.
constexpr const char* kDefaultPortDevice = "/dev/parport0";

extern const PortBackEnd kPpdevBackEnd;
extern const PortBackEnd kDirectIoBackEnd;

}  // namespace tq
