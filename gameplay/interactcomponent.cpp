// InteractComponent and its factory (see interactcomponent.h).

#include "gameplay/interactcomponent.h"

#include "character/personsim.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "gameplay/gameplayutil.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "script/scriptclass.h"
#include "sound/soundmgr.h"

// clang-format off
const ComponentStructDescEntry InteractComponent::aStructDesc[] = {
    {0xFED48D5A, CSD_INT,     0,  0,     nullptr, 0},  // in animation
    {0x67AB645B, CSD_INT,     4,  0,     nullptr, 0},  // "anim"
    {0xF1C08248, CSD_INT,     8,  0,     nullptr, 0},  // out animation
    {0x580B8E06, CSD_INT,     12, 0,     nullptr, 0},  // loop count
    {0xA0A5F359, CSD_POSQUAT, 16, 0,     nullptr, 0},  // spot
    {0x8541406C, CSD_INT,     44, 0,     nullptr, 0},  // on message
    {0xF7BE9018, CSD_INT,     48, 0,     nullptr, 0},  // off message
    {0x253B536C, CSD_INT,     52, 0,     nullptr, 0},  // activation message
    {0x78F28166, CSD_INT,     56, 0,     nullptr, 0},  // deactivation message
    {0x575C8028, CSD_INT,     60, 0,     nullptr, 0},  // note message
    {0x2ABA58DD, CSD_INT,     64, 0,     nullptr, 0},  // in-animation-done message
    {0xEA03C27B, CSD_INT,     68, 0,     nullptr, 0},  // loop-animation-done message
    {0x136B2A8E, CSD_INT,     72, 0,     nullptr, 0},  // out-animation-done message
    {0xF88EC384, CSD_INT,     76, 0,     nullptr, 0},  // "sound"
    {0x9226145B, CSD_INT,     80, 0,     nullptr, 0},  // "activatetext"
    {0xBADCB199, CSD_INT,     84, 0,     nullptr, 0},  // text while interacting
    {0xD2D2BE31, CSD_INT,     88, 0,     nullptr, 0},  // interact mode
    {0x76BF560A, CSD_INT,     96, 0,     nullptr, 0},  // condition function
    {0xF55C7A7D, CSD_BITMASK, 92, 0x4,   nullptr, 0},
    {0x597FB503, CSD_BITMASK, 92, 0x2,   nullptr, 0},  // loop forever
    {0x1EA3B16C, CSD_BITMASK, 92, 0x8,   nullptr, 0},  // facing test
    {0x67B59FC8, CSD_BITMASK, 92, 0x20,  nullptr, 0},  // automatic
    {0x8DDAF3EE, CSD_BITMASK, 92, 0x10,  nullptr, 0},  // "isActive"
    {SETTING_MOVE_NAMES, CSD_BITMASK, 92, 0x40,  nullptr, 0},  // animations are moves
    {0xF24F85B0, CSD_BITMASK, 92, 0x80,  nullptr, 0},  // use in place
    {0xB259D911, CSD_BITMASK, 92, 0x100, nullptr, 0}};
// clang-format on
static_assert(sizeof(InteractComponent::aStructDesc) / sizeof(ComponentStructDescEntry) ==
              InteractComponent::NUM_FIELDS);

namespace {
// Constructed during static initialisation, before any function in this file is called. Nothing
// outside can name it, so InteractComponentFactoryForceLink below gives other code a symbol to
// refer to.
ComponentFactoryOf<InteractComponent> gInteractCompFact;
// GetZephyrClass and DestroyZephyrClass both pass the address of this pointer, so building and
// releasing work on the same class table.
VM::VMObject* gInteractClass = nullptr;
}  // namespace

void InteractComponentFactoryForceLink() {}

