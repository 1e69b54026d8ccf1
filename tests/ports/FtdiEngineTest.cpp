// SPDX-License-Identifier: GPL-2.0-or-later
// The FTDI back-end's own promises: a page in a few USB round trips with the
// answers always within the chip's buffer; an adapter pulled out or a USB
// that stalls fails the run with a reason, never passes it; an adapter
// that cannot be used says why at start-up; the port spelling; and the
// fake device answering as the chip does, so that its figures can be trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "isp/IspDevice.h"
#include "ports/ftdi/Mpsse.h"
#include "tests/flows/Fixture.h"
#include "tests/ports/FtdiStand.h"
#include "tests/support/Stack.h"

namespace tq::test {
namespace {

using ftdi::FakeFtdiCosts;
using ftdi::FtdiChip;
using ftdi::FtdiError;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool Logged(const RecordingWindow& win, const std::string& line) {
  return std::find(win.log.begin(), win.log.end(), line) != win.log.end();
}

TEST(FtdiEngine, APageTakesAFewRoundTripsAndItsAnswersFitTheChip) {
  // Program a page, its reply, select it, read it back: what needs the wire
  // at once goes in one exchange with what was queued, and the 515 bytes of
  // the page reply (8 answers a byte) in as few as the chip's buffer allows.
  struct Case {
    FtdiChip chip;
    int roundTripsPerPage;
  };
  const Case cases[] = {
      {FtdiChip::Ft232h, 8},   // 1 KB: the page reply in 5
      {FtdiChip::Ft4232h, 6},  // 2 KB: in 3
      {FtdiChip::Ft2232h, 5},  // 4 KB: in 2
  };
  constexpr int kPages = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(ftdi::ChipName(c.chip));
    VirtualClock clock;
    std::string error;
    auto stand = FtdiStand::Make("", clock, error, c.chip, "", FakeFtdiCosts{});
    ASSERT_TRUE(stand) << error;
    TIspDevice isp(stand->adapter->Master());
    isp.PortAccess(true);
    isp.SetIspMode(1);
    isp.SetIspMode(1);
    isp.Pause(20);
    ASSERT_EQ(isp.ReadChipId(), 0x3B2E);
    const std::vector<uint8_t> image = PatternBytes(kPages, 5);
    std::vector<uint8_t> back(kPageSize);
    const int64_t before = stand->device.RoundTrips();
    for (int page = 0; page < kPages; ++page) {
      const uint8_t* data = image.data() + page * kPageSize;
      isp.ProgramPage(static_cast<uint8_t>(page), data);
      ASSERT_TRUE(isp.WaitReady() && isp.CheckProgramReply());
      isp.SelectReadPage(static_cast<uint8_t>(page));
      ASSERT_TRUE(isp.WaitReady() && isp.ReadPage(back.data()));
      ASSERT_TRUE(std::equal(back.begin(), back.end(), data)) << "page " << page;
    }
    EXPECT_EQ((stand->device.RoundTrips() - before) / kPages, c.roundTripsPerPage);
    isp.PortAccess(false);
    EXPECT_EQ(stand->device.Misuse(), "");
  }
}

class FtdiRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tq-ftdi-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    WriteIni(dir_, DefaultMcuRows());
    image_ = dir_ / "image.hex";
    WriteBytes(image_, IntelHexText({{0, PatternBytes(12, 9)}}));
    std::string error;
    stand_ = FtdiStand::Make("", clock_, error, FtdiChip::Ft232h, "", FakeFtdiCosts{});
    ASSERT_TRUE(stand_) << error;
    stack_ = std::make_unique<CommandStack>(*stand_->adapter, dir_.string(), clock_);
    stack_->cmd.Startup("");
    stack_->win.openAnswers.push_back(FileChoice{image_.string(), 1});
    stack_->cmd.OpenButtonClick();
    stack_->win.Clear();
  }
  void TearDown() override {
    stack_.reset();
    stand_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  VirtualClock clock_;
  fs::path dir_;
  fs::path image_;
  std::unique_ptr<FtdiStand> stand_;
  std::unique_ptr<CommandStack> stack_;
};

