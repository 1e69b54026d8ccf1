// SPDX-License-Identifier: GPL-2.0-or-later
// The real back-ends end to end: the whole tool runs through PpdevPort and
// DirectIoPort, with a stand-in for the operating system below them and the
// simulated adapter and target on the pins, and must do exactly what it does
// on the simulated port directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bus/IicBus.h"
#include "config/ConfigFile.h"
#include "core/Clock.h"
#include "flows/MainCommands.h"
#include "flows/Session.h"
#include "isp/IspDevice.h"
#include "sim/SimPort.h"
#include "tests/flows/Fixture.h"
#include "tests/ports/KernelStandIns.h"
#include "tests/support/FirstDifference.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/Stack.h"

namespace tq::test {
namespace {

enum class BackEnd { Simulated, Ppdev, DirectIo };

// Names the back-end in the test log.
inline void PrintTo(BackEnd b, std::ostream* os) {
  *os << (b == BackEnd::Simulated ? "Simulated" : b == BackEnd::Ppdev ? "Ppdev" : "DirectIo");
}

constexpr uint16_t kIoBase = 0x278;  // not the default, so the mapping shows
constexpr int kImagePages = 128;     // 64 KB, the default chip's size

bool IsBracketNote(const std::string& line) {
  return line == "[port open]" || line == "[port close]";
}

// The whole program over one back-end, built as the front ends build it:
// the port, then the bus (which writes its start-up values), then the rest.
// What the system refuses the back-end, as errno values.
struct Refusals {
  int open = 0;    // opening the ppdev device
  int claim = 0;   // claiming it
  int ioperm = 0;  // the permission for direct I/O
};

class Bench {
 public:
  Bench(const fs::path& dir, BackEnd backEnd, Refusals refusals = {}) {
    std::string error;
    pins = sim::MakeSimPort("", clock, error);
    EXPECT_TRUE(pins) << error;
    switch (backEnd) {
      case BackEnd::Simulated:
        port_ = pins.get();
        break;
      case BackEnd::Ppdev:
        kernel = std::make_unique<PpdevKernel>(*pins);
        kernel->openError = refusals.open;
        kernel->claimError = refusals.claim;
        owned_ = std::make_unique<PpdevPort>(PpdevKernel::kDevice, *kernel);
        port_ = owned_.get();
        break;
      case BackEnd::DirectIo:
        io = std::make_unique<IoSpace>(*pins, kIoBase);
        io->iopermError = refusals.ioperm;
        owned_ = std::make_unique<DirectIoPort>(kIoBase, *io);
        port_ = owned_.get();
        break;
    }
    // The wire from the bus's first write on; a whole Auto is more than the
    // trace keeps, so every line goes to the sink.
    pins->Trace().SetRecording(false);
    pins->SetTraceSink([this](const std::string& line) { trace.push_back(line); });
    adapter = std::make_unique<ParallelPortAdapter>(*port_, clock);
    stack = std::make_unique<CommandStack>(*adapter, dir.string(), clock);
  }

  PortIo& Port() { return *port_; }

  // Ends the program's use of the port as its exit does.
  void ClosePort() {
    stack.reset();
    adapter.reset();
    owned_.reset();
  }

  VirtualClock clock;
  std::unique_ptr<sim::SimPort> pins;
  std::unique_ptr<PpdevKernel> kernel;
  std::unique_ptr<IoSpace> io;
  std::unique_ptr<ParallelPortAdapter> adapter;
  std::unique_ptr<CommandStack> stack;
  std::vector<std::string> trace;

 private:
  std::unique_ptr<PortIo> owned_;
  PortIo* port_ = nullptr;
};

// What a run leaves behind that must not depend on the back-end.
struct Outcome {
  std::vector<std::string> events;  // every log line, status, gauge step and box, in order
  std::vector<uint8_t> flash;
  std::vector<std::string> trace;
};


std::vector<std::string> WithoutBracketNotes(std::vector<std::string> lines) {
  lines.erase(std::remove_if(lines.begin(), lines.end(), IsBracketNote), lines.end());
  return lines;
}

// Only the notes of brackets that are not inside another: a command may
// bracket another one it runs (Get CheckSum ends with ISP OFF), and the port
// stays claimed across the inner one.
std::vector<std::string> OutermostBracketNotes(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  int depth = 0;
  for (const auto& line : lines) {
    if (line == "[port open]" && depth++ > 0) continue;
    if (line == "[port close]" && --depth > 0) continue;
    out.push_back(line);
  }
  return out;
}

class PortsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "tq-ports-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = new fs::path(tmpl);
    image_ = new std::vector<uint8_t>(PatternBytes(kImagePages, 23));
    WriteBytes(*dir_ / "fw.hex", IntelHexText({{0, *image_}}));
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete dir_;
    delete image_;
    delete reference_;
    reference_ = nullptr;
  }

  // Start-up, Load File of the 64 KB image, Auto, Get CheckSum. Each run
  // starts from the same tarnquil.ini, so the runs see the same settings.
  static Outcome Run(Bench& bench) {
    fs::remove(*dir_ / ConfigFile::kFileName);
    WriteIni(*dir_, DefaultMcuRows());
    bench.stack->cmd.Startup(PortNote(bench.Port()));
    // Start-up sets the pin map with one write outside any command; ppdev
    // claims the port around it. From here on only the commands count.
    bench.stack->win.Clear();
    bench.trace.clear();
    if (bench.kernel) bench.kernel->claims = bench.kernel->releases = 0;
    bench.stack->win.openAnswers.push_back(FileChoice{(*dir_ / "fw.hex").string(), 1});
    bench.stack->cmd.OpenButtonClick();
    bench.stack->cmd.AutoButtonClick();
    bench.stack->cmd.SpeedButton2Click();
    return {bench.stack->win.events, bench.pins->Target().Flash(), bench.trace};
  }

