// CharacterFrameElement (see characterframeelement.h), its two previews,
// its script class and the overlay native "addcharacterframe".

#include "ui/characterframeelement.h"

#include <cmath>
#include <new>

#include "character/personsim.h"
#include "components/componentcontainer.h"
#include "components/descmgr.h"
#include "core/brixmtx.h"
#include "core/input.h"
#include "gfx/character.h"
#include "gfx/characterdesc.h"
#include "gfx/cs_skelanim.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/lightstate.h"
#include "gfx/matrix.h"
#include "gfx/meadow.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "ui/overlay.h"
#include "ui/overlayclass.h"

// One class object serves all frames: GetZephyrClass builds it through this pointer and
// DestroyZephyrClass releases it.
VM::VMObject* CharacterFrameElement::mpClass = nullptr;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegToRad = 0.017453292f;
constexpr float kBaseFov = kPi / 4;  // half the vertical field of view at zoom 1
constexpr u32 kBlendSrcAlpha = 4, kBlendInvSrcAlpha = 5;
constexpr u32 kCompareAlways = 7;
constexpr float kTicksPerSecond = 4800.0f;
// The move CharacterPreview asks for whenever mnAnim is 0, that is, when no script animation is
// wanted.
constexpr int kIdleMove = 1;

// Every frame's model matrix starts as this and keeps it until the first Update fills in the angle
// and position.
const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// One textured quad at pixel (x, y) of size (w, h) with the element's
// corner coordinates: corners (x, y), (x + w, y), (x, y + h), (x + w, y + h)
// take s0, s1, s0, s1 and t 1, 1, 0, 0.
void Quad(u32 texture, float x, float y, float w, float h, float s0, float s1) {
  // Giving s0 greater than s1 mirrors the picture left to right. DrawFrame relies on this to draw
  // the right half of the frame from the same texture as the left.
  glHostBindDataTexture(texture);
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(s0, 1);
  glVertex3f(x, y, 0);
  glTexCoord2f(s1, 1);
  glVertex3f(x + w, y, 0);
  glTexCoord2f(s0, 0);
  glVertex3f(x, y + h, 0);
  glTexCoord2f(s1, 0);
  glVertex3f(x + w, y + h, 0);
  glEnd();
}

// The result can be null, so each script method tests it before touching the element.
CharacterFrameElement* ThisFrame() { return ScriptClass_This<CharacterFrameElement>(CharacterFrameElement::TYPE); }

}  // namespace

// The scale is the cotangent of angle, so angle is half the vertical field: pi/4 gives 1, and an
// aspect of 0.6 then gives 1 / 0.6 = 1.67 across. Depth after the divide runs from -1 at nearZ to
// 0 at farZ, not to 1. The sine of angle, aspect and farZ - nearZ are all divisors and must not be
// 0.
void SetPerspFOV(Mtx_t* m, float angle, float aspect, float nearZ, float farZ) {
  const float c = std::cos(angle) / std::sin(angle);
  const float depth = farZ - nearZ;
  *m = Mtx_t{{{c / aspect, 0, 0, 0}, {0, c, 0, 0}, {0, 0, -nearZ / depth, -(farZ * nearZ) / depth}, {0, 0, -1, 0}}};
}

// ---- CharacterPreview --------------------------------------------------------------

CharacterPreview::CharacterPreview(const CharacterDesc* desc, const Mtx_t* model)
    : mpCharacter(nullptr), mpModel(model), mnAnim(0), mfRemaining(0.0f), mnRepeat(0), mbLoop(0) {
  // The allocation may fail and leave mpCharacter null; the element's constructor then throws the
  // preview away. The model matrix is kept by pointer, so its owner must outlive this preview.
  mpCharacter = new (std::nothrow) Character(desc, desc ? (int)desc->defaultAnimTable : 0, nullptr, nullptr, -1);
}

CharacterPreview::~CharacterPreview() { delete mpCharacter; }

// The play under way runs out first: the request's first start comes then.
void CharacterPreview::PlayAnim(int anim, int count) {
  // This only records the request; Update starts it. A count of 2 gives two starts and then a
  // return to idle, 0 loops until another request, and a negative count starts nothing and falls
  // back to idle.
  mnAnim = anim;
  if (count != 0) {
    mnRepeat = count;
    mbLoop = 0;
  } else {
    mbLoop = 1;
  }
  // Counts the starts of the current request only, so HostLogDrawn stays quiet until the new
  // animation has really been asked of the model.
  mnHostPlays = 0;
}

