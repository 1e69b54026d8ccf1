// SPDX-License-Identifier: GPL-2.0-or-later
// Counts the work asked of a bus: transactions, bytes, handshakes, pauses.
// In front of a real master it passes everything on; alone it is a bus on
// which the target answers every handshake at once and every read gives
// 0xFF, so the ISP layer's calls can be counted without any wire.
#pragma once

#include <algorithm>

#include "bus/BusCost.h"
#include "bus/IicMaster.h"

namespace tq {

class CountingMaster final : public IicMaster {
 public:
  explicit CountingMaster(IicMaster* inner = nullptr) : inner_(inner) {}

  const BusWorkload& Work() const { return work_; }

  void Start() override {
    if (inner_) inner_->Start();
  }
  void Stop() override {
    ++work_.transactions;
    if (inner_) inner_->Stop();
  }
  void WriteBytes(const uint8_t* bytes, size_t count) override {
    work_.bytesWritten += static_cast<int64_t>(count);
    if (inner_) inner_->WriteBytes(bytes, count);
  }
  void ReadBytes(uint8_t* dest, size_t count) override {
    work_.bytesRead += static_cast<int64_t>(count);
    if (inner_)
      inner_->ReadBytes(dest, count);
    else
      std::fill(dest, dest + count, 0xFF);
  }
  void ReleaseScl() override {
    if (inner_) inner_->ReleaseScl();
  }
  void ClockPulse() override {
    if (inner_) inner_->ClockPulse();
  }
  void Delay() override {
    if (inner_) inner_->Delay();
  }
  bool WaitReady() override {
    ++work_.handshakes;
    return inner_ ? inner_->WaitReady() : true;
  }
  void RecoverBus() override {
    if (inner_) inner_->RecoverBus();
  }
  bool Flush() override { return inner_ ? inner_->Flush() : true; }
  void Pause(int ms) override {
    work_.pauseMs += ms;
    if (inner_) inner_->Pause(ms);
  }
  void SetDelayCount(int32_t count) override {
    if (inner_) inner_->SetDelayCount(count);
  }
  void ClockBurst() override {
    if (inner_) inner_->ClockBurst();
  }
  void SelectPinMap(uint8_t map) override {
    if (inner_) inner_->SelectPinMap(map);
  }

 protected:
  void Grant() override {
    if (inner_) inner_->PortAccess(true);
  }
  void Release() override {
    if (inner_) inner_->PortAccess(false);
  }

 private:
  IicMaster* inner_;
  BusWorkload work_;
};

}  // namespace tq
