// SPDX-License-Identifier: GPL-2.0-or-later
// The ISP command set: each operation is one complete exchange with the
// target in ISP mode. It decides nothing; the commands above do.
#pragma once

#include <cstdint>
#include <optional>

#include "bus/IicMaster.h"

namespace tq {

class TIspDevice {
 public:
  explicit TIspDevice(IicMaster& bus) : bus_(bus) {}

  void SetIspMode(uint8_t mode);
  void ChipErase();
  bool CheckEraseReply();
  void ProgramPage(uint8_t page, const uint8_t* data512);
  bool CheckProgramReply();
  void ByteWritePage(uint8_t page, const uint8_t* data256);
  bool CheckByteWriteReply();
  void SendSetup(uint8_t a, uint8_t b, uint8_t c);
  void SelectReadPage(uint8_t page);
  bool ReadPage(uint8_t* dest512);
  uint16_t ReadChipId();
  bool WaitReady() { return bus_.WaitReady(); }
  // One page read back: SelectReadPage, WaitReady, then ReadPage when the
  // target took the selection. false when either failed; dest is written
  // only when the page reply came.
  bool ReadBackPage(uint8_t page, uint8_t* dest512);
  void RecoverBus() { bus_.RecoverBus(); }
  // A pause of the commands between exchanges; anything still queued for
  // the wire goes out before it, so the target sees the pause where the
  // command makes it.
  void Pause(int ms) { bus_.Pause(ms); }

  // the four forwarders the windows use
  void PortAccess(bool on) { bus_.PortAccess(on); }
  void SetDelayCount(int32_t count) { bus_.SetDelayCount(count); }
  void ClockBurst() { bus_.ClockBurst(); }
  void SelectPinMap(uint8_t map) { bus_.SelectPinMap(map); }

  IicMaster& Master() { return bus_; }
  // The ID the last ReadChipId got back, matched to a table row or not.
  std::optional<uint16_t> LastChipId() const { return lastChipId_; }

 private:
  IicMaster& bus_;
  std::optional<uint16_t> lastChipId_;
};

// The port bracket of one command: granted when made, released when it goes
// out of scope or is closed early. A command that never granted (its ISP ON
// failed) has nothing to release.
class PortBracket {
 public:
  explicit PortBracket(TIspDevice& isp) : isp_(&isp) { isp_->PortAccess(true); }
  ~PortBracket() { Close(); }
  PortBracket(const PortBracket&) = delete;
  PortBracket& operator=(const PortBracket&) = delete;
  void Close() {
    if (isp_) isp_->PortAccess(false);
    isp_ = nullptr;
  }

 private:
  TIspDevice* isp_;
};

}  // namespace tq