// While the model has not started a play yet its time does not run, so a
// play that loads late is not cut short or asked for again. The model
// refuses a repeat while it is still on the animation (a looping one never
// ends): that play runs on for the animation's length.
void CharacterPreview::Start() {
  mnHostPlays++;
  mfRemaining = 0.0f;
  // Set before the call, so that a callback arriving during PlayAnim can clear it and is not
  // overwritten afterwards.
  mbHostWaiting = 1;
  if (mpCharacter->PlayAnim(mnAnim, 0, 0.0f, CharacterAnimCB, this, nullptr, nullptr)) return;
  mbHostWaiting = 0;
  // The model refused the request, so no callback will bring a length; the one stored by the last
  // callback is used again.
  mfRemaining = mfHostLength;
}

void CharacterPreview::CharacterAnimCB(Character*, void* preview, SkelAnim* skelAnim) {
  auto* p = static_cast<CharacterPreview*>(preview);
  p->mbHostWaiting = 0;
  // Ticks become seconds, the unit of dt: 9600 ticks give 2.0. A null animation gives 0, so Update
  // moves on to the next repeat, or to idle, on its next pass.
  p->mfRemaining = p->mfHostLength = skelAnim ? SkelAnim_Duration(skelAnim) / kTicksPerSecond : 0.0f;
}

void CharacterPreview::Update(float dt) {
  if (!mpCharacter) return;
  if (mnAnim != 0) {
    if (mbHostWaiting) {
      // the model has not started the play yet
    } else if (mfRemaining > 0.0f) {
      // The pass that uses up the time does not start the next play; the following pass does. With
      // 1.0 s left and a dt of 0.4, three passes reach -0.2 and the fourth calls Start, which
      // drops the overshoot.
      mfRemaining -= dt;
    } else if (mbLoop) {
      // Tested before the repeat count, so a count left over from an earlier request has no effect
      // on a loop.
      Start();
    } else if (mnRepeat > 0) {
      mnRepeat--;
      Start();
    } else {
      // All repeats are done; the idle move is asked for from the next pass on.
      mnAnim = 0;
    }
  } else {
    // Asked again on every idle pass with the result ignored, since a refusal here just means
    // there is nothing new to start.
    mpCharacter->PlayAnim(kIdleMove, 0, 0.0f, nullptr, nullptr, nullptr, nullptr);
  }
  // Reached from every branch above, so the model goes on being updated while a play is still
  // waiting to start.
  mpCharacter->Loaded();
  mpCharacter->Update(mpModel, dt, 0.0f, 0);
}

void CharacterPreview::Render() {
  if (mpCharacter) mpCharacter->Render(mpModel, mpCharacter->mnCurrentLod);
}

// ---- PersonPreview -----------------------------------------------------------------

PersonPreview::PersonPreview(PersonSim* person, const Mtx_t* model)
    : mpPerson(person), mvSavedPos(person->mvPos), mfSavedAngle(person->mfAngle) {
  // The person is borrowed, not owned. Its position and angle were saved in the initialiser list,
  // before attaching it to the frame's matrix can change them.
  person->SetEvents(0);
  person->DoAttach(model, 1, 0, 1, nullptr, 1);
}

PersonPreview::~PersonPreview() {
  // The person can be gone before the preview is; then there is nothing to give back. Otherwise
  // this undoes the constructor: the saved place, the attachment and the events.
  PersonSim* p = Person();
  if (!p) return;
  p->Beam(&mvSavedPos, mfSavedAngle, 1);
  p->DoDetach();
  p->SetDontRender(0);
  p->SetEvents(1);
}

PersonSim* PersonPreview::Person() const { return mpPerson.Get(); }

void PersonPreview::PlayAnim(int anim, int count) {
  // Unlike CharacterPreview, nothing is queued here: the request and its count go straight to the
  // person.
  if (PersonSim* p = Person()) p->PlayUserAnim(anim, 0, 0, count, 0, 5.0f);
}

