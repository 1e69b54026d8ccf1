// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated target MCU behind the wire.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "sim/SimOptions.h"
#include "sim/SimTrace.h"

namespace tq::sim {

// The target MCU: its I2C state machine, flash, replies and faults. The
// wire model calls the On... members on every edge; tests read the state.
class SimTarget {
 public:
  SimTarget(const SimOptions& options, Clock& clock, SimTrace& trace);

  // state for tests
  const std::vector<uint8_t>& Flash() const { return flash_; }
  // Copies an image into the flash (as far as both reach) and saves it.
  void LoadFlash(const std::vector<uint8_t>& image);
  uint16_t ChipId() const;  // the ID it reports
  int Pages() const { return pages_; }
  bool InIspMode() const { return inIsp_; }
  bool Busy() const { return busy_; }
  const std::vector<uint8_t>& Reply() const { return reply_; }
  const std::vector<std::array<uint8_t, 3>>& SetupsReceived() const { return setups_; }
  // Why the flash file could not be loaded, created or written (the last
  // such failure); empty when all went well.
  const std::string& FlashFileError() const { return fileError_; }

  // the wire side
  bool HoldsScl() const { return sclHold_ || options_.sclLow; }
  bool HoldsSda() const { return sdaHold_ || options_.sdaLow; }
  // Holds that are faults rather than protocol, for the trace notes.
  bool FaultHoldsScl() const { return options_.sclLow || (busy_ && options_.stuckBusy); }
  bool FaultHoldsSda() const { return options_.sdaLow; }
  void OnStart();
  void OnStop();
  void OnClockRise(bool sda);
  void OnClockFall();
  // Around every read of the lines by the adapter: a hold may end before
  // it, and the read counts as the master having seen SCL low.
  bool BeforeLineRead();  // true when a hold was let go
  void AfterLineRead(bool sclLevel);

 private:
  bool OpenFlashFile(std::string& error);

  enum class Phase { Idle, Address, Write, ReadStart, Read, Ignore };

  void ByteReceived(uint8_t value);
  void Execute();
  void StartBusy(int ms);
  bool Chance(double probability);
  bool TakePageFault(std::vector<PageFault>& faults, int page);
  uint8_t NextReplyByte();
  void SaveFlash(size_t offset, size_t size);

  SimOptions options_;
  Clock& clock_;
  SimTrace& trace_;
  std::mt19937 random_;
  int pages_;
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> reply_;
  std::vector<std::array<uint8_t, 3>> setups_;
  std::vector<uint8_t> frame_;
  std::string fileError_;

  Phase phase_ = Phase::Idle;
  int bit_ = 0;  // clocks seen in the current byte, 9 after the acknowledge clock
  uint8_t shift_ = 0;
  uint8_t out_ = 0;  // byte being sent
  bool ackPending_ = false;
  bool masterAcked_ = false;
  bool frameOverflow_ = false;
  size_t replyPos_ = 0;
  int sequence_ = 0;     // ISP mode sequence bytes seen so far
  int pendingMode_ = 0;  // 1 enter, 2 leave, acted on at the STOP
  bool inIsp_ = false;

  bool sdaHold_ = false;
  bool sclHold_ = false;
  bool busy_ = false;
  bool busySeenLow_ = false;
  int64_t busyUntilUs_ = 0;
  bool stretching_ = false;
  int stretchLeft_ = 0;
};

}  // namespace tq::sim
