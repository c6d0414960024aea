// The small plan steps: waiting, restarting the plan, choosing a destination
// (home, a position or entry, an interaction spot), using an interaction,
// the avoidance toggle, requesting a re-evaluation, a delayed script call, a
// voice line, facing the way the agent moves, and user animations. Each is
// made in a page of the step pool by the step functions (aiscriptactions.h)
// for the running agent. Steps that store an entry hold one lock on it, and
// one that stores a script function holds a lock on it, until destroyed.
// Main thread only.
#pragma once

#include "ai/aiplan.h"
#include "core/hostnames.h"
#include "script/scriptfunctionref.h"
#include "script/vm.h"

class AiNpc;
class InteractComponent;

// Finishes once the given seconds of agent frame time have passed (at once
// for 0 or less).
class ActionWait : public ActionBase {
 public:
  ActionWait(AiNpcVariables* vars, float seconds) : ActionBase(vars), mfSeconds(seconds) {}
  void SwitchTo(const AiPlanSharedData*) override { mfRemaining = mfSeconds; }
  int Update() override;

  f32 mfSeconds;
  f32 mfRemaining = 0.0f;
};

// Restarts the plan n times (n > 0), for ever (n == 0) or never (n < 0),
// then finishes.
class ActionRestartPlan : public ActionBase {
 public:
  ActionRestartPlan(AiNpcVariables* vars, int restarts)
      : ActionBase(vars), mnRestarts(restarts), mbCounting(restarts > 0) {}
  void SwitchTo(const AiPlanSharedData*) override {
    if (mbCounting) mnRestarts--;
  }
  int Update() override { return mnRestarts >= 0 ? ACTION_RESTART : ACTION_DONE; }

  s32 mnRestarts;
  bool mbCounting;
};

// Leaves the agent's home position as the destination.
class ActionSetPosHome : public ActionBase {
 public:
  using ActionBase::ActionBase;
  int Update() override { return ACTION_DONE; }
  void SwitchFrom(AiPlanSharedData* shared) override;
};

// Leaves an entry's position (entry locked) or a fixed position as the
// destination; fails once the entry is no longer valid. Made without entry
// and position (a target that was neither), it fails at once.
class MovSetPos : public ActionBase {
 public:
  MovSetPos(AiNpcVariables* vars, AiWorldDbEntry* entry, const V_t* position);
  ~MovSetPos() override;
  int Update() override;
  void SwitchFrom(AiPlanSharedData* shared) override;

  AiWorldDbEntry* mpEntry;
  V_t mvPosition;
  bool mbNoTarget;
};

// The interaction component of a container, or null (no city manager, no
// such container or no "interact" component).
InteractComponent* ActionFindInteract(int containerId);

// Host: the place the native call alive handed name over from (the first;
// 0 when none did, or the record of places is off), for a step that looks
// the name up later.
u32 ActionPlaceOfCallAt(u32 name);
inline u32 ActionPlaceOfCall(u32 name) { return gHostNamesRecording ? ActionPlaceOfCallAt(name) : 0; }

// Leaves an interaction's animation start spot as the destination; blocked
// when the interaction cannot be found.
class MovSetPosInteract : public ActionBase {
 public:
  MovSetPosInteract(AiNpcVariables* vars, int containerId)
      : ActionBase(vars), mnContainer(containerId), mnHostPlace(ActionPlaceOfCall((u32)containerId)) {}
  int Update() override;
  void SwitchFrom(AiPlanSharedData* shared) override;

  s32 mnContainer;
  u32 mnHostPlace;  // host: where the filing call had the container's name from
  V_t mvPosition = {};
};

// Uses an interaction: blocked when it cannot be found, failed when it is
// turned off, else done once the agent has left the interact mode.
class MovInteract : public ActionBase {
 public:
  MovInteract(AiNpcVariables* vars, int containerId)
      : ActionBase(vars), mnContainer(containerId), mnHostPlace(ActionPlaceOfCall((u32)containerId)) {}
  void SwitchTo(const AiPlanSharedData*) override;
  int Update() override;

  s32 mnContainer;
  u32 mnHostPlace;  // host: where the filing call had the container's name from
  s32 mnStatus = ACTION_RUNNING;
};

// Sets or clears the agent's ignore-avoidance flag; Undo restores it.
class GenIgnoreAvoidance : public ActionBase {
 public:
  GenIgnoreAvoidance(AiNpcVariables* vars, bool on) : ActionBase(vars), mbOn(on) {}
  void SwitchTo(const AiPlanSharedData*) override;
  void Undo() override;
  int Update() override { return ACTION_DONE; }