void PersonPreview::Update(float dt) {
  PersonSim* p = Person();
  if (!p) return;
  // The zero direction is set before the person's Update, so that pass already sees it standing
  // still.
  if (p->mnMode != 0) {
    const V_t still{0, 0, 0};
    p->SetMoveDirection(&still);
  }
  p->Update(dt);
  p->Loaded();
  p->UpdateAccessories(dt);
}

void PersonPreview::Render() {
  PersonSim* p = Person();
  if (!p) return;
  PersonSim::RenderCBForCustomizationUI(p);
  // The attached components are drawn separately, after the body; slots without a container are
  // skipped.
  for (int i = 0; i < p->mnAttached; i++)
    if (ComponentContainer* c = p->maAttached[i].container) c->Render(0);
}

// ---- CharacterFrameElement ---------------------------------------------------------

CharacterFrameElement::CharacterFrameElement(int lowerFrame, int upperFrame, float x, float y, float width,
                                             float height, int background, float bgX, float bgY, float bgWidth,
                                             float bgHeight, int layer)
    : OverlayElement(nullptr, x, y, height * 0.5f, width * 0.5f, layer, 0.0f, 0, 0), mvHome{0, 0, 0},
      mBackground((u32)background), mLowerFrame((u32)lowerFrame),
      mUpperFrame((u32)upperFrame), maBackground{bgX, bgY, bgWidth, bgHeight}, maViewport{1.15f * bgX, 1.15f * bgY,
                                                                                          bgWidth - 0.3f * bgX,
                                                                                          bgHeight - 0.3f * bgY},
      mpPreview(nullptr), mfRotationRate(0.0f), mfRotation(0.0f), mfAngle(0.0f), mbUserRotation(0), mModel(kIdentity),
      mbZoomRunning(0), mfZoomDuration(0.01f), mfZoomProgress(0.0f), mfTargetZoom(1.0f),
      mfStartZoom(1.0f), mvTarget{0, -0.8f, -1.2f}, mvStart{0, -0.6f, -1.0f},
      mfAspect(0.6f), maLightPos{0, 0, 20, 0}, maLightColour{1, 1, 1, 1} {
  // Holds only until the first Update, which rebuilds the projection with the current zoom and
  // aspect and a nearer near plane of 0.1.
  SetPerspFOV(&mProjection, kBaseFov, 0.6f, 1.0f, 1000.0f);
  // The frame keeps screen fractions, which the base's wide-screen remap of
  // pixel positions would move off the frame's place.
  mX = x;
  mY = y;
  // Half the frame, because DrawFrame lays out two by two pieces of this size: a width of 0.5
  // gives two pieces 0.25 wide.
  mWidth = width * 0.5f;
  mHeight = height * 0.5f;
  mHostFrameNames.FromCall({mBackground, mLowerFrame, mUpperFrame}, "texture");
}

CharacterFrameElement::CharacterFrameElement(int lowerFrame, int upperFrame, float x, float y, float width,
                                             float height, int background, float bgX, float bgY, float bgWidth,
                                             float bgHeight, int characterDesc, int layer)
    : CharacterFrameElement(lowerFrame, upperFrame, x, y, width, height, background, bgX, bgY, bgWidth, bgHeight,
                            layer) {
  mHostDesc = (u32)characterDesc;
  const auto* desc = static_cast<const CharacterDesc*>(DescMgr::FindID(characterDesc, (int)CHARACTER_DESC_TYPE));
  // An unknown desc leaves mpPreview null, which DAddCharacterFrame takes as failure.
  if (!desc) return;
  // The preview keeps the address of mModel, so the element must stay where it was built for as
  // long as the preview lives.
  auto* preview = new (std::nothrow) CharacterPreview(desc, &mModel);
  if (preview && !preview->mpCharacter) {
    delete preview;  // out of memory: no model, no preview
    preview = nullptr;
  }
  mpPreview = preview;
}

CharacterFrameElement::CharacterFrameElement(int lowerFrame, int upperFrame, float x, float y, float width,
                                             float height, int background, float bgX, float bgY, float bgWidth,
                                             float bgHeight, PersonSim* person, int layer)
    : CharacterFrameElement(lowerFrame, upperFrame, x, y, width, height, background, bgX, bgY, bgWidth, bgHeight,
                            layer) {
  if (person) mpPreview = new (std::nothrow) PersonPreview(person, &mModel);
}

// Deleting the preview also hands a borrowed person back. It runs in the destructor body, while
// mModel, to which the preview points, still exists.
CharacterFrameElement::~CharacterFrameElement() { delete mpPreview; }

