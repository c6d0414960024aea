// Animated textures (see gfx/texanim.h). The animation fields of a TexRom
// header are read in place, big-endian: frame k + 1's display time at
// 52 + 8k and texture id at 56 + 8k, the base image's time at 124.

#include "gfx/texanim.h"

#include <new>

#include "core/byteorder.h"
#include "core/hashfixed.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gfx/texobj.h"
#include "host/os.h"

TexAnimMgr* TexAnimMgr::mpMgr = nullptr;

namespace {

constexpr u32 kBuckets = 32;
constexpr u32 kEntries = 127;

f32 FrameTime(const TexRom* t, int frame) {
  return frame == 0 ? ReadBEF32(t->header + 124) : ReadBEF32(t->header + 52 + 8 * (frame - 1));
}
u32 FrameId(const TexRom* t, int frame) { return ReadBE32(t->header + 56 + 8 * (frame - 1)); }

}  // namespace

void TexRomAnimHelper::ExecuteAnimFrameStreams() {
  streams[0] = nullptr;
  frameCount = 1;
  for (int k = 0; k < TEXANIM_MAX_FRAMES; k++) {
    u32 id = FrameId(texture, k + 1);
    streams[k + 1] = nullptr;
    if (!id) continue;
    if (StreamMgr::mpMgr) streams[k + 1] = TexRomStr::Create(id, 0, 0);
    frameCount++;
  }
}

void TexRomAnimHelper::ReleaseStreams() {
  for (TexRomStr*& s : streams) {
    if (s) s->Delete(0);
    s = nullptr;
  }
}

void TexRomAnimHelper::Update(float dt) {
  // Looked up every time: the base name may have been deleted and made again.
  glObject = _glTextureManager_Find(TexRom_GLName(texture));
  time += dt;
  bool changed = false;
  if (currentFrame > 0) {
    if (time > FrameTime(texture, currentFrame)) {
      time = 0.0f;
      if (++currentFrame >= frameCount) currentFrame = 0;
      changed = true;
    }
  } else if (time > FrameTime(texture, 0)) {
    time = 0.0f;
    currentFrame = 1;
    changed = true;
  }
  if (!changed || !glObject) return;
  if (currentFrame > 0) {
    // A frame id of 0 between set ones finds no object and holds the frame.
    u32 id = FrameId(texture, currentFrame);
    TextureObject_t* frame = id ? _glTextureManager_Find(id) : nullptr;
    if (frame)
      glObject->redirect = frame;
    else
      currentFrame--;
  } else {
    glObject->redirect = nullptr;
  }
}

void TexAnimMgr::Create() {
  if (mpMgr) return;
  TexAnimMgr* m = new (std::nothrow) TexAnimMgr;
  if (!m) return;
  m->mpTexRoms = HashFixed_New(kBuckets, kEntries);
  m->mpAnims = HashFixed_New(kBuckets, kEntries);
  if (!m->mpTexRoms || !m->mpAnims) {
    OSReport("TexAnimMgr - Error, no memory for the tables\n");
    HashFixed_Delete(m->mpTexRoms);
    HashFixed_Delete(m->mpAnims);
    delete m;
    return;
  }
  mpMgr = m;
}

void TexAnimMgr::FreeAnimCB(HashFixed*, u32, void* value, void*) {
  TexRomAnimHelper* anim = static_cast<TexRomAnimHelper*>(value);
  if (TextureObject_t* base = _glTextureManager_Find(TexRom_GLName(anim->texture))) base->redirect = nullptr;
  anim->ReleaseStreams();
  delete anim;
}

// The records still registered go with the manager: their frame units are
// released and the base textures show their own images again.
void TexAnimMgr::Destroy() {
  TexAnimMgr* m = mpMgr;
  if (!m) return;
  mpMgr = nullptr;  // a frame unit going away finds no manager to call back
  HashFixed_Call(m->mpAnims, FreeAnimCB, nullptr);
  HashFixed_Delete(m->mpTexRoms);
  HashFixed_Delete(m->mpAnims);
  delete m;
}

void TexAnimMgr::AddTexRom(TexRom* t) {
  Create();
  if (!mpMgr) return;
  u32 name = TexRom_GLName(t);
  HashFixed_Insert(mpMgr->mpTexRoms, name, t);
  if (HashFixed_Find(mpMgr->mpAnims, name)) return;
  TexRomAnimHelper* anim = new (std::nothrow) TexRomAnimHelper(t);
  if (!anim) return;
  anim->ExecuteAnimFrameStreams();
  if (!HashFixed_Insert(mpMgr->mpAnims, name, anim)) {
    // The table is full: the texture shows its base image.
    anim->ReleaseStreams();
    delete anim;
  }
}

void TexAnimMgr::RemoveTexRom(u32 name) {
  if (!mpMgr || !HashFixed_Remove(mpMgr->mpTexRoms, name)) return;
  void* value = nullptr;
  if (!HashFixed_Remove1(mpMgr->mpAnims, name, &value)) return;
  FreeAnimCB(nullptr, name, value, nullptr);
}

void TexAnimMgr::UpdateCB(HashFixed*, u32, void* value, void* user) {
  static_cast<TexRomAnimHelper*>(value)->Update(*static_cast<float*>(user));
}

void TexAnimMgr::Update(float dt, int run) {
  if (!mpMgr || !run) return;
  HashFixed_Call(mpMgr->mpAnims, UpdateCB, &dt);
}

TexRomAnimHelper* TexAnimMgr::FindAnim(u32 name) {
  return mpMgr ? static_cast<TexRomAnimHelper*>(HashFixed_Find(mpMgr->mpAnims, name)) : nullptr;
}
