// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/SimWire.h"

#include <utility>

namespace tq::sim {

SimWire::SimWire(const SimOptions& options, Clock& clock)
    : options_(options),
      target_(options_, clock, trace_),
      targetPresent_(!options.absent && !options.noAdapter) {
  // Before the first settling, so that a line a fault holds from the start
  // shows in the file as a change.
  if (!options_.vcdFile.empty()) vcd_.Open(options_.vcdFile, scl_, sda_, vcdError_);
  Settle();
}

void SimWire::Drive(bool pullScl, bool pullSda) {
  pullScl_ = pullScl;
  pullSda_ = pullSda;
  Settle();
  NoteHolds();
}

// Brings the levels to the wired-AND of both sides one edge at a time, so
// that the target, the trace and the VCD file see every edge in order. When
// one step moves both lines, the data change is taken while the clock is
// low: it never makes a START or STOP out of what the adapter did at once.
void SimWire::Settle() {
  for (int guard = 0; guard < 16; ++guard) {
    const bool present = targetPresent_;
    // Where the master's drives land: a drive that is not connected pulls
    // nothing, crossed drives pull each other's line.
    bool pullScl = pullScl_ && !options_.sclNoDrive;
    bool pullSda = pullSda_ && !options_.sdaNoDrive;
    if (options_.crossed) std::swap(pullScl, pullSda);
    pullScl = pullScl || (present && target_.HoldsScl());
    pullSda = pullSda || (present && target_.HoldsSda());
    // Without its pull-up a released line has nothing to lift it: it stays
    // where it was, which after the first pull is low.
    const bool scl = !pullScl && (scl_ || !options_.sclNoPullup);
    const bool sda = !pullSda && (sda_ || !options_.sdaNoPullup);
    const bool sclMoves = scl != scl_;
    const bool sdaMoves = sda != sda_;
    if (!sclMoves && !sdaMoves) break;
    if (sclMoves && (!sdaMoves || !scl)) {
      scl_ = scl;
      vcd_.Change(true, scl);
      if (scl) {
        ++sclRises_;
        if (present) target_.OnClockRise(sda_);
        trace_.OnClockRise(sda_);
      } else if (present) {
        target_.OnClockFall();
      }
    } else {
      sda_ = sda;
      vcd_.Change(false, sda);
      if (scl_) {
        // SDA moving while SCL is high: START when it falls, STOP when it rises
        if (sda) {
          trace_.OnStop();
          if (present) target_.OnStop();
        } else {
          // Only the master makes a START. A fault that pulls SDA down
          // while the master lets go of it (from the wire's first moment
          // on) is a held line, which NoteHolds reports; decoded as a
          // START it would open a transaction that never ends.
          if (!(present && !pullSda_ && target_.FaultHoldsSda())) trace_.OnStart();
          if (present) target_.OnStart();
        }
      }
    }
  }
}

// A note when the master lets go of a line that a fault keeps low. A line
// held for good is noted once per port bracket, not at every clock the
// master tries: it is noted again only after it was seen high.
void SimWire::NoteHolds() {
  if (scl_) sclHeldNoted_ = false;
  if (!sclHeldNoted_ && targetPresent_ && !pullScl_ && target_.FaultHoldsScl()) {
    trace_.Note("[SCL held low]");
    sclHeldNoted_ = true;
  }
  if (sda_) sdaHeldNoted_ = false;
  if (!sdaHeldNoted_ && targetPresent_ && !pullSda_ && target_.FaultHoldsSda()) {
    trace_.Note("[SDA held low]");
    sdaHeldNoted_ = true;
  }
}

SimWire::Levels SimWire::Sample() {
  ++samples_;
  if (targetPresent_) {
    if (target_.BeforeLineRead()) Settle();
    target_.AfterLineRead(scl_);
  }
  return Now();
}

void SimWire::OpenBracket() {
  ++openBrackets_;
  BracketNote("[port open]");
  sclHeldNoted_ = false;
  sdaHeldNoted_ = false;
}

void SimWire::CloseBracket() {
  --openBrackets_;
  BracketNote("[port close]");
  // Between commands the file is whole, for a viewer opened meanwhile. A
  // write that failed (a full disk) is said once; the run goes on without
  // the file.
  if (vcd_.IsOpen()) {
    std::string error = vcd_.Flush();
    if (!error.empty()) {
      vcdError_ = std::move(error);
      trace_.Note("[VCD file not written]");
    }
  }
}

// Normally no transaction is open at a port bracket. One that is (a data
// line that nothing lifts back up, so no STOP can be seen) is printed up to
// here, and the bracket note keeps a line of its own, so the trace shows
// the stuck transaction instead of going silent.
void SimWire::BracketNote(const char* text) {
  trace_.FlushOpenTransaction();
  trace_.Note(text);
  trace_.FlushOpenTransaction();
}

}  // namespace tq::sim
