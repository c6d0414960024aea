// Trees and their manager: bounds from the particles, grouped insertion,
// sway and card drawing from render bin 9. Main thread only.
#include "gfx/treemgr.h"

#include <cmath>
#include <new>

#include "core/byteorder.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/rendermgr.h"
#include "gfx/texobj.h"
#include "host/os.h"

// Builds, groups and draws trees made of crossed cards. The manager owns its trees and one clock
// that they share; its Render only queues a callback for each tree, and the callback later draws
// the cards, reading the clock through this pointer to work out the sway. A queued tree must
// therefore stay alive until its callback has run. Particle records are borrowed and decoded
// afresh whenever they are read.
TreeMgr* TreeMgr::spTreeMgr = nullptr;

namespace {

struct Particle {
  f32 x, y, z, w, h, r, g, b;
};

// Particles start after the 16-byte header, so particle 2 is at byte 48. The values are signed: a
// raw position of -16 gives -1.0, a raw half width of 2048 gives 0.5. The index is not checked, so
// i must stay below the count.
Particle ReadParticle(const RomTreeParticles* rec, u32 i) {
  const u8* p = rec->header + 16 + 16 * i;
  auto s = [p](int off) { return (f32)(s16)ReadBE16(p + off); };
  return Particle{s(4) / 16.0f,    s(2) / 16.0f,    s(0) / 16.0f,    s(6) / 4096.0f,
                  s(14) / 4096.0f, s(12) / 4096.0f, s(10) / 4096.0f, s(8) / 4096.0f};
}

}  // namespace

u32 RomTreeParticles_Count(const RomTreeParticles* r) { return ReadBE32(r->header); }
u32 RomTreeParticles_Texture(const RomTreeParticles* r) { return ReadBE32(r->header + 4); }

// The matrix is copied, but the record is only pointed to and must outlive the tree.
TreeBase::TreeBase(const Mtx_t* world, const RomTreeParticles* particles) : mWorld(*world), mpParticles(particles) {
  V_t mn{100000, 100000, 100000}, mx{-100000, -100000, -100000};
  u32 n = RomTreeParticles_Count(particles);
  for (u32 i = 0; i < n; i++) {
    Particle q = ReadParticle(particles, i);
    mn.x = std::fmin(mn.x, q.x - q.w);
    mn.y = std::fmin(mn.y, q.y - q.h);
    // Depth uses the half width too, as the second card of each pair runs along z.
    mn.z = std::fmin(mn.z, q.z - q.w);
    mx.x = std::fmax(mx.x, q.x + q.w);
    mx.y = std::fmax(mx.y, q.y + q.h);
    mx.z = std::fmax(mx.z, q.z + q.w);
  }
  // The sphere encloses the box in the tree's own space, without the world matrix. Half sides of
  // 2, 3 and 6 give a radius of 7.
  V_t half{(mx.x - mn.x) / 2, (mx.y - mn.y) / 2, (mx.z - mn.z) / 2};
  mSphere[0] = mn.x + half.x;
  mSphere[1] = mn.y + half.y;
  mSphere[2] = mn.z + half.z;
  mSphere[3] = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
}

// A hidden tree stays in the list and is still queued; its draw just leaves out the cards.
void TreeBase::SetVisible(u32 visible) { mFlags = visible ? (mFlags | 1u) : (mFlags & ~1u); }

V_t TreeBase::GetPos() const { return V_t{mWorld.m[3][0], mWorld.m[3][1], mWorld.m[3][2]}; }

