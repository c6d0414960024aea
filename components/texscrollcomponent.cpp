// The texture-scroll components and their factories (see texscrollcomponent.h).

#include "components/texscrollcomponent.h"

#include "components/meshcomponent.h"
#include "core/streamunittypes.h"
#include "gameplay/meshshockwavecomponent.h"
#include "gfx/mesh3d_wii.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

// Slides a texture over a mesh by adding speed times dt to a UV offset and writing that offset
// into the mesh data. One component scrolls at its current speed and is driven by messages and by
// script; the other ramps its speed up and down in phases kept as state bits, which Update clears
// as each ramp ends. Both look the mesh up again at each update and skip the work while its data
// is absent. They write the same field, so on a shared container mesh the later write wins.
const ComponentStructDescEntry UVScrollComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     // scrolling at start
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},     // start message
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},     // stop message
    {0x2329343A, CSD_FLOAT, 12, 0, nullptr, 0},  // u speed
    {0xA5BD4694, CSD_FLOAT, 16, 0, nullptr, 0},  // v speed
    {0xBF49DA72, CSD_INT, 20, 0, nullptr, 0},    // reset message
};

const ComponentStructDescEntry UVAccelerateScrollComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     // accelerate at start
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},     // accelerate message
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},     // stop message
    {0x736130F5, CSD_INT, 12, 0, nullptr, 0},    // decelerate message
    {0x8C1D1043, CSD_INT, 16, 0, nullptr, 0},    // deceleration ended message
    {0x9C352490, CSD_FLOAT, 20, 0, nullptr, 0},  // acceleration time
    {0xB8739520, CSD_FLOAT, 24, 0, nullptr, 0},  // deceleration time
    {0x59D1ED84, CSD_FLOAT, 28, 0, nullptr, 0},  // start speed u
    {0xC0D8BC3E, CSD_FLOAT, 32, 0, nullptr, 0},  // start speed v
    {0x91AF66A7, CSD_FLOAT, 36, 0, nullptr, 0},  // full speed u
    {0x08A6371D, CSD_FLOAT, 40, 0, nullptr, 0},  // full speed v
    {0x5D1BB070, CSD_FLOAT, 44, 0, nullptr, 0},  // end speed u
    {0xC412E1CA, CSD_FLOAT, 48, 0, nullptr, 0},  // end speed v
};

namespace {

ComponentFactoryOf<UVScrollComponent> gScrollFactory;
ComponentFactoryOf<UVAccelerateScrollComponent> gAccelerateFactory;

// Shared by GetZephyrClass and DestroyZephyrClass, which both pass its address so that the helpers
// can fill and release it.
VM::VMObject* gScrollClass = nullptr;

// Above 1 subtract 1, below 0 add 1 (once each).
void Wrap(f32* offset) {
  // One step each way: 1.25 becomes 0.25 and -0.25 becomes 0.75, while 2.5 becomes 1.5 and needs
  // another call. Exactly 1 is left alone.
  for (int i = 0; i < 2; i++) {
    if (offset[i] > 1.0f) offset[i] -= 1.0f;
    if (offset[i] < 0.0f) offset[i] += 1.0f;
  }
}

// The mesh data of a resolved unit, else null.
Mesh3dData_Wii* ResolvedData(Mesh3dStr* unit) {
  Mesh3d_Wii* mesh = unit ? unit->Mesh() : nullptr;
  return mesh ? mesh->data.get() : nullptr;
}

void WriteOffset(Mesh3dData_Wii* data, const f32* offset) {
  data->uvOffset[0] = offset[0];
  data->uvOffset[1] = offset[1];
}

Mesh3dStr* MeshOfContainer(ComponentContainer* owner) {
  if (!owner) return nullptr;
  // The mesh component may be there while its unit is still null, so callers must accept null
  // either way.
  if (Component* c = owner->GetComponentByType(MeshComponent::TYPE)) {
    return static_cast<MeshComponent*>(c)->GetMesh3dStr();
  }
  return nullptr;
}

UVScrollComponent* This() { return ScriptClass_This<UVScrollComponent>(UVScrollComponent::ZEPHYR_TYPE); }

void DModifyU(int nArgs, int result) {
  // Nil is stored first, so a missing object or an argument that is not a number still leaves the
  // script a defined result. The other setters do the same.
  VM::ReturnNil(result);
  float d;
  if (UVScrollComponent* c = This(); c && ScriptArgs(nArgs, "UVScrollComponent::DModifyU").GetNumber(1, &d))
    c->ModifyU(d);
}
void DModifyV(int nArgs, int result) {
  VM::ReturnNil(result);
  float d;
  if (UVScrollComponent* c = This(); c && ScriptArgs(nArgs, "UVScrollComponent::DModifyV").GetNumber(1, &d))
    c->ModifyV(d);
}
void DSetU(int nArgs, int result) {
  VM::ReturnNil(result);
  float s;
  if (UVScrollComponent* c = This(); c && ScriptArgs(nArgs, "UVScrollComponent::DSetU").GetNumber(1, &s)) c->SetU(s);
}
void DSetV(int nArgs, int result) {
  VM::ReturnNil(result);
  float s;
  if (UVScrollComponent* c = This(); c && ScriptArgs(nArgs, "UVScrollComponent::DSetV").GetNumber(1, &s)) c->SetV(s);
}
void DGetU(int, int result) {
  UVScrollComponent* c = This();
  if (!c) return VM::ReturnNil(result);
  VM::ReturnNumber(result, c->GetU());
}
void DGetV(int, int result) {
  UVScrollComponent* c = This();
  if (!c) return VM::ReturnNil(result);
  VM::ReturnNumber(result, c->GetV());
}

}  // namespace

