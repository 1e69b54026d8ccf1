// SPDX-License-Identifier: GPL-2.0-or-later
// The port bracket as the transaction seam keeps it: nested brackets reach
// the device as they come (the parallel port's calls stay as they always
// were), a release without a grant reaches nothing, and what a queuing
// back-end holds goes out when the outermost bracket closes.
#include "bus/IicMaster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tq {
namespace {

class RecordingMaster final : public IicMaster {
 public:
  std::vector<std::string> calls;
  void Start() override {}
  void Stop() override {}
  void WriteBytes(const uint8_t*, size_t) override {}
  void ReadBytes(uint8_t*, size_t) override {}
  void ReleaseScl() override {}
  void ClockPulse() override {}
  void Delay() override {}
  bool WaitReady() override { return true; }
  void RecoverBus() override {}
  bool Flush() override {
    calls.push_back("flush");
    return true;
  }
  void Pause(int) override {}

 protected:
  void Grant() override { calls.push_back("grant"); }
  void Release() override { calls.push_back("release"); }
};

TEST(IicMasterBracket, CountsGrantsAndReleases) {
  struct Case {
    const char* name;
    std::vector<bool> accesses;
    std::vector<std::string> calls;
    int open;
    int stray;
  };
  const Case cases[] = {
      {"a command", {true, false}, {"grant", "flush", "release"}, 0, 0},
      {"a command running another inside",
       {true, true, false, false},
       {"grant", "grant", "release", "flush", "release"},
       0,
       0},
      {"a release without a grant", {false}, {}, 0, 1},
      {"a grant, then two releases", {true, false, false}, {"grant", "flush", "release"}, 0, 1},
      {"a grant left open", {true}, {"grant"}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMaster master;
    for (bool on : c.accesses) master.PortAccess(on);
    EXPECT_EQ(master.calls, c.calls);
    EXPECT_EQ(master.OpenBrackets(), c.open);
    EXPECT_EQ(master.StrayReleases(), c.stray);
  }
}

}  // namespace
}  // namespace tq
