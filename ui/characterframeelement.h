// CharacterFrameElement: a live 3-D character inside a 2-D picture frame: a
// background picture, the character drawn with the frame's own perspective
// projection, viewport and one fixed light, and a frame of two textures,
// each drawn twice (the right half mirrored). The character turns by a rate
// or by the stick, plays animations on request, and the camera zooms by
// moving the character and narrowing the field of view.
//
// The character is a FramePreview owned by the element: a CharacterPreview
// (a model made from a "character" desc) or a PersonPreview (a person of
// the world borrowed for the element's life: out of the physics events and
// attached to the frame's model matrix; given back, where and as it stood,
// by the destructor).
//
// Unlike most elements the frame keeps its position and size as screen
// fractions (the native passes them unconverted); its stored width and
// height are those of one frame quarter. Created hidden and transparent.
// Script class "characterframeelement". Owned by the overlay's layers. Main
// thread only.
#pragma once

#include "character/personref.h"
#include "core/brixmath.h"
#include "ui/overlayelement.h"

class Character;
class PersonSim;
struct CharacterDesc;
struct SkelAnim;

// Writes a perspective projection (rows, in the GX layout glLoadMatrixf
// takes for a projection); angle is half the vertical field of view, in
// radians.
void SetPerspFOV(Mtx_t* m, float angle, float aspect, float nearZ, float farZ);

// What a frame shows.
class FramePreview {
 public:
  virtual void Update(float dt) = 0;
  virtual void Render() = 0;
  virtual void PlayAnim(int anim, int count) = 0;
  virtual ~FramePreview() {}
};

// A model made for the frame from a character desc, drawn at the frame's
// model matrix. Between requested plays it keeps asking for move 1.
class CharacterPreview : public FramePreview {
 public:
  // desc null: a model with no data (draws nothing, animations start at once).
  CharacterPreview(const CharacterDesc* desc, const Mtx_t* model);
  ~CharacterPreview() override;
  void Update(float dt) override;
  void Render() override;
  // count 0 loops; otherwise the animation plays count times (each start
  // takes one). The play under way, if any, runs out before the first start.
  void PlayAnim(int anim, int count) override;
  // Start callback of the model: the remaining time becomes the started
  // animation's duration (none: 0).
  static void CharacterAnimCB(Character* character, void* preview, SkelAnim* skelAnim);

  Character* mpCharacter;  // owned; null when memory ran out
  const Mtx_t* mpModel;
  int mnAnim;         // 0 none
  float mfRemaining;  // seconds left of the current play
  int mnRepeat;
  int mbLoop;
  int mbHostWaiting = 0;      // Host: a play was asked for and has not started yet
  int mnHostPlays = 0;        // Host: plays started since the last request
  float mfHostLength = 0.0f;  // Host: seconds of the last animation the model started

 private:
  void Start();
};

// A person of the world shown in the frame. Every operation does nothing
// once the person is no longer the one borrowed (freed, destroyed or made
// again for someone else).
class PersonPreview : public FramePreview {
 public:
  // Saves the person's position and facing, takes it out of the physics
  // events and attaches it to model.
  PersonPreview(PersonSim* person, const Mtx_t* model);
  // Beams the person back, detaches, shows it and puts it back in the events.
  ~PersonPreview() override;
  void Update(float dt) override;
  void Render() override;
  void PlayAnim(int anim, int count) override;
  // The borrowed person while it is still that person, else null.
  PersonSim* Person() const;

  PersonRef mpPerson;
  V_t mvSavedPos;
  float mfSavedAngle;
};

class CharacterFrameElement : public OverlayElement {
 public:
  static constexpr int TYPE = (int)0x970DDAC2;  // "characterframeelement"

  // Positions and sizes are screen fractions; the background rectangle is
  // relative to (x, y). A desc hash that names no "character" desc gives a
  // frame without a preview.
  CharacterFrameElement(int lowerFrame, int upperFrame, float x, float y, float width, float height, int background,
                        float bgX, float bgY, float bgWidth, float bgHeight, int characterDesc, int layer);
  // Borrows the person (null: no preview).
  CharacterFrameElement(int lowerFrame, int upperFrame, float x, float y, float width, float height, int background,
                        float bgX, float bgY, float bgWidth, float bgHeight, PersonSim* person, int layer);
  ~CharacterFrameElement() override;

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void RenderElement() override;
  void Update(Input* input, float dt, int paused) override;

  // Script methods (each acts only on a character frame).
  static void DPlayAnim(int nArgs, int resultSlot);
  static void DSetCharacterPos(int nArgs, int resultSlot);
  static void DSetCharacterRotation(int nArgs, int resultSlot);
  static void DSetCharacterRotationRate(int nArgs, int resultSlot);
  static void DEnableUserRotation(int nArgs, int resultSlot);
  static void DSetZoom(int nArgs, int resultSlot);
  static void DUnzoom(int nArgs, int resultSlot);
  static void DSetAspect(int nArgs, int resultSlot);
  static void DSetLight(int nArgs, int resultSlot);

  Mtx_t mProjection;
  V_t mvHome;
  u32 mBackground;
  u32 mLowerFrame;
  u32 mUpperFrame;
  // Host: its three textures, handed again around their own draws, never
  // around the character's (the character's names come from their own places).
  HostKeptNames mHostFrameNames;
  float maBackground[4];  // x offset, y offset, width, height
  float maViewport[4];    // likewise
  FramePreview* mpPreview;
  float mfRotationRate;  // radians per second
  float mfRotation;
  float mfAngle;
  s32 mbUserRotation;
  Mtx_t mModel;  // translation row: the current position
  s32 mbZoomRunning;
  float mfZoomDuration;
  float mfZoomProgress;
  float mfTargetZoom;
  float mfStartZoom;
  V_t mvTarget;
  V_t mvStart;
  float mfAspect;
  float maLightPos[4];
  float maLightColour[4];
  static VM::VMObject* mpClass;
  u32 mHostDesc = 0;     // Host: the character desc's name (0 for a person)
  int mnHostLoggedAnim = 0;  // Host: the requested animation whose first draw was logged last

 private:
  // Host: logs the first draw of the model while a newly requested
  // animation plays.
  void HostLogDrawn();
  CharacterFrameElement(int lowerFrame, int upperFrame, float x, float y, float width, float height, int background,
                        float bgX, float bgY, float bgWidth, float bgHeight, int layer);
  void DrawFrame();
};