void TexScrollFactoriesForceLink() {}

// ---- UVScrollComponent --------------------------------------------------------------

bool UVScrollComponent::IsZephyrType(int type) { return type == ZEPHYR_TYPE || Component::IsZephyrType(type); }

namespace {

// The count of 2 belongs to the functions that read a number at argument 1; the getters read no
// argument and have 1.
const ScriptClassRow kUVScrollRows[] = {
    {"modifyu", nullptr, 2, DModifyU}, {"modifyv", nullptr, 2, DModifyV}, {"setu", nullptr, 2, DSetU},
    {"setv", nullptr, 2, DSetV},       {"getu", nullptr, 1, DGetU},       {"getv", nullptr, 1, DGetV},
};
// Listed when the program starts: a script may never get one of its objects.
const ScriptClass_HostListAtStart kUVScrollListedAtStart("uvscroll", {kUVScrollRows});

}  // namespace

VM::VMObject* UVScrollComponent::GetZephyrClass() {
  return ScriptClass_Build(&gScrollClass, "uvscroll", kUVScrollRows);
}

void UVScrollComponent::DestroyZephyrClass() { ScriptClass_Release(&gScrollClass); }

void UVScrollComponent::Init() {
  mSpeed[0] = mSettings.uSpeed;
  mSpeed[1] = mSettings.vSpeed;
}

