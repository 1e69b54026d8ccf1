// SPDX-License-Identifier: GPL-2.0-or-later
// Where "tarnquil.ini" lives. Both programs decide it once, at start-up,
// before anything may change the working directory, and keep it as an
// absolute path for the whole run.
//
// The executable's folder is the place whenever the tool may write there:
// a copy run from a build tree, a USB stick or a home folder keeps its
// settings beside it. Installed in a folder the user cannot write (such as
// /usr/bin), the settings go to the user's configuration folder instead.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tq {

// How the settings file is reached; ConfigFile takes it.
struct ConfigPlace {
  ConfigPlace() = default;
  // A folder that holds the file and stands for the program's folder as
  // well: a build tree, a test's own directory.
  ConfigPlace(std::string folder);  // NOLINT(google-explicit-constructor): a folder is a place

  std::string programDir;  // the executable's folder: absolute, with trailing "/"
  std::string directory;   // the file's folder: absolute, with trailing "/"
  // The user's configuration folder: made (with its parents) when the file
  // is first written.
  bool createFolder = false;
  // With the file in the user's configuration folder: the user's home,
  // absolute with trailing "/" ("" when unknown).
  std::string homeDir;
};

// The questions the start-up asks the file system; tests answer them
// themselves so that every choice can be tried without root.
struct FileProbes {
  // A file: it is there and may be written. A folder: entries may be made
  // in it.
  std::function<bool(const std::string& path)> canWrite;
  // A regular file that may be run.
  std::function<bool(const std::string& path)> isExecutable;
  // The absolute path with every symbolic link resolved, or "".
  std::function<std::string(const std::string& path)> canonical;

  static FileProbes System();
};

// What the start-up looks at.
struct StartSurroundings {
  std::string exeLink;                      // target of /proc/self/exe, "" without /proc
  std::string execPath;                     // the path the program was executed by
  std::string argv0;                        // its own name as started
  std::string startDir;                     // working folder at start, "" when unknown
  std::optional<std::string> configHome;    // XDG_CONFIG_HOME
  std::string home;                         // HOME, else the user's home from the user database
  FileProbes probes;

  // Read from this process; call before the working directory changes.
  static StartSurroundings OfThisProcess(const char* argv0);
};

// The executable's folder, absolute with trailing "/". First the kernel's
// link to the running image; without /proc the path the program was started
// by, taken against the start folder. "" and a message in `error` when none of them leads to a file.
std::string ProgramDirectory(const StartSurroundings& s, std::string& error);

// The whole choice. On failure the place's directory is empty and `error`
// says why; the start-up then ends with that message.
ConfigPlace PlaceConfigFile(const StartSurroundings& s, std::string& error);

}  // namespace tq