void InteractComponent::Init() {
  // Zero means no mode was set and gets its own error. The else branch sees only nonzero modes, so
  // a component reports at most one of the two problems.
  if (mSettings.interactMode == 0) VM::HostEngineError("***InteractComponent::Init - No interact mode defined!***\n");
  // Host: a mode of no input, which the player never starts; said once.
  else if (!IsKnownMode(mSettings.interactMode))
    HostSettingLack("interact mode", mSettings.interactMode, "interact_mode");
  Gameplay_AddTriggerType(mpOwner, "interact", false);
  // A zero text hash counts as unset. The default is written back into mSettings, so readers of
  // GetSettings get the resolved hash and need no fallback of their own.
  if (mSettings.activateText == 0) mSettings.activateText = DEFAULT_ACTIVATETEXT;
  if (mSettings.interactingText == 0) mSettings.interactingText = DEFAULT_INTERACTINGTEXT;
  // The flag wins over the stored count: loops 3 with the flag set becomes -1. Without the flag, 0
  // becomes 1 and any other count is kept, so loops is nonzero once Init is done.
  if (mSettings.flags & FLAG_LOOPFOREVER) {
    mSettings.loops = -1;
  } else if (mSettings.loops == 0) {
    mSettings.loops = 1;
  }
  // The on flag is not set in Init. It comes from PersistenceReset, PersistenceLoad or an on
  // message.
  mpLastInteracter.Clear();
}

// The stage messages all pass through here. A hash of 0 means that stage has no message, so
// callers need not test for it.
void InteractComponent::Send(u32 msg) {
  if (msg && mpOwner) mpOwner->SendMsg((int)msg, 0);
}

void InteractComponent::SendOutAnimationDoneMessage() {
  OSReport("InteractComponent: %08x out animation played, done message %08x\n", mpOwner ? (u32)mpOwner->GetName() : 0u,
           mSettings.outDoneMsg);
  Send(mSettings.outDoneMsg);
}

// Clearing mActive directly, without Deactivate, is what keeps this silent: the next Update finds
// the component idle and has no deactivation to report.
void InteractComponent::TurnOff() { mOn = mActive = mTouched = 0; }

void InteractComponent::Message(int msg) {
  // Unset onMsg and offMsg are 0, so without this return a zero message would match them and
  // switch the component.
  if (msg == 0) return;
  // The on message is tested first, so if both settings hold the same hash it can only switch on.
  // A message that asks for the present state is not counted by HostActed.
  if ((u32)msg == mSettings.onMsg) {
    if (!mOn) {
      HostActed();
      TurnOn();
    }
  } else if ((u32)msg == mSettings.offMsg) {
    if (mOn) {
      HostActed();
      TurnOff();
    }
  }
}

// Meant to be called again between updates for as long as the person keeps interacting: each
// accepted call renews mTouched, and Update ends the activation once the calls stop.
int InteractComponent::Activate(int mode, PersonSim* person) {
  // A wrong mode leaves mTouched alone, so such calls do not keep a running activation alive.
  if ((u32)mode != mSettings.interactMode) return 0;
  // Recorded before the activation message goes out, so a receiver that asks for the last
  // interacter gets this person and not the one before.
  mpLastInteracter.Set(person);
  HostActed();  // a person interacts
  if (!mActive) {
    mActive = 1;
    OSReport("InteractComponent: %08x activated by person %08x at frame %u\n", mpOwner ? (u32)mpOwner->GetName() : 0u,
             person ? (u32)person->mnName : 0u, Host_FrameCount());
    // The sound depends on the message: with activationMsg 0 neither is sent or played, though the
    // component still becomes active.
    if (mSettings.activationMsg) {
      using Keystone::Sound::SoundMgr;
      if (mSettings.sound && SoundMgr::Get()) SoundMgr::Get()->Play((int)mSettings.sound);
      Send(mSettings.activationMsg);
    }
  }
  // Set on repeated calls too, not only on the one that activates.
  mTouched = 1;
  return 1;
}

// Ends the activation at once instead of waiting for Update. mActive is cleared before the message
// is sent, so a second call, or the next Update, does not send it again.
void InteractComponent::Deactivate() {
  if (!mActive) return;
  mActive = 0;
  Send(mSettings.deactivationMsg);
}

