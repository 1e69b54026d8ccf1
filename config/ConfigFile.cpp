// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/ConfigFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "config/IniDocument.h"
#include "core/AtomicFile.h"

namespace tq {

namespace {

// Text reads give at most this many characters, as the original buffer did.
constexpr size_t kMaxTextRead = 2047;

enum class LoadResult { kLoaded, kMissing, kFailed };

// Opens, reads whole and closes again: the file is never held between calls.
LoadResult LoadFile(const std::string& path, std::string& out) {
  out.clear();
  // O_NONBLOCK so that a FIFO in the file's place cannot hang the tool.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? LoadResult::kMissing : LoadResult::kFailed;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return LoadResult::kFailed;
  }
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      out.clear();
      return LoadResult::kFailed;
    }
  }
  ::close(fd);
  return LoadResult::kLoaded;
}

IniDocument LoadDocument(const std::string& path) {
  std::string bytes;
  LoadFile(path, bytes);  // reads never fail: an unreadable file reads as empty
  return IniDocument::Parse(bytes);
}

// Makes the folder and the folders above it that are missing. Failures
// show at the write that follows, with the usual message.
void MakeFolders(const std::string& dir) {
  for (size_t slash = dir.find('/', 1); slash != std::string::npos;
       slash = dir.find('/', slash + 1)) {
    // Private, as a user's configuration folders are meant to be.
    ::mkdir(dir.substr(0, slash).c_str(), 0700);
  }
}

// "PID-N" with both parts decimal: the tail of a temporary file's name.
bool ParseTemporaryTail(std::string_view tail, pid_t& pid) {
  const size_t dash = tail.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == tail.size()) return false;
  long long value = 0;
  for (size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    if (i == dash) continue;
    if (c < '0' || c > '9') return false;
    if (i < dash) {
      value = value * 10 + (c - '0');
      if (value > INT_MAX) return false;
    }
  }
  pid = static_cast<pid_t>(value);
  return true;
}

}  // namespace

ConfigWriteError::ConfigWriteError(const std::string& path)
    : std::runtime_error("Unable to write to " + path) {}

namespace {

// The value on one line, its line breaks shown as \n and \r.
std::string Shown(const std::string& value) {
  std::string shown;
  for (const char c : value) {
    if (c == '\n') shown += "\\n";
    else if (c == '\r') shown += "\\r";
    else shown += c;
  }
  return shown;
}

std::string ValueMessage(const std::string& path, const std::string& key,
                         const std::string& value) {
  // PATH holds the folder of the last file: the user knows it as a folder.
  if (key == "PATH")
    return "The folder \"" + Shown(value) + "\" cannot be stored in " + path +
           ": its name holds a line break";
  return "The value \"" + Shown(value) + "\" of " + key + " cannot be stored in " + path +
         ": it holds a line break";
}

}  // namespace

ConfigValueError::ConfigValueError(const std::string& path, const std::string& key,
                                   const std::string& value)
    : ConfigWriteError(Message{ValueMessage(path, key, value)}) {}

ConfigFile::ConfigFile(const ConfigPlace& place) : place_(place) {
  if (place_.directory.empty() || place_.directory.back() != '/') place_.directory += '/';
  if (place_.programDir.empty()) place_.programDir = place_.directory;
  path_ = place_.directory + kFileName;
}

ConfigFile::ConfigFile(std::string directory) : ConfigFile(ConfigPlace(std::move(directory))) {}

std::string ConfigFile::ReadString(const std::string& section, const std::string& key,
                                   const std::string& def) const {
  std::string value = LoadDocument(path_).Find(section, key).value_or(def);
  if (value.size() > kMaxTextRead) value.resize(kMaxTextRead);
  return value;
}

int32_t ConfigFile::ReadInteger(const std::string& section, const std::string& key,
                                int32_t def) const {
  std::optional<std::string> text = LoadDocument(path_).Find(section, key);
  if (!text) return def;
  // The integer is read from the same text a text read would give.
  if (text->size() > kMaxTextRead) text->resize(kMaxTextRead);
  return ParseIniInteger(*text).value_or(def);
}

bool ConfigFile::SectionExists(const std::string& section) const {
  return LoadDocument(path_).HasSection(section);
}

bool ConfigFile::ValueExists(const std::string& section, const std::string& key) const {
  return LoadDocument(path_).HasKey(section, key);
}

void ConfigFile::WriteString(const std::string& section, const std::string& key,
                             const std::string& value) {
  WriteValues({{section, key, value}});
}

void ConfigFile::WriteValues(const std::vector<Value>& values) {
  if (place_.createFolder) MakeFolders(place_.directory);
  std::string bytes;
  // A file that is there but cannot be read must not be replaced by one that
  // holds only the new keys: that would lose every other setting.
  if (LoadFile(path_, bytes) == LoadResult::kFailed) throw ConfigWriteError(path_);
  IniDocument doc = IniDocument::Parse(bytes);
  for (const Value& v : values) {
    // A line break would end the value's line early and could plant keys
    // of its own; the file is not at fault, so the message names the value.
    if (v.value.find_first_of("\r\n") != std::string::npos)
      throw ConfigValueError(path_, v.key, v.value);
    if (!doc.Set(v.section, v.key, v.value)) throw ConfigWriteError(path_);
  }
  // Replaced atomically where that loses nothing, else written in place; a
  // file the user may not write is left alone, as a plain write would.
  if (!ReplaceFile(path_, doc.Serialize())) throw ConfigWriteError(path_);
}

void ConfigFile::RemoveStaleTemporaryFiles() const {
  const std::string target = WriteTarget(path_);
  if (target.empty()) return;
  const size_t slash = target.rfind('/');
  const std::string dir = target.substr(0, slash + 1);
  const std::string prefix = TemporaryFilePrefix(target.substr(slash + 1));
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name(entry->d_name);
    pid_t pid = 0;
    if (name.substr(0, prefix.size()) != prefix ||
        !ParseTemporaryTail(name.substr(prefix.size()), pid))
      continue;
    // A writer that still runs (the window and the CLI may share the file)
    // owns its temporary file. This run has written nothing yet, so a file
    // with its own process number is a leftover of an earlier process.
    if (pid != ::getpid() && (::kill(pid, 0) == 0 || errno != ESRCH)) continue;
    struct stat st {};
    const std::string path = dir + entry->d_name;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
  ::closedir(folder);
}

std::string ConfigFile::RepairPath() const {
  if (place_.createFolder && !place_.homeDir.empty()) return place_.homeDir;
  return place_.programDir;
}

void ConfigFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

}  // namespace tq
