// InteractComponent ("interact"): a place where a character uses its
// container (a lever, a door, a console). It holds the spot where the user
// stands, the user's three animations and loop count, the messages sent to
// the container at each stage, the prompt texts and the interact mode (the
// hash of the input that starts it). The user's interact mode plays the
// animations and calls back at each stage; this component only keeps the
// activation state:
//
//   idle -> active on the first accepted Activate (activation sound and
//   message), active -> idle on an update with no Activate since the update
//   before (deactivation message). Turning off drops to idle silently.
//
// The last interacter is kept with the life of its person, so a person that
// was destroyed (and perhaps made again from its pool) reads as none.
// Scripts see the class "interact". Main thread only.
#pragma once

#include "character/personref.h"
#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"

class PersonSim;

struct InteractSettings {
  u32 inAnim;
  u32 loopAnim;  // 0: only activated, the user plays nothing
  u32 outAnim;
  s32 loops;  // -1: until released
  V_t spotOffset;
  Q_t spotRotation;
  u32 onMsg;
  u32 offMsg;
  u32 activationMsg;
  u32 deactivationMsg;
  u32 noteMsg;
  u32 inDoneMsg;
  u32 loopDoneMsg;
  u32 outDoneMsg;
  u32 sound;
  u32 activateText;
  u32 interactingText;
  u32 interactMode;
  u32 flags;
  u32 condition;  // script function; 0: none
};
static_assert(sizeof(InteractSettings) == 100);

class InteractComponent : public ComponentWith<InteractComponent, InteractSettings> {
 public:
  static constexpr int TYPE = 0x21F5A0EA;  // "interact"
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 26;

  static constexpr u32 FLAG_LOOPFOREVER = 0x2;
  // The setting whose flag makes the three animation settings name moves of
  // the user's animation table.
  static constexpr u32 SETTING_MOVE_NAMES = 0x132E91ED;
  static constexpr u32 FLAG_FACING = 0x8;
  static constexpr u32 FLAG_ACTIVE = 0x10;
  static constexpr u32 FLAG_AUTOMATIC = 0x20;
  static constexpr u32 FLAG_MOVENAMES = 0x40;
  static constexpr u32 FLAG_NOWALK = 0x80;
  // "txt_interact_use" and "txt_interact_busy" of the language files.
  static constexpr u32 DEFAULT_ACTIVATETEXT = 0x97B72CF8;
  static constexpr u32 DEFAULT_INTERACTINGTEXT = 0x2DAC6D1C;

  using ComponentWith::ComponentWith;
  void Init() override;
  // Whether hash is an interact mode the player gives an input for (normal,
  // use, hold, and three gestures).
  static bool IsKnownMode(u32 hash) {
    return hash == 0x218568E4 || hash == 0x94B1CC4B || hash == 0x1FCA0D07 || hash == 0xE0C28CAC ||
           hash == 0x2859D6D6 || hash == 0x8CD6F97C;
  }
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  bool IsZephyrObject() override { return true; }
  bool IsZephyrType(int type) override;
  VM::VMObject* GetZephyrClass() override;
  // Gives the class table back (at shutdown).
  static void DestroyZephyrClass();

  void TurnOn() { mOn = 1; }
  // Clears on, active and touched; sends nothing.
  void TurnOff();
  void SetOn(bool on) { on ? TurnOn() : TurnOff(); }
  // 0 (and nothing changed) when mode is not this component's interact mode;
  // else records person, starts the activation if idle, and returns 1. The
  // on flag is the caller's to check.
  int Activate(int mode, PersonSim* person);
  void Deactivate();
  void SendNoteMessage() { Send(mSettings.noteMsg); }
  void SendInAnimationDoneMessage() { Send(mSettings.inDoneMsg); }
  void SendLoopAnimationDoneMessage() { Send(mSettings.loopDoneMsg); }
  // The user's out animation has played: the done message (logged).
  void SendOutAnimationDoneMessage();
  // The spot's world position and facing (its rotation's third axis).
  void GetAnimPos(V_t* pos, V_t* facing) const;
  // 1 without the facing flag; else 1 when pos is not behind the spot's
  // facing, seen from the container's origin.
  int IsValid(const V_t* pos) const;

  bool IsOn() const { return mOn != 0; }
  bool IsActive() const { return mActive != 0; }
  // The person of the last accepted activation while it lives; else null.
  PersonSim* GetLastInteracter() const;
  int GetInAnim() const { return (int)mSettings.inAnim; }
  int GetLoopAnim() const { return (int)mSettings.loopAnim; }
  int GetOutAnim() const { return (int)mSettings.outAnim; }
  int GetLoopCount() const { return mSettings.loops; }
  u32 GetFlags() const { return mSettings.flags; }
  int GetInteractMode() const { return (int)mSettings.interactMode; }
  const Settings& GetSettings() const { return mSettings; }

  // interact:lastinteracter()
  static void DGetLastInteracter(int nArgs, int retSlot);

 private:
  void Send(u32 msg);
  void SpotFacing(V_t* facing) const;

  u8 mOn = 0;
  u8 mActive = 0;
  u8 mTouched = 0;
  PersonRef mpLastInteracter;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void InteractComponentFactoryForceLink();
