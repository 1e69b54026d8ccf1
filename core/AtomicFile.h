// Files the tool replaces as a whole (the settings file, the checksum
// report): on disk there is always either the old content or the new one in
// full, never a truncated file, whatever happens half way (a full disk, a
// kill, a crash).
#pragma once

#include <string>
#include <string_view>

namespace tq {

// Writes all of `data`, going on after interruptions; false on an error.
bool WriteAll(int fd, std::string_view data);

// Replaces the file at `target` by `content`: the content goes to a
// temporary file beside it (without a name until it is complete, where the
// file system allows), reaches the disk with the old file's permission bits
// (and owner, when we may), and is then renamed over the old one. False, with
// the old file untouched and nothing left beside it, when any step fails.
bool ReplaceFileAtomically(const std::string& target, const std::string& content);

// The file a write replaces: for a symbolic link its target, so that a file
// kept as a link stays one; otherwise `path` itself.
std::string WriteTarget(const std::string& path);

// ".NAME.tmp-": how the named temporary files beside NAME begin (followed by
// the writer's process number, "-" and a count). A write killed where the
// file system cannot make unnamed files may leave one behind.
std::string TemporaryFilePrefix(const std::string& base);

// Tests: whether writes may use an unnamed temporary file (O_TMPFILE) where
// the file system offers one; off, every write takes the named temporary
// file that other file systems need. On by default.
void UseUnnamedTemporaryFiles(bool use);

}  // namespace tq
