// SPDX-License-Identifier: GPL-2.0-or-later
// An FTDI USB adapter in MPSSE mode (FT232H, FT2232H, FT4232H) as a port
// back-end: which adapter the port name chooses, opening it with a reason a
// person can act on when that fails, the MPSSE engine as the bus, and a
// slow line-by-line view for diagnose.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bus/Adapter.h"
#include "bus/IicLines.h"
#include "core/Clock.h"
#include "ports/ftdi/FtdiTransport.h"
#include "ports/ftdi/MpsseMaster.h"

namespace tq::ftdi {

constexpr int kDefaultKhz = 100;
constexpr int kMaxKhz = 400;

// What the text after "ftdi:" says: items separated by commas, as every
// port's options (core/KeyValues.h).
//   SERIAL or serial=SERIAL   the adapter with this serial number
//   VID:PID                   hexadecimal, e.g. 0403:6014
//   interface=A|B             which MPSSE of a dual or quad chip (A)
//   khz=N                     the bus's bit rate, 1 to 400 (100)
struct FtdiPortOptions {
  uint16_t vendor = kFtdiVendor;
  uint16_t product = 0;  // 0: any of the three MPSSE chips
  std::string serial;    // empty: the only adapter there is
  int interface = 1;     // 1 = A
  int khz = kDefaultKhz;
};

// false with a one-line reason for a text it cannot take.
bool ParseFtdiOptions(const std::optional<std::string>& text, FtdiPortOptions& options,
                      std::string& error);

class FtdiAdapter;

// The lines one by one, through the engine's queue: a drive waits for the
// next read, a read is a USB round trip.
class FtdiLines final : public IicLines {
 public:
  explicit FtdiLines(FtdiAdapter& adapter) : adapter_(adapter) {}
  void SetScl(int level) override;
  void SetSda(int level) override;
  int GetScl() override;
  int GetSda() override;
  std::string Describe() const override;
  std::string Problem() const override;
  std::string WiringAdvice(const WalkFinding& finding, const std::string& guide) const override;

 private:
  FtdiAdapter& adapter_;
};

class FtdiAdapter final : public Adapter {
 public:
  // Finds and opens the adapter at once, so that one that cannot be used is
  // known at start-up. A failure is not fatal: Problem() says why, and the
  // bus then reads as one with nobody on it. chooser: how the user names
  // another port ("--port", "TARNQUILL_PORT"), for the hints.
  FtdiAdapter(std::unique_ptr<FtdiTransport> usb, const FtdiPortOptions& options, Clock& clock,
              std::string chooser = "TARNQUILL_PORT");
  FtdiAdapter(FtdiTransport& usb, const FtdiPortOptions& options, Clock& clock,
              std::string chooser = "TARNQUILL_PORT");
  // Lets go of both lines and of the device.
  ~FtdiAdapter() override;
  FtdiAdapter(const FtdiAdapter&) = delete;
  FtdiAdapter& operator=(const FtdiAdapter&) = delete;

  IicMaster& Master() override { return master_; }
  IicLines& Lines() override { return lines_; }
  // "FTDI FT232H, serial FT6ZQ0TU, interface A, 100 kHz"
  std::string Describe() const override;
  std::string Problem() const override;
  std::string Note() const override;

  MpsseMaster& Engine() { return master_; }
  FtdiChip Chip() const { return chip_; }

 private:
  void Start();
  bool Open();
  // Leaves the interface with its pins as inputs and closes it.
  void CloseInterface();
  std::string Name() const;
  std::string ChooseHint() const;

  std::unique_ptr<FtdiTransport> owned_;
  FtdiTransport& usb_;
  FtdiPortOptions options_;
  std::string chooser_;
  MpsseMaster master_;
  FtdiLines lines_;
  bool open_ = false;
  FtdiDevice device_;
  FtdiChip chip_ = FtdiChip::Unknown;
  std::string problem_;
};

}  // namespace tq::ftdi
