// SPDX-License-Identifier: GPL-2.0-or-later
// The outcome of the last command, kept by the main window and tested by
// the commands that run others (Auto between its steps). Its value is also
// tarnquill-cli's exit status.
#pragma once

#include <cstdint>

namespace tq {

enum class ResultCode : uint8_t {
  Ok = 0,
  NoLink = 1,  // no ISP link: no target, or an ID no MCU row has
  FileFail = 1,  // a load or save that failed: the same code as no link
  ProgramFail = 2,
  ReadFail = 3,
  CompareFail = 4,
  EraseFail = 5,
};

// The number a script sees as the exit status.
constexpr int ExitStatus(ResultCode code) { return static_cast<int>(code); }

}  // namespace tq
