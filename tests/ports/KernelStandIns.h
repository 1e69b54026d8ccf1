// SPDX-License-Identifier: GPL-2.0-or-later
// The operating system behind the real back-ends, with the simulated adapter
// and target on the port's pins: the ppdev driver with its claim rules, and
// the processor's I/O space with ioperm's. Each holds the port's registers as
// the hardware does and hands every register write to the adapter, so the
// whole tool runs through PpdevPort or DirectIoPort as it would on a bench.
#pragma once

#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <bitset>
#include <cerrno>
#include <cstdint>
#include <string>

#include "ports/parport/DirectIoPort.h"
#include "ports/parport/PpdevPort.h"
#include "sim/SimPort.h"

namespace tq::test {

// ppdev as the kernel keeps it: the port must be claimed before any register
// access and only once at a time; the control register keeps bits 0 to 3 of
// what is written (the rest belongs to the driver); the status register has
// no write at all and reads the lines. A claim and a release show in the
// adapter's trace as the bracket notes, where the simulated port puts them.
class PpdevKernel final : public PpdevCalls {
 public:
  static constexpr const char* kDevice = "/dev/parport0";
  static constexpr int kFd = 5;

  explicit PpdevKernel(sim::SimPort& pins)
      : pins_(pins), data_(pins.DataRegister()), control_(pins.ControlRegister()) {}

  int Open(const std::string& path) override {
    if (path != kDevice) return -ENOENT;
    if (openError != 0) return -openError;
    if (open_) return -EBUSY;
    open_ = true;
    return kFd;
  }

  int Ioctl(int fd, unsigned long request, void* arg) override {
    if (fd != kFd || !open_) return -EBADF;
    auto* byte = static_cast<unsigned char*>(arg);
    if (request == PPCLAIM) {
      if (claimError != 0) return -claimError;
      if (claimed_) return Refuse();
      claimed_ = true;
      ++claims;
      pins_.OpenPortRange(kDataPort, kControlPort);
      return 0;
    }
    // Everything else needs the claim, the release included.
    if (!claimed_) return Refuse();
    switch (request) {
      case PPRELEASE:
        claimed_ = false;
        ++releases;
        pins_.ClosePortRange(kDataPort, kControlPort);
        return 0;
      case PPWDATA:
        data_ = *byte;
        pins_.PortWrite(kDataPort, data_);
        return 0;
      case PPRDATA:
        *byte = data_;
        return 0;
      case PPWCONTROL:
        control_ = static_cast<uint8_t>((control_ & 0xF0) | (*byte & 0x0F));
        pins_.PortWrite(kControlPort, control_);
        return 0;
      case PPRCONTROL:
        *byte = control_ & 0x0F;
        return 0;
      case PPRSTATUS:
        *byte = pins_.PortRead(kStatusPort);
        return 0;
      default:
        return -ENOTTY;
    }
  }

  void Close(int fd) override {
    if (fd != kFd || !open_) return;
    // The kernel releases a port closed while claimed; the back-end should
    // have done so itself.
    if (claimed_) ++closedWhileClaimed;
    claimed_ = false;
    open_ = false;
  }

  bool Open() const { return open_; }
  bool Claimed() const { return claimed_; }

  // What the system refuses, as an errno: the device's permissions, or
  // another driver holding the port.
  int openError = 0;
  int claimError = 0;

  int claims = 0;
  int releases = 0;
  int refused = 0;  // calls refused for want of a claim, or a second claim
  int closedWhileClaimed = 0;

 private:
  int Refuse() {
    ++refused;
    return -EINVAL;
  }

  sim::SimPort& pins_;
  bool open_ = false;
  bool claimed_ = false;
  uint8_t data_;
  uint8_t control_;
};

// The I/O space of an x86 processor with a parallel port at `base`: inb and
// outb reach only addresses ioperm has granted, anything else would end the
// program with a fault, counted here instead. The status register ignores
// writes and reads the lines.
class IoSpace final : public DirectIoCalls {
 public:
  IoSpace(sim::SimPort& pins, uint16_t base)
      : pins_(pins), base_(base), data_(pins.DataRegister()), control_(pins.ControlRegister()) {}

  bool Available() const override { return true; }

  int Ioperm(uint16_t from, uint16_t count, bool on) override {
    if (iopermError != 0) return -iopermError;
    if (from + count > kIopermLimit) return -EINVAL;
    for (unsigned a = from; a < unsigned{from} + count; ++a) permitted_[a] = on;
    return 0;
  }

  uint8_t Inb(uint16_t address) override {
    if (!Permitted(address)) return 0xFF;
    switch (address - base_) {
      case 0:
        return data_;
      case 1:
        return pins_.PortRead(kStatusPort);
      case 2:
        return control_;
      default:
        return 0xFF;
    }
  }

  void Outb(uint16_t address, uint8_t value) override {
    if (!Permitted(address)) return;
    switch (address - base_) {
      case 0:
        data_ = value;
        pins_.PortWrite(kDataPort, data_);
        break;
      case 2:
        control_ = value;
        pins_.PortWrite(kControlPort, control_);
        break;
      default:
        break;
    }
  }

  bool AnyPermitted() const { return permitted_.any(); }

  int iopermError = 0;  // e.g. EPERM for a user without CAP_SYS_RAWIO
  int faults = 0;       // accesses without permission

 private:
  static constexpr unsigned kIopermLimit = 0x400;

  bool Permitted(uint16_t address) {
    if (address < kIopermLimit && permitted_[address]) return true;
    ++faults;
    return false;
  }

  sim::SimPort& pins_;
  uint16_t base_;
  uint8_t data_;
  uint8_t control_;
  std::bitset<kIopermLimit> permitted_;
};

}  // namespace tq::test
