#include "core/AtomicFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tq {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string TemporaryFilePrefix(const std::string& base) {
  return "." + base + ".tmp-";
}

namespace {

// Writes of this run may give the temporary file no name (tests turn it off).
bool gUnnamedTemporaryFiles = true;

std::string TemporaryName(const std::string& dir, const std::string& base) {
  static unsigned counter = 0;
  return dir + TemporaryFilePrefix(base) + std::to_string(::getpid()) + '-' +
         std::to_string(++counter);
}

// Writes the content to a fresh temporary file, gives it the old file's
// owner (when we may) and permission bits, and brings it to the disk.
bool Fill(int fd, const std::string& content, const struct stat* old) {
  if (!WriteAll(fd, content)) return false;
  if (old != nullptr) {
    if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
      if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
        // Not permitted for an ordinary user; the file then becomes ours.
      }
    }
    if (::fchmod(fd, old->st_mode & 07777) != 0) return false;
  }
  return ::fsync(fd) == 0;
}

// Gives a finished unnamed file a temporary name beside the target.
bool LinkTemporary(int fd, const std::string& dir, const std::string& base, std::string& temp) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TemporaryName(dir, base);
    if (::linkat(fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) continue;
    // AT_EMPTY_PATH needs a capability an ordinary user lacks; the link in
    // /proc does the same for everyone.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno != EEXIST) break;
  }
  temp.clear();
  return false;
}

// The content in a file without a name until it is complete and on the
// disk, so that a write killed half way leaves nothing in the folder. Only
// then it gets a temporary name, for the one rename that replaces the old
// file. False, with nothing left behind, where the file system or a
// missing /proc does not allow it.
bool WriteUnnamed(const std::string& dir, const std::string& base, const std::string& content,
                  const struct stat* old, std::string& temp) {
  // Mode 0666 through the umask: a new file gets the user's usual bits.
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = Fill(fd, content, old) && LinkTemporary(fd, dir, base, temp);
  if (::close(fd) == 0 && ok) return true;
  if (ok) ::unlink(temp.c_str());
  temp.clear();
  return false;
}

// The same with a named temporary file from the start.
bool WriteNamed(const std::string& dir, const std::string& base, const std::string& content,
                const struct stat* old, std::string& temp) {
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TemporaryName(dir, base);
    // Mode 0666 through the umask: a new file gets the user's usual bits.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    temp.clear();
    return false;
  }
  const bool ok = Fill(fd, content, old);
  if (::close(fd) == 0 && ok) return true;
  ::unlink(temp.c_str());
  temp.clear();
  return false;
}

}  // namespace

bool ReplaceFileAtomically(const std::string& target, const std::string& content) {
  const size_t slash = target.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string("./") : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

  struct stat old {};
  const bool haveOld = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const struct stat* keep = haveOld ? &old : nullptr;

  std::string temp;
  const bool written = (gUnnamedTemporaryFiles && WriteUnnamed(dir, base, content, keep, temp)) ||
                       WriteNamed(dir, base, content, keep, temp);
  if (!written) return false;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable. Some file systems cannot sync a
  // directory; the new content is in place either way.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

std::string WriteTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string resolved(real);
      ::free(real);
      return resolved;
    }
  }
  return path;
}

void UseUnnamedTemporaryFiles(bool use) {
  gUnnamedTemporaryFiles = use;
}

}  // namespace tq
