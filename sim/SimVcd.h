// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated lines as a Value Change Dump (VCD), for a waveform viewer
// (PulseView, GTKWave) or a protocol decoder that knows nothing of ours.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tq::sim {

// Two one-bit signals, "scl" and "sda". Time is a count of line changes,
// not real time: every change is one tick of its own, written as 1 us. The
// simulation moves both lines at the same moment of the clock (a test's
// virtual clock never moves between edges), so only a tick per change
// keeps their order in the file, and with it every START and STOP. A
// reader takes a timestamp's levels to last until the next one, so each
// flush ends the file with a tick of its own after the last change: else
// the last change, often a STOP, would never be seen.
class SimVcd {
 public:
  static constexpr const char* kTimescale = "1 us";

  SimVcd() = default;
  ~SimVcd();
  SimVcd(const SimVcd&) = delete;
  SimVcd& operator=(const SimVcd&) = delete;

  // Creates (or empties) the file, writes the header and the levels both
  // lines start from at tick 0. False with a reason when it cannot.
  bool Open(const std::string& path, bool scl, bool sda, std::string& error);
  bool IsOpen() const { return file_ != nullptr; }
  // One line moved: the next tick.
  void Change(bool isScl, bool level);
  // Ends what was written so far with a tick and hands it to the file. When
  // a write failed the file is closed and the reason returned (once); ""
  // otherwise.
  std::string Flush();
  uint64_t Ticks() const { return tick_; }

 private:
  void Close();

  std::FILE* file_ = nullptr;
  std::string path_;
  uint64_t tick_ = 0;
  bool ended_ = true;  // the last tick carries no change
};

}  // namespace tq::sim
