// SPDX-License-Identifier: GPL-2.0-or-later
// The record of one run for --record: what was programmed into which chip,
// with what result, as one line of JSON appended to a shared file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tq::cli {

struct FileFacts {
  std::string path;
  std::optional<uint64_t> size;     // bytes on disk; none when it cannot be read
  std::optional<int64_t> fileTime;  // last write, seconds since the epoch
};

// The file, size and time as they are on disk now.
FileFacts FactsOfFile(const std::string& path);

struct ImageFacts {
  std::string path;
  std::optional<uint64_t> size;     // bytes on disk; none when it cannot be read
  std::string kind;                 // "hex", "bank" or "bin"
  std::optional<int64_t> fileTime;  // last write, seconds since the epoch
  // A bank set: the bank files that were read, in order. `path` is then the
  // merged file this run wrote.
  std::optional<std::vector<FileFacts>> banks;
};

struct ModelFacts {  // the model the load's dialog was answered with
  int number = 0;    // its section number, as --mcu names it
  std::string name;
  int pages = 0;
};

struct McuRowFacts {  // the MCU table row the chip ID matched
  int row = 0;        // 1 for the first row of the table
  std::string name;
  int pages = 0;
};

struct RunFacts {
  int64_t startSeconds = 0;  // calendar time at the start
  std::string port;
  std::vector<std::string> args;  // the command line as given
  std::optional<ImageFacts> image;
  std::optional<uint16_t> imageChecksum;
  std::optional<uint16_t> fillChecksum;
  std::optional<ModelFacts> model;
  std::optional<uint16_t> chipId;
  std::optional<McuRowFacts> mcu;
  std::optional<int> pagesWritten;
  // Read back and compared by the last command that did (Program, and so
  // Auto, compares every page it writes; verify): equal, and different.
  std::optional<int> pagesVerified;
  std::optional<int> pagesDiffering;
  std::optional<uint16_t> deviceChecksum;
  int result = 0;  // the exit status of the run
  std::string resultText;
  std::optional<std::string> failedCommand;
  double seconds = 0;
};

// "2026-12-12T14:03:05+01:00": local time with the offset from UTC.
std::string IsoLocalTime(int64_t seconds);

// The record, one line of JSON with its line feed.
std::string RecordLine(const RunFacts& facts, const std::string& host);

// Opens FILE for appending (created 0644 when missing); -1 and the reason
// when it cannot be opened.
int OpenRecordFile(const std::string& path, std::string& error);

// Appends the line whole or not at all. Appenders sharing the file (runs
// on several ports) take turns under a lock on it; a line that cannot be
// written to its end (a full disk, a file size limit) is cut off again, so
// that the file keeps only whole records, and reported.
bool AppendRecord(int fd, const std::string& line, std::string& error);

}  // namespace tq::cli
