// SPDX-License-Identifier: GPL-2.0-or-later
// The decoded wire: what the simulated lines carried, as a person or a test
// reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tq::sim {

// A transaction line reads "S 6E+ 07+ 1E+ ... 88+ P": S is a START, Sr a
// repeated START, P a STOP, each byte is followed by the acknowledge bit the
// master saw (+ pulled low, - left high; nothing when the ninth clock never
// came), "[n bits]" is a byte cut short (a lone clock is not shown). Notes in
// square brackets mark port brackets ("[port open]", "[port close]"), the
// busy handshake ("[busy]") and lines held against the master ("[SDA held
// low]", "[SCL held low]", once per port bracket while the line stays low; a
// data line held low is never taken for a START); outside a transaction a
// note is a line of its own.
class SimTrace {
 public:
  using Sink = std::function<void(const std::string&)>;
  static constexpr size_t kMaxLines = 20000;  // oldest lines are dropped beyond this

  // Completed lines, then the one still open (if any).
  std::vector<std::string> Lines() const;
  // The bytes between a START and the next STOP or START, e.g.
  // "6E 07 1E AA 55 CC 33 E2 1D 88"; the open one last when it has bytes.
  std::vector<std::string> Frames() const;
  // Lines() joined by '\n'.
  std::string Text() const;
  void Clear();
  // Receives each line as it completes (the CLI's --trace prints them).
  void SetSink(Sink sink) { sink_ = std::move(sink); }
  // Keeping lines can be turned off when only the sink is wanted.
  void SetRecording(bool on) { recording_ = on; }
  size_t DroppedLines() const { return dropped_; }

  // Fed by the wire model.
  void OnStart();
  void OnStop();
  void OnClockRise(bool sda);
  void Note(const std::string& text);
  // Prints what an open transaction carried so far (the bus is left as it
  // is): a transaction the wire never ends must not keep the trace silent.
  void FlushOpenTransaction();

 private:
  bool Active() const { return recording_ || static_cast<bool>(sink_); }
  void Token(const char* text, size_t size);
  void EndFrame();
  void EndLine();
  void FlushPartialByte();

  Sink sink_;
  bool recording_ = true;
  std::deque<std::string> lines_;
  std::deque<std::string> frames_;
  std::string line_;   // the open line
  std::string frame_;  // the open frame
  bool inTransaction_ = false;
  bool frameOpen_ = false;
  int bits_ = 0;
  uint8_t shift_ = 0;
  size_t dropped_ = 0;
};

}  // namespace tq::sim
