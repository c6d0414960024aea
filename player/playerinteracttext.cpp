// PlayerInteractText (see playerinteracttext.h).

#include "player/playerinteracttext.h"

#include "core/crc32.h"
#include "core/db.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/gltextmgr.h"
#include "gfx/meadow.h"
#include "gfx/texobj.h"
#include "player/cutsceneingamemgr.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "ui/overlaydesc.h"

namespace {

// Draws the activate prompts as a column of rows on the overlay. RenderMessage gathers the prompts
// of the players into one bounded list and passes it to RenderPrompts, which picks between
// coloured text alone for two players and a textured background with an optional badge for one.
// The text scale is shared state, so it is set before the rows and put back to 1 after them.
constexpr u32 kFont = 0x218568E4;  // "normal"
constexpr u32 kBlendSrcAlpha = 4, kBlendInvSrcAlpha = 5;
constexpr f32 kRowStep = 24.0f;  // two-player rows
constexpr f32 kTextGap = 0.025f;

// The background (or badge) quad from (x, y - h) to (x + w, y).
void Quad(u32 texture, f32 x, f32 y, f32 w, f32 h) {
  glBindTexture(GL_TEXTURE_2D, texture);
  Overlay::RenderPiece(x, y - h, w, h, 0.0f);
}

}  // namespace

PlayerInteractText* PlayerInteractText::Instance() {
  static PlayerInteractText instance;
  return &instance;
}

void PlayerInteractText::RenderMessage(float alpha) {
  if (CutSceneInGameMgr::IsPlaying() && !CutSceneInGameMgr::IsOverlayOn()) return;
  Prompt list[MAX_PROMPTS];
  int n = 0;
  for (int p = 0; p < PlayerMgr::MAX_PLAYERS; p++) {
    const Player* player = PlayerMgr::GetPlayer(p);
    const int count = player ? player->GetActivateTextCount() : 0;
    // Prompts past MAX_PROMPTS are dropped, which keeps the writes inside the stack array.
    for (int i = 0; i < count && n < MAX_PROMPTS; i++) list[n++] = Prompt{player->GetActivateText(i), p};
  }
  const Player* first = PlayerMgr::GetPlayer(0);
  RenderPrompts(list, n, PlayerMgr::GetNumberOfPlayers(), first ? first->GetFlags() : 0, alpha);
}

void PlayerInteractText::RenderPrompts(const Prompt* list, int n, int numPlayers, u32 player0Flags, float alpha) {
  const Overlay* o = Overlay::mpOverlay;
  const auto* d = static_cast<const OverlayDesc*>(Overlay::SafeDesc());
  if (!o || !d) return;
  const PlayerMgrDesc* md = PlayerMgr::mpPlayerMgr ? PlayerMgr::mpPlayerMgr->desc : nullptr;
  glTextMgr::SetScale(d->interactSize, d->interactSize);
  const f32 x = ORTHO_W * d->interactX;
  // Drawn from last to first, so the prompt collected first is painted over the others where rows
  // overlap. Row i is shifted by i steps towards smaller y: with a step of 24, rows 0, 1 and 2 sit
  // at base, base - 24 and base - 48.
  for (int i = n - 1; i >= 0; i--) {
    const char* s = DB_GetString((u32)list[i].text);
    if (!s) s = "";
    if (numPlayers > 1) {
      const V_t c = !md ? V_t{1, 1, 1} : list[i].player == 0 ? md->p1Color : md->p2Color;
      const f32 y = ORTHO_H * d->interactY - kRowStep * (f32)i - o->mInteractTextYOffset;
      glTextMgr::printNow(x, y, c.x, c.y, c.z, alpha, glTextBase::RIGHT, Keystone::Crc32((int)kFont), "%s", s);
      continue;
    }
    const f32 h = ORTHO_H * d->interactHeight, w = ORTHO_W * d->interactWidth;
    const f32 y = ORTHO_H * d->interactY - h * (f32)i - o->mInteractTextYOffset;
    f32 gap = kTextGap * ORTHO_W;
    // An empty or unknown string gets no background, yet its row stays reserved because y depends
    // on i alone.
    if (s[0]) {
      glEnable(GL_TEXTURE_2D);
      glEnable(GL_BLEND);
      glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
      glColor4f(1, 1, 1, alpha);
      Quad(d->interactTex, x, y, w, h);
      if ((player0Flags & FLAG_POINT_OF_INTEREST) && d->interactPoiTex) {
        Quad(d->interactPoiTex, x + 0.6f * w, y, 0.3f * w, 0.9f * h);
        gap *= 0.5f;
      }
      glDisable(GL_TEXTURE_2D);
      glDisable(GL_BLEND);
    }
    // Quad spans y - h to y, so y - h / 2 is its vertical middle.
    glTextMgr::printNow(x + gap, y - h / 2.0f, 1, 1, 1, alpha, glTextBase::LEFT, Keystone::Crc32((int)kFont), "%s", s);
  }
  glTextMgr::SetScale(1.0f, 1.0f);
}
