// RollingScoreElement (see rollingscoreelement.h). Strip positions are in
// texels from the strip's top: cell k spans k to k + 1 cell heights, cell 0
// is blank and cell d + 1 shows digit d. A digit within 15 texels of its
// target snaps onto it; one past the strip's end wraps.

#include "ui/rollingscoreelement.h"

#include <cmath>
#include <new>

#include "core/streamunittypes.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/meadow.h"
#include "gfx/texobj.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "sound/soundemitter.h"

// Moves a shown strip position toward a wanted one for each digit. Script handlers check their
// arguments, then set targets, speed and spin state. Update advances the positions and notices
// when a number spin has ended, and RenderElement turns positions into texture coordinates. Digits
// are stored from the right, index 0 being the ones. The cell height is shared by all elements
// while each keeps its own texel scale, and an element sets both only once its strip's height is
// known.
float RollingNumber::mfDigitHeight = 0.0f;
VM::VMObject* RollingScoreElement::mpClass = nullptr;

namespace {

// Also the overshoot that keeps a show spin's target out of reach: a 704-texel strip gives a
// target of 719, and a digit wraps past 704 before it can rest there.
constexpr float kSnap = 15.0f;

using Keystone::Sound::SoundEmitter;

void DropUnit(TexRomStr** u) {
  if (*u) (*u)->Delete(0);
  *u = nullptr;
}

// Exact comparison works because Update assigns target to current when it snaps, leaving two
// identical values.
bool AtRest(const RollingNumber& d) { return d.current == d.target; }

}  // namespace

RollingScoreElement::RollingScoreElement(Keystone::Crc32* separatorStrip, Keystone::Crc32* strip, float gap,
                                         int digitCount, void (*)(OverlayElement*), Keystone::Crc32* name, float x,
                                         float y, float height, float width, int layer, float alpha, int visible,
                                         int anchor)
    : OverlayElement(name, x, y, height, width, layer, alpha, visible, anchor), mSpinState(SPIN_IDLE),
      mpDigits(digitCount > 0 ? new (std::nothrow) RollingNumber[digitCount] : nullptr), mDigitCount(0),
      mpStrip(nullptr), mpFrame(nullptr), mpSeparator(nullptr), mStripHash(strip ? (u32)*strip : 0u), mFrameHash(mName),
      mSeparatorHash(separatorStrip ? (u32)*separatorStrip : 0u), mCellWidth(0.0f), mSpeed(0.0f), mGap(gap * ORTHO_W),
      mTexel(0.0f), mpSound(nullptr) {
  // The count stays 0 when the array could not be allocated, so the loops over mpDigits never
  // touch a null pointer.
  if (mpDigits) mDigitCount = digitCount;
  mpStrip = TexRomStr::Create(mStripHash, 0, 0);
  mpFrame = TexRomStr::Create(mFrameHash, 0, 0);
  mpSeparator = TexRomStr::Create(mSeparatorHash, 0, 0);
  mHostNames.FromCall({mStripHash, mFrameHash, mSeparatorHash}, "texture");
  if (mDigitCount > 0) mCellWidth = fabsf(mWidth - (float)(mDigitCount - 1) * gap) / (float)mDigitCount;
  TakeStripHeight(StripHeight());
  UpdatePositions();
}

RollingScoreElement::~RollingScoreElement() {
  StopSound();
  delete[] mpDigits;
  DropUnit(&mpStrip);
  DropUnit(&mpFrame);
  DropUnit(&mpSeparator);
}

bool RollingScoreElement::IsZephyrType(int typeCrc) { return typeCrc == TYPE || OverlayElement::IsZephyrType(typeCrc); }

