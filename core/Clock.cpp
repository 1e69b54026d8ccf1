// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace tq {

// A zero or negative delay returns at once without sleeping or yielding the thread.
void SystemClock::SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t SystemClock::NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// steady_clock never jumps when the wall clock is set, but its epoch is unspecified, so only
// differences between two readings mean anything.
int64_t SystemClock::MonotonicUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
// localtime_r fills a local struct instead of the shared one. strftime returns 0 when the text
// would not fit in 128 bytes, and n then gives an empty string.
std::string FormatNow(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128];
  size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}
}  // namespace

// Both texts follow the process's current LC_TIME locale.
std::string SystemClock::LongTimeText() { return FormatNow("%X"); }
std::string SystemClock::ShortDateText() { return FormatNow("%x"); }

}  // namespace tq