bool CharacterFrameElement::IsZephyrType(int typeCrc) {
  return typeCrc == TYPE || OverlayElement::IsZephyrType(typeCrc);
}

namespace {

// The number in each row is one more than the arguments its method reads, which start at index 1:
// setzoom has 6 and reads 1 to 5.
const ScriptClassRow kCharacterframeelementClassRows[] = {
    {"playanim", nullptr, 3, CharacterFrameElement::DPlayAnim},
    {"setcharacterpos", nullptr, 4, CharacterFrameElement::DSetCharacterPos},
    {"setcharacterrotation", nullptr, 2, CharacterFrameElement::DSetCharacterRotation},
    {"setcharacterrotationrate", nullptr, 2, CharacterFrameElement::DSetCharacterRotationRate},
    {"enableuserrotation", nullptr, 2, CharacterFrameElement::DEnableUserRotation},
    {"setzoom", nullptr, 6, CharacterFrameElement::DSetZoom},
    {"unzoom", nullptr, 1, CharacterFrameElement::DUnzoom},
    {"setaspect", nullptr, 2, CharacterFrameElement::DSetAspect},
    {"setlight", nullptr, 7, CharacterFrameElement::DSetLight},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kCharacterframeelementClassRowsListed("characterframeelement", {kCharacterframeelementClassRows, OverlayElement::BaseZephyrRows()});

}  // namespace

VM::VMObject* CharacterFrameElement::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "characterframeelement", {kCharacterframeelementClassRows, BaseZephyrRows()});
}

void CharacterFrameElement::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

void CharacterFrameElement::Update(Input* input, float dt, int paused) {
  OverlayElement::Update(input, dt, paused);
  // Comes after the base update, which still gets the real dt. A zero dt holds the rotation, the
  // zoom and the preview's play time, yet the matrices are still rebuilt.
  if (paused && mbFreezeOnPause) dt = 0.0f;

  if (mbUserRotation) {
    // A missing input counts as a centred stick.
    const float stick = input ? input->axes[0].current : 0.0f;
    // In this mode mfRotation is the angle and the stick scales the rate, so 0.5 turns at half
    // speed. In the other mode mfAngle advances by itself and mfRotation keeps its value.
    mfRotation += stick * mfRotationRate * dt;
    mfAngle = mfRotation;
  } else {
    mfAngle += mfRotationRate * dt;
  }

  V_t pos;
  // A duration of 0 or less fails this test and lands on the target at once, so the division below
  // never has a zero divisor. A new element begins with progress 0 and duration 0.01: its first
  // Update shows mvStart, and after a dt of 1/60 the second rests on mvTarget.
  if (mfZoomProgress < mfZoomDuration) {
    const float t = mfZoomProgress / mfZoomDuration;
    // Position eases out along a sine while zoom runs linearly: halfway through, the character has
    // covered 71% of its path, but a zoom from 1 to 2 stands at 1.5.
    const float s = std::sin(kPi / 2 * t);
    const float zoom = mfStartZoom * (1.0f - t) + mfTargetZoom * t;
    // Dividing the angle narrows the view: zoom 2 gives pi/8 and a scale of 2.41 instead of 1. As
    // the matrix is rebuilt each pass, a new aspect shows on the next Update.
    SetPerspFOV(&mProjection, kBaseFov / zoom, mfAspect, 0.1f, 1000.0f);
    pos = V_t{mvStart.x + s * (mvTarget.x - mvStart.x), mvStart.y + s * (mvTarget.y - mvStart.y),
              mvStart.z + s * (mvTarget.z - mvStart.z)};
    // Advanced after use, so the first pass of a zoom shows exactly the starting place.
    mfZoomProgress += dt;
  } else {
    SetPerspFOV(&mProjection, kBaseFov / mfTargetZoom, mfAspect, 0.1f, 1000.0f);
    pos = mvTarget;
    mbZoomRunning = 0;
  }

  // The preview reads this matrix through its pointer, so writing it in place is what moves the
  // character. It must be complete before mpPreview->Update below.
  Mtx_EulerY(&mModel, mfAngle);
  mModel.m[3][0] = pos.x;
  mModel.m[3][1] = pos.y;
  mModel.m[3][2] = pos.z;
  mModel.m[3][3] = 1.0f;

  if (mpPreview) mpPreview->Update(dt);
}