namespace {

// The number in a spin row is one more than the values its handler reads, because those start at
// Arg(1): spintodesirednum has 3 and reads Arg(1) and Arg(2).
const ScriptClassRow kRollingscoreelementClassRows[] = {
    {"spinaesthetic", nullptr, 2, RollingScoreElement::DSpinAesthetic},
    {"spintodesirednum", nullptr, 3, RollingScoreElement::DSpinToDesiredNum},
    {"spintoblanks", nullptr, 2, RollingScoreElement::DSpinToBlanks},
    {"stopspinandsnap", nullptr, 1, RollingScoreElement::DStopSpinAndSnap},
    {"remove", nullptr, 1, RollingScoreElement::DRemove},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kRollingscoreelementClassRowsListed("rollingscoreelement", {OverlayElement::BaseZephyrRows(), kRollingscoreelementClassRows});

}  // namespace

VM::VMObject* RollingScoreElement::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "rollingscoreelement", {BaseZephyrRows(), kRollingscoreelementClassRows});
}

void RollingScoreElement::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

// Tries the strip's own unit first, reading its texture only once the relocated flag is set, then
// the GL texture manager by hash. A hash of 0, from an element made without a strip, is not looked
// up.
float RollingScoreElement::StripHeight() const {
  if (mpStrip && (mpStrip->Flags() & SDE_RELOCATED))
    if (const TexRom* t = mpStrip->TexRom()) return (float)TexRom_Height(t);
  // A strip loaded with a data set is registered with the GL layer only.
  const TextureObject_t* o = mStripHash ? _glTextureManager_Find(mStripHash) : nullptr;
  return o ? (float)o->height : 0.0f;
}

// Completes the strip-dependent setup once the strip's height is known.
void RollingScoreElement::TakeStripHeight(float h) {
  // A non-zero mTexel marks the setup as done, so it happens once per element. A 704-texel strip
  // gives cells of 64 texels and a scale of 1/704.
  if (h <= 0.0f || mTexel != 0.0f) return;
  RollingNumber::mfDigitHeight = h / 11.0f;
  mTexel = 1.0f / h;
}

void RollingScoreElement::StopSound() {
  if (SoundEmitter::IsPlaying(&mpSound)) SoundEmitter::Stop(&mpSound, 1);
  mpSound = nullptr;
}

// Lays the digits out leftward from the right edge. With the edge at 500, cells 40 wide and a gap
// of 10, digit 0 spans 460 to 500 and digit 1 spans 410 to 450.
void RollingScoreElement::UpdatePositions() {
  const float right = mX + mWidth;
  for (int i = 0; i < mDigitCount; i++) {
    RollingNumber& d = mpDigits[i];
    const float l = right - (float)(i + 1) * mCellWidth - (float)i * mGap;
    const float r = right - (float)i * mCellWidth - (float)i * mGap;
    const float xs[4] = {l, r, r, l}, ys[4] = {mY, mY, mY + mHeight, mY + mHeight};
    for (int k = 0; k < 4; k++) {
      d.cornerX[k] = xs[k];
      d.cornerY[k] = ys[k];
    }
  }
}

void RollingScoreElement::Update(Input* input, float dt, int paused) {
  if (mSpinState < SPIN_IDLE || mSpinState > SPIN_TO_NUMBER) return;
  const float cell = RollingNumber::mfDigitHeight;
  if (mSpinState == SPIN_AESTHETIC) {
    for (int i = 0; i + 1 < mDigitCount; i++) {
      const RollingNumber& d = mpDigits[i];
      // While digit i passes through cell 1, which shows 0, its left neighbour is started if still
      // at rest, so the drums set off one after another from the right.
      if (d.current > cell && d.current < 2.0f * cell && AtRest(mpDigits[i + 1]))
        mpDigits[i + 1].target = 11.0f * cell + kSnap;
    }
  } else if (mSpinState == SPIN_TO_NUMBER) {
    bool rest = true;
    for (int i = 0; i < mDigitCount; i++) rest = rest && AtRest(mpDigits[i]);
    // Checked before this frame's movement, so the spin ends on the update after the last digit
    // snapped.
    if (rest) {
      mSpinState = SPIN_IDLE;
      StopSound();
      OSReport("RollingScoreElement: %08x came to rest\n", (u32)mName);
    }
  }
  const float h = StripHeight();
  TakeStripHeight(h);
  if (h > 0.0f) {
    for (int i = 0; i < mDigitCount; i++) {
      RollingNumber& d = mpDigits[i];
      // The sign of mSpeed sets the direction, not the target. With 64-texel cells and a positive
      // speed, going from 8 (576) to 3 (256) climbs past 704, restarts at 0 and snaps once within
      // 15 of 256.
      if (fabsf(d.target - d.current) > kSnap)
        d.current += mSpeed * dt;
      else
        d.current = d.target;
      // Rolling up restarts at the blank cell, rolling down at the start of the last cell, which
      // shows 9.
      if (d.current > h)
        d.current = 0.0f;
      else if (d.current < 0.0f)
        d.current = h - cell;
    }
  }
  OverlayElement::Update(input, dt, paused);
  UpdatePositions();
}

