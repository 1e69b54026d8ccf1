// SPDX-License-Identifier: GPL-2.0-or-later
// The GPIO seam over libgpiod. The only file that includes the library, and
// the only place its version matters: the build passes the major version
// it found (TQ_LIBGPIOD_MAJOR, from pkg-config).
#include "ports/gpio/GpiodCalls.h"

#include <gpiod.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#ifndef TQ_LIBGPIOD_MAJOR
#define TQ_LIBGPIOD_MAJOR 1
#endif

namespace tq {

namespace {

// "/dev/gpiochip10" after "/dev/gpiochip9": by the number at the end.
bool ChipPathBefore(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// Handles are indexes into a table that only grows; a closed slot stays
// empty, so a stale handle can never reach another chip or line.
template <typename T>
class Handles {
 public:
  int Add(T* item) {
    items_.push_back(item);
    return static_cast<int>(items_.size() - 1);
  }
  T* Get(int handle) const {
    if (handle < 0 || static_cast<size_t>(handle) >= items_.size()) return nullptr;
    return items_[static_cast<size_t>(handle)];
  }
  T* Take(int handle) {
    T* item = Get(handle);
    if (item) items_[static_cast<size_t>(handle)] = nullptr;
    return item;
  }

 private:
  std::vector<T*> items_;
};

#if TQ_LIBGPIOD_MAJOR == 1

// libgpiod 1.x (Debian bookworm ships 1.6): a line object belongs to its
// chip and is requested in place.
class RealGpiodCalls final : public GpiodCalls {
 public:
  std::vector<std::string> ChipPaths() override {
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("gpiochip", 0) == 0) paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end(), ChipPathBefore);
    return paths;
  }

  int OpenChip(const std::string& path) override {
    errno = 0;
    gpiod_chip* chip = ::gpiod_chip_open(path.c_str());
    if (!chip) return -(errno ? errno : ENODEV);
    return chips_.Add(chip);
  }

  int ChipInfo(int handle, GpioChipInfo& info) override {
    gpiod_chip* chip = chips_.Get(handle);
    if (!chip) return -EBADF;
    info.name = Text(::gpiod_chip_name(chip));
    info.label = Text(::gpiod_chip_label(chip));
    info.lines = ::gpiod_chip_num_lines(chip);
    return 0;
  }

  int LineInfo(int handle, unsigned offset, GpioLineInfo& info) override {
    gpiod_chip* chip = chips_.Get(handle);
    if (!chip) return -EBADF;
    errno = 0;
    gpiod_line* line = ::gpiod_chip_get_line(chip, offset);
    if (!line) return -(errno ? errno : EINVAL);
    if (!::gpiod_line_is_requested(line) && ::gpiod_line_update(line) < 0) return -errno;
    info.name = Text(::gpiod_line_name(line));
    info.used = ::gpiod_line_is_used(line);
    info.consumer = Text(::gpiod_line_consumer(line));
    return 0;
  }

  int RequestLine(int handle, unsigned offset, const GpioLineConfig& config,
                  const std::string& consumer) override {
    gpiod_chip* chip = chips_.Get(handle);
    if (!chip) return -EBADF;
    errno = 0;
    gpiod_line* line = ::gpiod_chip_get_line(chip, offset);
    if (!line) return -(errno ? errno : EINVAL);
    const gpiod_line_request_config request{consumer.c_str(), Direction(config), Flags(config)};
    errno = 0;
    if (::gpiod_line_request(line, &request, config.value) < 0) return -(errno ? errno : EIO);
    return lines_.Add(line);
  }

  int Reconfigure(int handle, const GpioLineConfig& config) override {
    gpiod_line* line = lines_.Get(handle);
    if (!line) return -EBADF;
    errno = 0;
    if (::gpiod_line_set_config(line, Direction(config), Flags(config), config.value) < 0)
      return -(errno ? errno : EIO);
    return 0;
  }

  int SetValue(int handle, int value) override {
    gpiod_line* line = lines_.Get(handle);
    if (!line) return -EBADF;
    errno = 0;
    return ::gpiod_line_set_value(line, value) < 0 ? -(errno ? errno : EIO) : 0;
  }

  int GetValue(int handle) override {
    gpiod_line* line = lines_.Get(handle);
    if (!line) return -EBADF;
    errno = 0;
    const int value = ::gpiod_line_get_value(line);
    return value < 0 ? -(errno ? errno : EIO) : value;
  }

  void ReleaseLine(int handle) override {
    if (gpiod_line* line = lines_.Take(handle)) ::gpiod_line_release(line);
  }

  void CloseChip(int handle) override {
    if (gpiod_chip* chip = chips_.Take(handle)) ::gpiod_chip_close(chip);
  }

 private:
  static std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

  static int Direction(const GpioLineConfig& config) {
    return config.drive == GpioDrive::Input ? GPIOD_LINE_REQUEST_DIRECTION_INPUT
                                            : GPIOD_LINE_REQUEST_DIRECTION_OUTPUT;
  }

  static int Flags(const GpioLineConfig& config) {
    int flags = 0;
    if (config.drive == GpioDrive::OpenDrain) flags |= GPIOD_LINE_REQUEST_FLAG_OPEN_DRAIN;
    if (config.drive == GpioDrive::OpenSource) flags |= GPIOD_LINE_REQUEST_FLAG_OPEN_SOURCE;
    if (config.pullUp) flags |= GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP;
    return flags;
  }

  Handles<gpiod_chip> chips_;
  Handles<gpiod_line> lines_;
};

#else
// libgpiod 2.x takes the same steps under other names: gpiod_chip_open
// (paths only), gpiod_chip_get_info with gpiod_chip_info_get_name, _label
// and _num_lines; gpiod_chip_get_line_info with gpiod_line_info_is_used,
// _get_consumer and _get_name; a request made of gpiod_line_settings
// (direction, GPIOD_LINE_DRIVE_OPEN_DRAIN, GPIOD_LINE_BIAS_PULL_UP, the
// output value) in a gpiod_line_config, with the consumer in a
// gpiod_request_config, passed to gpiod_chip_request_lines; then
// gpiod_line_request_reconfigure_lines, _set_value, _get_value and
// gpiod_line_request_release. Its errors come in errno the same way.
#error "the GPIO back-end is written for libgpiod 1.x; add the 2.x calls here"
#endif

}  // namespace

GpiodCalls& SystemGpiodCalls() {
  static RealGpiodCalls calls;
  return calls;
}

}  // namespace tq
