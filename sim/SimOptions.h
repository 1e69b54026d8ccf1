// SPDX-License-Identifier: GPL-2.0-or-later
// What the simulated target can be told: the chip, its busy times, how the
// adapter in front of it is wired, the faults, and the files it keeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tq::sim {

constexpr int kSimPageSize = 512;
constexpr uint16_t kDefaultChipId = 0x3B2E;  // a 64 KB chip of the default MCU table
constexpr int kDefaultPages = 128;
constexpr uint16_t kUnknownChipId = 0x1234;  // what fault=unknown-id reports
constexpr int kDefaultStretchReads = 20;

// A fault on one page for its first `times` occurrences.
struct PageFault {
  int page = 0;
  int times = 1;
};

// Everything the option text can say. Defaults: the default chip, erased,
// no busy time, no faults, the adapter wired as pin map 0.
struct SimOptions {
  uint16_t chipId = kDefaultChipId;
  int pages = kDefaultPages;  // 1 to 256
  int eraseMs = 0;            // busy times of the handshake
  int pageMs = 0;
  int byteMs = 0;
  int readMs = 0;
  std::string flashFile;  // empty: the flash lives in memory only
  std::string vcdFile;    // empty: the line changes are not written out
  int pinMap = 0;         // how the adapter is wired, 0 to 3

  // faults
  bool absent = false;      // no target: the lines follow the master only
  bool noAdapter = false;   // the status register reads 0
  bool unknownId = false;   // reports kUnknownChipId
  bool noBusy = false;      // never holds SCL after a command
  bool stuckBusy = false;   // holds SCL after a command and never lets go
  bool eraseReply = false;  // answers erase with a wrong status byte
  bool noAck = false;       // never pulls SDA in an acknowledge bit, so never sends a reply
  bool sdaLow = false;      // holds SDA low from the start
  bool sclLow = false;      // holds SCL low from the start
  // Wiring faults of the adapter itself, for the line check to find.
  bool crossed = false;      // the SDA drive pulls the SCL line and the SCL drive the SDA line
  bool sdaNoDrive = false;   // the SDA drive bit reaches no line
  bool sclNoDrive = false;   // the SCL drive bit reaches no line
  bool sdaNoPullup = false;  // released, SDA keeps its last level: once low it never rises
  bool sclNoPullup = false;  // likewise for SCL
  int stretchReads = 0;     // >0: holds SCL inside every byte for this many status reads
  std::vector<PageFault> programFail;   // program frame dropped: no handshake, no write
  std::vector<PageFault> programReply;  // programmed, but the reply has a wrong status
  std::vector<PageFault> corruptRead;   // one bit flipped in the page read back

  // seeded random faults, each a probability from 0 to 1
  double randomFlip = 0;    // a page read back with one bit flipped
  double randomIgnore = 0;  // a program frame ignored
  double randomLose = 0;    // a reply frame not answered
  uint32_t seed = 1;
};

// Parses "id=0x3B2E,pages=128,fault=program-fail:5:1,..." (a leading "sim:"
// or a lone "sim" is accepted too). On a bad option returns false with a
// one-line reason in `error`.
bool ParseSimOptions(const std::string& text, SimOptions& options, std::string& error);

// The option list for --help, several lines, each ending in '\n'.
std::string SimOptionsHelp();

// Each option's name and what completes its value: words separated by
// blanks (a word ending in ':' takes arguments), "FILE" for a file name, or
// empty for a number.
struct SimOptionName {
  std::string key;
  std::string values;
};
const std::vector<SimOptionName>& SimOptionNames();

}  // namespace tq::sim
