// SPDX-License-Identifier: GPL-2.0-or-later
// Where the hardware guide (docs/hardware.md in the sources: the adapter's
// wiring, a check list for a new cable, what each diagnose message means)
// is found from where the program runs, so that a message can send the user
// to a file that is there.
#pragma once

#include <functional>
#include <string>

namespace tq {

// For a program in programDir (absolute, with trailing "/"), the first of
// these that exists:
//  - PREFIX/share/doc/tarnquill/hardware.md for a program in PREFIX/bin/
//    (the Debian package's /usr/share/doc/tarnquill/hardware.md, or a
//    `cmake --install` under a prefix of one's own);
//  - docs/hardware.md of the sources, for a program run from a build tree
//    inside them (up to three folders above the program's);
// else "docs/hardware.md", its name in the sources.
std::string HardwareGuidePath(const std::string& programDir,
                              const std::function<bool(const std::string& path)>& isFile);

// The same, the file system answering.
std::string HardwareGuidePath(const std::string& programDir);

}  // namespace tq
