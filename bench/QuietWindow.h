// SPDX-License-Identifier: GPL-2.0-or-later
// The window of a production script, for the benchmarks: no one looks, every
// question is declined, the open dialog answers with one file (or cancels).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/WindowServices.h"

namespace tq::bench {

class QuietWindow final : public WindowServices {
 public:
  // file: what the open dialog answers, as a binary image; none cancels.
  explicit QuietWindow(std::string file = {}) : file_(std::move(file)) {}
  void AddLog(const std::string& line) override { last = line; }
  void SetStatus(int, const std::string&) override {}
  void SetEnabled(Control, bool) override {}
  void SetGaugeMax(int) override {}
  void SetGaugeProgress(int) override {}
  void SetGaugeColor(Rgb) override {}
  void RepaintGauge() override {}
  void ErrorBox(const std::string& text) override { error = text; }
  void InfoBox(const std::string&) override {}
  Answer ConfirmBox(const std::string&) override { return Answer::No; }
  std::optional<FileChoice> OpenFileDialog(FileDialogState&) override {
    if (file_.empty()) return std::nullopt;
    return FileChoice{file_, 3};
  }
  std::optional<FileChoice> SaveFileDialog(FileDialogState&) override { return std::nullopt; }
  std::optional<int> ChooseMcuModel(const std::vector<std::string>&) override {
    return std::nullopt;
  }
  void ShowSpeedDialog(bool) override {}
  void ShowChecksumDialog() override {}
  void ShowBufferViewer() override {}

  std::string error;  // the last error box
  std::string last;   // the last log line

 private:
  std::string file_;
};

}  // namespace tq::bench
