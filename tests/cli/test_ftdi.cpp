// SPDX-License-Identifier: GPL-2.0-or-later
// tarnquill-cli on an FTDI adapter, with the fake device beneath it: what the
// command line says when the adapter fails in the middle of a run, and the
// speed commands on a port that keeps its own bus clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "cli/Cli.h"
#include "core/Clock.h"
#include "ports/ftdi/FakeFtdi.h"
#include "ports/ftdi/FtdiAdapter.h"
#include "sim/SimWire.h"

namespace tq::cli {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CliOnFtdi : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tq-cli-ftdi-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Two pages of a pattern, as Intel HEX.
    std::ofstream hex(dir_ / "fw.hex");
    for (int address = 0; address < 1024; address += 16) {
      char line[64];
      int sum = 16 + (address >> 8) + (address & 0xFF);
      int n = std::snprintf(line, sizeof line, ":10%04X00", address);
      for (int i = 0; i < 16; ++i) {
        const int byte = (address + i * 7) & 0x7F;
        sum += byte;
        n += std::snprintf(line + n, sizeof line - n, "%02X", byte);
      }
      std::snprintf(line + n, sizeof line - n, "%02X", (-sum) & 0xFF);
      hex << line << "\n";
    }
    hex << ":00000001FF\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  int Run(const std::vector<std::string>& args) {
    const TerminalStreams streams{out_, err_, in_, false, false};
    CliHost host{clock_, dir_.string()};
    host.openPort = [this](const std::string& name, Clock& clock, std::string& error,
                           const std::string& chooser) -> std::unique_ptr<Adapter> {
      EXPECT_EQ(name.rfind("ftdi", 0), 0u) << name;
      ftdi::FtdiPortOptions options;
      if (!ftdi::ParseFtdiOptions(std::nullopt, options, error)) return nullptr;
      return std::make_unique<ftdi::FtdiAdapter>(device_, options, clock, chooser);
    };
    return RunCli(args, dir_.string(), streams, host);
  }
  std::string Ini() const {
    std::ifstream in(dir_ / "tarnquil.ini");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
  VirtualClock clock_;
  sim::SimWire wire_{sim::SimOptions{}, clock_};
  ftdi::FakeFtdi device_{wire_, clock_};
  std::ostringstream out_, err_;
  std::istringstream in_;
};

TEST_F(CliOnFtdi, AnAdapterPulledOutMidRunFailsItWithTheReason) {
  device_.UnplugAfter(60'000);  // after the erase, in the first page
  const int status = Run({"--port", "ftdi", "load", "fw.hex", "--mcu", "4", "auto"});
  EXPECT_NE(status, 0);
  EXPECT_TRUE(Contains(out_.str(), "Chip erase OK.\n")) << out_.str();
  EXPECT_FALSE(Contains(out_.str(), "Programing Success!!!")) << out_.str();
  EXPECT_TRUE(Contains(err_.str(),
                       "error: the port failed: FTDI FT232H TQ000001: the adapter "
                       "stopped answering"))
      << err_.str();
}

TEST_F(CliOnFtdi, TheSpeedCommandsLeaveTheParallelPortsCountAlone) {
  // The first start (no tarnquil.ini) measures nothing: the count stays the
  // default the repair writes, and the start-up log says what applies.
  EXPECT_EQ(Run({"--port", "ftdi", "mcus"}), 0);
  EXPECT_TRUE(Contains(Ini(), "IIC_SPEED=150")) << Ini();
  EXPECT_FALSE(Contains(err_.str(), "note: measuring")) << err_.str();
  EXPECT_TRUE(Contains(out_.str(),
                       "FTDI FT232H TQ000001, interface A, 100 kHz: the bus clock comes "
                       "from the port's khz= (100 kHz); IIC_SPEED is the parallel "
                       "port's delay count and is not used here"))
      << out_.str();

  err_.str("");
  EXPECT_EQ(Run({"--port", "ftdi", "speed", "--detect"}), 0);
  EXPECT_TRUE(Contains(Ini(), "IIC_SPEED=150")) << Ini();
  EXPECT_TRUE(Contains(err_.str(),
                       "speed: IIC_SPEED 150, CPU Clock (MHz) 600; not used on this "
                       "port, which keeps its own bus clock (khz=), so nothing was "
                       "measured\n"))
      << err_.str();

  // Set by hand it is stored, as the user asked, for the parallel port.
  err_.str("");
  EXPECT_EQ(Run({"--port", "ftdi", "speed", "--set", "300"}), 0);
  EXPECT_TRUE(Contains(Ini(), "IIC_SPEED=300")) << Ini();
  EXPECT_TRUE(Contains(err_.str(), "kept for the parallel port")) << err_.str();
}

}  // namespace
}  // namespace tq::cli
