// TexRomStr, the streamed texture unit (see core/streamunittypes.h). A
// record that fails TexRom_IsValid stays resolved but never relocated, and
// is never registered. Main thread only.

#include "core/streamunittypes.h"
#include "gfx/texobj.h"
#include "host/os.h"

TexRomStr::~TexRomStr() {
  if (!TestFlags(SDE_RESIDENT) && !TestFlags(SDE_SUSPENDED) && TestFlags(SDE_RELOCATED)) OnSuspend();
}

::TexRom* TexRomStr::TexRom() const { return TestFlags(SDE_RELOCATED) ? static_cast<::TexRom*>(data) : nullptr; }

void TexRomStr::Resolve(int reload) {
  if (reload && (TestFlags(SDE_SUSPENDED) || !TestFlags(SDE_RELOCATED))) return;
  if (!reload) flags |= SDE_RESOLVED;
  if (!data || !TexRom_IsValid(static_cast<::TexRom*>(data), size)) {
    OSReport("TexRomStr - Error, texture %08x refused\n", id);
    flags &= (u8)~SDE_RELOCATED;
    if (!reload) OnObjectReadyToUse();
    return;
  }
  flags |= SDE_RELOCATED;
  OnResume();
  if (!reload) OnObjectReadyToUse();
}

void TexRomStr::OnSuspend() {
  if (TestFlags(SDE_RELOCATED)) GL_RemoveTex(static_cast<::TexRom*>(data), id);
}

void TexRomStr::OnResume() {
  if (TestFlags(SDE_RELOCATED)) GL_AddTexRom(static_cast<::TexRom*>(data), id);
}

void TexRomStr::OnFlushData(void*) {
  if (!TestFlags(SDE_SUSPENDED) && TestFlags(SDE_RELOCATED)) OnSuspend();
}
