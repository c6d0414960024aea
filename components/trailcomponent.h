// TrailComponent: a ribbon behind its moving container. At a fixed
// interval it samples the container's world position and sideways (x) axis
// into a ring of N nodes (the node at the head is rewritten every frame
// until the next sample moves on), and draws a Catmull-Rom-smoothed
// triangle strip through the sampled nodes, newest first, narrowing from
// the newest half-width towards the oldest and fading out over its far
// part. An off message fades the whole ribbon out over the fade-out time,
// then clears it. Scripts reach it through the class with "setcolor" and
// "setwidth".
//
// Persistent image: one big-endian word, the state (0 off, 1 emitting, 2
// fading out). Main thread only.
#pragma once

#include "components/componentclass.h"

struct TrailComponentSettings {
  s32 onAtStart;
  s32 onMessage;
  s32 offMessage;
  s32 resetMessage;
  f32 newestHalfWidth;
  f32 oldestHalfWidth;
  s32 sampleInterval;  // in 1/30 s
  s32 numNodes;        // N, at least 3
  u32 colour;          // red bits 0-7, green 8-15, blue 16-23
  s32 texture;
  f32 fadeStart;    // share of the ribbon after which alpha falls off
  s32 subSteps;     // K per node segment
  f32 alphaMode;    // >= 0.98 additive; > 0.001 alpha-test threshold; else blended
  f32 fadeOutTime;  // after the off message; 0.001 or less: at once
};
static_assert(sizeof(TrailComponentSettings) == 56, "the trail settings record is 56 bytes");

class TrailComponent : public ComponentWith<TrailComponent, TrailComponentSettings> {
 public:
  static constexpr int TYPE = (int)0xB268858F;
  static constexpr int ZEPHYR_TYPE = (int)0x0492558B;
  static constexpr int NUM_FIELDS = 14;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];
  static constexpr int MSG_ATTACK_BEGIN = (int)0x4BD19A03;
  static constexpr int MSG_ATTACK_END = (int)0x0FDBA924;
  enum State : s8 { OFF = 0, EMITTING = 1, FADING_OUT = 2 };

  struct Node {
    V_t position;
    V_t axis;  // the container's world x axis
  };
  static_assert(sizeof(Node) == 24);

  using ComponentWith::ComponentWith;
  ~TrailComponent() override;
  bool IsZephyrType(int type) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  // A node count below 3 counts as 3 and above 255 as 255, a sub-step
  // count below 1 as 1. Without memory for the ring the trail stays empty.
  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  void Beam(const Mtx_t*) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mState = mSettings.onAtStart ? EMITTING : OFF; }
  bool IsZephyrObject() override { return true; }

  // Empties the ribbon; the alpha returns to the start alpha.
  void Reset();
  void SetCurrentWidth(float newest, float oldest) {
    mNewestWidth = newest;
    mOldestWidth = oldest;
  }
  void SetCurrentColor(u32 colour) { mColour = colour; }
  void SetCurrentAlpha(float a) { mStartAlpha = mAlpha = a; }
  u32 GetCurrentColor() const { return mColour; }
  float GetCurrentStartWidth() const { return mNewestWidth; }
  float GetCurrentAlpha() const { return mAlpha; }
  float GetAlphaFactor() const { return mAlphaFactor; }
  s8 GetState() const { return mState; }
  u8 GetNodeCount() const { return mCount; }
  u8 GetHead() const { return mHead; }
  // Node i of the ring (below the ring size).
  const Node& GetNode(int i) const { return mpNodes[i]; }
  // The alpha at a share of the ribbon's length (0 newest, 1 oldest).
  float AlphaAt(float along) const;
  // The sampled nodes the ribbon is drawn through.
  int NumDrawnNodes() const;

 private:
  // Logs the state the trail has just changed to.
  void ReportState();
  static void DrawCB(void* user);
  void Draw();

  s8 mState = OFF;
  u8 mCount = 0;
  u8 mHead = 0;
  u8 mNumNodes = 3;
  s32 mSubSteps = 1;
  f32 mSampleTimer = 0.0f;
  f32 mSampleInterval = 0.0f;
  f32 mWidthStep = 0.0f;
  f32 mLengthStep = 0.0f;
  f32 mSubStep = 1.0f;
  f32 mAlphaFactor = 1.0f;
  f32 mFadeTimer = 0.0f;
  f32 mAlpha = 1.0f;
  u32 mColour = 0;
  f32 mStartAlpha = 1.0f;
  f32 mNewestWidth = 0.0f;
  f32 mOldestWidth = 0.0f;
  Node* mpNodes = nullptr;
};

void TrailComponentFactoryForceLink();
