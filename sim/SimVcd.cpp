// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/SimVcd.h"

#include <cerrno>
#include <cstring>

namespace tq::sim {

namespace {
// The identifier codes of the two signals in the value changes.
constexpr char kSclCode = '!';
constexpr char kSdaCode = '"';
}  // namespace

// Flushing first writes the closing tick, so the last change has a duration. A failed write makes
// Flush close the file itself, which is why file_ is checked again before Close.
SimVcd::~SimVcd() {
  if (!file_) return;
  Flush();
  if (file_) Close();
}

// No date in the header: two runs that do the same write the same file.
bool SimVcd::Open(const std::string& path, bool scl, bool sda, std::string& error) {
  // Mode "w" empties a file that already exists, so a second run overwrites the first run's dump.
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    error = "sim: cannot create VCD file " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  tick_ = 0;
  // The header ends with tick #0 carrying the start levels through $dumpvars, so no change is
  // pending yet and a Flush right away adds no extra tick.
  ended_ = true;
  std::fprintf(file_,
               "$version tarnquill simulated wire $end\n"
               "$comment one tick per line change, not real time $end\n"
               "$timescale %s $end\n"
               "$scope module i2c $end\n"
               "$var wire 1 %c scl $end\n"
               "$var wire 1 %c sda $end\n"
               "$upscope $end\n"
               "$enddefinitions $end\n"
               "#0\n$dumpvars\n%c%c\n%c%c\n$end\n",
               kTimescale, kSclCode, kSdaCode, scl ? '1' : '0', kSclCode, sda ? '1' : '0', kSdaCode);
  // When the header cannot be written, Flush has already closed the file, so Open returns false
  // and IsOpen is false.
  error = Flush();
  return error.empty();
}

void SimVcd::Change(bool isScl, bool level) {
  if (!file_) return;
  // The tick is incremented before it is written, so the first change after Open is #1 and no two
  // changes share a timestamp.
  std::fprintf(file_, "#%llu\n%c%c\n", static_cast<unsigned long long>(++tick_), level ? '1' : '0',
               isScl ? kSclCode : kSdaCode);
  ended_ = false;
}

std::string SimVcd::Flush() {
  if (!file_) return "";
  if (!ended_) {
    // Example: changes written at #1, #2 and #3 are followed by a bare #4, which gives the levels
    // of #3 a duration.
    std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(++tick_));
    ended_ = true;
  }
  if (std::fflush(file_) == 0 && !std::ferror(file_)) return "";
  // errno is read before Close, so the reason returned is the one from the failed write.
  const std::string reason = std::strerror(errno);
  Close();
  return "sim: cannot write VCD file " + path_ + ": " + reason;
}

void SimVcd::Close() {
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace tq::sim
