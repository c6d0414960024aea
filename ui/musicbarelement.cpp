// MusicBarElement and scrollableButton (see musicbarelement.h): prompt
// motion, judging, the zone pulse, sounds, drawing and the script class.
//
// Judging uses the distances d = sqrt|c^2 - z^2| of the first prompt's
// centre c and e = sqrt|(c + hold)^2 - z^2| of its tail from the zone centre
// z, measured in units of u, the symbol size.

#include "ui/musicbarelement.h"

#include <cmath>
#include <new>

#include "core/input.h"
#include "core/streamdataentry.h"
#include "core/streamunittypes.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/texobj.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptcall.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"
#include "ui/overlay.h"

// Runs a strip of button prompts that scroll with time past a hit zone, and judges the player's
// presses against the first prompt in the queue. Script calls first register buttons with their
// textures and sounds, then queue prompts; this order matters because a prompt copies its texture
// and callback when it is made. Each Update waits for the textures, moves the prompts, drops those
// that are past or finished, then passes the first one to CheckButtonInput and the result to
// PlaySFX. Those two work as a pair through mbHolding: the first sets it when a hold begins, and
// the second clears it after a good release. Results go back to the script as numbers through each
// prompt's callback.
VM::VMObject* MusicBarElement::mpClass = nullptr;