  bool mbOn;
  bool mbWasSet = false;
};

// Requests a re-evaluation that rebuilds the plan.
class GenReevaluateGoals : public ActionBase {
 public:
  GenReevaluateGoals(AiNpcVariables* vars, AiNpc* npc) : ActionBase(vars), mpNpc(npc) {}
  void SwitchTo(const AiPlanSharedData*) override;
  int Update() override { return ACTION_DONE; }

  AiNpc* mpNpc;
};

// Queues a call of a script function (no arguments) for the end of the frame.
class GenScriptCall : public ActionBase {
 public:
  GenScriptCall(AiNpcVariables* vars, VM::VMObject* fn);
  ~GenScriptCall() override;
  void SwitchTo(const AiPlanSharedData*) override;
  int Update() override { return ACTION_DONE; }

  HostScriptFunctionRef mpFunction;
};

// Plays a voice line; with the wait flag, finishes once it stops playing.
class GenPlayVO : public ActionBase {
 public:
  // caller and file: the script function that added the step, and its
  // file (a line the speaker's look-up does not give is named with it).
  GenPlayVO(AiNpcVariables* vars, u32 line, u32 wait, u32 caller = 0, u32 file = 0)
      : ActionBase(vars), mnLine(line), mnWait(wait), mnCaller(caller), mnCallerFile(file) {}
  void SwitchTo(const AiPlanSharedData*) override;
  int Update() override;

  u32 mnLine;
  u32 mnWait;
  u32 mnCaller;
  u32 mnCallerFile;
};

// Never finishes: turns the agent toward the way it moves.
class ActionFaceFront : public ActionBase {
 public:
  using ActionBase::ActionBase;
  int Update() override;
};

// Plays user animations: one, or up to 8 records in sequence or at random,
// a number of times (or for ever). A step without animation finishes as
// soon as no user animation plays. The destructor cancels the animation.
class ActionPlayAnimation : public ActionBase {
 public:
  static constexpr int MAX_RECORDS = 8;
  static constexpr u32 KEY_ANIMATION = 0x8D5284DC;  // Keystone::Crc32("animation")
  static constexpr u32 KEY_IN = 0xD88D8D60;         // Keystone::Crc32("animation_in")
  static constexpr u32 KEY_OUT = 0x65BB0155;        // Keystone::Crc32("animation_out")
  static constexpr u32 KEY_LOOPS = 0xAD78B6AB;      // Keystone::Crc32("animation_loopcount")
  static constexpr float BLEND = 5.0f;

  enum { ORDER_SEQUENTIAL = 0, ORDER_RANDOM = 1 };
  enum { SUB_PLAY = 0, SUB_WAITPLAY = 1, SUB_WAIT = 2, SUB_WATCH = 3 };

  struct Record {
    u32 anim, in, out;
    s32 loops;
  };

  // One animation (anim 0: none), played once.
  ActionPlayAnimation(AiNpcVariables* vars, u32 anim, u32 in, u32 out, int loops, bool force);
  // The records of a table of records; repetitions 0 plays for ever.
  ActionPlayAnimation(AiNpcVariables* vars, VM::VMObject* table, int order, int repetitions, bool force);
  ~ActionPlayAnimation() override;
  void SwitchTo(const AiPlanSharedData*) override;
  int Update() override;

  // Adds the record of one table entry (a table); the records are kept in
  // key order, the first 8 only.
  static void ParseTableEntriesCB(int key, VM::VarType* value, void* step);
  // Host: during the filing call, while the record of places is on: the
  // places a record's animation, in and out animation came from (the
  // native's arguments, or its records' fields); each name the call handed
  // from its own place is handed again from there when it is played.
  void HostKeepPlaces(u32 animPlace, u32 inPlace, u32 outPlace);

  Record maRecords[MAX_RECORDS] = {};
  u32 maKeys[MAX_RECORDS] = {};
  s32 mnCount = 0;
  s32 mnRepetitions = 1;
  s32 mnIndex = -1;
  bool mbForce = false;
  bool mbDropped = false;
  u8 mnOrder = ORDER_SEQUENTIAL;
  u8 mnSubState = SUB_WATCH;
  s32 mnStatus = ACTION_RUNNING;
  u32 maHostPlaces[3] = {};  // host: see HostKeepPlaces
  u32 mnHostKept = 0;        // host: bit 3 * record + name: that name came from its place

 private:
  void Play(int refusal);
  void Watch();
  void Choose();
};
