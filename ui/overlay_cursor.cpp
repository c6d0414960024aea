// The overlay's per-player 2-D cursor switch (see overlay.h).

#include "core/controllermgr.h"
#include "ui/overlay.h"

void Overlay::SetCursorEnable(int player, int on, int keywordValue) {
  const int c = ControllerMgr::GetInstance() ? ControllerMgr::GetPlayerChannel(player) : -1;
  if (c < 0 || c >= 4) return;
  mab2DCursor[c] = (u8)on;
  mab2DSwitchPending[c] = 1;
  mCursorSettings = (s8)(on ? keywordValue : 0);
}