// Called inside the overlay's 2-D drawing. The character's viewport is
// placed in the frame buffer by the fractions of the viewport the 2-D
// drawing covers (the whole frame buffer, also on a wide screen, where the
// logical width is wider than the buffer).
void CharacterFrameElement::RenderElement() {
  HostDrew();
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
  glColor4f(1, 1, 1, mAlpha);
  {
    HostNamesHandAgain again(mHostFrameNames.Names());  // the frame's textures, not the character's
    // The background's place is relative to the frame's corner, both in screen fractions: mX 0.25
    // and a background x of 0.05 put it at 0.3 of ORTHO_W.
    Quad(mBackground, ORTHO_W * (mX + maBackground[0]), ORTHO_H * (mY + maBackground[1]), ORTHO_W * maBackground[2],
         ORTHO_H * maBackground[3], 0, 1);
  }

  if (mpPreview) {
    // The character needs a perspective projection, so the 2-D set-up is left here and entered
    // again by GL_PushOrtho below, for DrawFrame and for the caller.
    GL_PopOrtho();
    int saved[4];
    glViewport4i_Get(saved);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(&mProjection.m[0][0]);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The view is the identity, so the eye sits at the origin and looks along negative z; mModel
    // alone places the character, which needs a negative z to be seen.
    glLoadIdentity();
    const float w = (float)saved[2], h = (float)saved[3];
    // maViewport is the background inset by 0.15 of its x offset on each side, and likewise by its
    // y offset: x 0.1 and width 0.8 become 0.115 and 0.77, ending at 0.885 instead of 0.9. The
    // pixel values are cut to whole numbers.
    glViewport(saved[0] + (int)(w * (mX + maViewport[0])), saved[1] + (int)(h * (mY + maViewport[1])),
               (u32)(int)(maViewport[2] * w), (u32)(int)(maViewport[3] * h));
    LightState::RenderFixedLighting(1, maLightPos, maLightColour);
    mpPreview->Render();
    HostLogDrawn();
    // Both matrix stacks and the viewport must be back as they were before GL_PushOrtho resumes
    // the 2-D drawing.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glViewport(saved[0], saved[1], (u32)saved[2], (u32)saved[3]);
    GL_PushOrtho();
  }
  // The frame is drawn last, so that it covers the edges of the background and the character.
  HostNamesHandAgain again(mHostFrameNames.Names());
  DrawFrame();
}

void CharacterFrameElement::HostLogDrawn() {
  // Null for a person's preview as well as for no preview, so only desc characters are logged.
  auto* cp = dynamic_cast<CharacterPreview*>(mpPreview);
  if (!cp || cp->mnAnim == mnHostLoggedAnim || !cp->mpCharacter->GetMesh(cp->mpCharacter->mnCurrentLod) ||
      cp->mnAnim == 0 || cp->mnHostPlays == 0 || cp->mbHostWaiting)
    return;
  // Remembering the animation keeps this to one line per change rather than one per drawn frame.
  mnHostLoggedAnim = cp->mnAnim;
  OSReport("CharacterFrameElement: %08x draws character %08x playing animation %d\n", mBackground, mHostDesc,
           cp->mnAnim);
}

void CharacterFrameElement::DrawFrame() {
  glEnable(GL_TEXTURE_2D);
  // Blending may be on or off on entry; it is put back at the end.
  const int blended = glIsEnabled(GL_BLEND);
  glEnable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  // Every pixel passes, so depth values left by the character cannot hide the frame.
  glDepthFunc(kCompareAlways);
  glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
  glColor4f(1, 1, 1, mAlpha);
  // w and h are the size of one quarter piece, not of the whole frame.
  const float x = ORTHO_W * mX, y = ORTHO_H * mY, w = ORTHO_W * mWidth, h = ORTHO_H * mHeight;
  const u32 textures[2] = {mUpperFrame, mLowerFrame};
  for (int half = 0; half < 2; half++) {
    const float qy = y + (float)half * h;
    for (int side = 0; side < 2; side++) {
      // Bound here already, because the wrap settings below apply to the bound texture; Quad then
      // binds the same one again.
      glHostBindDataTexture(textures[half]);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0);
      // The left piece runs s from 0 to 1 and the right from 1 to 0, so the halves mirror each
      // other about the middle.
      Quad(textures[half], x + (float)side * w, qy, w, h, (float)side, (float)(1 - side));
    }
  }
  if (!blended) glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
}

