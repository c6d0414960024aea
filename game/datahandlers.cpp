// Every folder's data registrations (see game/datahandlers.h).

#include "game/datahandlers.h"

#include "components/datahandlers.h"
#include "gfx/datahandlers.h"
#include "script/datahandlers.h"
#include "ui/datahandlers.h"

// Registers the fix-ups unconditionally, then chains the handler registrations with &&, so the
// first one to fail skips those after it.
bool Game_RegisterDataHandlers() {
  Gfx_RegisterDataHandlers();
  Components_RegisterFixTypes();
  return Script_RegisterDataHandlers() && Components_RegisterDataHandlers() && Ui_RegisterDataHandlers();
}
