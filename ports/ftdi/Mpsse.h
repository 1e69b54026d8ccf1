// SPDX-License-Identifier: GPL-2.0-or-later
// The MPSSE commands the engine sends (FTDI's command processor for its
// H-series chips), and how the bus is wired to the low byte of pins.
#pragma once

#include <cstdint>

namespace tq::ftdi {

// ---- opcodes ----
constexpr uint8_t kSetLowPins = 0x80;   // value, direction (1 = output)
constexpr uint8_t kGetLowPins = 0x81;   // answers one byte
constexpr uint8_t kSetHighPins = 0x82;  // value, direction
constexpr uint8_t kGetHighPins = 0x83;  // answers one byte
constexpr uint8_t kLoopbackOn = 0x84;
constexpr uint8_t kLoopbackOff = 0x85;
constexpr uint8_t kSetDivisor = 0x86;     // low, high: clock = base / ((1 + divisor) * 2)
constexpr uint8_t kSendImmediate = 0x87;  // hands the answers so far to USB now
constexpr uint8_t kWaitIoHigh = 0x88;     // until GPIOL1 reads high
constexpr uint8_t kWaitIoLow = 0x89;      // until GPIOL1 reads low
constexpr uint8_t kDivideBy5Off = 0x8A;   // base clock 60 MHz
constexpr uint8_t kDivideBy5On = 0x8B;    // base clock 12 MHz
constexpr uint8_t kThreePhaseOn = 0x8C;
constexpr uint8_t kThreePhaseOff = 0x8D;
constexpr uint8_t kClockBits = 0x8E;   // n-1: clocks 1 to 8 bits, no data
constexpr uint8_t kClockBytes = 0x8F;  // low, high (n-1): clocks n x 8 bits, no data
constexpr uint8_t kAdaptiveOn = 0x96;  // FT232H and FT2232H only
constexpr uint8_t kAdaptiveOff = 0x97;
constexpr uint8_t kDriveZeroOnly = 0x9E;  // FT232H only

// An opcode the chip does not know is answered with this byte and the
// opcode; the engine sends one on purpose to mark the end of its answers.
constexpr uint8_t kBadCommand = 0xFA;
constexpr uint8_t kMarker = 0xAA;

// ---- the wiring (low byte, ADBUS0..7) ----
// AD0 (TCK) carries the engine's timer: the delay units are clocks of it,
// so it is an output that must stay unconnected. SCL is on AD5 (GPIOL1),
// the pin MPSSE's wait-on-I/O watches, so clock stretching costs no wire
// of its own. SDA is driven on AD1 and read on AD2, tied together. A line
// is pulled low by making its pin an output with the value 0, and
// released by making it an input: the value bits of both lines stay 0.
constexpr uint8_t kTimerPin = 0x01;   // AD0
constexpr uint8_t kSdaOutPin = 0x02;  // AD1
constexpr uint8_t kSdaInPin = 0x04;   // AD2
constexpr uint8_t kSclPin = 0x20;     // AD5, GPIOL1

// The MPSSE's base clock with divide-by-5 off, and the delay unit: five
// of them make one bit, as on the parallel port, so khz sets the bit rate.
constexpr int64_t kBaseClockHz = 60'000'000;
constexpr int kUnitsPerBit = 5;

// The divisor whose timer clock has a period of at least one delay unit at
// `khz` (never a faster bus than asked for).
uint16_t DivisorForKhz(int khz);
// The timer clock the divisor gives, in hertz.
double TimerClockHz(uint16_t divisor);

}  // namespace tq::ftdi