// ---- Script methods ----------------------------------------------------------------

void CharacterFrameElement::DPlayAnim(int nArgs, int) {
  CharacterFrameElement* e = ThisFrame();
  if (!e || !e->mpPreview) return;
  ScriptArgs a(nArgs, "CharacterFrameElement::DPlayAnim");
  // A number is the move itself (its raw word would be its float's bits,
  // which name no move, so the model never played); any other value, a
  // name hash, goes as its raw word.
  const int anim = VM::IsNumber(a.Arg(1)) ? a.CheckInt(1) : (int)a.CheckWord(1);
  const int count = a.CheckInt(2);
  // Nothing reaches the preview unless both arguments were read properly.
  if (a.Ok()) e->mpPreview->PlayAnim(anim, count);
}

void CharacterFrameElement::DSetCharacterPos(int nArgs, int) {
  CharacterFrameElement* e = ThisFrame();
  if (!e) return;
  ScriptArgs a(nArgs, "CharacterFrameElement::DSetCharacterPos");
  const V_t p{a.CheckNumber(1), a.CheckNumber(2), a.CheckNumber(3)};
  if (!a.Ok()) return;
  // Kept apart from the target so that DUnzoom can return here after a zoom has moved mvTarget. At
  // rest the character takes the new place on the next Update; during a zoom the path bends
  // towards it.
  e->mvHome = p;
  e->mvTarget = e->mvHome;
}

void CharacterFrameElement::DSetCharacterRotation(int nArgs, int) {
  ScriptArgs a(nArgs, "CharacterFrameElement::DSetCharacterRotation");
  const float degrees = a.CheckNumber(1);
  // Degrees from the script become radians: 90 is stored as 1.571.
  if (CharacterFrameElement* e = a.Ok() ? ThisFrame() : nullptr) e->mfRotation = degrees * kDegToRad;
}

void CharacterFrameElement::DSetCharacterRotationRate(int nArgs, int) {
  ScriptArgs a(nArgs, "CharacterFrameElement::DSetCharacterRotationRate");
  const float degrees = a.CheckNumber(1);
  // Stored in radians per second, as Update multiplies it by dt.
  if (CharacterFrameElement* e = a.Ok() ? ThisFrame() : nullptr) e->mfRotationRate = degrees * kDegToRad;
}

void CharacterFrameElement::DEnableUserRotation(int nArgs, int) {
  ScriptArgs a(nArgs, "CharacterFrameElement::DEnableUserRotation");
  const u32 on = a.CheckWord(1);
  if (CharacterFrameElement* e = a.Ok() ? ThisFrame() : nullptr) e->mbUserRotation = (s32)on;
}

void CharacterFrameElement::DSetZoom(int nArgs, int) {
  CharacterFrameElement* e = ThisFrame();
  if (!e) return;
  ScriptArgs a(nArgs, "CharacterFrameElement::DSetZoom");
  const V_t target{a.CheckNumber(1), a.CheckNumber(2), a.CheckNumber(3)};
  const float zoom = a.CheckNumber(4), duration = a.CheckNumber(5);
  if (!a.Ok()) return;
  // Starts from the place last shown, taken from the matrix, so a move that interrupts another
  // continues from where the character is.
  e->mvStart = V_t{e->mModel.m[3][0], e->mModel.m[3][1], e->mModel.m[3][2]};
  e->mvTarget = target;
  // Must be copied before the next line overwrites the old target.
  e->mfStartZoom = e->mfTargetZoom;
  e->mfTargetZoom = zoom;
  e->mfZoomDuration = duration;
  // This is what makes Update run the zoom: it goes by progress against duration, not by
  // mbZoomRunning.
  e->mfZoomProgress = 0.0f;
  e->mbZoomRunning = 1;
}