TEST_F(FtdiRun, AnAdapterPulledOutInTheMiddleOfAPageFailsTheRunAndIsFoundAgain) {
  // Well into the program, in the middle of a page's command bytes.
  stand_->device.UnplugAfter(1'000'000);
  stack_->cmd.AutoButtonClick();
  const RecordingWindow& win = stack_->win;
  EXPECT_FALSE(Logged(win, "Programing Success!!!"));
  EXPECT_TRUE(Logged(win, "Programing Fail!!!") || Logged(win, "Reading Fail!!!"));
  EXPECT_NE(stack_->session.resultCode, ResultCode::Ok);
  const std::string fault = stand_->engine().TakeFault();
  EXPECT_TRUE(Contains(fault, "FTDI FT232H TQ000001: the adapter stopped answering")) << fault;
  EXPECT_TRUE(Contains(fault, "plug it in again")) << fault;
  EXPECT_EQ(stand_->engine().TakeFault(), "") << "told once";
  EXPECT_NE(stand_->adapter->Problem(), "") << "diagnose's port check fails";
  // A command while it is still gone fails and is told why again; one that
  // needs no port is not.
  stack_->cmd.ISPLinkButtonClick();
  EXPECT_TRUE(Logged(stack_->win, "Can't enter ISP mode."));
  EXPECT_EQ(stand_->engine().TakeFault(), fault);
  stack_->cmd.SupportMCUtype1Click();
  EXPECT_EQ(stand_->engine().TakeFault(), "");

  // Plugged in again: the next command opens it again and works.
  stand_->device.PlugIn();
  stack_->win.Clear();
  stack_->cmd.ISPLinkButtonClick();
  EXPECT_TRUE(Logged(stack_->win, "ISP ON"));
  EXPECT_EQ(stand_->engine().TakeFault(), "");
  EXPECT_EQ(stand_->adapter->Problem(), "");
  stack_->cmd.ISPOFFButtonClick();
  EXPECT_EQ(stand_->device.Misuse(), "");
}

TEST_F(FtdiRun, AUsbThatStallsOnceIsToldOnceAndTheChipAnswersAgain) {
  stand_->device.StopAnswering(1);
  stack_->cmd.ISPLinkButtonClick();
  // The first attempt was lost to the stall; the next entered ISP mode.
  EXPECT_TRUE(Logged(stack_->win, "ISP ON"));
  const std::string fault = stand_->engine().TakeFault();
  EXPECT_TRUE(Contains(fault, "did not answer in time (USB time-out)")) << fault;
  EXPECT_EQ(stand_->engine().TakeFault(), "") << "told once";
  EXPECT_EQ(stand_->adapter->Problem(), "");
  stack_->cmd.EraseButtonClick();
  EXPECT_TRUE(Logged(stack_->win, "Chip erase OK."));
  EXPECT_EQ(stand_->device.Misuse(), "");
}

// The engine over the fake device inside a bracket, as a command holds it;
// whatever the test does to it, the device saw nothing it would refuse.
class FtdiEngineAfterAFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    stand_ = FtdiStand::Make("", clock_, error);
    ASSERT_TRUE(stand_) << error;
    isp_ = std::make_unique<TIspDevice>(stand_->engine());
    isp_->PortAccess(true);
  }
  void TearDown() override {
    if (!isp_) return;
    isp_->PortAccess(false);
    EXPECT_EQ(stand_->device.Misuse(), "");
  }
  ftdi::MpsseMaster& engine() { return stand_->engine(); }

  VirtualClock clock_;
  std::unique_ptr<FtdiStand> stand_;
  std::unique_ptr<TIspDevice> isp_;
};

