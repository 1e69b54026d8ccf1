// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated target as a port back-end: the virtual parallel-port adapter
// with the target behind it, never chosen unless asked for.
#pragma once

#include "ports/PortBackEnd.h"

namespace tq {

extern const PortBackEnd kSimBackEnd;

}  // namespace tq
