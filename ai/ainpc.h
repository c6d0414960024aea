// AiNpc: one AI-controlled character, the brain on a pooled person. The
// spatial manager builds 30 in one block and hands them out and takes them
// back; an agent is never deleted while the manager lives. An agent in use
// owns its person (locked), its class (the "aiclass" desc), its perception
// database, its goal manager, its script object and up to three script
// callbacks (locked while held); Remove gives all of them back and returns
// every field to its reset value.
//
// Update keeps the map sector, ground plane and wall ring current on timers
// measured on the agent's own millisecond clock, which the spatial manager
// advances every frame and which starts at slot x 33 to stagger the agents.
// Script callbacks are always queued (DScriptMgr::DelayedCall), never run
// inside these operations.
//
// A spawner (AiCreateComponent) that made the agent is told when the agent
// lets go of it (Remove, or the spawner's own destruction). Main thread only.
//
// Units: ainpc.cpp (the agent), ainpcscript.cpp (its script class).
#pragma once

#include "ai/aigoalmgr.h"
#include "ai/ainpcvariables.h"
#include "ai/aispatialreader.h"
#include "ai/aiworlddb.h"
#include "host/types.h"

class PersonSim;
class Mission;
class AiCreateComponent;
struct AiClassDesc;

// The class table of the agents' script objects, locked while it lives.
extern VM::VMObject* AiNpc_pClassTable;

class AiNpc : public AiSpatialReader {
 public:
  static constexpr int ZEPHYR_TYPE = 0x095191E5;  // Keystone::Crc32("ai")
  static constexpr u32 ENTRY_TABLE_KEY = 0x23A7E974;

  // Agent flags.
  static constexpr u32 FLAG_FADING = 0x0001;
  static constexpr u32 FLAG_DEATHHANDLED = 0x0002;
  static constexpr u32 FLAG_REEVALUATE = 0x0004;
  static constexpr u32 FLAG_NEVERPHYSICAL = 0x0008;
  static constexpr u32 FLAG_NONPHYSICAL = 0x0010;  // no sector tracking either
  static constexpr u32 FLAG_FORCERAYCAST = 0x0020;
  static constexpr u32 FLAG_MOODFORCED = 0x0400;
  static constexpr u32 FLAG_CUTSCENE = 0x0800;
  static constexpr u32 FLAG_CUTSCENEFREEZE = 0x1000;

  // Timers, in milliseconds of the agent's clock.
  static constexpr u32 CLOCK_STAGGER = 33;
  static constexpr u32 SECTOR_TEST_PERIOD = 167;
  static constexpr u32 RAYCAST_PERIOD = 4000;
  static constexpr u32 PHYSICAL_CHECK_PERIOD = 500;
  static constexpr u32 RESET_GOAL_PERIOD = 2000;

  // The first argument of Update while the agent fades out.
  static constexpr int UPDATE_FADING = 10000;

  explicit AiNpc(char slot);
  ~AiNpc() override;

  // ---- Creation steps, in this order -------------------------------------
  // Takes and locks the person and installs the agent on it.
  void PersonUse(PersonSim* person, int fadeIn);
  void CreateClass(const AiClassDesc* desc);
  // Activates the script object; non-null callbacks replace the held ones;
  // a create callback is queued with the agent's table.
  void CreateZephyr(VM::VMObject* create, VM::VMObject* death, VM::VMObject* deleteCb);
  // Sector at pos and its ground plane (the flat plane at the home height
  // without a sector).
  void ConnectToAreaMap(const V_t* pos);
  // No sector; the flat plane at the home height.
  void ConnectToPosition(const V_t* pos);

  // Returns 0. mode is 0 while active, UPDATE_FADING while fading out.
  int Update(int mode, float dt);
  // Returns the agent to its reset state.
  void Remove();

  void Freeze();
  void UnFreeze();
  int CanBePhysical() const;
  // True, stamping the time, when the last physical check is 500 ms old.
  int ReadyToCheckPhysical();
  // Goal period 100 ms for 3 and 4, 500 ms for 2, 1000 ms for 1; other
  // values keep it.
  void SetPrio(unsigned char prio);

  void AddMission(Mission* mission);
  void RemMission();

  // The spawner link: Use stores it; Release tells the spawner (ReleaseAi
  // with the death-handled flag) and clears it.
  void UseAiCreateComponent(AiCreateComponent* spawner) { mpSpawner = spawner; }
  void ReleaseAiCreateComponent();

  void EnterCutsceneMode(const V_t* pos, float angle, int beam);
  void ExitCutsceneMode(const V_t* pos, float angle, int beam);

  // The position constraint installed on the person: the fraction of the
  // step toward newPos the person may take (1.0 inside the sector).
  static float PersonSimConstraintCB(PersonSim* person, const V_t* newPos);

  const V_t* GetPosition() const override;
  const V_t* GetVelocity() const override;
  float GetRadius() const override;
  PersonSim* GetPersonSim() const { return mVars.mpPersonSim; }
  // Sector test, ground plane and walls at the person's position; also run
  // by the person when its jump ends.
  void RefreshSector();
  AiNpcVariables* GetVars() { return &mVars; }
  // Draws nothing.
  void Render() {}

  bool IsZephyrType(int id) override;
  // The base fields, then an empty entry table under ENTRY_TABLE_KEY.
  void InitZephyrFields(VM::VMObject* table) override;
  // Unlocks the entry a userdata value of the entry table holds; a value
  // that names no live entry is passed by.
  static void DestroyTableEntriesCB(int key, VM::VarType* value, void* user);
  // The class "ai" (ainpcscript.cpp): made once, null without a script
  // manager. DestroyZephyrClass unlocks and drops it (AiManager::Destroy).
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();

  AiNpcVariables mVars;
  AiWorldDb mWorldDb;
  u8 mnPriority = 0;
  u8 mnDistanceClass = 0;
  u8 mbEnabled = 1;
  u32 mnFlags = 0;
  Mission* mpMission = nullptr;
  AiCreateComponent* mpSpawner = nullptr;
  AiGoalMgr mGoalMgr;
  f32 mfTargetAlpha = 1.0f;
  f32 mfUnseenTime = 0.0f;
  u32 mnClock = 0;
  u32 mnGoalPeriod = RESET_GOAL_PERIOD;
  u32 mnLastRayCast = 0;
  u32 mnLastGoalEval = 0;
  u32 mnLastSectorTest = 0;
  u32 mnLastPhysicalCheck = 0;

  // The agent whose goal manager is running, else null.
  static AiNpc* spAiNpc;

 private:
  void ResetFields();
  void FadeTo(float alpha);
  void UpdateAlpha(float dt);
  void SetPersonGround();
  // Queues fn with the agent's script table as its one argument.
  void QueueCallback(VM::VMObject* fn);
};
