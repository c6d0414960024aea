// AnimTreeSkelAnim: the animation-tree leaf that plays one skeletal
// animation onto its dest, with its time kept as a fraction 0..1 of the
// animation, a speed, pause and loop flags, and a note callback for the
// animation's note track. Script class "animtreeskelanim".
//
// A leaf keeps 3 key cursors per dest bone for up to 64 bones; it refuses a
// dest of more bones (reported) and then writes nothing. Main thread.
#pragma once

#include "gfx/animtree.h"
#include "gfx/notetrack.h"

struct SkelAnim;

class AnimTreeSkelAnim : public AnimTreeBase {
 public:
  static constexpr int CLASS_TYPE = (int)0xF6C9AB74;
  static constexpr int MAX_BONES = 64;
  static constexpr u32 FLAG_PAUSED = 1;
  static constexpr u32 FLAG_LOOPING = 2;
  static constexpr u32 FLAG_DONE = 4;

  AnimTreeSkelAnim(NoteCallback_t noteCB, void* ctx);

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;

  int Update(float dt) override;
  int IsTemporaryNeeded() override { return 0; }
  void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* scratch) override;
  int CalcBones(const float* mask, int which) override;

  // Restarts at fraction 0 with cleared cursors and done flag (the pause
  // flag stays); null empties the leaf.
  void SetAnim(const SkelAnim* anim);
  const SkelAnim* GetAnim() const { return mpAnim; }
  // Seconds; 0 without an animation.
  float GetDuration() const;

  float GetTime() const { return mTime; }
  void SetTime(float fraction) { mTime = fraction; }
  float GetSpeed() const { return mSpeed; }
  void SetSpeed(float speed) { mSpeed = speed; }
  void SetPause(bool paused) { SetFlag(FLAG_PAUSED, paused); }
  void SetLoop(bool looping) { SetFlag(FLAG_LOOPING, looping); }
  u32 GetFlags() const { return mFlags; }
  bool IsDone() const { return (mFlags & FLAG_DONE) != 0; }
  BoneArray* GetDest() const { return mpDest; }

  static void DSetAnim(int nArgs, int resultSlot);
  static void DSetPause(int nArgs, int resultSlot);
  static void DSetLoop(int nArgs, int resultSlot);
  static void DSetSpeed(int nArgs, int resultSlot);
  static void DSetTime(int nArgs, int resultSlot);
  static void DGetTime(int nArgs, int resultSlot);
  static void DGetDuration(int nArgs, int resultSlot);
  static void DestroyZephyrClass();

 private:
  void SetFlag(u32 flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }
  void ClearCursors();
  void FetchTranslation();

  static VM::VMObject* mpClassTable;

  const SkelAnim* mpAnim = nullptr;
  BoneArray* mpDest = nullptr;
  const s16* mpTranslation = nullptr;
  float mTime = 0.0f;  // fraction of the animation
  float mSpeed = 1.0f;
  u32 mFlags = 0;
  u16 maCursors[MAX_BONES * 3];
  NoteCallback_t mpNoteCB;
  void* mpNoteCtx;
};