void UVScrollComponent::Message(int msg) {
  // A message setting left at 0 would otherwise match message 0.
  if (msg == 0) return;
  if (msg == mSettings.resetMessage || msg == mSettings.startMessage || msg == mSettings.stopMessage) HostActed();
  // Reset is tested apart from start and stop, so one message id can both rewind and start the
  // scroll. If start and stop share an id, start wins.
  if (msg == mSettings.resetMessage) {
    mOffset[0] = mOffset[1] = 0.0f;
    // Written at once, so the mesh shows the rewound offset without waiting for the next Update.
    if (Mesh3dData_Wii* data = ResolvedData(GetMesh())) WriteOffset(data, mOffset);
  }
  if (msg == mSettings.startMessage) {
    if (!mScrolling) OSReport("UVScrollComponent: %08x started\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
    mScrolling = 1;
  } else if (msg == mSettings.stopMessage) {
    if (mScrolling) OSReport("UVScrollComponent: %08x stopped\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
    mScrolling = 0;  // the mesh is looked up afresh on each use
  }
}

// The container's ordinary mesh comes first; the shockwave's mesh is used when there is no mesh
// component or it has no unit yet.
Mesh3dStr* UVScrollComponent::GetMesh() const {
  if (Mesh3dStr* unit = MeshOfContainer(mpOwner)) return unit;
  Component* wave = mpOwner ? mpOwner->GetComponentByType(MeshShockwaveComponent::TYPE) : nullptr;
  return wave ? static_cast<MeshShockwaveComponent*>(wave)->GetMesh3dStr() : nullptr;
}

void UVScrollComponent::Update(float dt) {
  Component::Update(dt);
  Mesh3dData_Wii* data = ResolvedData(GetMesh());
  // Leaving before the offset moves means the scroll does not run on while the mesh has no data.
  if (!data) return;
  if (mScrolling) {
    mOffset[0] += mSpeed[0] * dt;
    mOffset[1] += mSpeed[1] * dt;
    Wrap(mOffset);
    // Logs the first real movement once; an update with a dt of 0 does not use up the report.
    if (!mReported && dt > 0.0f) {
      OSReport("UVScrollComponent: %08x scrolls (%g, %g a second)\n", (u32)(mpOwner ? mpOwner->GetName() : 0),
               mSpeed[0], mSpeed[1]);
      mReported = true;
    }
  }
  // Outside the scrolling test, so mesh data that arrives while the scroll is stopped still gets
  // the current offset.
  WriteOffset(data, mOffset);
}

// The flag is saved when a start or stop message exists to change it. Save and Load both test this
// size, so the bytes they move always agree with it.
unsigned UVScrollComponent::PersistenceSize() { return (mSettings.startMessage || mSettings.stopMessage) ? 4 : 0; }

void* UVScrollComponent::PersistenceSave(void* p) {
  if (!PersistenceSize()) return p;
  return Persist_PutU32(p, (u32)mScrolling);
}

void* UVScrollComponent::PersistenceLoad(void* p) {
  if (!PersistenceSize()) {
    // With no saved bytes to read, the state goes back to its reset values instead of keeping what
    // it had before the load.
    PersistenceReset();
    return p;
  }
  u32 w;
  p = Persist_GetU32(p, &w);
  mScrolling = (s32)w;
  return p;
}

// ---- UVAccelerateScrollComponent ----------------------------------------------------

void UVAccelerateScrollComponent::SetAccelerations() {
  // A phase time that is not positive has no acceleration: Update ends
  // that phase at its first step.
  const Settings& s = mSettings;
  // A start speed of 0, a full speed of 2 and a time of 4 give 0.5 per second. The slope comes
  // from the configured speeds, not the current one: slowing from 2 to 0 in 4 seconds gives -0.5,
  // so a ramp begun at speed 1 ends after about 2 seconds.
  for (int i = 0; i < 2; i++) {
    if ((mState & ACCELERATING) && s.accelerationTime > 0.0f) {
      mAccel[i] = (s.fullSpeed[i] - s.startSpeed[i]) / s.accelerationTime;
    } else if ((mState & DECELERATING) && s.decelerationTime > 0.0f) {
      mAccel[i] = (s.endSpeed[i] - s.fullSpeed[i]) / s.decelerationTime;
    } else {
      mAccel[i] = 0.0f;
    }
  }
}

void UVAccelerateScrollComponent::Accelerate() {
  // Plain assignment drops the opposite phase, so the two ramps do not run together. It has to
  // come before SetAccelerations, which reads the phase from mState.
  mState = RUNNING | ACCELERATING;
  SetAccelerations();
}

void UVAccelerateScrollComponent::Decelerate() {
  mState = RUNNING | DECELERATING;
  SetAccelerations();
}

void UVAccelerateScrollComponent::Init() {
  mAccel[0] = mAccel[1] = 0.0f;
  mSpeed[0] = mSettings.startSpeed[0];
  mSpeed[1] = mSettings.startSpeed[1];
  if (mSettings.accelerateAtStart) Accelerate();
}

void UVAccelerateScrollComponent::Message(int msg) {
  if (msg == 0) return;
  if (msg == mSettings.accelerateMessage || msg == mSettings.decelerateMessage || msg == mSettings.stopMessage)
    HostActed();
  if (msg == mSettings.accelerateMessage) Accelerate();
  if (msg == mSettings.decelerateMessage) Decelerate();
  // Stopping leaves the speed as it is, so a later Accelerate ramps on from there. Tested last,
  // stop wins when it shares an id with another message.
  if (msg == mSettings.stopMessage) mState = 0;
}

namespace {

// Speeds step by accel x dt; true once either axis has passed its target in
// the direction of its acceleration, or at once for a phase time that is
// not positive.
bool Ramp(f32* speed, const f32* accel, const f32* target, float dt, float time) {
  // Written as a negated comparison so that a NaN time ends the phase too.
  if (!(time > 0.0f)) return true;
  bool reached = false;
  for (int i = 0; i < 2; i++) {
    speed[i] += accel[i] * dt;
    // Landing exactly on the target does not count; the ramp goes one step further and the caller
    // removes the overshoot.
    if ((accel[i] > 0.0f && speed[i] > target[i]) || (accel[i] < 0.0f && speed[i] < target[i])) reached = true;
  }
  return reached;
}

}  // namespace

void UVAccelerateScrollComponent::Update(float dt) {
  Component::Update(dt);
  Mesh3dData_Wii* data = ResolvedData(MeshOfContainer(mpOwner));
  // The ramp waits along with the offset, so no part of an acceleration is lost while the mesh has
  // no data.
  if (!(mState & RUNNING) || !data) return;
  const Settings& s = mSettings;
  if ((mState & ACCELERATING) && Ramp(mSpeed, mAccel, s.fullSpeed, dt, s.accelerationTime)) {
    // One axis can finish while the other is slightly short, so both are set to the exact target.
    // Clearing just the phase bit leaves RUNNING set, and the scroll goes on at this speed.
    mSpeed[0] = s.fullSpeed[0];
    mSpeed[1] = s.fullSpeed[1];
    mState &= ~ACCELERATING;
    OSReport("UVAccelerateScrollComponent: %08x at full speed (%g, %g a second)\n",
             (u32)(mpOwner ? mpOwner->GetName() : 0), mSpeed[0], mSpeed[1]);
  }
  if ((mState & DECELERATING) && Ramp(mSpeed, mAccel, s.endSpeed, dt, s.decelerationTime)) {
    mSpeed[0] = s.endSpeed[0];
    mSpeed[1] = s.endSpeed[1];
    mState &= ~DECELERATING;
    OSReport("UVAccelerateScrollComponent: %08x at end speed (%g, %g a second)\n",
             (u32)(mpOwner ? mpOwner->GetName() : 0), mSpeed[0], mSpeed[1]);
    // Sent after the speed and phase are settled, so a handler that answers at once with an
    // accelerate message does not have its new phase altered afterwards.
    if (s.decelerateEndedMessage && mpOwner) mpOwner->SendMsg(s.decelerateEndedMessage, 0);
  }
  mOffset[0] += mSpeed[0] * dt;
  mOffset[1] += mSpeed[1] * dt;
  Wrap(mOffset);
  WriteOffset(data, mOffset);
}

void* UVAccelerateScrollComponent::PersistenceSave(void* p) {
  // Twelve bytes: the state, then the u and v speeds, in the order PersistenceLoad reads them. The
  // accelerations are left out because they follow from the state and settings.
  p = Persist_PutU32(p, mState);
  p = Persist_PutF32(p, mSpeed[0]);
  return Persist_PutF32(p, mSpeed[1]);
}

void* UVAccelerateScrollComponent::PersistenceLoad(void* p) {
  p = Persist_GetU32(p, &mState);
  p = Persist_GetF32(p, &mSpeed[0]);
  p = Persist_GetF32(p, &mSpeed[1]);
  // Has to follow the read of mState, since the loaded phase decides which slope is computed.
  SetAccelerations();
  return p;
}

void UVAccelerateScrollComponent::PersistenceReset() {
  // Unlike Init, this also clears the state and offset, so a ramp under way is dropped before
  // accelerateAtStart may begin a new one.
  mState = 0;
  mOffset[0] = mOffset[1] = 0.0f;
  mAccel[0] = mAccel[1] = 0.0f;
  mSpeed[0] = mSettings.startSpeed[0];
  mSpeed[1] = mSettings.startSpeed[1];
  if (mSettings.accelerateAtStart) Accelerate();
}
