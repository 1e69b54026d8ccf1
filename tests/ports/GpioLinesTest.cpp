// SPDX-License-Identifier: GPL-2.0-or-later
// The GPIO back-end against a stand-in kernel: what it asks the chip for,
// what a user is told when the chip or a line cannot be had, how the lines
// behave on a wired-AND bus, the read-back check and the start-up timing.
#include "ports/gpio/GpioLines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "flows/Diagnose.h"
#include "flows/MainCommands.h"
#include "ports/gpio/GpioBackEnd.h"
#include "tests/flows/Fixture.h"
#include "tests/ports/GpioKernel.h"
#include "tests/ports/GpioWire.h"

namespace tq::test {
namespace {

// Two lines with pull-ups and something else on them that may hold either
// low: the bus seen from the chip, without a target.
class PullUpBus final : public GpioBusSide {
 public:
  // Records what the chip drives. GpioKernel::Settle calls it after every change of a requested
  // line, with the pulls of the two wired lines only.
  void Drive(bool pullScl, bool pullSda) override {
    pullScl_ = pullScl;
    pullSda_ = pullSda;
  }
  // Wired-AND: a line reads high only while neither the chip pulls it nor the test holds it. Each
  // call counts once in samples, and GpioKernel::PinLevel makes one call per read of a wired line.
  Levels Sample() override {
    ++samples;
    return {!pullScl_ && !holdScl, !pullSda_ && !holdSda};
  }
  // Set by a test to stand in for the other side pulling a line low, such as a target stretching
  // the clock or acknowledging.
  bool holdScl = false;
  bool holdSda = false;
  // Lets a test check that each line read costs exactly one read of the wire.
  int samples = 0;

