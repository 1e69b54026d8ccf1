// SPDX-License-Identifier: GPL-2.0-or-later
// The state the main window owns for the whole run and every command shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "core/ResultCode.h"
#include "core/WindowServices.h"
#include "image/CodeBuffer.h"

namespace tq {

constexpr uint16_t kNoMcu = 0xFFFF;
constexpr uint16_t kDualSizeChipId = 0x3B5C;

struct Session {
  CodeBuffer buffer;
  // The file a bank-set load was picked from. After the merge the buffer
  // names the merged file; Auto merges the set again from this one instead.
  std::optional<std::string> bankPick;
  // The bank files the last merge of a set read, in order (for the record
  // of a run).
  std::vector<std::string> banksRead;
  McuTable mcus{};
  int32_t IicSpeed = 0;
  ResultCode resultCode = ResultCode::Ok;
  uint16_t selectedMcu = kNoMcu;
  int32_t chosenPageCount = 0;
  bool byteWrite = false;  // the hidden "Byte Write" check mark
  FileDialogState openDialog{1, "", "hex"};
  FileDialogState saveDialog{1, "", "*.hex"};
};

}  // namespace tq
