// SPDX-License-Identifier: GPL-2.0-or-later
// The calls the GPIO back-end makes on the kernel's GPIO character devices,
// behind a seam so that a test "kernel" can stand behind the real back-end.
// The real one goes through libgpiod; everything that depends on the
// library's version lives in GpiodCalls.cpp, so a newer API is one more
// branch there and nothing else changes.
//
// Results follow one rule, as in the ppdev seam: a negative value is
// -errno, anything else is success. Chips and lines are numbered handles,
// like file descriptors, so that a stand-in needs no library types.
#pragma once

#include <string>
#include <vector>

namespace tq {

struct GpioChipInfo {
  std::string name;   // "gpiochip0"
  std::string label;  // "pinctrl-bcm2711"
  unsigned lines = 0;
};

struct GpioLineInfo {
  std::string name;      // the line's name on the board, "GPIO2"; may be empty
  bool used = false;     // requested by someone, or taken by a kernel driver
  std::string consumer;  // who holds it, as the kernel reports it; may be empty
};

// How a line is requested or reconfigured.
enum class GpioDrive {
  Input,       // high impedance; the pin is read
  OpenDrain,   // value 0 pulls the pin low, 1 lets go of it
  PushPull,    // value 0 drives low, 1 drives high (used only to pull low)
  OpenSource,  // value 1 drives high, 0 lets go (used only with 0, to tell
               // whether a read gives the pin or the output latch)
};

struct GpioLineConfig {
  GpioDrive drive = GpioDrive::Input;
  bool pullUp = false;  // ask for the chip's own pull-up (bias)
  int value = 1;        // for the outputs: the value set with the request
};

class GpiodCalls {
 public:
  virtual ~GpiodCalls() = default;
  // The chips' device paths, /dev/gpiochip0 first.
  virtual std::vector<std::string> ChipPaths() = 0;
  // A chip handle, or -errno.
  virtual int OpenChip(const std::string& path) = 0;
  virtual int ChipInfo(int chip, GpioChipInfo& info) = 0;
  virtual int LineInfo(int chip, unsigned offset, GpioLineInfo& info) = 0;
  // A line handle, or -errno: -EBUSY when the line is taken, -EINVAL when
  // the chip or the kernel refuses the drive or the bias asked for.
  virtual int RequestLine(int chip, unsigned offset, const GpioLineConfig& config,
                          const std::string& consumer) = 0;
  // Changes a requested line's drive, bias and value in one call.
  virtual int Reconfigure(int line, const GpioLineConfig& config) = 0;
  virtual int SetValue(int line, int value) = 0;
  // 0 or 1, or -errno.
  virtual int GetValue(int line) = 0;
  virtual void ReleaseLine(int line) = 0;
  virtual void CloseChip(int chip) = 0;
};

// The real calls, through libgpiod.
GpiodCalls& SystemGpiodCalls();

}  // namespace tq