 private:
  // The chip's last drives; both start released, so an idle bus reads high on both lines.
  bool pullScl_ = false;
  bool pullSda_ = false;
};

const std::string kPiHint =
    "; on a Raspberry Pi the I2C driver holds GPIO2 and GPIO3 when dtparam=i2c_arm=on: turn it "
    "off (raspi-config, or that line in /boot/firmware/config.txt) and reboot";

// Expected after the message whenever the chip's open fails with EACCES, both for a named path and
// for a label search over chips this user may not open.
const std::string kGroupHint =
    "add your user to the group the chips belong to (ls -l /dev/gpiochip*), or give them to "
    "plugdev with the udev rule in /usr/share/doc/tarnquill/60-tarnquill-gpio.rules; then log in "
    "again";

// Each case changes one setting of the default chip or the options. OpenGpio must still return an
// adapter, carrying the case's problem text, and must leave nothing open or requested once it is
// destroyed.
TEST(GpioLines, EachWayTheChipOrALineCannotBeHadSaysWhyAndWhatToDo) {
  struct Case {
    std::string name;
    // Empty means no options at all: OpenGpio is given std::nullopt and uses its defaults.
    std::string options;                         // after "gpio:"
    std::function<void(FakeGpioChip&)> chip;     // how the board differs
    std::string problem;
  };
  // Leaves the default chip as it is: /dev/gpiochip0, labelled pinctrl-bcm2711, with 58 lines, so
  // valid offsets run 0 to 57 and 58 or 60 are out of range.
  const auto none = [](FakeGpioChip&) {};
  const Case cases[] = {
      {"no chip at that path", "chip=/dev/gpiochip9", none,
       "/dev/gpiochip9: No such file or directory; no such GPIO chip here; gpiodetect (package "
       "gpiod) lists the chips; name one with gpio:chip=NAME"},
      {"no chip of that number", "chip=4", none,
       "/dev/gpiochip4: No such file or directory; no such GPIO chip here; gpiodetect (package "
       "gpiod) lists the chips; name one with gpio:chip=NAME"},
      {"no chip of that name", "chip=gpiochip7", none,
       "/dev/gpiochip7: No such file or directory; no such GPIO chip here; gpiodetect (package "
       "gpiod) lists the chips; name one with gpio:chip=NAME"},
      {"no chip of that name or label", "chip=pinctrl-rp1", none,
       "no GPIO chip named or labelled \"pinctrl-rp1\"; gpiodetect (package gpiod) lists the "
       "chips; name one with gpio:chip=NAME"},
      {"the chip may not be opened", "", [](FakeGpioChip& c) { c.openError = EACCES; },
       "/dev/gpiochip0: Permission denied; " + kGroupHint},
      {"a label search among chips that may not be opened", "chip=pinctrl-bcm2711",
       [](FakeGpioChip& c) { c.openError = EACCES; },
       "no GPIO chip named or labelled \"pinctrl-bcm2711\" among the chips this user may open; " +
           kGroupHint},
      {"an offset beyond the chip", "sda=60", none,
       "/dev/gpiochip0 (pinctrl-bcm2711) has no line 60 for SDA: its lines are 0 to 57; choose "
       "sda= and scl= from them (gpioinfo lists them)"},
      {"the SCL offset beyond the chip", "scl=58", none,
       "/dev/gpiochip0 (pinctrl-bcm2711) has no line 58 for SCL: its lines are 0 to 57; choose "
       "sda= and scl= from them (gpioinfo lists them)"},
      {"the Pi's I2C driver holds GPIO2/3", "",
       [](FakeGpioChip& c) { c.taken = {{2, "fe804000.i2c"}, {3, "fe804000.i2c"}}; },
       "/dev/gpiochip0 (pinctrl-bcm2711) line 2 (SDA) is in use by \"fe804000.i2c\"; stop the "
       "program or driver that holds it, or choose other lines with sda= and scl=" + kPiHint},
      {"the kernel holds a line without naming itself", "", [](FakeGpioChip& c) { c.taken = {{3, ""}}; },
       "/dev/gpiochip0 (pinctrl-bcm2711) line 3 (SCL) is in use by the kernel (no consumer "
       "named); stop the program or driver that holds it, or choose other lines with sda= and "
       "scl=" + kPiHint},
      {"another program holds a line elsewhere", "sda=17,scl=27",
       [](FakeGpioChip& c) { c.taken = {{27, "gpioset"}}; },
       "/dev/gpiochip0 (pinctrl-bcm2711) line 27 (SCL) is in use by \"gpioset\"; stop the "
       "program or driver that holds it, or choose other lines with sda= and scl="},
      {"drive flags refused and no change of direction", "",
       [](FakeGpioChip& c) {
         // The kernel refuses the open-drain flag and cannot switch a requested line's direction,
         // so the port has no way to drive open-drain at all.
         c.refusesDrives = true;
         c.reconfigure = false;
       },
       "/dev/gpiochip0 (pinctrl-bcm2711) line 2 (SDA): the chip has no open-drain output and the "
       "kernel cannot switch a line's direction (Invalid argument); use Linux 5.5 or later, or "
       "lines of another chip"},
      {"emulation asked of a kernel before 5.5", "drive=emulated",
       [](FakeGpioChip& c) { c.reconfigure = false; },
       "/dev/gpiochip0 (pinctrl-bcm2711) line 2 (SDA): drive=emulated needs Linux 5.5 or later, "
       "whose kernel can switch a requested line's direction (Invalid argument); update the "
       "kernel, or use lines of a chip that reads back the pin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGpioChip chip;
    // Applies the case's change to a fresh default chip before GpioKernel takes its copy.
    c.chip(chip);
    GpioKernel kernel({chip});
    VirtualClock clock;
    std::string error;
    std::unique_ptr<Adapter> adapter =
        OpenGpio(c.options.empty() ? std::nullopt : std::optional(c.options), kernel, clock, error);
    // A failure to open is reported through Problem, not by a null adapter.
    ASSERT_NE(adapter, nullptr) << "a port that cannot be had is still a port: " << error;
    EXPECT_EQ(adapter->Problem(), c.problem);
    EXPECT_EQ(PortNote(*adapter), "Port not available: " + c.problem);
    EXPECT_FALSE(adapter->IsSimulated()) << "never falls back to the simulation";
    // Nothing answers: the commands find an empty bus and fail on their own.
    IicLines& lines = adapter->Lines();
    // With no usable lines, a drive changes nothing and both lines read high, as on an empty bus.
    lines.SetSda(0);
    EXPECT_EQ(lines.GetSda(), 1);
    EXPECT_EQ(lines.GetScl(), 1);
    adapter.reset();
    EXPECT_FALSE(kernel.AnyOpen());
    EXPECT_FALSE(kernel.AnyRequested());
    EXPECT_EQ(kernel.misuse, std::vector<std::string>{});
  }
}

// Checks the request the port makes for each kind of chip and kernel, and that the lines then
// behave wired-AND on the bus.
TEST(GpioLines, AsksForOpenDrainWithPullUpAndEmulatesWhatTheChipLacks) {
  struct Case {
    std::string name;
    bool openDrain, bias;
    std::string options;
    // OpenDrain where the kernel takes the flag; Input where the port emulates open-drain itself
    // by letting a released line become an input.
    GpioDrive released;  // what a released line is
    bool pullUp;
    std::string describe;
    // Only the last case sets this: the kernel refuses the open-drain flag, so the port must fall
    // back to its own emulation.
    bool refusesDrives = false;
  };
  const std::string head = "/dev/gpiochip0 (pinctrl-bcm2711), SDA line 2, SCL line 3";
  // A chip without open-drain gets the same request and the same Describe text as one with it,
  // since the kernel emulates the drive. Only missing bias and the port's own emulation change the
  // description.
  const Case cases[] = {
      {"a chip with everything", true, true, "", GpioDrive::OpenDrain, true, head},
      {"a kernel before the bias flags", true, false, "", GpioDrive::OpenDrain, false,
       head + ", no pull-up bias"},
      // The kernel emulates what the chip lacks: the request is the same.
      {"a chip without open-drain", false, true, "", GpioDrive::OpenDrain, true, head},
      {"neither", false, false, "", GpioDrive::OpenDrain, false, head + ", no pull-up bias"},
      {"emulation asked for", true, true, "drive=emulated", GpioDrive::Input, true,
       head + ", open-drain emulated"},
      {"a kernel that refuses the open-drain flag", true, true, "", GpioDrive::Input, true,
       head + ", open-drain emulated", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGpioChip chip;
    chip.openDrain = c.openDrain;
    chip.bias = c.bias;
    chip.refusesDrives = c.refusesDrives;
    GpioKernel kernel({chip});
    PullUpBus bus;
    // Wires the default lines to the bus: offset 2 as SDA and offset 3 as SCL.
    kernel.Wire(bus, 2, 3);
    VirtualClock clock;
    std::string error;
    auto adapter = OpenGpio(c.options.empty() ? std::nullopt : std::optional(c.options), kernel,
                            clock, error);
    ASSERT_NE(adapter, nullptr) << error;
    EXPECT_EQ(adapter->Problem(), "");
    EXPECT_EQ(adapter->Describe(), c.describe);
    for (unsigned offset : {2u, 3u}) {
      const GpioLineConfig* config = kernel.ConfigOf(offset);
      ASSERT_NE(config, nullptr);
      EXPECT_EQ(config->drive, c.released);
      EXPECT_EQ(config->pullUp, c.pullUp);
      // Both lines must start released, so nothing pulls the bus low before the first transaction.
      EXPECT_EQ(config->value, 1) << "requested released";
    }

    // On the bus, wired-AND: a drive pulls its line low, either side
    // pulling wins, and a released line reads what the other side leaves.
    IicLines& lines = adapter->Lines();
    EXPECT_EQ(lines.GetSda(), 1);
    EXPECT_EQ(lines.GetScl(), 1);
    // Pulling SDA must leave SCL untouched. Each drive reaches only its own line.
    lines.SetSda(0);
    EXPECT_EQ(lines.GetSda(), 0);
    EXPECT_EQ(lines.GetScl(), 1);
    // SCL is pulled before SDA is released, so for a moment both lines are low; each must then
    // read its own level.
    lines.SetScl(0);
    lines.SetSda(1);
    EXPECT_EQ(lines.GetSda(), 1);
    EXPECT_EQ(lines.GetScl(), 0);
    lines.SetScl(1);
    // While the other side holds SCL low, a released SCL must read 0. It reads 1 again as soon as
    // the hold ends.
    bus.holdScl = true;  // a target stretching the clock
    EXPECT_EQ(lines.GetScl(), 0);
    bus.holdScl = false;
    EXPECT_EQ(lines.GetScl(), 1);
    // Left pulling on purpose. If the adapter freed the line without releasing it first,
    // ReleaseLine would count it as misuse, and the check below would fail.
    lines.SetSda(0);  // left pulling low: closing lets go first

    adapter.reset();
    EXPECT_FALSE(kernel.AnyOpen());
    EXPECT_FALSE(kernel.AnyRequested());
    EXPECT_EQ(kernel.misuse, std::vector<std::string>{});
  }
}

// kernel.calls counts SetValue, GetValue and Reconfigure only. Taking the counts after
// construction leaves out the calls made while the lines open.
TEST(GpioLines, EveryLineChangeAndReadIsOneCallOnTheChip) {
  GpioKernel kernel;
  PullUpBus bus;
  kernel.Wire(bus, 2, 3);
  VirtualClock clock;
  GpioLines lines(kernel, {}, clock);
  const int before = kernel.calls;
  const int samples = bus.samples;
  lines.SetScl(0);
  lines.SetSda(1);
  lines.GetSda();
  lines.GetScl();
  EXPECT_EQ(kernel.calls - before, 4);
  // GetSda and GetScl each sample the wire once; the two SetValue calls do not sample it.
  EXPECT_EQ(bus.samples - samples, 2) << "one read of the wire per line read";
}

// failValues makes every GetValue and SetValue fail with -EIO. A failed read gives 1, and the kept
// problem names SDA, from the first failure, rather than the SetScl that fails after it.
TEST(GpioLines, AFailedCallLaterIsKeptAsTheProblem) {
  GpioKernel kernel;
  VirtualClock clock;
  GpioLines lines(kernel, {}, clock);
  ASSERT_EQ(lines.Problem(), "");
  kernel.failValues = EIO;
  EXPECT_EQ(lines.GetSda(), 1);
  lines.SetScl(0);
  EXPECT_EQ(lines.Problem(),
            "/dev/gpiochip0 (pinctrl-bcm2711) line 2 (SDA): Input/output error; check the chip's "
            "connection and try again");
  // Cleared before lines goes out of scope, so any call made then does not fail.
  kernel.failValues = 0;
}

// A chip that reads back what an output drives, not the pin, would never
// let the master see the target's acknowledge or its busy handshake; the
// port finds out when it opens and emulates those lines.
TEST(GpioLines, EmulatesTheLinesOfAChipWhoseReadBackFollowsTheDrive) {
  // heldAtOpen holds both lines low while GpioLines is constructed; the hold ends right after,
  // before any checks.
  struct Case {
    std::string name;
    bool readsLatch, openSource, heldAtOpen;
    ReadBack check;      // what CheckReadBack says after the opening
    GpioDrive released;  // what a released line is
  };
  // In the case without open-source, and the case held low at open, the latch goes unnoticed: the
  // lines stay open-drain and an acknowledge cannot be seen, as the expectation below shows.
  const Case cases[] = {
      {"a chip that reads the pin", false, true, false, ReadBack::FollowsPin, GpioDrive::OpenDrain},
      {"a chip that reads its latch", true, true, false, ReadBack::FollowsPin, GpioDrive::Input},
      // The kernel emulates the probe's open-source 0 as an input, which reads
      // the pin: a chip that reads its latch is not found this way.
      {"no open-source to check with", true, false, false, ReadBack::FollowsPin,
       GpioDrive::OpenDrain},
      {"a line held low while the port opens", true, true, true, ReadBack::FollowsDrive,
       GpioDrive::OpenDrain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGpioChip chip;
    chip.readsLatch = c.readsLatch;
    chip.openSource = c.openSource;
    GpioKernel kernel({chip});
    PullUpBus bus;
    kernel.Wire(bus, 2, 3);
    // Holds both lines low only during the constructor's read-back probe. That is how the
    // latch-reading chip goes undetected in the fourth case.
    bus.holdSda = bus.holdScl = c.heldAtOpen;
    VirtualClock clock;
    {
      GpioLines lines(kernel, {}, clock);
      bus.holdSda = bus.holdScl = false;
      // The result of the probe made at opening must hold whichever argument CheckReadBack is
      // given.
      EXPECT_EQ(lines.CheckReadBack(true), c.check);
      EXPECT_EQ(lines.CheckReadBack(false), c.check);
      for (unsigned offset : {2u, 3u}) {
        const GpioLineConfig* config = kernel.ConfigOf(offset);
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->drive, c.released);
        EXPECT_EQ(config->value, 1);
      }
      // The port emulates a line exactly where it released the line as an input instead of as
      // open-drain.
      const bool emulated = c.released == GpioDrive::Input;
      EXPECT_EQ(lines.ReadsDrive(), emulated);
      EXPECT_EQ(lines.Describe().find("the chip reads back its drive") != std::string::npos, emulated);
      // The target acknowledging: the master sees it where the read follows the pin.
      bus.holdSda = true;
      // Example: a latch-reading chip left open-drain returns the driven 1 although the target
      // holds SDA low, so the expectation is 1. Every other case sees the 0.
      EXPECT_EQ(lines.GetSda(), !c.readsLatch || emulated ? 0 : 1);
      bus.holdSda = false;
    }
    // Settle counts any open-source or push-pull line set to 1 as driven high, so the probe may
    // use open-source only to drive 0.
    EXPECT_EQ(kernel.misuse, std::vector<std::string>{}) << "never drove the bus high";
  }
}

// Opening measures the chip's cost per call and projects it onto an Auto of 64 KB. A 7 us chip
// passes, while 40 us and 2 ms are warned about.
TEST(GpioLines, WarnsAtStartUpWhenTheChipIsTooSlowForProduction) {
  struct Case {
    int64_t costUs;
    std::string warning;
  };
  // The projection scales with the cost: 50 times the 40 us cost turns about 5 min into 4 h 22
  // min. Costs of 1 ms and more are shown in ms with one decimal.
  const Case cases[] = {
      {7, ""},  // a Pi Zero's own controller
      {40, "/dev/gpiochip0 (pinctrl-bcm2711) is slow: 40 us per line change or read, so an Auto "
           "of 64 KB would take about 5 min (not counting the bus delay); a chip behind I2C or "
           "USB is too slow for production: use lines of the board's own GPIO controller"},
      {2000, "/dev/gpiochip0 (pinctrl-bcm2711) is slow: 2.0 ms per line change or read, so an "
             "Auto of 64 KB would take about 4 h 22 min (not counting the bus delay); a chip "
             "behind I2C or USB is too slow for production: use lines of the board's own GPIO "
             "controller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.costUs);
    GpioKernel kernel;
    VirtualClock clock;
    kernel.SetCost(clock, c.costUs);
    const int64_t start = clock.NowUs();
    GpioAdapter adapter(kernel, {}, clock);
    // The measured cost must come within half a microsecond of the cost the kernel charges per
    // call.
    EXPECT_NEAR(adapter.Gpio().AccessUs(), static_cast<double>(c.costUs), 0.5);
    EXPECT_EQ(adapter.Warning(), c.warning);
    EXPECT_EQ(PortNote(adapter), c.warning.empty() ? "" : "Port warning: " + c.warning);
    // Even at 2 ms a call, the measuring must take under 100 ms of virtual time, which allows it
    // fewer than 50 calls.
    EXPECT_LT(clock.NowUs() - start, 100'000) << "opening a slow chip holds up the start-up briefly";
  }
}

// The start-up's projection counts on the line accesses of an Auto of 64
// KB; the bus master's own count of a real one must agree with it.
class GpioProjection : public FlowsTest {};

// The counters are reset after the load, so only the Auto's line accesses are counted. They must
// come within 1% of the constant the start-up projects with.
TEST_F(GpioProjection, CountsTheLineAccessesOfAnAutoAsTheBusMasterMakesThem) {
  StartUp();
  Load(WriteHex("full.hex", {{0, PatternBytes(128, 5)}}), 1);
  bus->ResetCounters();
  cmd->AutoButtonClick();
  ASSERT_EQ(session.resultCode, ResultCode::Ok);
  EXPECT_NEAR(static_cast<double>(bus->Counters().lineAccesses),
              static_cast<double>(GpioLines::kAuto64KAccesses), GpioLines::kAuto64KAccesses * 0.01);
}

// What diagnose says on a GPIO port: the port line names the chip, its
// label and the offsets; a walk that finds the lines wrong is answered in
// terms of two GPIO lines.
class GpioDiagnose : public FlowsTest {};

// GpioOnWire puts the lines on offsets 17 and 27. Each bus fault must show up as the diagnose's
// second log line, with advice given in terms of GPIO lines and their offsets.
TEST_F(GpioDiagnose, NamesTheChipAndAdvisesOnTwoGpioLines) {
  const std::string chip = "/dev/gpiochip0 (pinctrl-bcm2711)";
  struct Case {
    std::string fault;
    std::string lines;  // the lines check's line, from "lines" on
  };
  const Case cases[] = {
      {"", "ok   lines  reads 11 01 11 10 11 -- both lines follow their drives and rise when released"},
      {"fault=crossed",
       "FAIL lines  SDA and SCL crossed; reads 11 10 11 01 11 -- the lines do not follow their "
       "drives -- SDA and SCL are swapped: give the offsets the other way round (sda=27,scl=17) "
       "or swap the two wires"},
      {"fault=sda-no-pullup",
       "FAIL lines  SDA reads low when released (no pull-up); reads 11 01 01 00 01 -- the lines "
       "do not follow their drives -- fit a pull-up of 2.2 to 4.7 kOhm from SDA to the target's "
       "supply (the chip's own pull-up is too weak for the bus)"},
      {"fault=scl-no-drive",
       "FAIL lines  SCL never goes low (its drive is not connected); reads 11 01 11 11 11 -- the "
       "lines do not follow their drives -- pulling SCL (" + chip + " line 27) changes nothing "
       "on the bus: its wire is on another pin, or the offset names another line than the one "
       "wired (gpioinfo lists them); see docs/hardware.md"},
      {"fault=no-adapter",
       "FAIL lines  no adapter (the status lines do not follow the drives at all); reads 00 00 "
       "00 00 00 -- the lines do not follow their drives -- neither line follows its drive: "
       "check that SDA (" + chip + " line 17) and SCL (" + chip + " line 27) are the pins wired "
       "to the target (gpioinfo names the lines), and the ground wire; see docs/hardware.md"},
  };
  // Writes the default MCU rows, so the start-up has chips to look up.
  WriteIni(dir, DefaultMcuRows());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    std::string error;
    std::unique_ptr<GpioOnWire> gpio = GpioOnWire::Make(c.fault, FakeGpioChip{}, clock, error);
    ASSERT_TRUE(gpio) << error;
    CommandStack stack(*gpio->adapter, dir.string(), clock);
    // The start-up logs the port note, and Clear then drops it, so events begin with the
    // diagnose's own port line.
    stack.cmd.Startup(PortNote(*gpio->adapter));
    stack.win.Clear();
    Diagnose(stack.session, stack.win, stack.isp, *gpio->adapter, clock).Run();
    const std::vector<std::string>& events = stack.win.events;
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "log:ok   port   " + chip + ", SDA line 17, SCL line 27 -- opened");
    EXPECT_EQ(events[1], "log:" + c.lines);
  }
}

// Options are comma-separated. A leading field without an equals sign is taken as the chip,
// offsets may be hex (0x11 is 17), and defaults are gpiochip0, SDA 2 and SCL 3.
TEST(GpioOptions, ReadsTheSpellingsAndRefusesWhatItCannotUse) {
  struct Case {
    std::string text;
    std::string chip;
    unsigned sda, scl;
    bool emulate;
    std::string error;
  };
  const Case cases[] = {
      {"", "gpiochip0", 2, 3, false, ""},
      {"chip=gpiochip1,sda=17,scl=27", "gpiochip1", 17, 27, false, ""},
      {"/dev/gpiochip4,sda=2,scl=3", "/dev/gpiochip4", 2, 3, false, ""},
      {"chip=pinctrl-rp1", "pinctrl-rp1", 2, 3, false, ""},
      {"sda=0x11,scl=27,drive=emulated", "gpiochip0", 17, 27, true, ""},
      {"drive=open-drain", "gpiochip0", 2, 3, false, ""},
      {"sda=3,scl=2", "gpiochip0", 3, 2, false, ""},
      {"sda=3", "", 0, 0, false, "sda and scl must be two different lines, not both 3"},
      {"pin=4", "", 0, 0, false,
       "unknown GPIO option \"pin\" in \"gpio:pin=4\": use chip=, sda=, scl= and drive="},
      {"sda=-1", "", 0, 0, false, "sda= takes a line offset of the chip (0, 1, 2, ...), not \"-1\""},
      {"scl=", "", 0, 0, false, "scl= takes a line offset of the chip (0, 1, 2, ...), not \"\""},
      {"chip=", "", 0, 0, false,
       "chip= needs a chip in \"gpio:chip=\": a path, name, number or label"},
      {"drive=push-pull", "", 0, 0, false,
       "drive= takes open-drain or emulated, not \"push-pull\""},
      {"sda=4,sda=5", "", 0, 0, false, "sda= is given twice in \"gpio:sda=4,sda=5\""},
      {"/dev/gpiochip1,chip=gpiochip2", "", 0, 0, false,
       "chip= is given twice in \"gpio:/dev/gpiochip1,chip=gpiochip2\""},
  };
  // The error text decides success, and the settings are checked only for cases that parse.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GpioPortSettings settings;
    std::string error;
    const bool ok = ParseGpioOptions(c.text, settings, error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ok, c.error.empty());
    if (!ok) continue;
    EXPECT_EQ(settings.chip, c.chip);
    EXPECT_EQ(settings.sda, c.sda);
    EXPECT_EQ(settings.scl, c.scl);
    EXPECT_EQ(settings.emulate, c.emulate);
  }
}

// The second chip is at index 1 in the kernel's list, yet "4" must find it. The number is turned
// into the path /dev/gpiochip4, not taken as a position in the list.
TEST(GpioOptions, AChipIsFoundByPathNameNumberOrLabel) {
  FakeGpioChip first;
  FakeGpioChip second;
  second.path = "/dev/gpiochip4";
  second.name = "gpiochip4";
  second.label = "pinctrl-rp1";
  // Each lookup gets its own kernel, so a request left from the previous spelling cannot make a
  // line busy.
  for (const std::string chip : {"/dev/gpiochip4", "gpiochip4", "4", "pinctrl-rp1"}) {
    SCOPED_TRACE(chip);
    GpioKernel kernel({first, second});
    VirtualClock clock;
    GpioPortSettings settings;
    settings.chip = chip;
    GpioLines lines(kernel, settings, clock);
    EXPECT_EQ(lines.Problem(), "");
    EXPECT_EQ(lines.ChipPath(), "/dev/gpiochip4");
    EXPECT_EQ(lines.Chip().label, "pinctrl-rp1");
  }
}

}  // namespace
}  // namespace tq::test
