// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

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
  std::string target = path;
  // As many links as the kernel follows before it gives up (ELOOP).
  for (int hop = 0; hop <= 40; ++hop) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size()) return "";
    link.resize(static_cast<size_t>(n));
    const size_t slash = target.rfind('/');
    target = link.front() == '/' || slash == std::string::npos
                 ? link
                 : target.substr(0, slash + 1) + link;
  }
  return "";
}

namespace {

bool MayWrite(const std::string& path, int mode) {
  // The effective IDs decide, as they decide the write itself.
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

bool InGroup(gid_t gid) {
  if (gid == ::getegid()) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  const int got = ::getgroups(n, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Whether a new file of ours could be given the old file's owner and
// group, as a replacement must be to lose neither.
bool CanKeepOwner(const struct stat& old) {
  if (::geteuid() == 0) return true;
  return old.st_uid == ::geteuid() && InGroup(old.st_gid);
}

bool ReadWhole(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  out.clear();
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

// The new content into the file itself. When that fails half way, the old
// content (when it could be read) is put back as far as the disk allows.
bool RewriteInPlace(const std::string& target, const std::string& content) {
  std::string oldContent;
  const bool haveOld = ReadWhole(target, oldContent);
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  auto put = [fd](const std::string& bytes) {
    return ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, bytes) &&
           ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
  };
  const bool ok = put(content);
  if (!ok && haveOld) put(oldContent);
  return (::close(fd) == 0) && ok;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

}  // namespace

bool ReplaceFile(const std::string& path, const std::string& content) {
  const std::string target = WriteTarget(path);
  if (target.empty()) return false;
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    // Nothing there yet: made whole or not at all, where a plain write
    // could make it.
    return errno == ENOENT && ReplaceFileAtomically(target, content);
  }
  // A plain write decides by the file: one the user may not write is not
  // replaced just because its folder may be written.
  if (!S_ISREG(st.st_mode) || !MayWrite(target, W_OK)) return false;
  if (st.st_nlink > 1 || !CanKeepOwner(st) || !MayWrite(FolderOf(target), W_OK | X_OK))
    return RewriteInPlace(target, content);
  return ReplaceFileAtomically(target, content);
}

void UseUnnamedTemporaryFiles(bool use) {
  gUnnamedTemporaryFiles = use;
}

}  // namespace tq
