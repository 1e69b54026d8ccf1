// SPDX-License-Identifier: GPL-2.0-or-later
// Verify: the chip compared with the code buffer, writing nothing. The
// pages compared are the ones Program writes: those of the image that hold
// data. The buffer, its page count and its checksum stay as they are.
#pragma once

#include <string>

#include "flows/MainCommands.h"

namespace tq {

struct VerifyOutcome {
  int pages = 0;      // the image's pages that hold data
  int compared = 0;   // pages read back (fewer than pages when reading failed)
  int differing = 0;  // pages read back that differ from the buffer
  // The image holds no data (an empty file, a blank image): nothing was
  // compared, which is no pass.
  bool nothingToCompare = false;
};

// At most this many differing pages get a line of their own in the log;
// the summary line counts them all.
constexpr int kVerifyReportedPagesMax = 16;

// Runs ISP ON first when no MCU is selected and ISP OFF at the end. The
// result code: ok, compare fail (pages differ), read fail, or no link. An
// image without data fails at once with the no-link code (as a failed load
// does), without touching the chip.
VerifyOutcome VerifyImage(MainCommands& commands);

// "Page 3 differs at 0x0610: expected 5A, read FF (200 bytes differ)"
std::string VerifyDifferenceLine(int page, int firstOffset, uint8_t expected, uint8_t read,
                                 int differingBytes);
// "Verify OK: N pages" or "Verify FAIL: K of N pages differ", or the line
// that says nothing was compared
std::string VerifySummaryLine(const VerifyOutcome& outcome);

}  // namespace tq
