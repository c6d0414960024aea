// The home-button ban icon: a texture the home-button glue shows, fading in
// and out, when HOME is pressed while the menu is forbidden. The overlay
// holds its stream unit until the glue frees it. Main thread only.

#include "core/streamunittypes.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/meadow.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "ui/overlay.h"

int Overlay::LoadHBMBanIcon(int texId) {
  if (!mpBanIconUnit) {
    mBanIconTex = (u32)texId;
    mpBanIconUnit = TexRomStr::Create((u32)texId, 0, 0);
    // No unit for it: the texture is on no stream file.
    return mpBanIconUnit ? 0 : -1;
  }
  const u8 f = mpBanIconUnit->Flags();
  if (f & SDE_RELOCATED) return 1;
  // Never usable: not found, or its record was refused.
  return (f & (SDE_NOT_FOUND | SDE_RESOLVED)) ? -1 : 0;
}

void Overlay::FreeHBMBanIcon() {
  if (mpBanIconUnit) mpBanIconUnit->Delete(0);
  mpBanIconUnit = nullptr;
}

void Overlay::RenderHBMBanIconCB(void*) {
  Overlay* o = mpOverlay;
  if (!o) return;
  const int blend = glIsEnabled(GL_BLEND), tex = glIsEnabled(GL_TEXTURE_2D);
  GL_PushOrtho();
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBlendFunc(4, 5);
  glColor4f(1, 1, 1, o->mBanIconAlpha);
  glBindTexture(GL_TEXTURE_2D, o->mBanIconTex);
  RenderPiece(0.1f * ORTHO_SD_W, 0.8f * ORTHO_SD_H, 0.087f * ORTHO_SD_W, 0.1f * ORTHO_SD_H, 0);
  GL_PopOrtho();
  blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
  tex ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
}
