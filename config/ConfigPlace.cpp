// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/ConfigPlace.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "config/ConfigFile.h"

namespace tq {

namespace {

// The folder the tool keeps its settings in below the user's configuration
// folder: the program's own name.
constexpr const char* kUserFolderName = "tarnquill";

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

bool IsAbsolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

std::string DirectoryOf(const std::string& file) {
  return file.substr(0, file.rfind('/') + 1);
}

// The file a name given to exec stands for: a name with a slash, taken
// against the start folder. A bare name was found along the caller's PATH,
// which the tool does not read (it reads no environment of its own beyond the
// port and the settings places); the kernel's record of the executed path
// normally spares that case anyway.
std::string FindStartedFile(const StartSurroundings& s, const std::string& name) {
  if (name.find('/') == std::string::npos) return "";
  if (IsAbsolute(name)) return name;
  return s.startDir.empty() ? "" : WithSlash(s.startDir) + name;
}

// /usr and everything below it belong to the system's packages and are
// read-only by the file-system standard. An administrator may still write
// there (direct I/O needs root), but a settings file in /usr/bin would be
// left behind by the package's removal: the user's folder serves instead.
bool IsSystemFolder(const std::string& dir) {
  return dir.rfind("/usr/", 0) == 0;
}

}  // namespace

ConfigPlace::ConfigPlace(std::string folder)
    : programDir(WithSlash(std::move(folder))), directory(programDir) {}

FileProbes FileProbes::System() {
  FileProbes p;
  p.canWrite = [](const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // The effective IDs decide, as they decide the writes themselves.
    const int mode = S_ISDIR(st.st_mode) ? W_OK | X_OK : W_OK;
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
  };
  p.isExecutable = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
  };
  p.canonical = [](const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::string();
    std::string resolved(real);
    ::free(real);
    return resolved;
  };
  return p;
}

StartSurroundings StartSurroundings::OfThisProcess(const char* argv0) {
  StartSurroundings s;
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) break;
    if (static_cast<size_t>(n) < buf.size()) {
      s.exeLink.assign(buf.data(), static_cast<size_t>(n));
      break;
    }
    buf.resize(buf.size() * 2);
  }
  if (const auto* execFn = reinterpret_cast<const char*>(::getauxval(AT_EXECFN)))
    s.execPath = execFn;
  if (argv0 != nullptr) s.argv0 = argv0;
  std::vector<char> cwd(PATH_MAX);
  while (::getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE) cwd.resize(cwd.size() * 2);
  if (IsAbsolute(cwd.data())) s.startDir = cwd.data();
  if (const char* xdg = ::getenv("XDG_CONFIG_HOME")) s.configHome = xdg;
  if (const char* home = ::getenv("HOME"); home != nullptr && IsAbsolute(home)) {
    s.home = home;
  } else {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> pwBuf(16384);
    if (::getpwuid_r(::getuid(), &pw, pwBuf.data(), pwBuf.size(), &found) == 0 && found &&
        found->pw_dir != nullptr)
      s.home = found->pw_dir;
  }
  s.probes = FileProbes::System();
  return s;
}

std::string ProgramDirectory(const StartSurroundings& s, std::string& error) {
  // A program replaced while it runs reads as "/path/name (deleted)"; its
  // folder is still the right one.
  if (IsAbsolute(s.exeLink)) return DirectoryOf(s.exeLink);
  // Without /proc: the path the kernel executed, then the name the program
  // was started by. Links are resolved, so the folder is the one /proc
  // would have named.
  for (const std::string* name : {&s.execPath, &s.argv0}) {
    const std::string file = FindStartedFile(s, *name);
    if (file.empty() || !s.probes.isExecutable(file)) continue;
    const std::string real = s.probes.canonical(file);
    if (IsAbsolute(real)) return DirectoryOf(real);
  }
  error = "Cannot find the program's own folder for " + std::string(ConfigFile::kFileName) +
          ": /proc/self/exe cannot be read and \"" + s.argv0 +
          "\" leads to no program file; start the program by its full path";
  return "";
}

ConfigPlace PlaceConfigFile(const StartSurroundings& s, std::string& error) {
  ConfigPlace place;
  place.programDir = ProgramDirectory(s, error);
  if (place.programDir.empty()) return place;
  const bool mayUseProgramDir = !IsSystemFolder(place.programDir);
  if (mayUseProgramDir && s.probes.canWrite(place.programDir)) {
    place.directory = place.programDir;
    return place;
  }
  // The file alone may be written: the writes then go into it (see
  // ReplaceFile).
  if (mayUseProgramDir && s.probes.canWrite(place.programDir + ConfigFile::kFileName)) {
    place.directory = place.programDir;
    return place;
  }
  // The user's configuration folder; a relative one counts as not set.
  std::string base;
  if (s.configHome && IsAbsolute(*s.configHome)) {
    base = *s.configHome;
  } else if (IsAbsolute(s.home)) {
    base = WithSlash(s.home) + ".config";
  } else {
    error = "No folder for " + std::string(ConfigFile::kFileName) + ": " + place.programDir +
            " cannot be written and neither XDG_CONFIG_HOME nor HOME names an absolute folder";
    place.programDir.clear();
    return place;
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  place.directory = WithSlash(WithSlash(base) + kUserFolderName);
  place.createFolder = true;
  if (IsAbsolute(s.home)) place.homeDir = WithSlash(s.home);
  return place;
}

}  // namespace tq
