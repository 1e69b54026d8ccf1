// SPDX-License-Identifier: GPL-2.0-or-later
// The transport over libftdi1: the only file that knows the library.
#pragma once

#include "ports/ftdi/FtdiTransport.h"

// Declares the libftdi-backed transport. It owns one library context, created in the constructor
// and freed by the destructor after Close. Copying is deleted so that context has one owner.
struct ftdi_context;

namespace tq::ftdi {

class LibFtdiTransport final : public FtdiTransport {
 public:
  LibFtdiTransport();
  ~LibFtdiTransport() override;
  LibFtdiTransport(const LibFtdiTransport&) = delete;
  LibFtdiTransport& operator=(const LibFtdiTransport&) = delete;

  FtdiResult List(uint16_t vendor, uint16_t product, std::vector<FtdiDevice>& found) override;
  FtdiResult Open(const FtdiDevice& device, int interface) override;
  FtdiResult SetLatencyTimer(int ms) override;
  FtdiResult SetBitMode(uint8_t mode) override;
  FtdiResult Write(const uint8_t* data, size_t size, int timeoutMs) override;
  FtdiResult Read(uint8_t* data, size_t size, size_t& got, int timeoutMs) override;
  FtdiResult Purge() override;
  void Close() override;

 private:
  // Pairs the kind with the library's last error text, or a fixed text when no context exists.
  FtdiResult Error(FtdiError kind) const;

  // Null when ftdi_new failed: List and Open then report Other.
  ftdi_context* ftdi_ = nullptr;
  // Set by a successful Open and cleared by Close. While false, Write, Read, Purge and both
  // setters report Gone.
  bool open_ = false;
};

}  // namespace tq::ftdi
