// Decal manager: ring buffers of decal quads per texture and of drips, drawn
// by one render-bin callback. Main thread only.
#include "gfx/decalmgr.h"

#include <cmath>
#include <new>

#include "core/brixheap.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/rendermgr.h"
#include "gfx/texobj.h"
#include "host/os.h"

// Stores marks as finished corner positions, so adding one does the geometry and drawing only
// passes arrays on. Create makes the single instance kept in mpMgr. AddDecal writes into the ring
// of the texture's group and sometimes into the drip ring, Update moves drip vertices, and Render
// queues RenderCB, which draws the drips first and then each group in one call. The groups share
// one index array and one texture-coordinate array, because each quad has the same corner order.
// Flush empties the rings but keeps their memory.
DecalMgr* DecalMgr::mpMgr = nullptr;

namespace {

V_t Add(V_t a, V_t b) { return V_t{a.x + b.x, a.y + b.y, a.z + b.z}; }
V_t Scale(V_t a, f32 s) { return V_t{a.x * s, a.y * s, a.z * s}; }
V_t Cross(V_t a, V_t b) { return V_t{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

V_t Normalise(V_t a) {
  f32 l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  // A zero vector comes back unchanged, which avoids dividing by zero.
  return l > 0.0f ? Scale(a, 1.0f / l) : a;
}

}  // namespace

DecalMgr::DecalMgr() {
  for (DecalGroup& g : mGroups) {
    g.capacity = kCapacity;
    g.count = g.next = g.texture = 0;
    g.sources = static_cast<DecalSource*>(_Mem_AllocAlign(sizeof(DecalSource) * kCapacity, 5));
    g.quads = new (std::nothrow) V_t[kCapacity * 4];
  }
  mpIndices = new (std::nothrow) u16[kCapacity * 4];
  mpTexCoords = new (std::nothrow) f32[kCapacity * 8];
  if (!mpIndices || !mpTexCoords) return;  // Create refuses the half-made manager
  static const f32 kCorner[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  // Indices simply count up to 399. That also satisfies DrawClient, which refuses an index not
  // below the number of indices drawn.
  for (u32 k = 0; k < kCapacity * 4; k++) mpIndices[k] = (u16)k;
  // Eight floats per quad, (0,0), (1,0), (1,1), (0,1), in the order AddDecal writes the corners.
  for (u32 k = 0; k < kCapacity * 8; k++) mpTexCoords[k] = kCorner[k % 8];
}

DecalMgr::~DecalMgr() {
  for (DecalGroup& g : mGroups) {
    Mem_Free(g.sources);
    delete[] g.quads;
  }
  delete[] mpIndices;
  delete[] mpTexCoords;
}

DecalMgr* DecalMgr::Create() {
  if (mpMgr) return mpMgr;
  DecalMgr* mgr = new (std::nothrow) DecalMgr();
  bool whole = mgr && mgr->mpIndices && mgr->mpTexCoords;
  for (int i = 0; whole && i < (int)(sizeof mgr->mGroups / sizeof mgr->mGroups[0]); i++)
    whole = mgr->mGroups[i].sources && mgr->mGroups[i].quads;
  if (!whole) {
    OSReport("DecalMgr::Create - Error, no memory for the decals\n");
    delete mgr;
    return nullptr;
  }
  // Published only when every buffer exists, so after a failure mpMgr stays null and a later call
  // tries again.
  return mpMgr = mgr;
}

void DecalMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

void DecalMgr::AddDecal(const V_t* position, const V_t* normal, const V_t* up, float size, int texture, int dripTexture,
                        float dripWidth, float dripSpeed, float dripLength) {
  DecalGroup* g = nullptr;
  for (DecalGroup& c : mGroups) {
    // Groups are claimed from the front, so a group already holding this texture is met before the
    // first free one. When all eight hold other textures, the decal is dropped.
    if (c.texture == 0 || c.texture == (u32)texture) {
      g = &c;
      break;
    }
  }
  if (!g) return;
  g->texture = (u32)texture;

  const V_t n = *normal;
  V_t a, b;
  if (up) {
    a = Cross(n, *up);
  } else if (std::fabs(n.x) > std::fabs(n.y) && std::fabs(n.x) > std::fabs(n.z)) {
    // Used when x dominates, because the other form would be a zero vector for a normal along x.
    // For n = (1,0,0) this gives (0,0,1).
    a = V_t{-n.z, 0.0f, n.x};
  } else {
    a = V_t{0.0f, n.z, -n.y};
  }
  b = Cross(n, a);
  a = Normalise(a);
  b = Normalise(b);

  // Raised slightly along the normal so that the mark does not fight with the surface in the depth
  // test. The normal is used as given, so it should have unit length.
  const V_t lifted = Add(*position, Scale(n, 0.015f));
  DecalSource& src = g->sources[g->next];
  // The position is the centre of the mark: with size 2 the corner lies 1 back along both axes and
  // each edge is 2 long.
  src.corner = Add(lifted, Add(Scale(a, -0.5f * size), Scale(b, -0.5f * size)));
  src.edge1 = Scale(a, size);
  src.edge2 = Scale(b, size);

  if (dripTexture != 0) {
    // Only a surface with one axis pointing straight down drips.
    const V_t* v = nullptr;
    const V_t* h = nullptr;
    // A y component above 0.95 means an axis within about 18 degrees of vertical. On a floor both
    // axes are near horizontal, so no drip is made.
    if (std::fabs(-b.y) > 0.95f) {
      v = &b;
      h = &a;
    } else if (std::fabs(-a.y) > 0.95f) {
      v = &a;
      h = &b;
    }
    if (v) {
      DecalDrip& d = mDrips[mNextDrip];
      d.texture = (u32)dripTexture;
      d.speed = dripSpeed;
      d.maxLength = dripLength < 1.0f ? dripLength : 1.0f;
      const f32 w = dripWidth;
      d.p[1] = lifted;
      d.p[0] = Add(lifted, Scale(*h, w));
      // Four rows of two points, at 0, 1/3, 2/3 and all of the width along v. The order is that of
      // a triangle strip and must match kDripUV in RenderCB.
      d.p[2] = Add(d.p[0], Scale(*v, 0.333f * w));
      d.p[3] = Add(d.p[1], Scale(*v, 0.333f * w));
      d.p[4] = Add(d.p[0], Scale(*v, 0.667f * w));
      d.p[5] = Add(d.p[1], Scale(*v, 0.667f * w));
      d.p[6] = Add(d.p[0], Scale(*v, w));
      d.p[7] = Add(d.p[1], Scale(*v, w));
      mNextDrip = (mNextDrip + 1) % kDrips;
      if (mDripCount < kDrips) mDripCount++;
    }
  }

  V_t* q = &g->quads[g->next * 4];
  q[0] = src.corner;
  q[1] = Add(src.corner, src.edge1);
  q[2] = Add(q[1], src.edge2);
  q[3] = Add(src.corner, src.edge2);
  g->next = (g->next + 1) % g->capacity;
  // Once full, count stays at 100 and only next moves: the 101st decal overwrites slot 0, and all
  // slots are still drawn.
  if (g->count < g->capacity) g->count++;
}

void DecalMgr::Flush() {
  for (DecalGroup& g : mGroups) g.count = g.next = 0;
  mDripCount = mNextDrip = 0;
}

void DecalMgr::Update(float dt) {
  for (u32 i = 0; i < mDripCount; i++) {
    DecalDrip& d = mDrips[i];
    // Only the first four points move, so the band between the second and third rows stretches.
    // The length is tested before the move, so the last step can pass maxLength by up to speed *
    // dt.
    if (d.p[7].y - d.p[0].y < d.maxLength)
      for (int k = 0; k < 4; k++) d.p[k].y -= d.speed * dt;
  }
}

void DecalMgr::Render() {
  // The manager itself is the callback's user pointer, so it must stay alive until the callback
  // has run.
  RenderObj_AddCB(
      8, 1, [](void* user) { RenderCB(static_cast<DecalMgr*>(user)); }, this, nullptr);
}

void DecalMgr::RenderCB(DecalMgr* m) {
  static const f32 kDripUV[8][2] = {{1, 0}, {0, 0}, {1, 0.333f}, {0, 0.333f}, {1, 0.667f}, {0, 0.667f}, {1, 1}, {0, 1}};
  glColor4f(1, 1, 1, 1);
  glEnable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  // Depth writes are off while blending, so overlapping marks do not hide each other; they are
  // switched on again after each pass.
  glDepthMask(0);
  glEnable(GL_TEXTURE_2D);
  for (u32 i = 0; i < m->mDripCount; i++) {
    const DecalDrip& d = m->mDrips[i];
    glBindTexture(0, d.texture);
    glBegin(GL_TRIANGLE_STRIP);
    for (int k = 0; k < 8; k++) {
      glTexCoord2f(kDripUV[k][0], kDripUV[k][1]);
      glVertex3f(d.p[k].x, d.p[k].y, d.p[k].z);
    }
    glEnd();
  }
  glDepthMask(1);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);

  glColor4f(1, 1, 1, 1);
  glEnable(GL_BLEND);
  glDepthMask(0);
  glEnable(GL_TEXTURE_2D);
  glEnableClientState(GL_TEXCOORD_ARRAY_BIT);
  // Without a colour array DrawClient uses the current colour, which is why white is set above.
  glDisableClientState(GL_COLOR_ARRAY_BIT);
  for (const DecalGroup& g : m->mGroups) {
    if (g.count == 0) continue;
    glBindTexture(0, g.texture);
    glTexCoordPointer(2, 0, 0, m->mpTexCoords);
    glVertexPointer(3, 0, 0, g.quads);
    glDrawElements(GL_QUADS, g.count * 4, 0, m->mpIndices);
  }
  glDisableClientState(GL_TEXCOORD_ARRAY_BIT);
  glDepthMask(1);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}
