// The texture-mode drawers of overlay elements and the text formatter
// ParseString. Drawers send immediate-mode triangle strips in screen pixels
// at depth 0; they allocate nothing. Main thread, inside the overlay's 2-D
// pass.

#include <cstdio>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/texobj.h"
#include "ui/overlayelement.h"

namespace {

// Draws a four-cornered element as textured triangle strips in one of seven modes, and formats
// numbers into text. ModeCrc2Enum turns a hash into its index in this table, so the order here
// fixes the mode numbers that DrawTextureMode switches on. That function derives the points a mode
// needs from the corners and passes them to one drawer, which sets the colour, binds and sends the
// strips. ParseString stands apart and lets FormatTakesOneFloat vet a format before printing with
// it.
constexpr u32 kModeHashes[7] = {0x32C8975D, 0x640A6A12, 0x8369B1E6, 0x7D41DCD0, 0x427D1D44, 0x31E826F0, 0x1C1584BB};

// Wrap parameters belong to the bound texture, so the bind goes first. A negative wrap skips both
// calls and keeps the texture's current setting.
void Bind(int texture, int wrap) {
  glHostBindDataTexture((u32)texture);
  if (wrap >= 0) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  }
}

void V(const vec2f& p, float s, float t) {
  // The coordinate goes first because glVertex3f picks up the current one.
  glTexCoord2f(s, t);
  glVertex3f(p.x, p.y, 0.0f);
}

// One strip over four points with the standard coordinates.
void Quad(const vec2f& a, const vec2f& b, const vec2f& c, const vec2f& d) {
  glBegin(GL_TRIANGLE_STRIP);
  // The strip makes triangles a-b-c and b-c-d. The a-b edge takes t = 1, so with y up and a-b at
  // the bottom the image stands upright.
  V(a, 0, 1);
  V(b, 1, 1);
  V(c, 0, 0);
  V(d, 1, 0);
  glEnd();
}

vec2f Mid(const vec2f& a, const vec2f& b) { return {a.x + 0.5f * (b.x - a.x), a.y + 0.5f * (b.y - a.y)}; }

}  // namespace

int ModeCrc2Enum(int hash) {
  for (int i = 0; i < 7; i++)
    if ((u32)hash == kModeHashes[i]) return i;
  // DrawTextureMode has no case for 7, so an unknown hash draws nothing.
  return 7;
}

void DrawQuad(int texture, vec2f* p, float* colour) {
  glColor4fv(colour);
  Bind(texture, 0);
  Quad(p[0], p[1], p[2], p[3]);
}

void DrawTiles(int texture, vec2f* p, float* colour) {
  glColor4fv(colour);
  Bind(texture, 1);
  // p[4] is not a point but the extent: (3, 2) runs s from 0 to 3 and t from 0 to 2.
  const float es = p[4].x, et = p[4].y;
  glBegin(GL_TRIANGLE_STRIP);
  V(p[0], 0, et);
  V(p[1], es, et);
  V(p[2], 0, 0);
  V(p[3], es, 0);
  glEnd();
}

void DrawQuadMirror(int texture, vec2f* p, float* colour) {
  glColor4fv(colour);
  Bind(texture, -1);
  // Nine points in rows of three. Coordinates go 0, 1, 0 along both axes, so the quarters mirror
  // each other about the centre p[4]; each strip covers two neighbouring columns.
  static const float kST[3] = {0, 1, 0};
  for (int strip = 0; strip < 2; strip++) {
    glBegin(GL_TRIANGLE_STRIP);
    for (int r = 0; r < 3; r++)
      for (int c = strip; c < strip + 2; c++) V(p[r * 3 + c], kST[c], kST[r]);
    glEnd();
  }
}

void DrawVertMirror(int texture, vec2f* p, float* colour) {
  glColor4fv(colour);
  Bind(texture, 0);
  // Three rows of two points; t goes 0, 1, 0, mirroring the halves about the middle row.
  static const float kT[3] = {0, 1, 0};
  glBegin(GL_TRIANGLE_STRIP);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 2; c++) V(p[r * 2 + c], (float)c, kT[r]);
  glEnd();
}

void DrawHorzMirror(int texture, vec2f* p, float* colour) {
  glColor4fv(colour);
  Bind(texture, 0);
  static const float kS[3] = {0, 1, 0};
  glBegin(GL_TRIANGLE_STRIP);
  // Two rows of three points, walked column by column with p[3 + c] before p[c] to zigzag between
  // the rows.
  for (int c = 0; c < 3; c++) {
    V(p[3 + c], kS[c], 0);
    V(p[c], kS[c], 1);
  }
  glEnd();
}

