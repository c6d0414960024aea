// Text string objects: measuring and drawing one text with the text
// manager's cached glyphs and the current font set's icons.

#include "gfx/texstr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/boot_all.h"
#include "core/brixhash.h"
#include "core/brixheap.h"
#include "gfx/draw.h"
#include "gfx/fontset.h"
#include "gfx/gl.h"
#include "gfx/gltextmgr.h"
#include "gfx/meadow.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/texobj.h"

namespace {

// Measures one text and draws it as textured quads, glyphs from the caller's cache and icons from
// the text manager's current font set. A draw measures first, uses that width and height to shift
// the pen from the anchor to the aligned start, then walks the bytes again, moving the pen as it
// goes. Y grows upward, so a line break lowers it. The walk switches several GL states, so code
// after the early returns must reach the restoring lines at the end.
constexpr f32 kWideIcon = 1.32f;

// Null when the character has no cached glyph; both walks must test for it.
const FontBufferCacheElement* Glyph(const HashTab& cache, u8 c) {
  return static_cast<const FontBufferCacheElement*>(HashTab_Find(&cache, glTextMgr::CurrentKey(c)));
}

}  // namespace

// The zeroed flags match no alignment constant, so a new text is centred both ways on its
// position. The text pointer is borrowed and must outlive the object.
TexStr* TexStr_New(Fontset*, const char* text, float x, float y, float z) {
  TexStr* ts = static_cast<TexStr*>(_Mem_Alloc(sizeof(TexStr)));
  if (!ts) return nullptr;
  memset(ts, 0, sizeof *ts);
  ts->x = x, ts->y = y, ts->z = z;
  ts->scaleX = ts->scaleY = 1.0f;
  ts->colour = 0xFFFFFFFFu;
  ts->text = text;
  return ts;
}

void TexStr_Delete(TexStr* ts) {
  if (ts) Mem_Free(ts);
}

void TexStr_CalcSize(TexStr* ts, int lineHeight, int, const HashTab& cache) {
  Fontset* set = glTextMgr::maFonts.set;
  int widest = 0, line = 0, lines = 1;
  for (const u8* p = reinterpret_cast<const u8*>(ts->text); p && *p; p++) {
    if (Font_IsButtonCode(*p)) {
      line += (int)(ts->scaleX * Fontset_CharW(set, *p));
      continue;
    }
    // Cutting to an int at each step matches the whole-unit pen steps of the drawing: an advance
    // of 9 at scale 1.5 adds 13, so two such characters measure 26, not 27.
    if (const FontBufferCacheElement* g = Glyph(cache, *p)) line = (int)((f32)g->advance * ts->scaleX + (f32)line);
    // An escape is measured by the backslash's glyph alone. Testing p[1] leaves a final backslash
    // an ordinary character and stops the step from landing on the terminator.
    if (*p == '\\' && p[1]) {
      if (*++p == 'n') {
        widest = line > widest ? line : widest;
        line = 0;
        lines++;
      }
    }
  }
  // The last line has no break to close it, so it is compared here.
  widest = line > widest ? line : widest;
  ts->width = (f32)widest;
  ts->height = (f32)(lines * lineHeight);
}

void TexStr_Render(TexStr* ts, HashTab* cache, int n) { TexStr_RenderSJIS(ts, 0.0f, n, cache); }

