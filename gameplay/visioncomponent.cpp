// VisionComponent and its factory (see visioncomponent.h).

#include "gameplay/visioncomponent.h"

#include "character/personsim.h"
#include "components/havokphysics.h"
#include "core/brixvect.h"
#include "player/playermgr.h"

// clang-format off
const ComponentStructDescEntry VisionComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,           0, 0, nullptr, 0},   // isactive
    {0x8541406C, CSD_INT,           4, 0, nullptr, 0},   // on message
    {0xF7BE9018, CSD_INT,           8, 0, nullptr, 0},   // off message
    {0x7478B3B0, CSD_COSHALFANGLE, 12, 0, nullptr, 0},   // cone
    {0xE77EACF0, CSD_FLOAT,        16, 0, nullptr, 0},   // range
    {0xE574F8AC, CSD_INT,          20, 0, nullptr, 0},   // first-seen message
    {0x79484953, CSD_INT,          24, 0, nullptr, 0}};  // lost message
// clang-format on

namespace {
ComponentFactoryOf<VisionComponent> gVisionCompFact;
}  // namespace

void VisionComponentFactoryForceLink() {}

void VisionComponent::TurnOn() { mOn = 1; }

void VisionComponent::TurnOff() {
  if (!mOn) return;
  mOn = 0;
  // Forgetting the sight here means that a player still in view after the next TurnOn counts as
  // newly seen and sends the seen message again.
  mSeeing = 0;
}

void VisionComponent::Switch(bool on) {
  if (on) {
    TurnOn();
  } else {
    TurnOff();
  }
}

void VisionComponent::Message(int msg) {
  // Unset message settings are 0, so a message of 0 must not reach the comparisons.
  if (msg == 0) return;
  if ((u32)msg == mSettings.onMsg) {
    HostActed();
    TurnOn();
  } else if ((u32)msg == mSettings.offMsg) {
    HostActed();
    TurnOff();
  }
}

bool VisionComponent::CanSee(const V_t& point) const {
  const Mtx_t* m = mpOwner->GetCompMtx();
  const V_t own = {m->m[3][0], m->m[3][1], m->m[3][2]};
  const V_t forward = {m->m[2][0], m->m[2][1], m->m[2][2]};
  V_t d = {point.x - own.x, point.y - own.y, point.z - own.z};
  const f32 dist = V_Norm(&d);
  // The negated test also rejects a NaN distance. The dot product of two unit vectors is the
  // cosine of the angle off the axis: a 90 degree cone stores about 0.707, so a point 50 degrees
  // off (0.643) fails.
  if (!(dist < mSettings.range) || V_Dot(&d, &forward) < mSettings.cone) return false;
  const f32 len = dist < mSettings.range ? dist : mSettings.range;
  const V_t to = {own.x + d.x * len, own.y + d.y * len, own.z + d.z * len};
  // A result of 0 means the ray hit nothing on the way to the point.
  return HavokPhysics::DoRayCast(&own, &to, RAY_FILTER, nullptr, nullptr, nullptr) == 0;
}

void VisionComponent::Update(float dt) {
  Component::Update(dt);
  if (!mOn || !mpOwner) return;
  bool clear = false;
  // The manager's count: a removed player two is no longer looked for.
  const int players = PlayerMgr::GetNumberOfPlayers();
  for (int i = 0; i < players && !clear; i++) {
    PersonSim* person = PlayerMgr::GetPersonSim(i);
    if (!person) continue;
    V_t point;
    person->GetHeadPosition(&point);
    clear = CanSee(point);
    if (!clear) {
      person->GetBodyPosition(&point);
      clear = CanSee(point);
    }
  }
  // One flag serves both players, so a message goes out only when the combined answer changes: if
  // one player leaves while the other stays visible, nothing is sent. The flag is set before the
  // send, so a receiver that turns this component off leaves it cleared.
  if (clear) {
    if (!mSeeing) {
      mSeeing = 1;
      if (mSettings.seenMsg) mpOwner->SendMsg((int)mSettings.seenMsg, 0);
    }
  } else if (mSeeing) {
    mSeeing = 0;
    if (mSettings.lostMsg) mpOwner->SendMsg((int)mSettings.lostMsg, 0);
  }
}

void* VisionComponent::PersistenceSave(void* p) { return Persist_PutU32(p, (u32)mOn); }

void* VisionComponent::PersistenceLoad(void* p) {
  u32 on = 0;
  p = Persist_GetU32(p, &on);
  // Only the on state is stored. Loading "on" into a component that is already on leaves its
  // current sight untouched.
  Switch(on != 0);
  return p;
}

void VisionComponent::PersistenceReset() { Switch(mSettings.isActive != 0); }
