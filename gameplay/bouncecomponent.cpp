// BounceComponent and its factory (see bouncecomponent.h).

#include "gameplay/bouncecomponent.h"

#include <cmath>

#include "host/os.h"

// Throws a container along an arc that is solved in advance. Start works out the flight once from
// the height and landing offset, and Update computes each position from the elapsed time instead
// of adding up steps, so errors do not build up. FLAG_FLYING decides whether Update writes the
// arc; a stop message copies the last written position to mHostHeld, which Update keeps writing
// until the next launch. Loads, resets and an active Init go through Relaunch, which drops that
// hold first.
const ComponentStructDescEntry BounceComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     {0x8541406C, CSD_INT, 4, 0, nullptr, 0},
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},     {0x4F526E60, CSD_INT, 12, 0, nullptr, 0},
    {0xF31628FA, CSD_VECTOR, 16, 0, nullptr, 0}, {0xBDB50570, CSD_FLOAT, 28, 0, nullptr, 0}};

namespace {

class BounceComponentFactory : public ComponentFactoryOf<BounceComponent> {
 public:
  int GetPriority() override { return BounceComponent::PRIORITY; }
};
BounceComponentFactory gBounceCompFact;

}  // namespace

void BounceComponentFactoryForceLink() {}

void BounceComponent::Start() {
  // A stopped container stands where its last flight left it, whatever the
  // frame's matrix refresh has written since.
  if (mbHostHolding) {
    mStart = mHostHeld;
  } else {
    mStart = mpOwner ? *mpOwner->GetCompPos() : V_t{0, 0, 0};
  }
  const float g = GRAVITY;
  const float rise = 2.0f * g * mSettings.height;
  // From v * v = 2gh: a height of 4.9 gives sqrt(96.04) = 9.8. A height of zero or less gives no
  // upward speed.
  mUpSpeed = rise > 0.0f ? sqrtf(rise) : 0.0f;
  // Squared vertical speed at the landing level, negative when that level lies above the top. The
  // later crossing is used, on the way down: an up speed of 9.8 with a level landing gives (9.8 +
  // 9.8) / 9.8 = 2 s, and a landing 14.7 lower gives 3 s.
  const float disc = mUpSpeed * mUpSpeed - 2.0f * g * mSettings.offset.y;
  // No real flight time (a landing above the top) or none at all (no height,
  // a level landing): the flight ends at once at the landing point.
  mFlightTime = disc >= 0.0f ? (mUpSpeed + sqrtf(disc)) / g : 0.0f;
  // Zero, negative, NaN and infinite times all become 0, which the branches here and in Update
  // test before using the time.
  if (!(mFlightTime > 0.0f) || !std::isfinite(mFlightTime)) mFlightTime = 0.0f;
  if (mFlightTime > 0.0f) {
    mVelocity = V_t{mSettings.offset.x / mFlightTime, 0.0f, mSettings.offset.z / mFlightTime};
  } else {
    mVelocity = V_t{0, 0, 0};
  }
  mTime = 0.0f;
  mFlags &= ~FLAG_LANDINGSENT;
  mbHostHolding = false;
  OSReport("BounceComponent: %08x bounces (%g s in the air)\n", (u32)(mpOwner ? mpOwner->GetName() : 0), mFlightTime);
}

void BounceComponent::Init() {
  mUpSpeed = 0.0f;
  mFlightTime = 0.0f;
  mTime = 0.0f;
  mFlags = 0;
  mbHostWritten = false;
  if (mSettings.isActive) {
    // Runs after the flags are cleared, since it sets FLAG_FLYING itself.
    Relaunch(true);
  } else {
    mbHostHolding = false;
  }
  if (mpOwner) mpOwner->EnableMovable();
}

void BounceComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == mSettings.launchMsg) {
    HostActed();
    // The hold is still set here, so Start can take the held position as its starting point before
    // clearing it.
    if (!IsFlying()) Start();
    mFlags |= FLAG_FLYING;
  } else if ((u32)msg == mSettings.stopMsg) {
    HostActed();
    // Before any update has written a position, mHostLast has nothing to hold.
    if (IsFlying() && mbHostWritten) {
      mHostHeld = mHostLast;
      mbHostHolding = true;
    }
    mFlags &= ~FLAG_FLYING;
  }
}

void BounceComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpOwner) return;
  if (!IsFlying()) {
    // Host: a stopped container stays where the flight left it.
    if (mbHostHolding) mpOwner->SetCompPos(&mHostHeld);
    return;
  }
  // The clamp keeps later updates at the landing point instead of falling on below it.
  mTime = mTime + dt < mFlightTime ? mTime + dt : mFlightTime;
  V_t p;
  if (mFlightTime > 0.0f) {
    p = V_t{mStart.x + mVelocity.x * mTime, mStart.y + mUpSpeed * mTime - 0.5f * GRAVITY * mTime * mTime,
            mStart.z + mVelocity.z * mTime};
  } else {
    p = V_t{mStart.x + mSettings.offset.x, mStart.y + mSettings.offset.y, mStart.z + mSettings.offset.z};
  }
  mpOwner->SetCompPos(&p);
  mHostLast = p;
  mbHostWritten = true;
  if (mTime >= mFlightTime && !(mFlags & FLAG_LANDINGSENT) && mSettings.landMsg) {
    // Set before sending, so that a handler that stops and relaunches the flight keeps the flag
    // cleared by Start.
    mFlags |= FLAG_LANDINGSENT;
    mpOwner->SendMsg((int)mSettings.landMsg, 0);
  }
}

void* BounceComponent::PersistenceSave(void* p) { return Persist_PutU32(p, IsFlying() ? 1u : 0u); }

void* BounceComponent::PersistenceLoad(void* p) {
  u32 flying = 0;
  p = Persist_GetU32(p, &flying);
  Relaunch(flying != 0);
  return p;
}

void BounceComponent::PersistenceReset() { Relaunch(mSettings.isActive != 0); }

void BounceComponent::Relaunch(bool flying) {
  // Cleared before Start, which would otherwise begin at the held position rather than at the
  // container's own.
  mbHostHolding = false;
  if (flying) {
    mFlags |= FLAG_FLYING;
    Start();
  } else {
    mFlags &= ~FLAG_FLYING;
  }
}