void InteractComponent::Update(float dt) {
  Component::Update(dt);
  // Activate followed by update A and update B: A finds mTouched 1 and only clears it, B finds 0
  // and sends the deactivation message. An activation therefore outlasts the update that follows
  // its last Activate.
  if (mActive && !mTouched) {
    mActive = 0;
    Send(mSettings.deactivationMsg);
  }
  mTouched = 0;
}

PersonSim* InteractComponent::GetLastInteracter() const { return mpLastInteracter.Get(); }

void InteractComponent::SpotFacing(V_t* facing) const {
  Mtx_t r;
  Mtx_Q(&r, &mSettings.spotRotation);
  // Row 2 of the rotation is the spot's local z axis; an unrotated spot gives (0, 0, 1).
  const V_t z{r.m[2][0], r.m[2][1], r.m[2][2]};
  if (mpOwner) {
    // A direction must not pick up the container's translation, hence Mtx_MulV3 here where
    // GetAnimPos uses Mtx_MulV for the position. The result is not normalised.
    Mtx_MulV3(mpOwner->GetCompMtx(), &z, facing);
  } else {
    *facing = z;
  }
}

// Either output may be null when the caller wants only the other. Without an owner the spot is
// given in its own local space.
void InteractComponent::GetAnimPos(V_t* pos, V_t* facing) const {
  if (pos) {
    if (mpOwner) {
      Mtx_MulV(mpOwner->GetCompMtx(), &mSettings.spotOffset, pos);
    } else {
      *pos = mSettings.spotOffset;
    }
  }
  if (facing) SpotFacing(facing);
}

int InteractComponent::IsValid(const V_t* pos) const {
  if (!(mSettings.flags & FLAG_FACING)) return 1;
  V_t facing, d;
  SpotFacing(&facing);
  const Mtx_t* w = mpOwner ? mpOwner->GetCompMtx() : nullptr;
  // Row 3 of the world matrix holds the translation, so this is the container's origin and not the
  // spot's position.
  const V_t origin = w ? V_t{w->m[3][0], w->m[3][1], w->m[3][2]} : V_t{0, 0, 0};
  V_SubV(&d, pos, &origin);
  // Only the sign matters, so facing need not be of unit length. With facing (0, 0, 1) and origin
  // (0, 0, 5), the point (3, 0, 5) gives 0 and passes, while (0, 0, 4) gives -1 and fails.
  return V_Dot(&facing, &d) >= 0.0f ? 1 : 0;
}

// Only the on flag is saved, in the single word that PersistenceSize reports; a running activation
// is not.
void* InteractComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mOn ? 1 : 0); }

void* InteractComponent::PersistenceLoad(void* p) {
  u32 on;
  p = Persist_GetU32(p, &on);
  // A saved 0 goes through TurnOff, so it also drops a running activation without a message.
  SetOn(on != 0);
  return p;
}

void InteractComponent::PersistenceReset() { SetOn((mSettings.flags & FLAG_ACTIVE) != 0); }

bool InteractComponent::IsZephyrType(int type) {
  return type == TYPE || type == Component::ZEPHYR_TYPE || ZephyrObject::IsZephyrType(type);
}

namespace {

const ScriptClassRow kInteractClassRows[] = {
    {"lastinteracter", "interact_lastinteracter", 1, InteractComponent::DGetLastInteracter}};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kInteractClassRowsListed("interact", {kInteractClassRows});

}  // namespace

VM::VMObject* InteractComponent::GetZephyrClass() {
  return ScriptClass_Build(&gInteractClass, "interact", kInteractClassRows);
}

void InteractComponent::DestroyZephyrClass() { ScriptClass_Release(&gInteractClass); }

void InteractComponent::DGetLastInteracter(int, int retSlot) {
  // Nil is stored first, so each early way out, including a person without a script table, leaves
  // a defined result.
  VM::ReturnNil(retSlot);
  InteractComponent* c = ScriptClass_This<InteractComponent>(TYPE, "InteractComponent", "DGetLastInteracter");
  if (!c) return;
  PersonSim* p = c->GetLastInteracter();
  VM::VMObject* table = p ? p->GetZephyrTable() : nullptr;
  if (table) VM::ReturnTable(retSlot, table);
}
