// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/ftdi/FtdiTransport.h"

namespace tq::ftdi {

FtdiChip ChipOfProduct(uint16_t product) {
  switch (product) {
    case kFt232hProduct:
      return FtdiChip::Ft232h;
    case kFt2232hProduct:
      return FtdiChip::Ft2232h;
    case kFt4232hProduct:
      return FtdiChip::Ft4232h;
    default:
      return FtdiChip::Unknown;
  }
}

const char* ChipName(FtdiChip chip) {
  switch (chip) {
    case FtdiChip::Ft232h:
      return "FT232H";
    case FtdiChip::Ft2232h:
      return "FT2232H";
    case FtdiChip::Ft4232h:
      return "FT4232H";
    case FtdiChip::Unknown:
      break;
  }
  return "FTDI chip";
}

int MpsseInterfaces(FtdiChip chip) {
  switch (chip) {
    case FtdiChip::Ft2232h:
    case FtdiChip::Ft4232h:
      return 2;  // the quad chip's C and D are serial ports only
    case FtdiChip::Ft232h:
    case FtdiChip::Unknown:
      break;
  }
  return 1;
}

size_t AnswerBufferSize(FtdiChip chip) {
  // What each chip holds for the host, per interface: the FT2232H 4 KB,
  // the FT4232H 2 KB, the FT232H 1 KB (and so anything unknown).
  switch (chip) {
    case FtdiChip::Ft2232h:
      return 4096;
    case FtdiChip::Ft4232h:
      return 2048;
    case FtdiChip::Ft232h:
    case FtdiChip::Unknown:
      break;
  }
  return 1024;
}

}  // namespace tq::ftdi
