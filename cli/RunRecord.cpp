// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/RunRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace tq::cli {

namespace {

using json = nlohmann::ordered_json;  // fields in the order written

std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

template <typename T, typename F>
json OrNull(const std::optional<T>& value, F convert) {
  return value ? json(convert(*value)) : json(nullptr);
}

json Checksum(const std::optional<uint16_t>& value) {
  return OrNull(value, [](uint16_t v) { return Hex4(v); });
}

json FileTime(const std::optional<int64_t>& seconds) {
  return OrNull(seconds, [](int64_t v) { return IsoLocalTime(v); });
}

// Writes all of `line` at the end of the file; false with the reason once
// a write fails. `done` counts the bytes that got there.
bool WriteToEnd(int fd, const std::string& line, size_t& done, std::string& error) {
  done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) {
      error = "nothing written";
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Holds an exclusive lock on the record file while one record goes in.
class AppendLock {
 public:
  explicit AppendLock(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) != 0) {
      // A file system without locks: the append goes on without one.
      if (errno != EINTR) return;
    }
    locked_ = true;
  }
  ~AppendLock() {
    if (locked_) ::flock(fd_, LOCK_UN);
  }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;

 private:
  int fd_;
  bool locked_ = false;
};

}  // namespace

FileFacts FactsOfFile(const std::string& path) {
  FileFacts facts;
  facts.path = path;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec) facts.size = size;
  const auto written = std::filesystem::last_write_time(path, ec);
  if (!ec)
    facts.fileTime = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::file_clock::to_sys(written).time_since_epoch())
                         .count();
  return facts;
}

std::string IsoLocalTime(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return {};
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0) return {};
  const long offset = local.tm_gmtoff;
  const long minutes = std::labs(offset) / 60;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return std::string(text) + zone;
}

std::string RecordLine(const RunFacts& f, const std::string& host) {
  json image = nullptr;
  if (f.image) {
    json banks = nullptr;
    if (f.image->banks) {
      banks = json::array();
      for (const FileFacts& bank : *f.image->banks)
        banks.push_back({{"path", bank.path},
                         {"size", OrNull(bank.size, [](uint64_t v) { return v; })},
                         {"time", FileTime(bank.fileTime)}});
    }
    image = {
        {"path", f.image->path},
        {"size", OrNull(f.image->size, [](uint64_t v) { return v; })},
        {"kind", f.image->kind},
        {"time", FileTime(f.image->fileTime)},
        {"banks", banks},
    };
  }
  json model = nullptr;
  if (f.model)
    model = {{"number", f.model->number}, {"name", f.model->name}, {"pages", f.model->pages}};
  json mcu = nullptr;
  if (f.mcu) mcu = {{"row", f.mcu->row}, {"name", f.mcu->name}, {"pages", f.mcu->pages}};

  // Tenths of a second are as close as a person timing a board cares about.
  const double seconds = std::round(f.seconds * 10.0) / 10.0;
  const json record = {
      {"time", IsoLocalTime(f.startSeconds)},
      {"host", host},
      {"port", f.port},
      {"args", f.args},
      {"image", image},
      {"image_checksum", Checksum(f.imageChecksum)},
      {"fill_checksum", Checksum(f.fillChecksum)},
      {"model", model},
      {"chip_id", OrNull(f.chipId, [](uint16_t v) { return "0x" + Hex4(v); })},
      {"mcu", mcu},
      {"pages_written", OrNull(f.pagesWritten, [](int v) { return v; })},
      {"pages_verified", OrNull(f.pagesVerified, [](int v) { return v; })},
      {"pages_differing", OrNull(f.pagesDiffering, [](int v) { return v; })},
      {"device_checksum", Checksum(f.deviceChecksum)},
      {"result", f.result},
      {"result_text", f.resultText},
      {"failed_command", OrNull(f.failedCommand, [](const std::string& v) { return v; })},
      {"seconds", seconds},
  };
  // Text that is not UTF-8 (a file name in another encoding) is replaced
  // rather than refused: losing the record would be worse.
  return record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

int OpenRecordFile(const std::string& path, std::string& error) {
  // Read access only serves the look at the last byte; a file we may only
  // write to is still appended to.
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) error = std::strerror(errno);
  return fd;
}

bool AppendRecord(int fd, const std::string& text, std::string& error) {
  // Every tarnquill-cli appending to the file holds the lock from its look
  // at the end to its last byte. Nothing of another run can then land
  // behind a record that is still being written, so a record that cannot
  // be written whole may be cut off at the old end again without touching
  // anyone else's, and the file keeps whole lines only. One write() alone
  // cannot promise that: on a full disk or at a file size limit it writes
  // what fits and leaves the rest of the line out.
  AppendLock lock(fd);
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const off_t oldEnd = regular ? st.st_size : 0;
  // A line a crashed run left without its end would swallow this record:
  // start on a line of its own then.
  std::string line = text;
  char last = '\n';
  if (oldEnd > 0 && ::pread(fd, &last, 1, oldEnd - 1) == 1 && last != '\n')
    line.insert(line.begin(), '\n');
  size_t done = 0;
  if (WriteToEnd(fd, line, done, error)) return true;
  // Cut only what this append wrote: without the lock (a file system that
  // has none, another program appending), the end may be someone else's.
  if (regular && done > 0 && ::fstat(fd, &st) == 0 &&
      st.st_size == oldEnd + static_cast<off_t>(done)) {
    if (::ftruncate(fd, oldEnd) != 0) error += "; a part of the record is left in the file";
  }
  return false;
}

}  // namespace tq::cli