void TreeBase::Render() {
  // Cutting the cards out by alpha test, with blending off, lets them write depth and need no
  // sorting from back to front.
  glAlphaFunc(4, 0.55f);
  glEnable(GL_ALPHA_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(1);
  glDisable(GL_CULL_FACE);
  glEnable(GL_TEXTURE_2D);
  Mtx_t rot = mWorld;
  rot.m[3][0] = rot.m[3][1] = rot.m[3][2] = 0.0f;
  rot.m[3][3] = 1.0f;
  glPushMatrix();
  V_t pos = GetPos();
  // The matrix stack carries only the position. The rotation below moves particle centres, and
  // corners are added afterwards, so the cards keep their size and axes however the tree is
  // turned.
  glTranslatef(pos.x, pos.y, pos.z);
  if (mFlags & 1u) {
    glBindTexture(0, RomTreeParticles_Texture(mpParticles));
    const f32 time = TreeMgr::spTreeMgr ? TreeMgr::spTreeMgr->mTime : 0.0f;
    const f32 sway = std::cos(std::fmod(time, 6.2831853f)) / 343.0f;
    static const f32 kUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    u32 n = RomTreeParticles_Count(mpParticles);
    // Cards go out as separate quads: a strip would join neighbouring cards.
    glBegin(GL_QUADS);
    for (u32 i = 0; i < n; i++) {
      Particle q = ReadParticle(mpParticles, i);
      // The bend grows with the square of the height, so the foot stands still: at most 100/343,
      // about 0.29, at height 10, but 0.012 at height 2. It is added before the rotation, so the
      // lean turns with the tree.
      f32 bend = sway * q.y * q.y;
      f32 x = q.x + bend, y = q.y, z = q.z + bend;
      // Row-vector convention: the rotation rows scale x, y and z.
      V_t p{x * rot.m[0][0] + y * rot.m[1][0] + z * rot.m[2][0], x * rot.m[0][1] + y * rot.m[1][1] + z * rot.m[2][1],
            x * rot.m[0][2] + y * rot.m[1][2] + z * rot.m[2][2]};
      // Corners 0-3 form the card across x, corners 4-7 the card across z; both go round in the
      // order of kUV.
      const V_t cards[8] = {{p.x - q.w, p.y - q.h, p.z}, {p.x + q.w, p.y - q.h, p.z}, {p.x + q.w, p.y + q.h, p.z},
                            {p.x - q.w, p.y + q.h, p.z}, {p.x, p.y - q.h, p.z - q.w}, {p.x, p.y - q.h, p.z + q.w},
                            {p.x, p.y + q.h, p.z + q.w}, {p.x, p.y + q.h, p.z - q.w}};
      for (int k = 0; k < 8; k++) {
        glColor3f(q.r, q.g, q.b);
        glTexCoord2f(kUV[k % 4][0], kUV[k % 4][1]);
        glVertex3f(cards[k].x, cards[k].y, cards[k].z);
      }
    }
    glEnd();
    if (mpfHostDrawn) mpfHostDrawn(mpHostDrawnUser);
  }
  glPopMatrix();
  // These are fixed settings, not the caller's earlier ones; later drawing must enable texturing
  // or blending for itself.
  glEnable(GL_CULL_FACE);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glDepthMask(1);
}

void Tree_RenderCB(void* tree) { static_cast<TreeBase*>(tree)->Render(); }

TreeMgr* TreeMgr::Create() {
  if (!spTreeMgr) spTreeMgr = new (std::nothrow) TreeMgr();
  if (!spTreeMgr) OSReport("TreeMgr::Create - Error, no memory for the trees\n");
  return spTreeMgr;
}

void TreeMgr::Destroy() {
  // Deletes the trees as well, so pointers handed out by AddTree end here.
  delete spTreeMgr;
  spTreeMgr = nullptr;
}

TreeMgr::~TreeMgr() {
  for (int i = 0; i < mCount; i++) delete mapTrees[i];
}

TreeBase* TreeMgr::AddTree(const Mtx_t* world, const RomTreeParticles* particles) {
  if (mCount >= kMaxTrees) {
    OSReport("TreeMgr: too many trees\n");
    return nullptr;
  }
  TreeBase* t = new (std::nothrow) TreeBase(world, particles);
  if (!t) return nullptr;
  u32 type = RomTreeParticles_Texture(particles);
  int at = mCount;
  // Inserts in front of the first tree with the same texture, or at the end. With textures 5, 5,
  // 7, another 7 goes to index 2 and a 9 to index 3.
  for (int i = 0; i < mCount; i++) {
    if (RomTreeParticles_Texture(mapTrees[i]->mpParticles) == type) {
      at = i;
      break;
    }
  }
  // Runs from the end down so that no pointer is overwritten before it has moved.
  for (int i = mCount; i > at; i--) mapTrees[i] = mapTrees[i - 1];
  mapTrees[at] = t;
  mCount++;
  return t;
}

void TreeMgr::RemoveTree(TreeBase* tree) {
  for (int i = 0; i < mCount; i++) {
    if (mapTrees[i] != tree) continue;
    delete tree;
    // Closing the gap in order keeps trees of one texture together; moving the last tree into it
    // could split a group.
    for (int j = i + 1; j < mCount; j++) mapTrees[j - 1] = mapTrees[j];
    mapTrees[--mCount] = nullptr;
    return;
  }
}

void TreeMgr::Update(float dt) { mTime += dt; }

void TreeMgr::Render() {
  for (int i = 0; i < mCount; i++) {
    V_t pos = mapTrees[i]->GetPos();
    RenderObj_AddCB(9, 0, Tree_RenderCB, mapTrees[i], &pos);
  }
}
