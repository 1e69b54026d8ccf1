#include "bus/IicMaster.h"

namespace tq {

void IicMaster::PortAccess(bool on) {
  if (on) {
    ++openBrackets_;
    Grant();
    return;
  }
  if (openBrackets_ == 0) return;  // nothing was granted: nothing to give back
  if (openBrackets_ == 1) Flush();
  --openBrackets_;
  Release();
}

}  // namespace tq
