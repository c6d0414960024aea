// StruggleComponent ("struggle"): the object of a button-mashing encounter.
// It holds the character's start placement (world facing and position), the
// character's four current animations (in, struggle, won, lost; copied from
// the settings at Init and changed by scripts), the rates, damage, texts and
// messages the character's struggle mode reads, and it plays the object's
// own animations through the StruggleAnimationComponents (type 0x8B5B322D)
// named in its list, found by component name in its container and then
// depth first through the container's children.
//
// Status: 0 none, 1 starting, 2 struggling, 3 won, 4 lost. Each change turns
// the old status's animators off before the new one's on; the struggle
// animator stands at speed 0 and moves only with SetAnimPos. A loaded status
// is pending until the next update, which turns its animations on.
//
// A listed name that matches no struggle-animation component, and a
// struggle-animation component without the animator a status needs, are
// skipped. Scripts see the class "struggle". Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"
#include "core/hostnames.h"
#include "core/ptr32.h"

class AnimatorComponent;

struct StruggleSettings {
  u32 isActive;
  u32 onMsg;
  u32 offMsg;
  u32 wonMsg;    // to the container and its children
  u32 lostMsg;   // to the container and its children
  u32 resetMsg;  // to the container alone
  u32 forced;    // starts on contact, no prompt, no cancel
  f32 damage;
  f32 dot;
  f32 fallRate;
  f32 growth;
  u32 animIn;
  u32 anim;
  u32 animWon;
  u32 animLost;  // 0: the struggle cannot be lost
  V_t startOffset;
  Q_t startRotation;
  u32 activateText;
  u32 strugglingText;
  u32 startMsg;
  u32 refusalMsg;
  u32 refusalAllowed;
  u32 condition;  // script function; 0: none
  u32 conditionGetsTable;
  u32 pressSound;
  Ptr32<const ComponentListHeader> animComps;  // names of StruggleAnimationComponents
};
static_assert(sizeof(StruggleSettings) == 124, "the struggle settings block is 124 bytes");

class StruggleAnimationComponent;

class StruggleComponent : public ComponentWith<StruggleComponent, StruggleSettings> {
 public:
  static constexpr int TYPE = (int)0x37FBDD34;  // "struggle"
  static constexpr int NUM_FIELDS = 25;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  enum StruggleStatus : s8 {
    STATUS_NONE = 0,
    STATUS_STARTING = 1,
    STATUS_STRUGGLING = 2,
    STATUS_WON = 3,
    STATUS_LOST = 4
  };

  using ComponentWith::ComponentWith;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 28; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  bool IsZephyrObject() override { return true; }
  bool IsZephyrType(int type) override;
  VM::VMObject* GetZephyrClass() override;
  // Gives the class table back (at shutdown).
  static void DestroyZephyrClass();

  // 0 (only the refusal message sent) when mustStart is 0 and refusal is
  // allowed; else sends the start message and returns 1.
  int StartStruggleEvent(int mustStart);
  // Nothing when status is the current one; see the banner.
  void SetStatus(int status);
  void TurnOnAnimations(int status);
  void TurnOffAnimations(int status);
  // Moves every struggle animator to time pos.
  void SetAnimPos(float pos);
  // The start position of the first named component's struggle animator; 0
  // when there is none.
  float GetStruggleStartPos();
  // The struggle-animation component of that component name in the
  // container (or in this one's), else depth first through its children
  // (first child, then next sibling); null when none.
  StruggleAnimationComponent* FindStruggleAnimComp(int name);
  static StruggleAnimationComponent* FindStruggleAnimComp(ComponentContainer* container, int name);

  void SetStruggleAnimIn(u32 a) { mAnims[0] = a; }
  void SetStruggleAnim(u32 a) { mAnims[1] = a; }
  void SetStruggleAnimWon(u32 a) { mAnims[2] = a; }
  void SetStruggleAnimLost(u32 a) { mAnims[3] = a; }
  u32 GetStruggleAnimIn() const { return mAnims[0]; }
  u32 GetStruggleAnim() const { return mAnims[1]; }
  u32 GetStruggleAnimWon() const { return mAnims[2]; }
  u32 GetStruggleAnimLost() const { return mAnims[3]; }
  // Host: the places its animations came from (its settings, the setters'
  // calls), while the record of places is on; handed again where a person
  // plays them.
  const HostNamesKept& HostAnimNames() const { return mHostAnimNames; }
  void HostKeepAnimFromCall(u32 name) { mHostAnimNames.FromCall(name, "animation"); }

  bool IsOn() const { return mOn != 0; }
  int GetStatus() const { return mStatus; }
  bool CanLose() const { return mCanLose != 0; }
  bool IsForced() const { return mSettings.forced != 0; }
  const V_t* GetFacing() const { return &mFacing; }
  const V_t* GetStartPos() const { return &mStartPos; }
  const Settings& GetSettings() const { return mSettings; }

  // struggle:setanimin(hash) and the three others.
  static void DSetAnimIn(int nArgs, int retSlot);
  static void DSetAnim(int nArgs, int retSlot);
  static void DSetAnimWon(int nArgs, int retSlot);
  static void DSetAnimLost(int nArgs, int retSlot);

 private:
  HostNamesKept mHostAnimNames;
  void Send(u32 msg, int recurse);
  void ComputePlacement();
  // The animator of that status in the component (null for status 0).
  static AnimatorComponent* AnimatorFor(StruggleAnimationComponent* s, int status);
  // fn(animator) for the status's animator of every named component that has one.
  template <class Fn>
  void ForEachAnimator(int status, Fn fn);

  u8 mOn = 0;
  s8 mStatus = STATUS_NONE;
  u8 mCanLose = 1;
  s8 mPendingStatus = -1;
  V_t mFacing{0, 0, 1};
  V_t mStartPos{0, 0, 0};
  u32 mAnims[4] = {};
};

struct StruggleAnimationSettings {
  u32 in;  // component names of AnimatorComponents in the same container
  u32 struggle;
  u32 won;
  u32 lost;
};
static_assert(sizeof(StruggleAnimationSettings) == 16, "the struggle animation settings block is 16 bytes");

// The object's animators for each struggle status, looked up by name in its
// container on Init, reset and load (null when a name is 0 or not found).
class StruggleAnimationComponent : public ComponentWith<StruggleAnimationComponent, StruggleAnimationSettings> {
 public:
  static constexpr int TYPE = (int)0x8B5B322D;
  static constexpr int NUM_FIELDS = 4;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  void Init() override { FindAnimators(); }
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { FindAnimators(); }

  AnimatorComponent* GetInAnimationComponent() const { return mpAnims[0]; }
  AnimatorComponent* GetStruggleAnimationComponent() const { return mpAnims[1]; }
  AnimatorComponent* GetWonAnimationComponent() const { return mpAnims[2]; }
  AnimatorComponent* GetLostAnimationComponent() const { return mpAnims[3]; }

 private:
  void FindAnimators();

  AnimatorComponent* mpAnims[4] = {};
};

// Referenced by whoever needs the factories linked in (they register themselves).
void StruggleComponentFactoryForceLink();