  // The same run on the simulated port directly, once for all tests.
  static const Outcome& Reference() {
    if (!reference_) {
      Bench bench(*dir_, BackEnd::Simulated);
      reference_ = new Outcome(Run(bench));
    }
    return *reference_;
  }

  static fs::path* dir_;
  static std::vector<uint8_t>* image_;
  static Outcome* reference_;
};

fs::path* PortsTest::dir_ = nullptr;
std::vector<uint8_t>* PortsTest::image_ = nullptr;
Outcome* PortsTest::reference_ = nullptr;

class RealBackEndsTest : public PortsTest, public ::testing::WithParamInterface<BackEnd> {};

TEST_P(RealBackEndsTest, AutoAndGetCheckSumRunAsOnTheSimulatedPort) {
  const Outcome& want = Reference();
  // The reference run itself programmed the chip and read it back.
  uint16_t sum = 0;
  for (uint8_t b : *image_) sum = static_cast<uint16_t>(sum + b);
  const auto has = [&want](const std::string& event) {
    return std::find(want.events.begin(), want.events.end(), event) != want.events.end();
  };
  ASSERT_TRUE(has("log:Programing Success!!!"));
  ASSERT_TRUE(has("log:Check Sum:" + Hex4(sum)));
  ASSERT_TRUE(std::equal(image_->begin(), image_->end(), want.flash.begin()));

  Bench bench(*dir_, GetParam());
  EXPECT_EQ(PortNote(bench.Port()), "");  // opened and usable
  const Outcome got = Run(bench);

  EXPECT_EQ(FirstDifference(want.events, got.events), "");
  EXPECT_EQ(got.flash, want.flash);

  if (GetParam() == BackEnd::Ppdev) {
    // A claim and a release exactly where the simulated port saw a command
    // open and close the port, and nowhere else.
    const auto commandBrackets = OutermostBracketNotes(want.trace);
    EXPECT_EQ(FirstDifference(commandBrackets, got.trace), "");
    const auto brackets = std::count(commandBrackets.begin(), commandBrackets.end(), "[port open]");
    EXPECT_GT(brackets, 3);
    EXPECT_EQ(bench.kernel->claims, brackets);
    EXPECT_EQ(bench.kernel->releases, brackets);
    EXPECT_EQ(bench.kernel->refused, 0) << "a register access outside a claim, or a second claim";
    bench.ClosePort();
    EXPECT_FALSE(bench.kernel->Open());
    EXPECT_EQ(bench.kernel->closedWhileClaimed, 0);
  } else {
    // Direct I/O has no brackets: the permission is held for the whole run.
    EXPECT_EQ(FirstDifference(WithoutBracketNotes(want.trace), got.trace), "");
    EXPECT_EQ(bench.io->faults, 0) << "an inb or outb without permission";
    bench.ClosePort();
    EXPECT_FALSE(bench.io->AnyPermitted());
  }
}

// A port the system will not give us: the program starts and says why, the
// commands fail with their own messages, and no register is ever touched
// (on a real machine an inb or outb without permission ends the program).
TEST_F(PortsTest, APortTheSystemRefusesFailsTheCommandsAndIsNeverTouched) {
  struct Case {
    std::string name;
    BackEnd backEnd;
    Refusals refusals;
    std::string note;  // how the start-up line begins
  };
  const Case cases[] = {
      {"ppdev, user not in the device's group",
       BackEnd::Ppdev,
       {EACCES, 0, 0},
       "Port not available: /dev/parport0: Permission denied; add your user"},
      {"ppdev, port held by another driver",
       BackEnd::Ppdev,
       {0, EBUSY, 0},
       "Port not available: /dev/parport0: Device or resource busy; another driver"},
      {"direct I/O without privilege",
       BackEnd::DirectIo,
       {0, 0, EPERM},
       "Port not available: direct I/O at 0x278: Operation not permitted; direct port I/O needs "
       "root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(*dir_, c.backEnd, c.refusals);
    EXPECT_EQ(PortNote(bench.Port()).rfind(c.note, 0), 0u) << PortNote(bench.Port());

    Run(bench);

    EXPECT_EQ(bench.stack->win.Only("error"),
              (std::vector<std::string>{"Can't enter ISP mode!", "Can't enter ISP mode!"}));
    EXPECT_EQ(bench.stack->session.resultCode, ResultCode::NoLink);
    EXPECT_EQ(bench.pins->Target().Flash(), std::vector<uint8_t>(kImagePages * kPageSize, 0xFF));
    // The bus's start-up value 0x55 never reached the data register.
    EXPECT_EQ(bench.pins->DataRegister(), 0x00);
    EXPECT_EQ(bench.pins->StatusReads(), 0u);
    if (bench.kernel) {
      EXPECT_EQ(bench.kernel->claims, 0);
    } else {
      EXPECT_EQ(bench.io->faults, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ports, RealBackEndsTest,
                         ::testing::Values(BackEnd::Ppdev, BackEnd::DirectIo),
                         [](const auto& info) {
                           return std::string(info.param == BackEnd::Ppdev ? "Ppdev" : "DirectIo");
                         });

}  // namespace
}  // namespace tq::test