void CharacterFrameElement::DUnzoom(int, int) {
  CharacterFrameElement* e = ThisFrame();
  if (!e) return;
  e->mvStart = V_t{e->mModel.m[3][0], e->mModel.m[3][1], e->mModel.m[3][2]};
  // The place last given to setcharacterpos, or the origin if none was.
  e->mvTarget = e->mvHome;
  e->mfStartZoom = e->mfTargetZoom;
  e->mfTargetZoom = 1.0f;
  // mfZoomDuration is left alone, so the way back takes as long as the last setzoom asked for, or
  // 0.01 s if there was none.
  e->mfZoomProgress = 0.0f;
  e->mbZoomRunning = 1;
}

void CharacterFrameElement::DSetAspect(int nArgs, int) {
  ScriptArgs a(nArgs, "CharacterFrameElement::DSetAspect");
  const float aspect = a.CheckNumber(1);
  if (CharacterFrameElement* e = a.Ok() ? ThisFrame() : nullptr) e->mfAspect = aspect;
}

void CharacterFrameElement::DSetLight(int nArgs, int) {
  CharacterFrameElement* e = ThisFrame();
  if (!e) return;
  ScriptArgs a(nArgs, "CharacterFrameElement::DSetLight");
  float v[6];
  // All six are read into a local array first, so a bad argument leaves the light as it was.
  for (int i = 0; i < 6; i++) v[i] = a.CheckNumber(1 + i);
  if (!a.Ok()) return;
  for (int i = 0; i < 3; i++) {
    // Values 1 to 3 are the position and 4 to 6 the colour. The fourth component of each keeps its
    // constructor value, 0 and 1.
    e->maLightPos[i] = v[i];
    e->maLightColour[i] = v[3 + i];
  }
}

// ---- "addcharacterframe" -----------------------------------------------------------

// (overlay, lower frame, upper frame, x, y, width, height, background, bg x,
// bg y, bg width, bg height, character, layer): the frame's table, or nil
// when the layer has no room, or the character is neither a known
// "character" desc nor a person's table. Nothing is made or borrowed then.
void CharFrameReg::DAddCharacterFrame(int nArgs, int resultSlot) {
  // Set first, so that every early return below answers nil.
  VM::ReturnNil(resultSlot);
  Overlay* o = Overlay::mpOverlay;
  if (!o) return;
  ScriptArgs r(nArgs, "CharFrameReg::DAddCharacterFrame");
  r.Need(14);
  const int layer = r.CheckInt(13);
  // The range test must come before the count is looked up by layer. A full layer is refused here,
  // before a person could be borrowed for nothing.
  if (!r.Ok() || layer < 0 || layer >= Overlay::NUM_LAYERS || o->manLayerCount[layer] >= Overlay::LAYER_SIZE) return;

  auto W = [&r](int k) { return r.Arg(k)->value; };
  // An argument that is not a number counts as 0 rather than failing the call.
  auto N = [&r](int k) { return VM::IsNumber(r.Arg(k)) ? VM::GetNumber(r.Arg(k)) : 0.0f; };
  const VM::VarType* what = r.Arg(12);
  CharacterFrameElement* e = nullptr;
  const int lower = (int)W(1), upper = (int)W(2), background = (int)W(7);
  if (what && VM::IsUserdata(what)) {
    if (!DescMgr::FindID((int)what->value, (int)CHARACTER_DESC_TYPE)) return;
    e = new (std::nothrow) CharacterFrameElement(lower, upper, N(3), N(4), N(5), N(6), background,
                                                 N(8), N(9), N(10), N(11), (int)what->value, layer);
  } else if (what && VM::IsTable(what)) {
    auto* person =
        static_cast<PersonSim*>(static_cast<ZephyrObject*>(ZephyrObject::GetThis(what, PersonSim::ZEPHYR_TYPE)));
    // Checked before the element is made, since building a PersonPreview already detaches the
    // person from its normal life.
    if (!person || !person->mbActive) return;
    e = new (std::nothrow) CharacterFrameElement(lower, upper, N(3), N(4), N(5), N(6), background,
                                                 N(8), N(9), N(10), N(11), person, layer);
  }
  // Null when the character argument was of neither kind or memory ran out.
  if (!e) return;
  // An element without a preview gets no table and so takes the failure path below.
  VM::VMObject* table = e->mpPreview ? e->GetZephyrTable() : nullptr;
  // The overlay takes the element over only if AddElement succeeds. Until then it belongs to this
  // function, and deleting it also returns a borrowed person.
  if (!table || !o->AddElement(e)) {
    delete e;
    return;
  }
  VM::ReturnTable(resultSlot, table);
}
