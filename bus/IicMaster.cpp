// SPDX-License-Identifier: GPL-2.0-or-later
#include "bus/IicMaster.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tq {

namespace {

constexpr size_t kShortProbe = 4;
constexpr size_t kLongProbe = 16;

// Rounds long enough on a real port to be worth a figure and short enough
// together not to be noticed; the cap ends the doubling where the clock
// does not move at all. The quickest round stands: a round that lost the
// processor to another program says nothing about the bus.
constexpr int64_t kRoundUs = 3000;
constexpr int kRounds = 5;
constexpr int64_t kMaxCallsPerRound = 64;
// A call this slow (a GPIO chip behind an expander) is its own figure: more
// rounds would only make diagnose wait, and what the port costs is plain.
constexpr int64_t kSlowCallUs = 100'000;

template <typename Call>
double TimePerCall(Clock& clock, Call&& call) {
  auto round = [&](int64_t n) {
    const int64_t start = clock.MonotonicUs();
    for (int64_t i = 0; i < n; ++i) call();
    return clock.MonotonicUs() - start;
  };
  const int64_t once = round(1);
  if (once >= kSlowCallUs) return static_cast<double>(once);
  int64_t n = 1;
  while (n < kMaxCallsPerRound && round(n) < kRoundUs) n *= 2;
  std::array<int64_t, kRounds> took{};
  for (int64_t& t : took) t = round(n);
  return static_cast<double>(*std::min_element(took.begin(), took.end())) / static_cast<double>(n);
}

}  // namespace

BusCost IicMaster::MeasureCost(Clock& clock) {
  std::vector<uint8_t> bytes(kLongProbe + 1, 0xFF);
  bytes[0] = kNobodyWrite;
  std::vector<uint8_t> read(kLongProbe);
  auto write = [&](size_t n) {
    return TimePerCall(clock, [&] {
      Start();
      WriteBytes(bytes.data(), n + 1);
      Stop();
      Flush();
    });
  };
  const double shortWrite = write(kShortProbe);
  const double longWrite = write(kLongProbe);
  const double longRead = TimePerCall(clock, [&] {
    Start();
    WriteBytes(&kNobodyRead, 1);
    ReadBytes(read.data(), read.size());
    Stop();
    Flush();
  });
  BusCost cost;
  cost.writeByteUs = std::max(0.0, (longWrite - shortWrite) / (kLongProbe - kShortProbe));
  cost.transactionUs =
      std::max(0.0, shortWrite - static_cast<double>(kShortProbe + 1) * cost.writeByteUs);
  cost.readByteUs =
      std::max(0.0, (longRead - cost.transactionUs - cost.writeByteUs) / kLongProbe);
  // A handshake the target answers at once is one more exchange with the wire.
  cost.handshakeUs = cost.transactionUs;
  return cost;
}

void IicMaster::PortAccess(bool on) {
  if (on) {
    ++openBrackets_;
    Grant();
    return;
  }
  if (openBrackets_ == 0) {  // nothing was granted: nothing to give back
    ++strayReleases_;
    return;
  }
  if (openBrackets_ == 1) Flush();
  --openBrackets_;
  Release();
}

}  // namespace tq
