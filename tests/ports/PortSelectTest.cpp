// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/PortSelect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>
#include <string>

#include "bus/ParallelPortLines.h"
#include "core/Clock.h"

namespace tq {
namespace {

// Every spec either opens an adapter or fails with a non-empty one-line error. An empty
// describePrefix accepts any description, because rfind("", 0) is 0.
TEST(PortSelect, ParsesEverySpecIntoItsBackEndOrAUsageError) {
  struct Case {
    std::string portName;
    bool opened;
    bool simulated;
    std::string describePrefix;  // of the back-end, when opened
  };
  const Case cases[] = {
      {"sim", true, true, ""},
      {"sim:pages=64,id=0x3B2E", true, true, ""},
      {"/nonexistent/parport1", true, false, "/nonexistent/parport1"},
      {"", true, false, "/dev/parport0"},  // unset: the real port, never the simulation
      {"io", true, false, "direct I/O at 0x378"},
      {"io:0x278", true, false, "direct I/O at 0x278"},
      {"io:632", true, false, "direct I/O at 0x278"},
      {"parport0", false, false, ""},
      {"simulated", false, false, ""},
      {"sim:pages=banana", false, false, ""},
      {"io:", false, false, ""},
      {"io:0x", false, false, ""},
      {"io:0", false, false, ""},
      {"io:0x10000", false, false, ""},
      {"io:12z", false, false, ""},
      {"IO", false, false, ""},
      {"gpio:chip=/nonexistent/gpiochip0", true, false, "/nonexistent/gpiochip0, SDA line 2, SCL line 3"},
      {"gpio:/nonexistent/gpiochip1,sda=17,scl=27", true, false, "/nonexistent/gpiochip1, SDA line 17, SCL line 27"},
      {"gpio:sda=2,scl=2", false, false, ""},
      {"gpio:pin=3", false, false, ""},
      {"gpiochip0", false, false, ""},
      // An FTDI name that cannot be taken is refused before any USB device
      // is looked at (one that can would open a real adapter).
      {"ftdi:khz=500", false, false, ""},
      {"ftdi:interface=Z", false, false, ""},
      {"ftdi:0403:6014,0403:6010", false, false, ""},
      {"ftdix", false, false, ""},
  };
  VirtualClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE("portName \"" + c.portName + "\"");
    // Preset to a non-empty value so that a success which leaves error untouched fails the
    // EXPECT_EQ(error, "") below.
    std::string error = "stale";
    std::unique_ptr<Adapter> port = OpenPort(c.portName, clock, error);
    ASSERT_EQ(port != nullptr, c.opened) << error;
    if (!port) {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
      continue;
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(port->IsSimulated(), c.simulated);
    // rfind(prefix, 0) == 0 is a starts-with test on the description.
    EXPECT_EQ(port->Describe().rfind(c.describePrefix, 0), 0u) << port->Describe();
  }
}

// A path that cannot be opened still yields an adapter: the failure is kept as the PortIo's
// Problem, reads give 0xFF and writes are accepted without effect.
TEST(PortSelect, ADeviceThatCannotBeOpenedIsStillAPortWithAReason) {
  VirtualClock clock;
  std::string error;
  std::unique_ptr<Adapter> adapter = OpenPort("/nonexistent/parport1", clock, error);
  ASSERT_NE(adapter, nullptr);
  // The static_cast holds because a device-path spec opens a ParallelPortAdapter; any other
  // adapter type here would be undefined behaviour.
  PortIo* port = &static_cast<ParallelPortAdapter&>(*adapter).PortLines().Port();
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(port->IsSimulated()) << "never falls back to the simulation";
  EXPECT_EQ(port->Problem().rfind("/nonexistent/parport1: No such file or directory; ", 0), 0u) << port->Problem();
  EXPECT_EQ(port->PortRead(kStatusPort), 0xFF);
  port->PortWrite(kDataPort, 0x55);  // neither crashes nor pretends
}

// Order of precedence is option, then environment, then stored name, then the default with an
// empty name. An option given as an empty string falls through as if absent.
TEST(PortSelect, TheOptionWinsThenTheEnvironmentThenTheStoredPort) {
  struct Case {
    std::optional<std::string> option;
    std::string environment, stored;
    std::string name;
    PortSource source;
  };
  const Case cases[] = {
      {"sim", "io", "gpio", "sim", PortSource::Option},
      {std::nullopt, "io", "gpio", "io", PortSource::Environment},
      {std::nullopt, "", "gpio", "gpio", PortSource::Stored},
      {std::nullopt, "", "", "", PortSource::Default},
      {"", "", "gpio", "gpio", PortSource::Stored},  // empty counts as not given
  };
  for (const Case& c : cases) {
    const PortChoice choice = ChoosePort(c.option, c.environment, c.stored);
    EXPECT_EQ(choice.name, c.name);
    EXPECT_EQ(choice.source, c.source);
  }
}

// What bash completion offers comes from the table: the forms, the device
// files there are, each back-end's options and their values.
TEST(PortSelect, CompletesPortNamesFromTheTable) {
  // words are the full completions offered; fileAfter, when set, is the prefix after which a file
  // name is expected, as for "sim:id=1,flash=ch", which offers no words.
  struct Case {
    std::string typed;
    std::vector<std::string> words;
    std::optional<std::string> fileAfter;
  };
  const Case cases[] = {
      {"s", {"sim", "sim:"}, std::nullopt},
      {"i", {"io", "io:0x378"}, std::nullopt},
      {"sim:pa", {"sim:pages=", "sim:page-ms="}, std::nullopt},
      {"sim:pages=64,er", {"sim:pages=64,erase-ms="}, std::nullopt},
      {"sim:fault=no-", {"sim:fault=no-adapter", "sim:fault=no-busy", "sim:fault=no-ack"}, std::nullopt},
      {"sim:pinmap=2", {"sim:pinmap=2"}, std::nullopt},
      {"sim:id=1,flash=ch", {}, "sim:id=1,flash="},
      {"sim:bogus=", {}, std::nullopt},
      {"x", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const PortCompletion got = CompletePort(c.typed);
    std::vector<std::string> words = got.words, want = c.words;
    // Both lists are sorted, so only the set of completions is checked and not the order
    // CompletePort returns them in.
    std::sort(words.begin(), words.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(words, want);
    EXPECT_EQ(got.fileAfter, c.fileAfter);
  }
}

// setenv's third argument 1 overwrites any value already set. The variable is unset again so later
// tests do not inherit it, and an unset variable reads as "".
TEST(PortSelect, TheSpecComesFromTarnquillPort) {
  ASSERT_EQ(::setenv("TARNQUILL_PORT", "sim:pages=64", 1), 0);
  EXPECT_EQ(PortSpecFromEnvironment(), "sim:pages=64");
  ASSERT_EQ(::unsetenv("TARNQUILL_PORT"), 0);
  EXPECT_EQ(PortSpecFromEnvironment(), "");
}

}  // namespace
}  // namespace tq
