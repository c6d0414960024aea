// CarryObjectComponent ("carryobject"): an item a character holds and uses,
// such as a slingshot. An owner acquires it (locking its container) and asks
// it to equip, use or unequip; the update runs the owner's upper-body mask
// animations through a small state machine and sends the item's container
// and its children "use", "show", "hide" and "Unequip" at the animations'
// notes. While the owner is in its interact mode the hold animation stops;
// afterwards it starts over. Nothing in the game gives an item an owner yet.
// Main thread only.
#pragma once

#include "character/personref.h"
#include "components/componentclass.h"
#include "components/componentsettings.h"

class PersonSim;
class Character;
struct SkelAnim;

// All words are name hashes.
struct CarryObjectSettings {
  u32 kind;  // handed to the callback; a "slingshot" is never used
  u32 holdMask;
  u32 holdAnim;  // looped while held
  u32 useMask;
  u32 useAnim;
  u32 equipMask;  // of the equip and unequip animations
  u32 equipAnim;
  u32 unequipAnim;
  u32 preEquipAnim;     // before the equip animation, for Equip(0)
  u32 postUnequipAnim;  // after the unequip animation, for Unequip(0)
};
static_assert(sizeof(CarryObjectSettings) == 40);

class CarryObjectComponent : public ComponentWith<CarryObjectComponent, CarryObjectSettings> {
 public:
  static constexpr int TYPE = (int)0xCC2BCC92;  // "carryobject"
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 10;
  static constexpr u32 KIND_SLINGSHOT = 0x25E2C5AC;
  static constexpr u32 MSG_USE = 0x94B1CC4B, MSG_SHOW = 0x320ED901, MSG_HIDE = 0xA499CB2B, MSG_UNEQUIP = 0x25937A75;
  static constexpr u32 NOTE_ACT = 0x2000, NOTE_EVENT = 0x4000;
  static constexpr float BLEND = 60.0f;
  // clang-format off
  enum State : s16 {
    ST_IDLE = 0, ST_HOLDING = 1,
    ST_USE = 10, ST_USING = 11,
    ST_EQUIP = 20, ST_EQUIPPING = 21,
    ST_UNEQUIP = 30, ST_UNEQUIPPING = 31,
    ST_PRE_EQUIP = 40, ST_PRE_EQUIPPING = 41,
    ST_POST_UNEQUIP = 50, ST_POST_UNEQUIPPING = 51,
    ST_FINISHING = 100, ST_FINISHED = 101
  };
  // clang-format on
  typedef void (*EventCB)(PersonSim* owner, int event, u32 kind);
  // The mask animation's note flags of this frame (tests may replace it).
  static u32 (*spfMaskNotes)(Character* model);

  using ComponentWith::ComponentWith;
  void Init() override;
  void Update(float dt) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override { Init(); }
  bool IsZephyrObject() override { return true; }
  bool IsZephyrType(int type) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();

  int OwnershipAquire(PersonSim* person);
  int OwnershipRelease(PersonSim* person);
  int Equip(int immediate);
  int Unequip(int immediate);
  int Use();
  static void AnimCB(Character* model, void* self, SkelAnim* anim);

  void SetEventCB(EventCB cb) { mpfEvent = cb; }
  int GetState() const { return mState; }
  float GetTimer() const { return mTimer; }
  // The owner while its life lasts; null once it went back to the pool.
  PersonSim* GetOwner() const { return mpOwnerPerson.Get(); }

  // carryobject:lastinteracter(): the owner's table, or nil.
  static void DGetLastCarryObjecter(int nArgs, int retSlot);

 private:
  // Starts anim with its mask and moves to the next state; without anim, goes to orElse.
  void Play(u32 anim, u32 mask, s16 orElse);
  void Event(int event);
  void SendAll(u32 msg);
  // Counts the timer down; true once it is over.
  bool TimeUp(float dt);

  EventCB mpfEvent = nullptr;
  u32 mInterrupted = 0;
  s16 mState = ST_IDLE;
  u8 mKeepGoing = 0;
  f32 mTimer = 10.0f;
  PersonRef mpOwnerPerson;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void CarryObjectComponentFactoryForceLink();
