// SPDX-License-Identifier: GPL-2.0-or-later
#include "bus/ParallelPortLines.h"

namespace tq {

namespace {

// How one pin map wires the two lines to register bits. A mask of 0 means
// the line is not wired at all (maps 4 and above): drives write nothing and
// reads give 0.
struct Wiring {
  bool sclOnControl;    // SCL driven from the control register, else data
  uint8_t sclMask;      // drive bit of SCL
  bool sclSetReleases;  // setting the drive bit releases the line
  uint8_t sdaMask;      // drive bit of SDA, always in the data register
  bool sdaSetReleases;
  uint8_t sclReadMask;  // status bit that reads SCL back
  bool sclHighWhenSet;
  uint8_t sdaReadMask;  // status bit that reads SDA back
  bool sdaHighWhenSet;
};

constexpr Wiring kWirings[5] = {
    // 0: SCL on nSelectIn (control bit 3), SDA on D7; read SCL on nError, SDA on Busy.
    {true, 0x08, true, 0x80, false, 0x08, true, 0x80, true},
    // 1: SCL on D3 instead of nSelectIn.
    {false, 0x08, false, 0x80, false, 0x08, true, 0x80, true},
    // 2: as map 0, but SDA reads back inverted.
    {true, 0x08, true, 0x80, false, 0x08, true, 0x80, false},
    // 3: SCL on D0, SDA on D1; both read back inverted, SDA on nAck.
    {false, 0x01, false, 0x02, false, 0x08, false, 0x40, false},
    // 4 and above: nothing wired.
    {false, 0x00, false, 0x00, false, 0x00, false, 0x00, false},
};

inline const Wiring& WiringOf(uint8_t map) { return kWirings[map < 4 ? map : 4]; }

}  // namespace

ParallelPortLines::ParallelPortLines(PortIo& port) : port_(port) {
  PinMap = 0;
  NeedPortAccess = port_.PortAccessRequired() != 0;
  Grant();
  DataShadow = 0x55;
  port_.PortWrite(kDataPort, DataShadow);
  // Written as the adapter has always been initialised, though the status
  // register is read-only on a standard port.
  port_.PortWrite(kStatusPort, 0xF8);
  ControlShadow = 0x0B;
  port_.PortWrite(kControlPort, ControlShadow);
  Release();
}

void ParallelPortLines::SetScl(int level) {
  const Wiring& w = WiringOf(PinMap);
  if (w.sclMask == 0) return;
  const bool set = (level != 0) == w.sclSetReleases;
  uint8_t& shadow = w.sclOnControl ? ControlShadow : DataShadow;
  shadow = set ? static_cast<uint8_t>(shadow | w.sclMask) : static_cast<uint8_t>(shadow & ~w.sclMask);
  port_.PortWrite(w.sclOnControl ? kControlPort : kDataPort, shadow);
}

void ParallelPortLines::SetSda(int level) {
  const Wiring& w = WiringOf(PinMap);
  if (w.sdaMask == 0) return;
  const bool set = (level != 0) == w.sdaSetReleases;
  DataShadow = set ? static_cast<uint8_t>(DataShadow | w.sdaMask)
                   : static_cast<uint8_t>(DataShadow & ~w.sdaMask);
  port_.PortWrite(kDataPort, DataShadow);
}

int ParallelPortLines::GetScl() {
  const Wiring& w = WiringOf(PinMap);
  if (w.sclReadMask == 0) return 0;
  const bool set = (port_.PortRead(kStatusPort) & w.sclReadMask) != 0;
  return set == w.sclHighWhenSet ? 1 : 0;
}

int ParallelPortLines::GetSda() {
  const Wiring& w = WiringOf(PinMap);
  if (w.sdaReadMask == 0) return 0;
  const bool set = (port_.PortRead(kStatusPort) & w.sdaReadMask) != 0;
  return set == w.sdaHighWhenSet ? 1 : 0;
}

void ParallelPortLines::Grant() {
  if (!NeedPortAccess) return;
  port_.SetPortMode(1);
  port_.OpenPortRange(kDataPort, kControlPort);
}

void ParallelPortLines::Release() {
  if (!NeedPortAccess) return;
  port_.SetPortMode(0);
  port_.ClosePortRange(kDataPort, kControlPort);
}

void ParallelPortLines::SelectPinMap(uint8_t map) {
  PinMap = map;
  switch (map) {
    case 0:
    case 2: DataShadow = 0x55; break;
    case 1: DataShadow = 0x77; break;
    case 3: DataShadow = 0x54; break;
    default: break;  // no wiring: the data register keeps what it had
  }
  port_.PortWrite(kDataPort, DataShadow);
}

}  // namespace tq
