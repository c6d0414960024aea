// AiCreateComponent: the spawner of a level object. While on, without an
// agent and not held back by a death, it waits until its container lies
// within its priority's freeze distance of the camera's look-ahead point
// ("manual": 127 cells), takes a pooled agent and files a position spawn
// request at the container's place and heading. Messages switch it on, or
// off with the agent removed by the deferred list or at once.
//
// The agent owns its own life: it tells the spawner when it lets go
// (ReleaseAi), and the spawner's destructor only cuts the link. A "prio"
// that names none of the four levels is reported once at Init and the
// spawner never makes an agent (it would be dropped by its request at once
// and asked for again every frame). Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"

class AiNpc;

struct AiCreateSettings {
  u32 isActive;
  u32 createMsg;
  u32 removeRequestMsg;  // removes the agent through the deferred list
  u32 destroyMsg;        // removes the agent at once
  u32 aiName;            // 0: the container's name
  u32 aiClass;
  u32 person;
  u32 character;
  u32 animTable;
  u32 container;     // must exist before the agent is made, or 0
  u32 option;        // a further create-parameter word of the person
  u32 textureIndex;  // the person's texture index
  u32 creationCb;    // name hashes of script globals holding callbacks
  u32 deathCb;
  u32 deleteCb;
  u32 voiceLookupCb;  // 0: the person's own lookup
  u32 prio;           // a name hash: "low", "normal", "critical", "manual"
  u32 flags;          // create flag bits
  u32 unread;
  u32 unused;
  u32 spareGlobal;
  u32 keepSpawning;  // keep spawning after the agent is released
  u32 visionMode;    // a name hash
};
static_assert(sizeof(AiCreateSettings) == 92);

class AiCreateComponent : public ComponentWith<AiCreateComponent, AiCreateSettings> {
 public:
  static constexpr int TYPE = 0x59593722;  // Keystone::Crc32("aicreate")
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 28;

  // The create flags the request takes from the settings, and the one it
  // always gets (connected to the AI map at the spawn point).
  static constexpr u32 CREATE_FLAG_MASK = 0x0E06;
  static constexpr u32 CREATE_FLAG_AREAMAP = 0x0080;
  static constexpr u32 CREATE_FLAG_PHANTOM = 0x0800;
  static constexpr int MANUAL_LIMIT = 127;  // cells, for priorities without a freeze distance
  static constexpr int DISTANCE_CLASS = 4;

  AiCreateComponent(int name, ComponentContainer* owner, const void* defaults);
  ~AiCreateComponent() override;

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  // Off; an agent is removed at once with destroy, else by request.
  void TurnOff(int destroy);
  // The agent let go of this spawner.
  void ReleaseAi(int died);
  int BuildAiName() const;
  u32 GetCreateFlag() const { return mSettings.flags & mnCreateFlagMask; }

  AiNpc* GetAi() const { return mpAi; }
  bool IsOn() const { return mbOn != 0; }
  bool IsReleasedAfterDeath() const { return mbReleasedAfterDeath != 0; }
  int GetPriority() const { return mnPriority; }
  int GetVisionMode() const { return mnVisionMode; }
  // Init found no priority level for "prio": the spawner never makes an agent.
  bool IsRefused() const { return mbRefused; }

 private:
  void Spawn();
  // Takes the agent off this spawner and has it removed.
  void DropAi(int destroy);

  AiNpc* mpAi = nullptr;
  u8 mbOn = 0;
  u8 mnReserved = 0;  // kept only in the persistence block
  u8 mbReleasedAfterDeath = 0;
  u8 mnVisionMode = 0;
  s16 mnPriority = 0;
  u32 mnCreateFlagMask = CREATE_FLAG_MASK;
  bool mbRefused = false;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void AiCreateComponentFactoryForceLink();