namespace {

// Indexed by button number minus 1, like maButtonTextures, maButtonSounds and mapButtonUnits, so
// the order is fixed: button 1 is up, 5 is Z and 8 is C.
constexpr u32 kButtonBits[MusicBarElement::MAX_BUTTONS] = {
    INPUT_BUTTON_UP, INPUT_BUTTON_LEFT, INPUT_BUTTON_DOWN, INPUT_BUTTON_RIGHT,
    INPUT_BUTTON_Z,  INPUT_BUTTON_B,    INPUT_BUTTON_A,    INPUT_BUTTON_C,
};

// A missing unit counts as resolved, so a texture given as hash 0 does not hold up IsReady or
// RenderElement.
bool Resolved(const StreamDataEntry* u) { return !u || (u->Flags() & SDE_RELOCATED); }

StreamDataEntry* TextureUnit(u32 hash) { return hash ? TexRomStr::Create(hash, 0, 0) : nullptr; }

// Accepts an empty slot and leaves the slot null, so it can be called before a slot is filled
// again as well as at destruction.
void DropUnit(StreamDataEntry** u) {
  if (*u) (*u)->Delete(0);
  *u = nullptr;
}

u32 HashOf(const Keystone::Crc32* h) { return h ? h->Value() : 0u; }

// A textured quad x0..x1 by y0..y1, u from u0 to u1 and v from 1 to 0.
void TexQuad(u32 texture, float x0, float y0, float x1, float y1, float u0, float u1, float alpha) {
  glHostBindDataTexture(texture);
  glColor4f(1, 1, 1, alpha);
  const float xy[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  const float st[4][2] = {{u0, 1}, {u1, 1}, {u0, 0}, {u1, 0}};
  glBegin(GL_TRIANGLE_STRIP);
  for (int i = 0; i < 4; i++) {
    glTexCoord2f(st[i][0], st[i][1]);
    glVertex3f(xy[i][0], xy[i][1], 0.0f);
  }
  glEnd();
}

// TexQuad cut to [left, right], the texture cut with it; nothing when the
// quad lies outside.
void ClippedQuad(u32 texture, float x0, float y0, float x1, float y1, float u1, float alpha, float left, float right) {
  // The x1 <= x0 test also keeps the division below from meeting a zero width, as with a tail of
  // length 0.
  if (x1 <= left || x0 >= right || x1 <= x0) return;
  float u0 = 0.0f, uEnd = u1;
  // Texture step per unit of x, taken before either cut so that both cuts use the uncut width. A
  // quad from 80 to 120 with u1 = 1 gives 0.025; cut at left = 90 it starts at u = 0.25.
  const float du = u1 / (x1 - x0);
  if (x0 < left) {
    u0 += (left - x0) * du;
    x0 = left;
  }
  if (x1 > right) {
    uEnd -= (x1 - right) * du;
    x1 = right;
  }
  TexQuad(texture, x0, y0, x1, y1, u0, uEnd, alpha);
}

// The bar's own sounds, which a disc may leave out (not reported).
void PlayFixedSound(u32 id) {
  // A fresh null handle for each call, dropped on return: these sounds are started and left to
  // run, unlike the hold sound, whose handle the bar keeps in order to stop it.
  FMOD::Event* event = nullptr;
  Keystone::Sound::SoundEmitter::HostStartFixed((int)id, &event);
}

// A button's sound: the script's, else the bar's default.
void PlaySound(int id) {
  if ((u32)id == MusicBarElement::SND_DEFAULT)
    PlayFixedSound((u32)id);
  else
    Keystone::Sound::SoundMgrSingleton::Instance().Play(id);
}

}  // namespace

// ---- scrollableButton ---------------------------------------------------------------------

scrollableButton::scrollableButton(float baseX_, float y_, float width_, float height_, u32 symbol, u32 tail, u32 glow,
                                   float speed_, float scale_, float offset_, s8 button_, float hold_,
                                   VM::VMObject* callback_)
    : baseX(baseX_), y(y_), width(width_), height(height_), symbolTexture(symbol), tailTexture(tail), glowTexture(glow),
      speed(speed_), scale(scale_), scaleFloor(1.0f), scalePeak(1.0f), offset(offset_), button(button_), hold(hold_),
      alpha(1.0f), quad(), hit(0), growMode(0), scaleRates{-3.0f, -3.0f}, finished(0), callback(callback_) {
  // Fills quad at once, so the prompt has a valid position before its first frame; hit is still 0,
  // so the scale is not touched.
  Update(0.0f, 0.0f);
}

scrollableButton::~scrollableButton() { ClearCallback(); }

void scrollableButton::ClearCallback() { callback.Reset(); }

// Sends nothing once the callback is cleared. Callers report first and clear afterwards, which
// keeps later reports for the same prompt from reaching the script.
void scrollableButton::Report(float n) {
  if (!callback) return;
  HostScriptCall().Number(n).Delayed(callback.Get());
}

// Starts the swell: the scale jumps to 2 and Update shrinks it back to the value it had. Mode 1
// swells the symbol at the head, mode 2 the one at the end of a hold, as Render chooses.
void scrollableButton::Hit(int mode) {
  hit = 1;
  growMode = mode;
  scaleFloor = scale;
  scalePeak = 2.0f;
  scale = 2.0f;
}

void scrollableButton::Update(float scroll, float dt) {
  // The position is recomputed from the total scroll rather than stepped each frame, so prompts
  // keep their exact spacing.
  const float c = baseX + offset + scroll * speed;
  quad[0] = c - 0.5f * width;
  quad[1] = c + 0.5f * width;
  quad[2] = y;
  quad[3] = y + height;
  quad[4] = quad[0];
  quad[5] = c;
  quad[6] = quad[1];
  if (!hit) return;
  // From 2.0 down to a floor of 1.0 at a rate of -3 takes a third of a unit of dt. A tap is then
  // finished and Update of the bar removes it; a hold stays, since its tail may still be on its
  // way.
  scale += scaleRates[growMode == 2 ? 1 : 0] * dt;
  if (scale <= scaleFloor) {
    scale = scaleFloor;
    if (!IsHold()) finished = 1;
  }
}

void scrollableButton::Render(float left, float right) {
  const float c = quad[5];
  const float gx = width * (scale - 1.0f), gy = height * (scale - 1.0f);
  // The tail is drawn first, so that the end symbol here and the head symbol below cover its two
  // ends.
  if (IsHold()) {
    ClippedQuad(tailTexture, c, y, c + hold, y + height, scale, alpha, left, right);
    const float g = growMode == 2 ? 0.5f : 0.0f;
    ClippedQuad(symbolTexture, quad[0] + hold - g * gx, y - g * gy, quad[1] + hold + g * gx, y + height + g * gy, scale,
                alpha, left, right);
  }
  const float g = growMode == 1 ? 0.5f : 0.0f;
  ClippedQuad(symbolTexture, quad[0] - g * gx, y - g * gy, quad[0] + scale * width + g * gx, y + height + g * gy, scale,
              alpha, left, right);
}

// ---- MusicBarElement ---------------------------------------------------------------------

MusicBarElement::MusicBarElement(Keystone::Crc32* barTexture, Keystone::Crc32* name, float x, float y, float width,
                                 float height, Keystone::Crc32* zoneTexture, Keystone::Crc32* tailTexture,
                                 Keystone::Crc32* glowTexture, float scrollSpeed, float buttonScale, int layer,
                                 float alpha, int visible, VM::VMObject* callback, void (*unloaded)(OverlayElement*))
    : OverlayElement(name, x, y, height, width, layer, alpha, visible, 0), mpUnloadedFunc(unloaded),
      mBarTexture(HashOf(barTexture)), mZoneTexture(HashOf(zoneTexture)), mButtonTexture(0),
      mTailTexture(HashOf(tailTexture)), mGlowTexture(HashOf(glowTexture)), mapUnits(), maButtonTextures(),
      maButtonSounds(), mapButtonUnits(), mZoneX(x + 0.1f * width), mZoneCentre(0), mZoneY(0), mZoneWidth(10.0f),
      mZoneHeight(height), mButtonSize{0.4f * height, 0.4f * height}, mScrollSpeed(scrollSpeed),
      mButtonScale(buttonScale), mPulse{1.0f, 1.0f, 1.0f}, mPulseRate{-0.4f, -0.4f}, mbHolding(0), mValidMask(0),
      mbPulsing(0), mpHoldSound(nullptr), mSequenceTime(0), mScroll(0), mState(0), mpCallback(), mButtons(),
      mnButtons(0) {
  mZoneCentre = x + mZoneX + 0.5f * mZoneWidth;
  SetCallback(callback);
  // The element's name doubles as a texture hash, drawn over the prompts. The order sets the
  // indices of mapUnits, and RenderElement checks entries 1 to 4 by index.
  const u32 hashes[5] = {mBarTexture, mName, mZoneTexture, mTailTexture, mGlowTexture};
  for (int i = 0; i < 5; i++) mapUnits[i] = TextureUnit(hashes[i]);
  mHostNames.FromCall({hashes[0], hashes[1], hashes[2], hashes[3], hashes[4]}, "texture");
}

MusicBarElement::~MusicBarElement() {
  for (int i = 0; i < mnButtons; i++) delete mButtons[i];
  mnButtons = 0;
  mbHolding = mbPulsing = 0;
  mPulse[0] = 1.0f;
  mState = 0;
  for (StreamDataEntry*& u : mapUnits) DropUnit(&u);
  for (StreamDataEntry*& u : mapButtonUnits) DropUnit(&u);
  if (mpUnloadedFunc) mpUnloadedFunc(this);
  // Stops a hold sound still playing, since the only handle to it goes away with the bar.
  HostDropHoldSound(true);
  SetCallback(nullptr);
}

bool MusicBarElement::IsZephyrType(int typeCrc) { return typeCrc == TYPE || OverlayElement::IsZephyrType(typeCrc); }

int MusicBarElement::IsReady() {
  for (const StreamDataEntry* u : mapUnits) {
    if (!Resolved(u)) return 0;
  }
  for (const StreamDataEntry* u : mapButtonUnits) {
    if (!Resolved(u)) return 0;
  }
  return 1;
}

// The emitter starts nothing into a handle that is still set, and stopping
// an event leaves the handle as it was: the bar clears its own, once the hold
// is over or the event has ended, so the next hold starts its sound again.
void MusicBarElement::HostDropHoldSound(bool stop) {
  using Keystone::Sound::SoundEmitter;
  if (!mpHoldSound) return;
  const bool playing = SoundEmitter::IsPlaying(&mpHoldSound) != 0;
  if (playing && !stop) return;
  if (playing) SoundEmitter::Stop(&mpHoldSound, 1);
  mpHoldSound = nullptr;
}

// A bar whose textures are still loading is not ready to die, even when the base class would allow
// it.
int MusicBarElement::IsReadyToDie() { return OverlayElement::IsReadyToDie() && IsReady(); }

void MusicBarElement::SetCallback(VM::VMObject* fn) { mpCallback.Set(fn); }

// Registering a button again replaces its texture and sound. Prompts already queued keep the
// texture hash they copied, while the sound is looked up at judging and so changes for them too.
void MusicBarElement::AddValidButton(VALID_BUTTONS button, u32 texture, int sound) {
  if (button < 1 || button > MAX_BUTTONS) return;
  const int i = button - 1;
  mValidMask |= kButtonBits[i];
  maButtonTextures[i] = texture;
  DropUnit(&mapButtonUnits[i]);
  mapButtonUnits[i] = TextureUnit(texture);
  maButtonSounds[i] = (u32)sound;
}

bool MusicBarElement::AddButton(int b, float t, float h) {
  if (mnButtons >= MAX_PROMPTS) return false;
  // Negative gaps or holds would let a prompt overtake an earlier one.
  if (!(t > 0.0f)) t = 0.0f;
  // Written as a negated comparison so that a NaN also becomes 0.
  if (!(h > 0.0f)) h = 0.0f;
  // A number outside 1 to 8 keeps the texture of the previous prompt. Update never judges such a
  // prompt; it scrolls by and is dropped.
  if (b >= 1 && b <= MAX_BUTTONS) mButtonTexture = maButtonTextures[b - 1];
  // Times are fractions of the bar's width, counted from the end of the previous prompt's hold.
  // With width 400, t = 0.5 and h = 0.25 give offset 200 and hold 100, and mSequenceTime becomes
  // 0.75; a next prompt with t = 0.5 gets offset 500, which is 200 beyond the tail's end at 300.
  scrollableButton* p = new (std::nothrow) scrollableButton(mX + 0.8f * mWidth, mY + 0.25f * mHeight, mButtonSize[0], mButtonSize[1],
                                             mButtonTexture, mTailTexture, mGlowTexture, mScrollSpeed, mButtonScale,
                                             mWidth * (mSequenceTime + t), (s8)b, h * mWidth, mpCallback.Get());
  if (!p) {
    OSReport("MusicBarElement::AddButton - Error, no memory for a prompt\n");
    return false;
  }
  mButtons[mnButtons++] = p;
  mSequenceTime += t + h;
  return true;
}

// Closes the gap by shifting, because the order of mButtons is the order of judging. The index
// must be below mnButtons.
void MusicBarElement::RemoveAt(int i) {
  delete mButtons[i];
  for (int k = i; k + 1 < mnButtons; k++) mButtons[k] = mButtons[k + 1];
  mButtons[--mnButtons] = nullptr;
}

void MusicBarElement::RemoveFirst() { RemoveAt(0); }

// mPulse holds the current scale, the lower bound and the upper bound. The current scale is saved
// as the lower bound before it is overwritten with 1.1.
void MusicBarElement::Pulse() {
  mbPulsing = 1;
  mPulse[1] = mPulse[0];
  mPulse[2] = 1.1f;
  mPulse[0] = 1.1f;
}

void MusicBarElement::ResetPulse() {
  mbPulsing = 0;
  mPulse[1] = mPulse[0];
  mPulse[2] = 1.0f;
  mPulse[0] = 1.0f;
}

void MusicBarElement::UpdatePulse(float dt) {
  float& s = mPulse[0];
  // While a hold lasts, the scale swings between the two bounds, its rate changing sign at each.
  // Otherwise it falls once to the lower bound and the pulse ends: from 1.1 to 1.0 at -0.4 takes
  // 0.25 units of dt.
  if (mbHolding && (s > mPulse[1] || s < mPulse[2])) {
    s += mPulseRate[0] * dt;
    if (s <= mPulse[1] || s >= mPulse[2]) mPulseRate[0] = -mPulseRate[0];
  } else if (s > mPulse[1]) {
    s += mPulseRate[1] * dt;
    if (s <= mPulse[1]) {
      s = mPulse[1];
      mbPulsing = 0;
    }
  }
}

void MusicBarElement::Update(Input* input, float dt, int paused) {
  // A paused bar still runs the steps below, but nothing moves and the dt > 0 test further down
  // skips judging.
  if (paused) dt = 0.0f;
  if (mState == 0) {
    if (IsReady()) {
      mState = 1;
      OSReport("MusicBarElement: %08x running\n", (u32)mName);
    }
    return;
  }
  mScroll -= dt;
  for (int i = 0; i < mnButtons;) {
    scrollableButton* p = mButtons[i];
    p->Update(mScroll, dt);
    // A prompt leaves when its whole length, tail included, is left of the zone, or when its swell
    // has ended. The index is not advanced after a removal, because the next prompt has moved into
    // the slot.
    if (p->quad[1] + p->hold < mX + mZoneX || p->finished) {
      if (!p->IsJudged()) {
        p->Report(0.0f);
        OSReport("MusicBarElement: %08x prompt %d left unjudged\n", (u32)mName, (int)p->button);
      }
      RemoveAt(i);
      mbHolding = mbPulsing = 0;
      mPulse[1] = mPulse[0];
      mPulse[2] = 1.0f;
      mPulse[0] = 1.0f;
      continue;
    }
    i++;
  }
  if (mbPulsing) UpdatePulse(dt);
  // Judging follows the movement above, so it uses this frame's positions. Only the first prompt
  // is judged; the others wait until it is removed.
  if (dt > 0.0f && mnButtons > 0) {
    const int b = mButtons[0]->button;
    if (b >= 1 && b <= MAX_BUTTONS) {
      const int result = CheckButtonInput(input, (int)kButtonBits[b - 1]);
      if (result != RESULT_NONE) OSReport("MusicBarElement: %08x prompt %d judged %d\n", (u32)mName, b, result);
      PlaySFX(result, (int)maButtonSounds[b - 1]);
    }
  }
  if (mnButtons > 0) mbHostEmptyReported = false;
  // The callback gets 3 on every update while the bar is empty, not just once, and also before the
  // first prompt is queued; only the log line is limited to one.
  if (mnButtons == 0 && mpCallback) {
    HostScriptCall().Number(3.0f).Delayed(mpCallback.Get());
    if (!mbHostEmptyReported) OSReport("MusicBarElement: %08x sequence over\n", (u32)mName);
    mbHostEmptyReported = true;
  }
}

int MusicBarElement::CheckButtonInput(Input* input, int buttonBit) {
  if (mnButtons == 0) return RESULT_NONE;
  scrollableButton* p = mButtons[0];
  const u32 bit = (u32)buttonBit;
  const float z = mZoneCentre, c = p->Centre(), u = mButtonSize[0];
  // These distances are not linear in x. With z = 100 and u = 20, c = 101 gives d = 14.2, a GREAT,
  // and c = 102 gives 20.1, already a GOOD; the 2.5u limit of 50 is met from about c = 86.6 to
  // 111.8.
  const float d = std::sqrt(std::fabs(c * c - z * z));
  const float e = std::sqrt(std::fabs((c + p->hold) * (c + p->hold) - z * z));
  using Keystone::Sound::SoundEmitter;
  // Must come before a new hold can start below, since a handle still set would keep its sound
  // from starting.
  HostDropHoldSound(!mbHolding);
  bool skipIdle = false;
  if (mbHolding && !p->IsJudged()) {
    if (p->IsHold() && input && (input->released & bit)) {
      if (e <= 2.5f * u) {
        // mbHolding stays set on purpose here: PlaySFX takes it as the sign of a completed hold,
        // clears it and does not play the button's sound a second time.
        const int result = e <= u ? RESULT_GREAT : RESULT_GOOD;
        p->alpha = 0.8f;
        p->Hit(2);
        p->Report((float)result);
        p->ClearCallback();
        ResetPulse();
        return result;
      }
      p->Report(0.0f);
      p->alpha = 0.8f;
      mbHolding = 0;
      ResetPulse();
      return RESULT_BAD;
    }
    // The button is still down although the tail has passed the zone: a miss, and the prompt goes
    // at once. RemoveFirst deletes p, so p must not be used after it.
    if (p->IsHold() && input && (input->held & bit) && c + p->hold < z && e > 2.5f * u && e <= 3.0f * u) {
      p->Report(0.0f);
      p->ClearCallback();
      p->alpha = 0.8f;
      RemoveFirst();
      mbHolding = 0;
      ResetPulse();
      return RESULT_BAD;
    }
    // During a hold the head is normally already past the zone, so the missed-prompt test and the
    // early return do not apply.
    skipIdle = true;
  }
  if (!skipIdle) {
    // Nobody pressed in time: the head is more than 3u past the zone centre.
    if (!mbHolding && d > 3.0f * u && c < z && !p->IsJudged()) {
      p->alpha = 0.8f;
      mbHolding = mbPulsing = 0;
      p->Report(0.0f);
      return RESULT_BAD;
    }
    if (!input || !(input->pressed & mValidMask)) return RESULT_NONE;
  }
  if (input && (input->pressed & bit)) {
    if (p->IsJudged()) {
      p->Report(0.0f);
      return RESULT_BAD;
    }
    if (p->IsHold()) {
      // Too early or too late: the script gets 0, but the prompt is left unchanged, so a later
      // press within range can still start the hold.
      if (d > 2.5f * u) {
        p->Report(0.0f);
        return RESULT_BAD;
      }
      // Nothing is reported to the script yet; the number follows when the button is released or
      // the hold is missed.
      mbHolding = 1;
      Pulse();
      p->Hit(1);
      SoundEmitter::HostStartFixed((int)SND_HOLD, &mpHoldSound);
      return RESULT_HOLD;
    }
    if (d > 2.5f * u) {
      p->Report(0.0f);
      return RESULT_BAD;
    }
    const int result = d <= u ? RESULT_GREAT : RESULT_GOOD;
    p->alpha = 0.8f;
    Pulse();
    p->Report((float)result);
    p->ClearCallback();
    p->Hit(1);
    return result;
  }
  // Reached when a registered button other than the prompt's was pressed. Near the zone this also
  // dims the prompt; farther away it only reports 0.
  if (input && (input->pressed & mValidMask)) {
    if (!p->IsJudged() && d <= 2.5f * u) p->alpha = 0.8f;
    p->Report(0.0f);
    return RESULT_BAD;
  }
  return RESULT_NONE;
}

int MusicBarElement::PlaySFX(int result, int sound) {
  switch (result) {
    case RESULT_GOOD:
    case RESULT_GREAT:
      if (mbHolding)
        mbHolding = 0;
      else
        PlaySound(sound);
      break;
    case RESULT_HOLD: PlaySound(sound); break;
    case RESULT_BAD: PlayFixedSound(SND_MISS); break;
    default: break;
  }
  return result;
}

void MusicBarElement::RenderElement() {
  for (int i = 1; i < 5; i++) {
    if (!Resolved(mapUnits[i])) return;
  }
  HostDrew();
  const float white[4] = {1, 1, 1, mAlpha};
  vec2f c[4];
  for (int k = 0; k < 4; k++) GetPostEffectPos(k, &c[k].x, &c[k].y);
  DrawTextureMode(3, (int)mBarTexture, 0, c, white, vec2f{1, 1});
  // Prompts are cut 5% of the width inside each end of the bar, then the name texture is drawn
  // over them.
  const float m = 0.05f * mWidth;
  {
    HostNamesHandAgain again(mHostButtonNames.Names());
    for (int i = 0; i < mnButtons; i++) mButtons[i]->Render(mX + m, mX + mWidth - m);
  }
  DrawTextureMode(3, (int)mName, 0, c, white, vec2f{1, 1});
  const float s = mPulse[0];
  // The width term uses s - 0.5, so even at rest the zone is drawn 5 wider on each side. With zone
  // height 50 and s = 1.1, gx = 6 and gy = 5: the zone covers 22 by 60 and the glow behind it 64
  // by 95.
  const float gx = mZoneWidth * (s - 0.5f), gy = mZoneHeight * (s - 1.0f);
  const float zx = mX + mZoneX, zy = mY + mZoneY;
  auto quad = [&white](u32 texture, float x0, float y0, float x1, float y1) {
    vec2f p[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    DrawQuad((int)texture, p, const_cast<float*>(white));
  };
  if (mbPulsing && mnButtons > 0)
    quad(mGlowTexture, zx - 4.5f * gx, zy - 4.5f * gy, zx + mZoneWidth + 4.5f * gx, zy + mZoneHeight + 4.5f * gy);
  quad(mZoneTexture, zx - gx, zy - gy, zx + mZoneWidth + gx, zy + mZoneHeight + gy);
}

// ---- Script class ---------------------------------------------------------------------------

namespace {

// The counts include the object itself, so remove takes 1. The -1 marks the function that checks
// its own count, as its last argument is optional.
const ScriptClassRow kMusicbarelementClassRows[] = {
    {"setbuttonsequence", nullptr, 2, MusicBarElement::DSetButtonSequence},
    {"addvalidbutton", nullptr, -1, MusicBarElement::DAddValidButton},
    {"setcb", nullptr, 2, MusicBarElement::DSetCB},
    {"remove", nullptr, 1, MusicBarElement::DRemove},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kMusicbarelementClassRowsListed("musicbarelement", {OverlayElement::BaseZephyrRows(), kMusicbarelementClassRows});

}  // namespace

VM::VMObject* MusicBarElement::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "musicbarelement", {BaseZephyrRows(), kMusicbarelementClassRows});
}

void MusicBarElement::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

namespace {

MusicBarElement* ThisBar() { return ScriptClass_This<MusicBarElement>(MusicBarElement::TYPE); }

float NumberOr0(const VM::VarType* v) { return v && v->type == VM::T_NUMBER ? VM::GetNumber(v) : 0.0f; }

}  // namespace

// A table without a numeric button adds no prompt.
void MusicBarElement::DSetButtonSequence(int nArgs, int) {
  MusicBarElement* e = ThisBar();
  if (!e) return;
  VM::VMObject* t = ScriptArgs(nArgs, "MusicBarElement::DSetButtonSequence").CheckTable(1);
  if (!t) return;
  const VM::VarType* b = VM::GetTableVar(t, KEY_BUTTON);
  if (!b || b->type != VM::T_NUMBER) return;
  const float bf = VM::GetNumber(b);
  // The range keeps the truncated value within the s8 that a prompt stores: 127.9 becomes 127.
  // Anything outside, and NaN, becomes 0, which still queues a prompt, though one that is never
  // judged.
  const int button = bf > -129.0f && bf < 128.0f ? (int)bf : 0;
  e->AddButton(button, NumberOr0(VM::GetTableVar(t, KEY_TIME)), NumberOr0(VM::GetTableVar(t, KEY_HOLD)));
}

void MusicBarElement::DAddValidButton(int nArgs, int r) {
  VM::ReturnNil(r);
  MusicBarElement* e = ThisBar();
  if (nArgs != 3 && nArgs != 4) {
    VM::Error("MusicBarElement::DAddValidButton function takes 2 or 3 parameters\n");
    return;
  }
  if (!e) return;
  ScriptArgs a(nArgs, "MusicBarElement::DAddValidButton");
  const float bf = a.CheckNumber(1);
  const u32 texture = a.RawWord(2);
  const u32 sound = nArgs == 4 ? a.RawWord(3) : (u32)SND_DEFAULT;
  // Checked before anything changes, so a call with a bad argument leaves the bar as it was.
  if (!a.Ok()) return;
  // Fractions are cut off, so 8.9 is button 8 and 0.5 is 0; AddValidButton ignores 0.
  const int button = bf > 0.0f && bf < 9.0f ? (int)bf : 0;
  e->AddValidButton((VALID_BUTTONS)button, texture, (int)sound);
  e->mHostButtonNames.FromCall(texture, "texture");
}

// A nil function clears the callback for later prompts.
void MusicBarElement::DSetCB(int nArgs, int r) {
  VM::ReturnNil(r);
  MusicBarElement* e = ThisBar();
  if (!e) return;
  ScriptArgs a(nArgs, "MusicBarElement::DSetCB");
  a.Need(2);
  VM::VMObject* fn = a.OptFunction(1);
  if (a.Ok()) e->SetCallback(fn);
}
