// SPDX-License-Identifier: GPL-2.0-or-later
// An FTDI USB adapter as the MPSSE engine reaches it: find the adapters
// there are, open one interface, set its bit mode and latency timer, write
// command bytes, read answers with a time-out, purge, close. libftdi1 stands
// behind the real one (LibFtdiTransport); a fake device that puts the
// simulated target on its pins stands behind it in tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tq::ftdi {

constexpr uint16_t kFtdiVendor = 0x0403;
constexpr uint16_t kFt2232hProduct = 0x6010;
constexpr uint16_t kFt4232hProduct = 0x6011;
constexpr uint16_t kFt232hProduct = 0x6014;

// The bit modes of an interface. Reset leaves any bit mode and stops the
// MPSSE, but puts the interface back in its serial mode, where AD0 (TXD)
// and AD2 (RTS#) are outputs: with AD2 tied to SDA, a serial interface
// drives the data line. Bit-bang with every pin an input lets go of both
// lines, so an interface is left that way.
constexpr uint8_t kBitModeReset = 0x00;
constexpr uint8_t kBitModeBitBang = 0x01;
constexpr uint8_t kBitModeMpsse = 0x02;

// The chips with an MPSSE this tool drives.
enum class FtdiChip { Unknown, Ft232h, Ft2232h, Ft4232h };

// The chip a product ID stands for (FTDI's own IDs; others are Unknown).
FtdiChip ChipOfProduct(uint16_t product);
// "FT232H", "FT2232H", "FT4232H", "FTDI chip".
const char* ChipName(FtdiChip chip);
// How many of the chip's interfaces have an MPSSE: A only, or A and B.
int MpsseInterfaces(FtdiChip chip);
// The chip's buffer for the answers of one write, in bytes.
size_t AnswerBufferSize(FtdiChip chip);

// One adapter on USB, as listing finds it.
struct FtdiDevice {
  uint16_t vendor = kFtdiVendor;
  uint16_t product = 0;
  int bus = 0;  // where it sits, for a person: "bus 1 device 7"
  int address = 0;
  std::string serial;  // empty when it has none or it could not be read
};

// What went wrong, in the kinds a person is told about differently.
enum class FtdiError {
  None,
  NotFound,  // no such device (any more)
  Access,    // the user may not open it
  Busy,      // claimed by a kernel driver or another program
  Gone,      // it stopped answering: unplugged, or its USB link broke
  TimedOut,  // it did not answer within the time given
  Other,
};

struct FtdiResult {
  FtdiError error = FtdiError::None;
  std::string text;  // the library's own words, for the message
  explicit operator bool() const { return error == FtdiError::None; }
};

class FtdiTransport {
 public:
  virtual ~FtdiTransport() = default;
  // The adapters with the vendor and product ID; product 0 stands for the
  // three MPSSE chips (0x6010, 0x6011, 0x6014).
  virtual FtdiResult List(uint16_t vendor, uint16_t product, std::vector<FtdiDevice>& found) = 0;
  // Opens one listed adapter's interface, 1 for A, 2 for B.
  virtual FtdiResult Open(const FtdiDevice& device, int interface) = 0;
  virtual FtdiResult SetLatencyTimer(int ms) = 0;
  // One of the modes below; the pins' directions are not given, so in
  // bit-bang mode every pin is an input.
  virtual FtdiResult SetBitMode(uint8_t mode) = 0;
  virtual FtdiResult Write(const uint8_t* data, size_t size, int timeoutMs) = 0;
  // Reads `size` bytes, waiting at most timeoutMs for all of them; `got`
  // says how many came (fewer on a time-out, with TimedOut).
  virtual FtdiResult Read(uint8_t* data, size_t size, size_t& got, int timeoutMs) = 0;
  // Throws away what the chip holds in both directions.
  virtual FtdiResult Purge() = 0;
  virtual void Close() = 0;
};

}  // namespace tq::ftdi