void RollingScoreElement::SpinToDesiredNum(int number, float speed) {
  // Negative numbers show their magnitude.
  u32 n = number < 0 ? 0u - (u32)number : (u32)number;
  // Starts at 1 so that the number 0 still shows one digit instead of all blanks.
  int k = 1;
  for (u32 m = n / 10; m; m /= 10) k++;
  const float cell = RollingNumber::mfDigitHeight;
  for (int i = k; i < mDigitCount; i++) mpDigits[i].target = 0.0f;
  mSpinState = SPIN_TO_NUMBER;
  mSpeed = speed;
  OSReport("RollingScoreElement: %08x spins to %d\n", (u32)mName, number);
  for (int i = 0; i < k && i < mDigitCount; i++) {
    // Takes the lowest decimal digit first, matching the right-to-left order. For 305 with
    // 64-texel cells the targets are 384, 64 and 256; digits from index 3 up were set to 0 above.
    mpDigits[i].target = (float)(n % 10 + 1) * cell;
    n /= 10;
  }
  bool moving = false;
  for (int i = 0; i < mDigitCount; i++) moving = moving || !AtRest(mpDigits[i]);
  // A new number given mid-spin keeps the sound already playing, and a number already shown starts
  // none.
  if (moving && !SoundEmitter::IsPlaying(&mpSound)) {
    mpSound = nullptr;  // an ended event leaves its handle behind
    SoundEmitter::HostStartFixed((int)ROLL_SOUND, &mpSound);
  }
}

void RollingScoreElement::SpinAesthetic(float speed) {
  mSpinState = SPIN_AESTHETIC;
  OSReport("RollingScoreElement: %08x spins for show\n", (u32)mName);
  if (mDigitCount > 0) mpDigits[0].target = 11.0f * RollingNumber::mfDigitHeight + kSnap;
  mSpeed = speed;
}

