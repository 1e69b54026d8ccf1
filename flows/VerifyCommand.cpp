// SPDX-License-Identifier: GPL-2.0-or-later
#include "flows/VerifyCommand.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

namespace tq {

std::string VerifyDifferenceLine(int page, int firstOffset, uint8_t expected, uint8_t read,
                                 int differingBytes) {
  char text[96];
  // The address is absolute in flash: page 2 with first offset 5 prints as 2 x kPageSize + 5 in
  // hex, padded to at least four digits.
  std::snprintf(text, sizeof text, "Page %d differs at 0x%04X: expected %02X, read %02X (%d %s)",
                page, static_cast<unsigned>(page * kPageSize + firstOffset), expected, read,
                differingBytes, differingBytes == 1 ? "byte differs" : "bytes differ");
  return text;
}

std::string VerifySummaryLine(const VerifyOutcome& outcome) {
  // An empty image is reported first, so it is never mistaken for zero differing pages.
  if (outcome.nothingToCompare) return "Verify FAIL: nothing to compare, the image holds no data";
  if (outcome.differing == 0) return "Verify OK: " + std::to_string(outcome.pages) + " pages";
  return "Verify FAIL: " + std::to_string(outcome.differing) + " of " +
         std::to_string(outcome.pages) + " pages differ";
}

VerifyOutcome VerifyImage(MainCommands& commands) {
  Session& s = commands.State();
  WindowServices& win = commands.Window();
  TIspDevice& isp = commands.Isp();
  const CodeBuffer& buf = s.buffer;
  VerifyOutcome outcome;
  s.resultCode = ResultCode::Ok;

  // With no page to compare, "Verify OK" would pass any chip: a mistyped or
  // empty file on a production line would pass every board.
  const int imagePages = std::clamp<int>(buf.pageCount, 0, kPageCountMax);
  bool anyData = false;
  // The scan stops at the first page that holds data; only existence matters here.
  for (int j = 0; j < imagePages && !anyData; ++j) anyData = !buf.IsBlankPage(j);
  if (!anyData) {
    outcome.nothingToCompare = true;
    s.resultCode = ResultCode::NoLink;
    win.AddLog(VerifySummaryLine(outcome));
    return outcome;
  }

  // Links on demand; a failed ISP ON leaves no selected slot, and the comparison below is skipped.
  if (s.selectedMcu == kNoMcu) commands.ISPLinkButtonClick();

  // Granted only when ISP ON found a chip.
  std::optional<PortBracket> bracket;
  if (s.selectedMcu < kMcuSlots) {
    bracket.emplace(isp);
    // The data pages are collected first so the gauge maximum equals the number of pages actually
    // compared.
    std::vector<int> pages;
    const int n = std::clamp<int>(buf.pageCount, 0, kPageCountMax);
    for (int j = 0; j < n; ++j)
      if (!buf.IsBlankPage(j)) pages.push_back(j);
    outcome.pages = static_cast<int>(pages.size());
    win.SetGaugeProgress(0);
    win.SetGaugeMax(outcome.pages);

    std::array<uint8_t, kPageSize> readBack{};
    for (const int j : pages) {
      if (!isp.ReadBackPage(static_cast<uint8_t>(j), readBack.data())) {
        // Reported as Get CheckSum reports it; the buffer is left alone.
        s.resultCode = ResultCode::ReadFail;
        win.AddLog("Reading fail!!!");
        isp.RecoverBus();
        win.ErrorBox("Read process fail!");
        break;
      }
      ++outcome.compared;
      const uint8_t* expected = buf.Page(j);
      // std::mismatch finds the first differing byte; a differing page is counted once, however
      // many bytes differ.
      const auto first = std::mismatch(readBack.begin(), readBack.end(), expected).first;
      if (first != readBack.end()) {
        ++outcome.differing;
        // Every differing page is counted, but only the first kVerifyReportedPagesMax get a detail
        // line, which keeps the log short.
        if (outcome.differing <= kVerifyReportedPagesMax) {
          int differingBytes = 0;
          for (int i = 0; i < kPageSize; ++i)
            if (readBack[static_cast<size_t>(i)] != expected[i]) ++differingBytes;
          const int offset = static_cast<int>(first - readBack.begin());
          win.AddLog(VerifyDifferenceLine(j, offset, expected[offset], *first, differingBytes));
        }
      }
      win.SetGaugeProgress(outcome.compared);
      win.RepaintGauge();
    }
    // A read failure keeps ReadFail; CompareFail is set only when every read succeeded.
    if (s.resultCode == ResultCode::Ok && outcome.differing > 0) s.resultCode = ResultCode::CompareFail;
  }

  // The link state is taken before ISP OFF, which forgets the selection.
  const bool linked = s.selectedMcu < kMcuSlots;
  commands.ISPOFFButtonClick();
  // No summary follows a read failure, already reported, or a failed link, where "Verify OK: 0
  // pages" would mislead.
  if (linked && s.resultCode != ResultCode::ReadFail) win.AddLog(VerifySummaryLine(outcome));
  // The port access is released only after ISP OFF has run.
  bracket.reset();
  return outcome;
}

}  // namespace tq
