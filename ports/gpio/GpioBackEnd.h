// SPDX-License-Identifier: GPL-2.0-or-later
// Two GPIO lines of a Linux board as a port back-end: "gpio" alone for the
// Raspberry Pi header's I2C pins, or "gpio:chip=CHIP,sda=N,scl=N".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ports/PortBackEnd.h"
#include "ports/gpio/GpioLines.h"

namespace tq {

extern const PortBackEnd kGpioBackEnd;

// The text after "gpio:" into settings; false and a one-line reason for
// an option it cannot take.
bool ParseGpioOptions(const std::string& text, GpioPortSettings& settings, std::string& error);

// The row's open, with the calls to use: the real ones, or a test's kernel.
std::unique_ptr<Adapter> OpenGpio(const std::optional<std::string>& options, GpiodCalls& calls,
                                  Clock& clock, std::string& error);

}  // namespace tq
