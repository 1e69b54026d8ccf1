// SPDX-License-Identifier: GPL-2.0-or-later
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

// Writes `content` as the whole new content of the file at `path`, safely
// where the file allows it and never where a plain write would be refused.
// The file written is the one `path` names after every symbolic link (for a
// dangling link, the file the link names, which is then made). Then:
//  - a file the user may not write, or no regular file in its place: false,
//    nothing changed;
//  - no file yet: made through a temporary file beside it (false when that
//    folder is missing or may not be written);
//  - a file whose folder may not be written, that has other hard links, or
//    whose owner a new file could not be given: rewritten in place, since
//    a replacement would lose the link or the owner or could not be made.
//    That write is not atomic; when it fails the old content is put back
//    as far as the disk allows;
//  - any other file: replaced atomically (ReplaceFileAtomically).
bool ReplaceFile(const std::string& path, const std::string& content);

// Replaces the file at `target` by `content`: the content goes to a
// temporary file beside it (without a name until it is complete, where the
// file system allows), reaches the disk with the old file's permission bits
// (and owner, when we may), and is then renamed over the old one. False, with
// the old file untouched and nothing left beside it, when any step fails.
bool ReplaceFileAtomically(const std::string& target, const std::string& content);

// The file a write of `path` reaches: for a symbolic link the end of its
// chain of links, also when that file does not exist, so that a file kept
// as a link stays one; otherwise `path` itself. "" for a chain that loops.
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
