// SPDX-License-Identifier: GPL-2.0-or-later
#include "isp/IspDevice.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

namespace tq {

namespace {

constexpr uint8_t kWriteAddress = 0x6E;  // target 0x37, write
constexpr uint8_t kReadAddress = 0x6F;   // target 0x37, read

constexpr uint8_t kEraseCode = 0x1E;
constexpr uint8_t kProgramCode = 0x3C;
constexpr uint8_t kByteWriteCode = 0x5A;
constexpr uint8_t kSetupCode = 0x78;
constexpr uint8_t kSelectReadCode = 0x4B;

// The target accepts a command by answering the one's complement of its code.
constexpr uint8_t Accepted(uint8_t code) { return static_cast<uint8_t>(~code); }

constexpr int kPageSize = 512;
// First byte, status byte, final byte: what every reply has around its payload.
constexpr int kReplyFrame = 3;

// A command frame: START, the head bytes, an optional payload, the XOR of all
// of them, STOP, sent as one piece. Statuses are not looked at: only the
// handshake and the reply that follow tell whether the target took the frame.
void SendFrame(IicMaster& bus, std::initializer_list<uint8_t> head, const uint8_t* payload = nullptr,
               int payloadSize = 0) {
  std::vector<uint8_t> frame(head);
  frame.insert(frame.end(), payload, payload + payloadSize);
  uint8_t check = 0;
  for (uint8_t byte : frame) check ^= byte;
  frame.push_back(check);
  bus.Start();
  bus.WriteBytes(frame.data(), frame.size());
  bus.Stop();
}

// A reply frame of `count` bytes after the read address, the last answered
// with a not-acknowledge. The bytes are used only once the frame has ended
// and gone out; a failed adapter reads as a bus with nobody on it.
void ReadReply(IicMaster& bus, uint8_t* reply, int count) {
  bus.Start();
  bus.WriteBytes(&kReadAddress, 1);
  bus.ReadBytes(reply, static_cast<size_t>(count));
  bus.Stop();
  if (!bus.Flush()) std::fill(reply, reply + count, 0xFF);
}

// A three-byte reply (first byte, status byte, final byte); returns the status.
uint8_t ReadShortReply(IicMaster& bus) {
  std::array<uint8_t, kReplyFrame> reply{};
  ReadReply(bus, reply.data(), kReplyFrame);
  return reply[1];
}

// A START and one byte of the ISP mode sequence.
void SendModeByte(IicMaster& bus, uint8_t byte) {
  bus.Start();
  bus.WriteBytes(&byte, 1);
}

}  // namespace

// Not a framed command: four single-byte transactions chained by repeated
// starts, the clock released after each acknowledge.
void TIspDevice::SetIspMode(uint8_t mode) {
  bus_.ClockPulse();
  for (uint8_t byte : {0x04, 0x34, 0x06}) {
    SendModeByte(bus_, byte);
    bus_.ReleaseScl();
  }
  SendModeByte(bus_, mode == 1 ? 0x36 : 0x3C);
  bus_.Stop();
}

void TIspDevice::ChipErase() {
  SendFrame(bus_, {kWriteAddress, 0x07, kEraseCode, 0xAA, 0x55, 0xCC, 0x33, 0xE2, 0x1D});
}

bool TIspDevice::CheckEraseReply() { return ReadShortReply(bus_) == Accepted(kEraseCode); }

void TIspDevice::ProgramPage(uint8_t page, const uint8_t* data512) {
  SendFrame(bus_, {kWriteAddress, 0x00, kProgramCode, page, 0xF0, 0x0F, 0x6E, 0x91, 0x13, 0xEC},
            data512, kPageSize);
}

bool TIspDevice::CheckProgramReply() { return ReadShortReply(bus_) == Accepted(kProgramCode); }

// One frame per byte; the index is one byte wide, so only the first 256 bytes
// of the data travel.
void TIspDevice::ByteWritePage(uint8_t page, const uint8_t* data256) {
  for (int index = 0; index < 256; ++index) {
    SendFrame(bus_, {kWriteAddress, 0x04, kByteWriteCode, page, static_cast<uint8_t>(index), data256[index]});
    bus_.Delay();
    bus_.Pause(1);
  }
}

bool TIspDevice::CheckByteWriteReply() {
  const uint8_t status = ReadShortReply(bus_);
  bus_.Delay();
  return status == Accepted(kByteWriteCode);
}

void TIspDevice::SendSetup(uint8_t a, uint8_t b, uint8_t c) {
  SendFrame(bus_, {kWriteAddress, 0x04, kSetupCode, a, b, c});
}

void TIspDevice::SelectReadPage(uint8_t page) {
  SendFrame(bus_, {kWriteAddress, 0x02, kSelectReadCode, page});
}

// The payload is stored whatever the status says, so the destination is
// overwritten in every case.
bool TIspDevice::ReadPage(uint8_t* dest512) {
  std::array<uint8_t, kPageSize + kReplyFrame> reply{};
  ReadReply(bus_, reply.data(), static_cast<int>(reply.size()));
  std::copy_n(reply.begin() + 2, kPageSize, dest512);
  return reply[1] == Accepted(kSelectReadCode);
}

bool TIspDevice::ReadBackPage(uint8_t page, uint8_t* dest512) {
  SelectReadPage(page);
  return WaitReady() && ReadPage(dest512);
}

uint16_t TIspDevice::ReadChipId() {
  std::array<uint8_t, 4> reply{};  // first, high, low, final
  ReadReply(bus_, reply.data(), static_cast<int>(reply.size()));
  lastChipId_ = static_cast<uint16_t>(reply[1] * 256 + reply[2]);
  return *lastChipId_;
}

}  // namespace tq