void DrawTopBottomSeparate(int texture, int secondTexture, vec2f* p, float* colour) {
  glColor4fv(colour);
  // The second texture fills the c0-c1 half, the lower one with y up; the first fills the other.
  // Both share the middle edge p[2]-p[3].
  Bind(secondTexture, 0);
  Quad(p[0], p[1], p[2], p[3]);
  glColor4fv(colour);
  Bind(texture, 0);
  Quad(p[2], p[3], p[4], p[5]);
}

void DrawLeftRightSeparate(int texture, int secondTexture, vec2f* p, float* colour) {
  glColor4fv(colour);
  Bind(texture, 0);
  glBegin(GL_TRIANGLE_STRIP);
  // The shared edge p[4]-p[1] has s = 1 for the first texture and s = 0 for the second, so each
  // half shows its whole image.
  V(p[3], 0, 0);
  V(p[0], 0, 1);
  V(p[4], 1, 0);
  V(p[1], 1, 1);
  glEnd();
  Bind(secondTexture, -1);
  glBegin(GL_TRIANGLE_STRIP);
  V(p[4], 0, 0);
  V(p[1], 0, 1);
  V(p[5], 1, 0);
  V(p[2], 1, 1);
  glEnd();
}

void DrawTextureMode(int mode, int texture, int secondTexture, const vec2f* c, const float* colour, vec2f extent) {
  // Nine points is the most a mode needs (mode 1). Modes that share a case share a point layout
  // and differ in the drawer.
  vec2f p[9];
  float col[4] = {colour[0], colour[1], colour[2], colour[3]};
  switch (mode) {
    case 0:
    case 6:
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = c[3], p[4] = extent;
      if (mode == 0)
        DrawQuad(texture, p, col);
      else
        DrawTiles(texture, p, col);
      break;
    case 1:
      p[0] = c[0], p[1] = Mid(c[0], c[1]), p[2] = c[1];
      p[3] = Mid(c[0], c[2]), p[4] = Mid(c[0], c[3]), p[5] = Mid(c[1], c[3]);
      p[6] = c[2], p[7] = Mid(c[2], c[3]), p[8] = c[3];
      DrawQuadMirror(texture, p, col);
      break;
    case 2:
    case 4:
      p[0] = c[0], p[1] = c[1], p[2] = Mid(c[0], c[2]), p[3] = Mid(c[1], c[3]), p[4] = c[2], p[5] = c[3];
      if (mode == 2)
        DrawVertMirror(texture, p, col);
      else
        DrawTopBottomSeparate(texture, secondTexture, p, col);
      break;
    case 3:
    case 5:
      p[0] = c[0], p[1] = Mid(c[0], c[1]), p[2] = c[1], p[3] = c[2], p[4] = Mid(c[2], c[3]), p[5] = c[3];
      if (mode == 3)
        DrawHorzMirror(texture, p, col);
      else
        DrawLeftRightSeparate(texture, secondTexture, p, col);
      break;
    default: break;
  }
}

bool FormatTakesOneFloat(const char* f) {
  int conversions = 0;
  while (*f) {
    if (*f++ != '%') continue;
    if (*f == '%') {
      f++;
      continue;
    }
    while (*f && strchr("-+ #0", *f)) f++;
    while (*f >= '0' && *f <= '9') f++;
    if (*f == '.') {
      f++;
      while (*f >= '0' && *f <= '9') f++;
    }
    // The test for the end comes first because strchr also finds the terminator and would accept a
    // cut-off "%". A "*" width or a length letter is refused here too.
    if (!*f || !strchr("fFeEgG", *f)) return false;
    f++;
    conversions++;
  }
  return conversions == 1;
}

void ParseString(char* out, size_t outSize, const char* text, const float* values, int numValues) {
  if (!out || outSize == 0) return;
  size_t n = 0;
  out[0] = '\0';
  for (const char* s = text; s && *s;) {
    char fmt[5] = {0};
    // A sequence is six characters; the tests run left to right and stop at the terminator, so
    // nothing past it is read. "@0%.1f" with values[0] = 2.5 gives "2.5".
    if (s[0] == '@' && s[1] >= '0' && s[1] <= '9' && s[2] && s[3] && s[4] && s[5] && s[1] - '0' < numValues) {
      for (int i = 0; i < 4; i++) fmt[i] = s[2 + i];
    }
    if (fmt[0] == '%' && FormatTakesOneFloat(fmt)) {
      // A format such as "%99f" asks for more than fits; snprintf then cuts the piece to 27
      // characters.
      char piece[28];
      snprintf(piece, sizeof piece, fmt, (double)values[s[1] - '0']);
      for (const char* p = piece; *p && n + 1 < outSize; p++) out[n++] = *p;
      s += 6;
    } else {
      // One place is kept for the terminator; text beyond it is dropped while the scan goes on.
      if (n + 1 < outSize) out[n++] = *s;
      s++;
    }
  }
  out[n] = '\0';
}
