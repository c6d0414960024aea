// Animated textures: a baked texture whose header lists up to nine further
// frames (texture ids with display times). While registered, its frame
// textures are streamed in, and each update redirects the base texture's GL
// object to the current frame's object, so every mesh using the base name
// shows the frame untouched. Main thread only.
#pragma once

#include "host/types.h"

struct TexRom;
struct TextureObject_t;
struct HashFixed;
class TexRomStr;

constexpr int TEXANIM_MAX_FRAMES = 9;

class TexRomAnimHelper {
 public:
  explicit TexRomAnimHelper(TexRom* t) : texture(t) {}
  // Starts the stream units of the frame textures (none without a streaming
  // manager; the frame count still counts every frame id).
  void ExecuteAnimFrameStreams();
  void Update(float dt);
  // Destroys the stream units started.
  void ReleaseStreams();

  s16 currentFrame = 0;  // 0: the base image
  s16 frameCount = 1;
  f32 time = 0.0f;
  TexRom* texture;
  TexRomStr* streams[TEXANIM_MAX_FRAMES + 1] = {};
  TextureObject_t* glObject = nullptr;  // the base texture's object at the last update
};

class TexAnimMgr {
 public:
  static void Create();
  // Deletes the tables and the animation records still registered,
  // releasing their frame units.
  static void Destroy();
  // Creates the manager when missing; one animation record per name.
  static void AddTexRom(TexRom* t);
  static void RemoveTexRom(u32 name);
  // Advances every animation when run is non-zero.
  static void Update(float dt, int run);
  // The animation record of a registered base name, or null.
  static TexRomAnimHelper* FindAnim(u32 name);

  static TexAnimMgr* mpMgr;

 private:
  static void UpdateCB(HashFixed* tab, u32 key, void* value, void* user);
  static void FreeAnimCB(HashFixed* tab, u32 key, void* value, void* user);
  HashFixed* mpTexRoms = nullptr;
  HashFixed* mpAnims = nullptr;
};
