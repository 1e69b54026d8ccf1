// SPDX-License-Identifier: GPL-2.0-or-later
// "tarnquil.ini": the INI file that holds the settings and the MCU table,
// beside the executable or in the user's configuration folder (see
// ConfigPlace.h). The file is never held open: every read and write opens
// it, acts and lets go, and every write reaches the disk at once.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/ConfigPlace.h"

namespace tq {

// The one error the tool raises: a write that could not be made.
// what() is exactly "Unable to write to <full path>".
class ConfigWriteError : public std::runtime_error {
 public:
  explicit ConfigWriteError(const std::string& path);

 protected:
  struct Message {
    std::string text;
  };
  explicit ConfigWriteError(const Message& message) : std::runtime_error(message.text) {}
};

// A write refused for its value, not for the file: a line break cannot be
// kept on a key's line (a Linux folder name may hold one). what() names
// the value, the key and the file, e.g. 'The folder "/tmp/a\nb" cannot be
// stored in /home/ann/.config/tarnquill/tarnquil.ini: its name holds a line
// break', the line break shown as \n.
class ConfigValueError : public ConfigWriteError {
 public:
  ConfigValueError(const std::string& path, const std::string& key, const std::string& value);
};

class ConfigFile {
 public:
  static constexpr const char* kFileName = "tarnquil.ini";
  // The place the start-up chose.
  explicit ConfigFile(const ConfigPlace& place);
  // directory: where the file lives and what stands for the executable's
  // folder (a temporary one in tests); a trailing "/" is added if missing.
  explicit ConfigFile(std::string directory);

  const std::string& Directory() const { return place_.directory; }  // with trailing "/"
  // The executable's folder, with trailing "/": what a repair stores as PATH.
  const std::string& ProgramDirectory() const { return place_.programDir; }
  // What a repair stores as PATH, where the file dialogs start: the
  // program's folder when the file lives beside the program; the user's
  // home when it lives in the user's folder (an installed copy, whose
  // program folder, /usr/bin, holds no firmware).
  std::string RepairPath() const;
  const std::string& Path() const { return path_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;

  // Throw ConfigWriteError; the old file is then left untouched.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);

  struct Value {
    std::string section;
    std::string key;
    std::string value;
  };
  // Several writes, in order, made as one: the file goes from its old content
  // to the content with all of them applied, or (ConfigWriteError) stays as
  // it was.
  void WriteValues(const std::vector<Value>& values);

  // Removes what writes of earlier runs that were killed left beside the
  // file (named temporary files of writers no longer running). Run at
  // start-up, before this run writes anything.
  void RemoveStaleTemporaryFiles() const;

 private:
  ConfigPlace place_;
  std::string path_;
};

// ---- the MCU table ----------------------------------------------------------

constexpr int kMcuSlots = 30;
constexpr int kMcuSections = 29;  // models 1 to 29 are looked at

struct McuSlot {
  uint32_t inUse = 0;
  std::string name;
  uint16_t id = 0;
  uint16_t pages = 0;
};
using McuTable = std::array<McuSlot, kMcuSlots>;

// "MCU01" ... "MCU09", "MCU10" ... "MCU29".
std::string McuSectionName(int model);

struct RepairResult {
  bool repaired = false;             // the repair ran
  bool defaultSpeedWritten = false;  // it had to write IIC_SPEED = 150
};

// Start-up check and repair of the file (the version check, INI_VER,
// IIC_SPEED when absent, PATH = RepairPath(), the twelve
// default rows), after the leftovers of killed writes are cleared away.
RepairResult CheckAndRepair(ConfigFile& config);
// IIC_SPEED read with the default 0.
int32_t ReadIicSpeed(const ConfigFile& config);
// All slots cleared, then sections 1..29 copied into slots without gaps.
void LoadMcuTable(const ConfigFile& config, McuTable& table);
// "Information file (tarnquil.ini)  " + INI_VER (default "Vxx").
std::string InformationLine(const ConfigFile& config);
// PATH read with the default "/" (the root of this file system).
std::string ReadPath(const ConfigFile& config);
// PORT: the port a bench stored once (tarnquill-cli store-port), used when
// neither --port nor TARNQUILL_PORT names one; empty when none is stored.
std::string ReadStoredPort(const ConfigFile& config);
// Stores PORT; an empty one stands for none. Throws ConfigWriteError.
void StorePort(ConfigFile& config, const std::string& port);

}  // namespace tq
