// SPDX-License-Identifier: GPL-2.0-or-later
// The one-button production run: reload, ISP ON, Erase, Program, ISP OFF.
#include "flows/MainCommands.h"
#include "image/ImageFiles.h"

namespace tq {

void MainCommands::ReloadByKind() {
  CodeBuffer& buf = s_.buffer;
  switch (buf.fileKind) {
    case 1:
      LoadIntelHex(buf, win_, s_.resultCode);
      break;
    case 2:
      // The set is merged again from the file the load picked: merging
      // from the merged file's own name could never tell it from a picked
      // firmware file that must not be overwritten.
      if (s_.bankPick) buf.fileName = s_.bankPick;
      // A refused set (no bank file, name too long, merged file cut short)
      // must not fall through to reading the one file that was picked.
      if (CombineBankSet(buf, win_, s_.resultCode, &s_.banksRead))
        LoadIntelHex(buf, win_, s_.resultCode);
      break;
    default:
      LoadBinary(buf, win_, s_.resultCode);
      break;
  }
}

void MainCommands::AutoButtonClick() {
  const int64_t start = clock_.NowSeconds();
  win_.AddLog("------------ Auto -------------");

  // Read from disk at every run, so what gets programmed is the file as it
  // is now, not as it was at the load.
  ReloadByKind();
  if (s_.resultCode == ResultCode::Ok) {
    const std::string name = s_.buffer.fileName.value_or("");
    win_.AddLog("ReLoad File @(" + clock_.LongTimeText() + ") - " + name + FileTimeStamp(name));
  }
  if (s_.resultCode == ResultCode::Ok) ISPLinkButtonClick();
  isp_.Pause(kAfterIspOnMs);
  if (s_.resultCode == ResultCode::Ok) EraseButtonClick();
  if (s_.resultCode == ResultCode::Ok) ProgramButtonClick();
  isp_.Pause(kBeforeIspOffMs);
  // The target is always released, whatever failed before.
  ISPOFFButtonClick();

  if (s_.resultCode == ResultCode::Ok) {
    win_.AddLog("Used time : " + std::to_string(clock_.NowSeconds() - start) + "seconds");
    win_.AddLog("------------ End --------------");
  }
}

}  // namespace tq