void RollingScoreElement::RenderElement() {
  HostDrew();
  const int blend = glIsEnabled(GL_BLEND);
  const float cell = RollingNumber::mfDigitHeight;
  for (int i = 0; i < mDigitCount; i++) {
    const RollingNumber& d = mpDigits[i];
    // At rest on 5 with a 704-texel strip, current is 384, so V runs from 384/704 to 448/704,
    // exactly one cell.
    const float topV = (d.current + cell) * mTexel, bottomV = d.current * mTexel;
    // Corner order of the strip: top-left, top-right, bottom-left, bottom-right.
    static const int kOrder[4] = {0, 1, 3, 2};
    const float digitST[4][2] = {{0, topV}, {1, topV}, {0, bottomV}, {1, bottomV}};
    static const float kFrameST[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (int pass = 0; pass < 2; pass++) {
      if (pass == 0) {
        glDisable(GL_BLEND);
        // The separator strip is drawn with the same coordinates, so it needs the same eleven-cell
        // layout as the plain strip.
        glHostBindDataTexture((i == 3 || i == 6) ? mSeparatorHash : mStripHash);
      } else {
        glEnable(GL_BLEND);
      }
      glColor4f(1, 1, 1, mAlpha);
      if (pass == 1) glHostBindDataTexture(mFrameHash);
      const float(*st)[2] = pass == 0 ? digitST : kFrameST;
      glBegin(GL_TRIANGLE_STRIP);
      for (int k = 0; k < 4; k++) {
        glTexCoord2f(st[k][0], st[k][1]);
        glVertex3f(d.cornerX[kOrder[k]], d.cornerY[kOrder[k]], 0.0f);
      }
      glEnd();
    }
  }
  if (blend)
    glEnable(GL_BLEND);
  else
    glDisable(GL_BLEND);
}

// ---- Script methods ------------------------------------------------------------------

namespace {

// The element, or the report as this class words it ("****" for most).
RollingScoreElement* ThisScore(const char* missing) {
  return ScriptClass_ThisOr<RollingScoreElement>(RollingScoreElement::TYPE, missing);
}

}  // namespace

void RollingScoreElement::DSpinAesthetic(int nArgs, int r) {
  const ScriptArgs a(nArgs, "RollingScoreElement::DSpinAesthetic");
  // Set first so that the early returns below still leave the script a result.
  VM::ReturnNil(r);
  RollingScoreElement* e =
      ThisScore("**** RollingScoreElement::DSpingAesthetic - Error, could not find Zephyr Object ***\n");
  if (!e) return;
  if (!VM::IsNumber(a.Arg(1))) {
    VM::Error("*** RollingScoreElement::DSpinAesthetic - Error, value passed in is not a number ***\n");
    return;
  }
  e->SpinAesthetic(VM::GetNumber(a.Arg(1)));
}

void RollingScoreElement::DSpinToDesiredNum(int nArgs, int r) {
  const ScriptArgs a(nArgs, "RollingScoreElement::DSpinToDesiredNum");
  VM::ReturnNil(r);
  RollingScoreElement* e =
      ScriptClass_This<RollingScoreElement>(RollingScoreElement::TYPE, "RollingScoreElement", "DSpinToDesiredNum");
  if (!e) return;
  if (!VM::IsNumber(a.Arg(1)) || !VM::IsNumber(a.Arg(2))) {
    VM::Error("*** RollingScoreElement::DSpinToDesiredNum - Error, a value passed in is not a number ***\n");
    return;
  }
  e->SpinToDesiredNum(ScriptArgs_Trunc(VM::GetNumber(a.Arg(1))), VM::GetNumber(a.Arg(2)));
}

void RollingScoreElement::DSpinToBlanks(int nArgs, int r) {
  const ScriptArgs a(nArgs, "RollingScoreElement::DSpinToBlanks");
  VM::ReturnNil(r);
  RollingScoreElement* e =
      ThisScore("**** RollingScoreElement::DSpinToBlanks - Error, could not find Zephyr Object ***\n");
  if (!e) return;
  if (!VM::IsNumber(a.Arg(1))) {
    VM::Error("*** RollingScoreElement::DSpinToBlanks - Error, value passed in is not a number ***\n");
    return;
  }
  e->mSpeed = VM::GetNumber(a.Arg(1));
  // The spin state is left alone. Update moves digits in the idle state too, so from idle they
  // roll to the blank cell without starting a sound.
  for (int i = 0; i < e->mDigitCount; i++) e->mpDigits[i].target = 0.0f;
}

void RollingScoreElement::DStopSpinAndSnap(int, int r) {
  VM::ReturnNil(r);
  RollingScoreElement* e =
      ThisScore("**** RollingScoreElement::DStopSpinAndSnap - Error, could not find Zephyr Object ***\n");
  if (!e) return;
  e->mSpinState = SPIN_IDLE;
  for (int i = 0; i < e->mDigitCount; i++) e->mpDigits[i].current = e->mpDigits[i].target;
  // Needed here because Update stops the sound only in SPIN_TO_NUMBER, and the state has just
  // become idle.
  e->StopSound();
}
