// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/HardwareGuide.h"

#include <sys/stat.h>

namespace tq {

namespace {

// Looked for below the program's own folder, starting with that folder itself, so a tree laid out
// as the sources are is found.
constexpr const char* kInSources = "docs/hardware.md";
constexpr const char* kInstalled = "share/doc/tarnquill/hardware.md";
// The loop runs for levels 0 to 3: for "/src/build/bin/" it tries "/src/build/bin/",
// "/src/build/", "/src/" and "/" in turn.
constexpr int kFoldersUp = 3;

// "/a/b/" gives "/a/"; "/" stays "/".
std::string Parent(const std::string& dir) {
  if (dir.size() <= 1) return dir;
  const size_t slash = dir.rfind('/', dir.size() - 2);
  return slash == std::string::npos ? dir : dir.substr(0, slash + 1);
}

}  // namespace

std::string HardwareGuidePath(const std::string& programDir,
                              const std::function<bool(const std::string& path)>& isFile) {
  // An empty or relative folder cannot be walked upward, so the source name is returned without
  // asking isFile.
  if (programDir.empty() || programDir.front() != '/') return kInSources;
  const std::string dir = programDir.back() == '/' ? programDir : programDir + "/";
  // For "/usr/bin/", Parent gives "/usr/", so the installed copy is tried first, at
  // "/usr/share/doc/tarnquill/hardware.md".
  if (const std::string installed = Parent(dir) + kInstalled; isFile(installed)) return installed;
  std::string up = dir;
  for (int level = 0; level <= kFoldersUp; ++level, up = Parent(up))
    if (const std::string sources = up + kInSources; isFile(sources)) return sources;
  return kInSources;
}

std::string HardwareGuidePath(const std::string& programDir) {
  return HardwareGuidePath(programDir, [](const std::string& path) {
    struct stat st {};
    // Only a regular file counts, so a folder or a failed stat leads on to the next candidate.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  });
}

}  // namespace tq