void TexStr_RenderSJIS(TexStr* ts, float, int, HashTab* cache) {
  Fontset* set = glTextMgr::maFonts.set;
  FontPage* page = Fontset_GetPage(set);
  if (!ts || !ts->text || !ts->text[0] || !cache || !page) return;
  // Measured anew at each draw, so changes to the text or scales are picked up before aligning.
  TexStr_CalcSize(ts, (int)(ts->scaleY * set->scale), 0, *cache);
  f32 x = ts->x, y = ts->y;
  u32 h = ts->flags & 0xF, v = ts->flags & 0xF0;
  if (h == TEXSTR_RIGHT)
    x -= ts->width;
  else if (h != TEXSTR_LEFT)
    x -= 0.5f * ts->width;
  if (v == TEXSTR_BOTTOM)
    y += ts->height;
  else if (v != TEXSTR_TOP)
    y += 0.5f * ts->height;

  int textureWasOn = glIsEnabled(GL_TEXTURE_2D), cullWasOn = glIsEnabled(GL_CULL_FACE);
  int blendWasOn = glIsEnabled(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glDepthMask(0);

  const u8 R = (u8)ts->colour, G = (u8)(ts->colour >> 8), B = (u8)(ts->colour >> 16), A = (u8)(ts->colour >> 24);
  f32 remembered = 0.0f;
  bool haveRemembered = false;
  const u8* text = reinterpret_cast<const u8*>(ts->text);
  // The pen (x, y) carries over from byte to byte; each branch must leave y as it found it, except
  // for a line break.
  for (const u8* p = text; *p; p++) {
    if (Font_IsButtonCode(*p)) {
      glColor4f(1.0f, 1.0f, 1.0f, (f32)A / 255.0f);
      f32 ih = ts->scaleY * (f32)page->gridH;
      CharInfo ci{};
      Fontset_GetChar(set, *p, &ci);
      f32 w = ts->scaleX * ci.width + 0.5f;
      f32 d = 0.0f;
      // d lowers the icon against its neighbour. A final icon reuses the last d worked out, or
      // half its own height if there is none: 32 high gives 16. An icon followed by another icon
      // gets 0.
      if (!p[1]) {
        d = haveRemembered ? remembered : 0.5f * ih;
      } else if (!Font_IsButtonCode(p[1])) {
        const FontBufferCacheElement* g = Glyph(*cache, p[1]);
        d = 0.5f * fabsf(ih - (g ? g->vExtent : 0.0f) * ts->scaleY);
        remembered = d, haveRemembered = true;
      }
      y -= d;
      glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
      if (Quickstep_isWideScreen) w *= kWideIcon;
      glBindTexture(0, ci.textureName);
      V_t* vtx = nullptr;
      VtxHeap_AllocV(6, 5, &vtx);
      // Without vertex memory the icon is left out, but the pen still advances, so the rest of the
      // text keeps its place.
      if (vtx) {
        const f32 X0 = floorf(x), X1 = floorf(x + w), Y0 = floorf(y), Y1 = floorf(y + ih);
        const f32 pos[6][2] = {{X0, Y1}, {X0, Y0}, {X1, Y1}, {X0, Y0}, {X1, Y0}, {X1, Y1}};
        for (int k = 0; k < 6; k++) vtx[k] = V_t{pos[k][0], pos[k][1], ts->z};
        glVertexPointer(3, 0, 0, vtx);
        glTexCoordPointer(2, 0, 0, ci.quad);
        // With the colour array off, the white set above applies: icons keep their own colours and
        // take only the text's alpha.
        glDisableClientState(GL_COLOR_ARRAY_BIT);
        glEnableClientState(GL_TEXCOORD_ARRAY_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 6);
      }
      y += d;
      x += ts->scaleX * ci.width * (Quickstep_isWideScreen ? kWideIcon : 1.0f);
      continue;
    }
    // Set again for each character, because an icon before it leaves the colour white.
    glColor4ub(R, G, B, A);
    u8 c = *p;
    const FontBufferCacheElement* g = Glyph(*cache, c);  // an escape keeps the backslash's metrics
    bool escaped = false;
    if (c == '\\' && p[1]) c = *++p, escaped = true;
    // Tested after the escape is consumed, so a missing backslash glyph skips both bytes and the
    // letter is not drawn by itself.
    if (!g) continue;
    const_cast<FontBufferCacheElement*>(g)->lastUse = glTextMgr::GetFrameCount();
    f32 lineStep = (f32)(int)(ts->scaleY * set->scale - 0.5f);
    // Whole-unit vertical offset of this glyph, taken off again at the foot of the loop so that it
    // does not build up along the line.
    f32 o = (f32)(int)(ts->scaleY * (f32)(g->drop - g->halfCapHeight));
    y += o;
    f32 a = (f32)(int)(ts->scaleX * g->advance), l = (f32)(int)(ts->scaleX * g->leftBearing);
    if (escaped && c == 'n') {
      y -= lineStep;
    } else if (c == ' ') {
      x += a;
    } else if (escaped && c == 't') {
      x += 3.0f * a;
    } else {
      glBindTexture(0, g->key);
      glTexParameteri(0, GL_TEXTURE_MIN_FILTER, GX_LINEAR);
      glTexParameteri(0, GL_TEXTURE_MAG_FILTER, GX_LINEAR);
      glTexParameteri(0, GL_TEXTURE_WRAP_S, GX_CLAMP);
      glTexParameteri(0, GL_TEXTURE_WRAP_T, GX_CLAMP);
      glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
      glEnable(GL_TEXTURE_2D);
      x += l;
      f32 X = floorf(x), Y = floorf(y);
      f32 Wd = floorf(ts->scaleX * g->width), Ht = floorf(ts->scaleY * g->rows);
      glBegin(GL_TRIANGLE_STRIP);
      // Texture row 0 is the glyph's top, so the lower edge at Y takes vExtent and the upper edge
      // takes 0.
      glTexCoord2f(0.0f, g->vExtent);
      glVertex3f(X, Y, 0.0f);
      glTexCoord2f(g->uExtent, g->vExtent);
      glVertex3f(X + Wd, Y, 0.0f);
      glTexCoord2f(0.0f, 0.0f);
      glVertex3f(X, Y + Ht, 0.0f);
      glTexCoord2f(g->uExtent, 0.0f);
      glVertex3f(X + Wd, Y + Ht, 0.0f);
      glEnd();
      // The left bearing was added before drawing; a - l makes the whole step equal to a.
      x += a - l;
    }
    y -= o;
  }

  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  if (!blendWasOn) glDisable(GL_BLEND);
  if (!textureWasOn) glDisable(GL_TEXTURE_2D);
  if (cullWasOn) glEnable(GL_CULL_FACE);
  glDepthMask(1);
}
