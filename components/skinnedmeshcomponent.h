// MeshSkinComponent: draws the container's ROM-instance mesh skinned by one
// skeletal animation, without a character model. It owns a copy of the
// skeleton (a working clone and a destination pair for the animation
// leaf), the leaf, a skin instance over the baked 4-influence skin, and a
// SkinMesh that skins the vertices on the processor into double-buffered
// position and normal buffers. A paused or hidden skin keeps its last pose
// and costs no skinning. An animation the cache refuses for now is asked for
// again at each update until it is taken. Nothing is saved. Main thread
// only.
#pragma once

#include "components/componentclass.h"

class Mesh3dStr;
class TexRomStr;
struct BoneArray;
struct Skin4;
struct Skin4Rom_Wii;
struct SkelAnim;
class AnimTreeSkelAnim;
class SkinMesh;

struct MeshSkinComponentSettings {
  s32 visibleAtStart;
  s32 showMessage;
  s32 hideMessage;
  s32 skeleton;  // bone array id
  s32 animation;
  s32 playingAtStart;
  s32 loop;
  s32 playMessage;
  s32 pauseMessage;
  s32 rewindMessage;
};
static_assert(sizeof(MeshSkinComponentSettings) == 40, "the skinned-mesh settings record is 40 bytes");

class MeshSkinComponent : public ComponentWith<MeshSkinComponent, MeshSkinComponentSettings> {
 public:
  static constexpr int TYPE = (int)0xF08BFDA0;
  static constexpr int NUM_FIELDS = 10;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  MeshSkinComponent(int name, ComponentContainer* owner, const void* defaults);
  ~MeshSkinComponent() override;
  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  void PersistenceReset() override;

  // The skeletal-animation cache's callback: the animation has arrived.
  static void AnimCB(void* self, SkelAnim* anim);
  void RenderNow();

  bool IsVisible() const { return mVisible != 0; }
  bool IsPlaying() const { return mPlaying != 0; }
  AnimTreeSkelAnim* GetLeaf() const { return mpLeaf; }
  Skin4* GetSkin() const { return mpSkin; }
  // The buffers the last skinning wrote (null before the first).
  const f32* GetPositions() const { return mapPositions[mIndex]; }
  u32 GetSkinCount() const { return mSkinCount; }
  Mesh3dStr* GetMesh3dStr() const { return mpMesh; }
  TexRomStr* GetTexture() const { return mpTexture; }

 private:
  bool MakeBuffers();
  void Pose();
  void RequestAnim();
  static void DrawCB(void* user);

  Mesh3dStr* mpMesh = nullptr;
  TexRomStr* mpTexture = nullptr;  // the texture streamed under the mesh id
  AnimTreeSkelAnim* mpLeaf = nullptr;
  const SkelAnim* mpAnim = nullptr;
  u8 mVisible = 1;
  u8 mPlaying = 0;
  u32 mNumBones = 0;
  Mtx_t* mpBoneMtx = nullptr;
  Mtx_t* mpInvBind = nullptr;
  const Skin4Rom_Wii* mpBakedSkin = nullptr;
  Skin4* mpSkin = nullptr;
  SkinMesh* mpSkinMesh = nullptr;
  const BoneArray* mpSource = nullptr;
  BoneArray* mpWorking = nullptr;
  BoneArray* mapDest[2] = {};
  u32 mIndex = 0;
  f32* mapPositions[2] = {};
  f32* mapNormals[2] = {};
  u32 mSkinCount = 0;
  bool mAnimRequested = false;  // the cache took the request: one reference to give back
  bool mAnimNever = false;      // the cache can never give the animation
};

void MeshSkinComponentFactoryForceLink();