TEST_F(FtdiEngineAfterAFailure, WorkSendsNothingMore) {
  // A one-answer buffer makes the handshake first send the frame queued
  // before it, to free room; that exchange stalls. The handshake that
  // follows must not go to the freshly set-up chip, which never saw the
  // frame, and read its idle bus for ready.
  TIspDevice& isp = *isp_;
  isp.SetIspMode(1);
  isp.SetIspMode(1);
  isp.Pause(20);
  ASSERT_EQ(isp.ReadChipId(), 0x3B2E);
  engine().SetAnswerBuffer(1);
  isp.ChipErase();
  stand_->device.StopAnswering(1);
  const int64_t before = stand_->device.RoundTrips();
  EXPECT_FALSE(isp.WaitReady());
  // The stalled exchange and the set-up's answer after the reset; no more.
  EXPECT_EQ(stand_->device.RoundTrips() - before, 2);
  EXPECT_FALSE(engine().Flush()) << "the failure is reported";
}

TEST_F(FtdiEngineAfterAFailure, ALineChangeNeverReachesTheNextWork) {
  // The line walk goes on driving lines after a read of it stalled; those
  // changes belong to the failed work. Sent with the next exchange, SCL
  // would be pulled low under the next command.
  stand_->device.StopAnswering(1);
  EXPECT_EQ(engine().ReadLine(false), 1);
  engine().DriveLine(true, 0);
  EXPECT_FALSE(engine().Flush());
  EXPECT_EQ(engine().ReadLine(true), 1) << "SCL pulled by work queued after the failure";
  EXPECT_EQ(engine().ReadLine(false), 1);
}

TEST(FtdiAdapter, SaysWhyAnAdapterCannotBeUsed) {
  struct Case {
    std::string name;
    std::string portOptions;
    FtdiChip chip;
    std::function<void(ftdi::FakeFtdi&)> arrange;
    std::string problem;  // a part of it; empty: opens
    bool passes = false;  // the next command finds it working: looked for again, it answers
  };
  const ftdi::FtdiDevice other{ftdi::kFtdiVendor, ftdi::kFt2232hProduct, 1, 9, "FT2ABCDE"};
  const Case cases[] = {
      {"none there", "", FtdiChip::Ft232h, [](ftdi::FakeFtdi& d) { d.Unplug(); },
       "ftdi: no FTDI adapter with an MPSSE (FT232H 0403:6014, FT2232H 0403:6010, FT4232H "
       "0403:6011) "
       "on USB; plug one in"},
      {"several", "", FtdiChip::Ft232h, [&](ftdi::FakeFtdi& d) { d.AddOtherDevice(other); },
       "ftdi: 2 FTDI adapters found: TQ000001 (FT232H), FT2ABCDE (FT2232H); name one with "
       "TARNQUILL_PORT ftdi:SERIAL"},
      {"several, one chosen", "TQ000001", FtdiChip::Ft232h,
       [&](ftdi::FakeFtdi& d) { d.AddOtherDevice(other); }, ""},
      {"several, chosen by its IDs", "0403:6014", FtdiChip::Ft232h,
       [&](ftdi::FakeFtdi& d) { d.AddOtherDevice(other); }, ""},
      {"no such serial", "serial=NOPE", FtdiChip::Ft232h, nullptr,
       "ftdi: no adapter with serial NOPE; there is TQ000001 (FT232H)"},
      {"no such IDs", "0403:6010", FtdiChip::Ft232h, nullptr, "ftdi: no USB device 0403:6010"},
      {"permission", "", FtdiChip::Ft232h,
       [](ftdi::FakeFtdi& d) {
         d.RefuseOpen({FtdiError::Access, "Access denied"});
       },
       "FTDI FT232H TQ000001: permission denied (Access denied); copy "
       "/usr/share/doc/tarnquill/61-tarnquill-ftdi.rules to /etc/udev/rules.d/"},
      {"held by a driver", "", FtdiChip::Ft232h,
       [](ftdi::FakeFtdi& d) {
         d.RefuseOpen({FtdiError::Busy, "unable to claim usb device"});
       },
       "interface A is in use (unable to claim usb device): the kernel's serial driver (ftdi_sio)"},
      {"interface without MPSSE", "interface=B", FtdiChip::Ft232h, nullptr,
       "interface B has no MPSSE; the FT232H has it on interface A only"},
      {"quad chip's C", "interface=C", FtdiChip::Ft4232h, nullptr,
       "interface C has no MPSSE; the FT4232H has it on interfaces A and B"},
      {"dual chip's B", "interface=b,khz=400", FtdiChip::Ft2232h, nullptr, ""},
      {"no answer", "", FtdiChip::Ft232h, [](ftdi::FakeFtdi& d) { d.StopAnswering(1); },
       "FTDI FT232H TQ000001: the adapter did not answer (USB time-out)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    sim::SimWire wire(sim::SimOptions{}, clock);
    ftdi::FakeFtdi device(wire, clock, c.chip);
    if (c.arrange) c.arrange(device);
    ftdi::FtdiPortOptions options;
    std::string error;
    ASSERT_TRUE(ftdi::ParseFtdiOptions(c.portOptions, options, error)) << error;
    auto adapter = std::make_unique<ftdi::FtdiAdapter>(device, options, clock);
    const std::string problem = adapter->Problem();
    const std::string note = adapter->Note();
    TIspDevice isp(adapter->Master());
    isp.PortAccess(true);
    isp.SetIspMode(1);
    const uint16_t id = isp.ReadChipId();
    isp.PortAccess(false);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "");
      EXPECT_NE(note, "");
    } else {
      EXPECT_TRUE(Contains(problem, c.problem)) << problem;
      EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line";
      EXPECT_EQ(note, "") << "the start-up log gives the problem instead";
    }
    EXPECT_EQ(id, c.problem.empty() || c.passes ? 0x3B2E : 0xFFFF);
    adapter.reset();
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.Misuse(), "");
  }
}

