// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/ftdi/LibFtdiTransport.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <initializer_list>
#include <string>

namespace tq::ftdi {

namespace {

// A read waits on USB in slices no longer than this, so that its own
// deadline is kept even when the library's time-out is longer.
constexpr int kReadSliceMs = 50;

// libftdi's code for a context without a device.
constexpr int kNoDevice = -666;

// The serial number as the kernel shows it in sysfs, readable without the
// right to open the device: what lets "several adapters" name them all.
std::string SysfsSerial(libusb_device* device) {
  uint8_t ports[8];
  const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
  if (depth <= 0) return {};
  std::string path = "/sys/bus/usb/devices/" + std::to_string(libusb_get_bus_number(device)) + "-";
  for (int i = 0; i < depth; ++i) path += (i ? "." : "") + std::to_string(ports[i]);
  std::ifstream in(path + "/serial");
  std::string serial;
  std::getline(in, serial);
  return serial;
}

// Calls f(device) for each adapter with the IDs; false when listing failed.
template <typename F>
int ForEachDevice(ftdi_context* ftdi, uint16_t vendor, uint16_t product, F&& f) {
  const std::initializer_list<uint16_t> all = {0x6014, 0x6010, 0x6011};
  const std::initializer_list<uint16_t> one = {product};
  for (uint16_t p : product == 0 ? all : one) {
    ftdi_device_list* list = nullptr;
    const int n = ftdi_usb_find_all(ftdi, &list, vendor, p);
    if (n < 0) return n;
    bool stop = false;
    for (ftdi_device_list* d = list; d && !stop; d = d->next) stop = f(d->dev, p);
    ftdi_list_free(&list);
    if (stop) break;
  }
  return 0;
}

}  // namespace

LibFtdiTransport::LibFtdiTransport() : ftdi_(ftdi_new()) {}

LibFtdiTransport::~LibFtdiTransport() {
  Close();
  if (ftdi_) ftdi_free(ftdi_);
}

FtdiResult LibFtdiTransport::Error(FtdiError kind) const {
  return {kind, ftdi_ ? ftdi_get_error_string(ftdi_) : "libftdi could not start"};
}

FtdiResult LibFtdiTransport::List(uint16_t vendor, uint16_t product,
                                  std::vector<FtdiDevice>& found) {
  found.clear();
  if (!ftdi_) return Error(FtdiError::Other);
  const int result = ForEachDevice(ftdi_, vendor, product, [&](libusb_device* dev, uint16_t p) {
    FtdiDevice d;
    d.vendor = vendor;
    d.product = p;
    d.bus = libusb_get_bus_number(dev);
    d.address = libusb_get_device_address(dev);
    char serial[128] = {};
    if (ftdi_usb_get_strings2(ftdi_, dev, nullptr, 0, nullptr, 0, serial, sizeof serial) == 0)
      d.serial = serial;
    else
      d.serial = SysfsSerial(dev);
    found.push_back(d);
    return false;
  });
  return result < 0 ? Error(FtdiError::Other) : FtdiResult{};
}

FtdiResult LibFtdiTransport::Open(const FtdiDevice& device, int interface) {
  if (!ftdi_) return Error(FtdiError::Other);
  Close();
  FtdiResult outcome{FtdiError::NotFound, "the device is no longer there"};
  ForEachDevice(ftdi_, device.vendor, device.product, [&](libusb_device* dev, uint16_t) {
    if (libusb_get_bus_number(dev) != device.bus ||
        libusb_get_device_address(dev) != device.address)
      return false;
    // Opened once on its own first, to tell a missing permission from the
    // rest: libftdi's own codes do not.
    libusb_device_handle* probe = nullptr;
    const int opened = libusb_open(dev, &probe);
    if (opened == LIBUSB_ERROR_ACCESS) {
      outcome = {FtdiError::Access, libusb_strerror(opened)};
      return true;
    }
    if (opened != 0) {
      outcome = {FtdiError::Other, libusb_strerror(opened)};
      return true;
    }
    libusb_close(probe);
    // The kernel's serial driver lets go of the interface for the run and
    // gets it back at the end.
    ftdi_->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    ftdi_set_interface(ftdi_, static_cast<ftdi_interface>(INTERFACE_A + interface - 1));
    const int result = ftdi_usb_open_dev(ftdi_, dev);
    if (result == 0) {
      open_ = true;
      outcome = {};
    } else {
      // -5: the interface could not be claimed; -11: the kernel driver
      // could not be detached from it.
      outcome = Error(result == -5 || result == -11 ? FtdiError::Busy : FtdiError::Other);
    }
    return true;
  });
  return outcome;
}

FtdiResult LibFtdiTransport::SetLatencyTimer(int ms) {
  if (!open_) return {FtdiError::Gone, "not open"};
  return ftdi_set_latency_timer(ftdi_, static_cast<unsigned char>(ms)) < 0 ? Error(FtdiError::Gone)
                                                                           : FtdiResult{};
}

FtdiResult LibFtdiTransport::SetBitMode(uint8_t mode) {
  if (!open_) return {FtdiError::Gone, "not open"};
  // The MPSSE sets the pins' directions itself; in bit-bang mode the mask
  // 0 makes every pin an input.
  return ftdi_set_bitmode(ftdi_, 0x00, mode) < 0 ? Error(FtdiError::Gone) : FtdiResult{};
}

FtdiResult LibFtdiTransport::Purge() {
  if (!open_) return {FtdiError::Gone, "not open"};
  return ftdi_tcioflush(ftdi_) < 0 ? Error(FtdiError::Gone) : FtdiResult{};
}

FtdiResult LibFtdiTransport::Write(const uint8_t* data, size_t size, int timeoutMs) {
  if (!open_) return {FtdiError::Gone, "not open"};
  ftdi_->usb_write_timeout = std::max(timeoutMs, 1);
  const int written = ftdi_write_data(ftdi_, data, static_cast<int>(size));
  if (written == kNoDevice) return Error(FtdiError::Gone);
  // libftdi gives one code for a time-out and a lost device alike; the
  // engine's recovery tells them apart.
  if (written < 0) return Error(FtdiError::TimedOut);
  if (static_cast<size_t>(written) < size) return {FtdiError::TimedOut, "short write"};
  return {};
}

FtdiResult LibFtdiTransport::Read(uint8_t* data, size_t size, size_t& got, int timeoutMs) {
  got = 0;
  if (!open_) return {FtdiError::Gone, "not open"};
  using std::chrono::steady_clock;
  const auto deadline = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got < size) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now())
            .count();
    if (left <= 0)
      return {FtdiError::TimedOut, "no answer in " + std::to_string(timeoutMs) + " ms"};
    ftdi_->usb_read_timeout = static_cast<int>(std::min<long long>(left, kReadSliceMs));
    // Returns what came, possibly nothing: the chip sends its status every
    // latency period even with no data.
    const int n = ftdi_read_data(ftdi_, data + got, static_cast<int>(size - got));
    if (n == LIBUSB_ERROR_TIMEOUT) continue;
    if (n == LIBUSB_ERROR_NO_DEVICE || n == kNoDevice) return Error(FtdiError::Gone);
    if (n < 0) return Error(FtdiError::Other);
    got += static_cast<size_t>(n);
  }
  return {};
}

void LibFtdiTransport::Close() {
  if (!open_) return;
  ftdi_usb_close(ftdi_);
  open_ = false;
}

}  // namespace tq::ftdi
