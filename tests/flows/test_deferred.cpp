// SPDX-License-Identifier: GPL-2.0-or-later
// The ISP layer and the commands over a bus that hands read bytes over only
// at the next flush, as a queuing USB back-end does: until then the
// destination holds a poison value, so any use of a reply before its frame
// has ended and been flushed shows as a failed command.
#include <cstring>
#include <utility>
#include <vector>

#include "flows/VerifyCommand.h"
#include "tests/flows/Fixture.h"

namespace tq::test {
namespace {

class DeferringMaster final : public IicMaster {
 public:
  explicit DeferringMaster(IicMaster& inner) : inner_(inner) {}
  int flushes = 0;

  void Start() override { inner_.Start(); }
  void Stop() override { inner_.Stop(); }
  void WriteBytes(const uint8_t* bytes, size_t count) override { inner_.WriteBytes(bytes, count); }
  void ReadBytes(uint8_t* dest, size_t count) override {
    std::vector<uint8_t> got(count);
    inner_.ReadBytes(got.data(), count);
    std::memset(dest, kPoison, count);
    pending_.emplace_back(dest, std::move(got));
  }
  void ReleaseScl() override { inner_.ReleaseScl(); }
  void ClockPulse() override { inner_.ClockPulse(); }
  void Delay() override { inner_.Delay(); }
  bool WaitReady() override {
    Flush();
    return inner_.WaitReady();
  }
  void RecoverBus() override {
    Flush();
    inner_.RecoverBus();
  }
  bool Flush() override {
    ++flushes;
    for (auto& [dest, bytes] : pending_) std::memcpy(dest, bytes.data(), bytes.size());
    pending_.clear();
    return inner_.Flush();
  }
  void Pause(int ms) override {
    Flush();
    inner_.Pause(ms);
  }
  void SetDelayCount(int32_t count) override { inner_.SetDelayCount(count); }

 protected:
  void Grant() override { inner_.PortAccess(true); }
  void Release() override { inner_.PortAccess(false); }

 private:
  static constexpr uint8_t kPoison = 0xA5;
  IicMaster& inner_;
  std::vector<std::pair<uint8_t*, std::vector<uint8_t>>> pending_;
};

class DeferredTest : public FlowsTest {};

TEST_F(DeferredTest, RepliesAreUsedOnlyAfterTheirFrameIsFlushed) {
  const fs::path image = WriteHex("fw.hex", {{0, PatternBytes(6, 9)}});
  auto run = [&](bool deferred) {
    Build();
    StartUp();
    DeferringMaster deferring(stack->adapter.Master());
    TIspDevice deferringIsp(deferring);
    MainCommands commands(session, win, deferred ? deferringIsp : *isp, *config, clock);
    win.openAnswers.push_back(FileChoice{image.string(), 1});
    commands.OpenButtonClick();
    commands.AutoButtonClick();
    VerifyImage(commands);
    commands.SpeedButton2Click();
    if (deferred) {
      EXPECT_GT(deferring.flushes, 6 * 2);
    }
    std::vector<std::string> events = win.events;
    cmd.reset();
    return events;
  };
  const std::vector<std::string> direct = run(false);
  ASSERT_NE(std::find(direct.begin(), direct.end(), "log:Verify OK: 6 pages"), direct.end());
  EXPECT_EQ(run(true), direct);
}

}  // namespace
}  // namespace tq::test