TEST(FtdiPortOptions, TakeTheAdapterAndTheBusClockOrSayWhatIsWrong) {
  struct Case {
    std::optional<std::string> text;  // after "ftdi:", none for "ftdi" alone
    bool ok;
    uint16_t product;
    std::string serial;
    int interface;
    int khz;
  };
  const Case cases[] = {
      {std::nullopt, true, 0, "", 1, 100},
      {"", true, 0, "", 1, 100},
      {"FT6ZQ0TU", true, 0, "FT6ZQ0TU", 1, 100},
      {"serial=A:B", true, 0, "A:B", 1, 100},
      {"0403:6014", true, 0x6014, "", 1, 100},
      {"0403:6010,interface=B,khz=400", true, 0x6010, "", 2, 400},
      {"khz=1,FT1,interface=a", true, 0, "FT1", 1, 1},
      {"khz=401", false, 0, "", 0, 0},
      {"khz=0", false, 0, "", 0, 0},
      {"khz=fast", false, 0, "", 0, 0},
      {"interface=E", false, 0, "", 0, 0},
      {"interface=AB", false, 0, "", 0, 0},
      {"0403:60144", false, 0, "", 0, 0},
      {"04g3:6014", false, 0, "", 0, 0},
      {"FT1,FT2", false, 0, "", 0, 0},
      {"khz=100,khz=200", false, 0, "", 0, 0},
      {"speed=100", false, 0, "", 0, 0},
      {"serial=", false, 0, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text.value_or("(none)") + "\"");
    ftdi::FtdiPortOptions options;
    std::string error;
    ASSERT_EQ(ftdi::ParseFtdiOptions(c.text, options, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_TRUE(Contains(error, "ftdi:" + *c.text)) << error;
      continue;
    }
    EXPECT_EQ(options.vendor, ftdi::kFtdiVendor);
    EXPECT_EQ(options.product, c.product);
    EXPECT_EQ(options.serial, c.serial);
    EXPECT_EQ(options.interface, c.interface);
    EXPECT_EQ(options.khz, c.khz);
  }
}

TEST(FtdiEngine, RunsTheBusClockTheKhzAsksForNeverFaster) {
  for (int khz : {1, 7, 100, 333, 400}) {
    SCOPED_TRACE(std::to_string(khz) + " kHz");
    const uint16_t divisor = ftdi::DivisorForKhz(khz);
    auto bitKhz = [](uint16_t d) { return ftdi::TimerClockHz(d) / ftdi::kUnitsPerBit / 1000; };
    EXPECT_LE(bitKhz(divisor), khz);
    // and the next step of the divisor would be too fast
    if (divisor > 0) {
      EXPECT_GT(bitKhz(static_cast<uint16_t>(divisor - 1)), khz);
    }
  }
}

// The fake device against what FTDI documents of the chip, for the commands
// whose time and answers the benchmark's figures rest on.
TEST(FakeFtdi, AnswersAndTakesTimeAsTheChip) {
  struct Case {
    std::string name;
    FtdiChip chip;
    std::vector<uint8_t> commands;
    std::vector<uint8_t> answers;
    double microseconds;  // the chip's own time, beyond the round trip
  };
  using namespace ftdi;
  const Case cases[] = {
      // 60 MHz / ((1 + 59) x 2) = 500 kHz: eight clocks take 16 us, 1.5 times
      // that with three-phase clocking; divide-by-5 makes the base 12 MHz.
      {"clocks", FtdiChip::Ft232h, {kDivideBy5Off, kSetDivisor, 59, 0, kClockBits, 7}, {}, 16},
      {"three-phase",
       FtdiChip::Ft232h,
       {kDivideBy5Off, kSetDivisor, 59, 0, kThreePhaseOn, kClockBits, 7},
       {},
       24},
      {"divide by 5",
       FtdiChip::Ft232h,
       {kDivideBy5On, kSetDivisor, 5, 0, kClockBytes, 1, 0},
       {},
       16},
      {"an unknown opcode", FtdiChip::Ft232h, {0xAB}, {kBadCommand, 0xAB}, 0},
      {"adaptive clocking on the quad chip",
       FtdiChip::Ft4232h,
       {kAdaptiveOff},
       {kBadCommand, kAdaptiveOff},
       0},
      {"the high pins", FtdiChip::Ft232h, {kSetHighPins, 0x05, 0x0F, kGetHighPins}, {0xF5}, 0},
      {"the low pins, both lines high",
       FtdiChip::Ft232h,
       {kSetLowPins, 0x00, kTimerPin, kGetLowPins},
       {0xFE},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    sim::SimWire wire(sim::SimOptions{}, clock);
    FakeFtdi device(wire, clock, c.chip);
    FakeFtdiCosts costs;
    costs.roundTripUs = 0;
    costs.linkBytesPerUs = 0;
    costs.commandNs = 0;
    device.SetCosts(costs);
    std::vector<ftdi::FtdiDevice> found;
    ASSERT_TRUE(device.List(kFtdiVendor, 0, found));
    ASSERT_EQ(found.size(), 1u);
    ASSERT_TRUE(device.Open(found[0], 1));
    ASSERT_TRUE(device.SetBitMode(ftdi::kBitModeMpsse));
    std::vector<uint8_t> commands = c.commands;
    commands.push_back(kSendImmediate);
    const int64_t start = clock.NowUs();
    ASSERT_TRUE(device.Write(commands.data(), commands.size(), 100));
    std::vector<uint8_t> answers(c.answers.size());
    size_t got = 0;
    ASSERT_TRUE(device.Read(answers.data(), answers.size(), got, 100));
    EXPECT_EQ(answers, c.answers);
    if (c.answers.empty()) {
      // Nothing to read: the clock moves when the chip has done its work.
      uint8_t marker[2];
      const uint8_t sync[] = {kMarker, kSendImmediate};
      ASSERT_TRUE(device.Write(sync, sizeof sync, 100));
      ASSERT_TRUE(device.Read(marker, 2, got, 100));
    }
    EXPECT_NEAR(static_cast<double>(clock.NowUs() - start), c.microseconds, 1.0);
    device.Close();
  }
}

}  // namespace
}  // namespace tq::test
