// AiCreateComponent and its factory (see aicreatecomponent.h).

#include "ai/aicreatecomponent.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "components/componentcontainermgr.h"
#include "components/descmgr.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "game/missionmgr.h"
#include "host/os.h"
#include "script/dscriptmgr.h"

// clang-format off
const ComponentStructDescEntry AiCreateComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,     0,  0,     nullptr, 0},  // "isactive"
    {0x750F694A, CSD_INT,     4,  0,     nullptr, 0},  // "createmessage"
    {0xEEE2EB16, CSD_INT,     8,  0,     nullptr, 0},  // remove-request message
    {0xA3911CA7, CSD_INT,     12, 0,     nullptr, 0},  // "destroymessage"
    {0x992FC97A, CSD_INT,     16, 0,     nullptr, 0},  // "ainame"
    {0xB43F283F, CSD_INT,     20, 0,     nullptr, 0},  // "aiclass"
    {0x34DCD176, CSD_INT,     24, 0,     nullptr, 0},  // "person"
    {0x937AB034, CSD_INT,     28, 0,     nullptr, 0},  // "character"
    {0xF23F5E29, CSD_INT,     32, 0,     nullptr, 0},  // "animtable"
    {0x2B84BF78, CSD_INT,     36, 0,     nullptr, 0},  // container
    {0x20D386A1, CSD_INT,     40, 0,     nullptr, 0},  // option word
    {0xDC8182FF, CSD_INT,     44, 0,     nullptr, 0},  // texture index
    {0x7A34B65C, CSD_INT,     48, 0,     nullptr, 0},  // "creationcb"
    {0x510BE2DF, CSD_INT,     52, 0,     nullptr, 0},  // "deathcb"
    {0x81C42366, CSD_INT,     56, 0,     nullptr, 0},  // "deletecb"
    {0x7A7A8814, CSD_INT,     60, 0,     nullptr, 0},  // voice-lookup callback
    {0x743C6F99, CSD_INT,     64, 0,     nullptr, 0},  // "prio"
    {0x544FEF92, CSD_BITMASK, 68, 0,     nullptr, 0},
    {0x597EBEB0, CSD_BITMASK, 68, 0x004, nullptr, 0},  // non-physical, spot not tested
    {0x7031C4EF, CSD_BITMASK, 68, 0x002, nullptr, 0},  // never physical
    {0x99147160, CSD_BITMASK, 68, 0x200, nullptr, 0},  // flat ground plane
    {0xCE7947A0, CSD_BITMASK, 68, 0x400, nullptr, 0},  // "cutsceneexclude"
    {0x5AC90101, CSD_BITMASK, 68, 0x800, nullptr, 0},  // phantom spot test
    {0xA9CE86DB, CSD_INT,     72, 0,     nullptr, 0},
    {0xEA63F65A, CSD_INT,     76, 0,     nullptr, 0},
    {0x90D81130, CSD_INT,     80, 0,     nullptr, 0},
    {0x41F4D233, CSD_INT,     84, 0,     nullptr, 0},  // keep spawning
    {0xBDC2D907, CSD_INT,     88, 0,     nullptr, 0}}; // "visionmode"
// clang-format on
static_assert(sizeof(AiCreateComponent::aStructDesc) / sizeof(ComponentStructDescEntry) ==
              AiCreateComponent::NUM_FIELDS);

namespace {

ComponentFactoryOf<AiCreateComponent> gAiCreateCompFact;

constexpr u32 kContainerSetting = 0x2B84BF78;  // the container's setting (ai_create_container)
// The vision modes in their table order (Normal, Simple, Sphere).
constexpr u32 kVisionModes[3] = {0x0C751B40, 0x8C65590E, 0x78091523};

// The priority level of a "prio" name hash, or 0.
int PriorityOf(u32 name) {
  static const char* const kLevels[4] = {"low", "normal", "critical", "manual"};
  for (int i = 0; i < 4; i++) {
    if (Keystone::Crc32(kLevels[i]).Value() == name) return i + 1;
  }
  return 0;
}

// The function held by the script global of that name hash, or null; one
// the scripts do not define is named with the spawner's setting.
VM::VMObject* Callback(u32 name, const char* setting, const char* spawner) {
  if (!name || !DScriptMgr::IsCreated()) return nullptr;
  HostNames_LookedUp("script function", name);
  VM::VarType* v = VM::GetVar(name);
  if (!v) {
    char giver[160];
    snprintf(giver, sizeof giver, "the setting '%s' of %s", setting, spawner);
    HostNames_ReportLack("script function", name, giver);
  }
  return v ? VM::GetFunction(v) : nullptr;
}

// Host: the names the settings hand over (the class, the person's records,
// the callbacks), each with its setting's place, while the record of
// places is on.
void KeepSettingNames(const AiCreateSettings& s, HostNamesKept* kept) {
  for (const ComponentStructDescEntry& e : AiCreateComponent::aStructDesc) {
    const bool record =
        e.offset >= offsetof(AiCreateSettings, aiClass) && e.offset <= offsetof(AiCreateSettings, animTable);
    const bool callback = e.offset >= offsetof(AiCreateSettings, creationCb) &&
                          e.offset <= offsetof(AiCreateSettings, voiceLookupCb);
    if (!record && !callback) continue;
    u32 name;
    memcpy(&name, reinterpret_cast<const u8*>(&s) + e.offset, 4);
    kept->Keep(name, HostNames_SettingPlace((u32)AiCreateComponent::TYPE, e.name),
               record ? "descriptor" : "script function");
  }
  kept->Keep(s.container, HostNames_SettingPlace((u32)AiCreateComponent::TYPE, kContainerSetting), "placed object");
}

}  // namespace

void AiCreateComponentFactoryForceLink() {}

AiCreateComponent::AiCreateComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults) {}

AiCreateComponent::~AiCreateComponent() {
  if (mpAi) mpAi->ReleaseAiCreateComponent();
}

void AiCreateComponent::Init() {
  mnPriority = (s16)PriorityOf(mSettings.prio);
  if (!mnPriority) {
    mbRefused = true;
    OSReport("AiCreateComponent::Init - Error, %08x: unknown prio %08x, the spawner makes no agent\n",
             (unsigned)BuildAiName(), (unsigned)mSettings.prio);
    HostNames_ReportLack("priority", mSettings.prio);
  }
  bool seen = false;
  for (u8 i = 0; i < 3; i++) {
    if (kVisionModes[i] == mSettings.visionMode) mnVisionMode = i;
    seen = seen || kVisionModes[i] == mSettings.visionMode;
  }
  // Host: a mode of none of the engine's keeps the first; said once.
  if (!seen && mSettings.visionMode) HostNames_ReportLack("vision mode", mSettings.visionMode);
}

int AiCreateComponent::BuildAiName() const {
  if (mSettings.aiName) return (int)mSettings.aiName;
  return mpOwner ? mpOwner->GetName() : 0;
}

void AiCreateComponent::TurnOn() {
  mbOn = 1;
  mbReleasedAfterDeath = 0;
  if (mpAi) return;
  AiNpc* found = AiSpatialMgr::FindAi(BuildAiName());
  // An agent another spawner holds stays with it.
  if (found && (!found->mpSpawner || found->mpSpawner == this)) {
    mpAi = found;
    found->UseAiCreateComponent(this);
  }
}

void AiCreateComponent::DropAi(int destroy) {
  AiNpc* a = mpAi;
  if (!a) return;
  mpAi = nullptr;
  // Forgotten here, the agent must not report its release to this spawner.
  a->mpSpawner = nullptr;
  if (destroy)
    AiSpatialMgr::AiRemove(a);
  else
    AiSpatialMgr::AiRemoveRequest(a);
}

void AiCreateComponent::TurnOff(int destroy) {
  mbOn = 0;
  DropAi(destroy);
}

void AiCreateComponent::ReleaseAi(int died) {
  mpAi = nullptr;
  if (!mSettings.keepSpawning) TurnOff(0);
  if (died) mbReleasedAfterDeath = 1;
}

void AiCreateComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == mSettings.createMsg) {
    HostActed();
    TurnOn();
    OSReport("AiCreateComponent: %08x switched on\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  } else if ((u32)msg == mSettings.removeRequestMsg || (u32)msg == mSettings.destroyMsg) {
    HostActed();
    const bool destroy = (u32)msg != mSettings.removeRequestMsg;
    const char* agent = "";
    if (mpAi) agent = destroy ? ", its agent removed" : ", its agent's removal requested";
    TurnOff(destroy ? 1 : 0);
    OSReport("AiCreateComponent: %08x switched off%s\n", (u32)(mpOwner ? mpOwner->GetName() : 0), agent);
  }
}

void AiCreateComponent::Update(float dt) {
  Component::Update(dt);
  if (!mbOn || mpAi || mbReleasedAfterDeath || mbRefused) return;
  AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  if (!m || !mpOwner) return;
  int limit = (mnPriority >= 1 && mnPriority <= 3) ? m->maThresholds[11 + mnPriority] : MANUAL_LIMIT;
  short dx, dz;
  AiSpatialMgr::DeltaPos2Cam(mpOwner->GetCompPos(), &dx, &dz);
  if ((u16)dx > limit || (u16)dz > limit) return;
  Spawn();
}

void AiCreateComponent::Spawn() {
  HostActed();  // spawns
  char giver[64], buf[16];
  snprintf(giver, sizeof giver, "the AI spawner '%s'", HostNames_Written((u32)GetName(), buf, sizeof buf));
  // Its names, looked up now and when its request is met, come from its settings.
  HostNamesKept kept;
  if (gHostNamesRecording) KeepSettingNames(mSettings, &kept);
  HostNamesHandAgain again(kept);
  const AiClassDesc* cls;
  {
    HostNamesGiver given(giver);
    cls = static_cast<const AiClassDesc*>(DescMgr::FindID((int)mSettings.aiClass, (int)AICLASSDESC_TYPE));
    // Host: the request waits for its container; one no placed object of
    // the disc holds would keep it waiting in silence, so it is said once.
    if (mSettings.container) ComponentContainerMgr::FindContainer((int)mSettings.container);
  }
  if (!cls && DescMgr::HostHolds((int)mSettings.aiClass, -1)) {
    // A record of another type read as a class would be read past its end.
    OSReport("AiCreateComponent::Spawn - Error, %08x: aiclass %08x is no \"aiclass\" record, no agent\n",
             (u32)GetName(), mSettings.aiClass);
    mbRefused = true;
    return;
  }
  AiNpc* a = AiSpatialMgr::AiAlloc(BuildAiName(), mnPriority);
  if (!a) return;
  u32 flags = GetCreateFlag();
  const Mtx_t* w = mpOwner->GetCompMtx();
  float heading = atan2f(w->m[2][2], w->m[2][0]);
  // A refused request gave the agent back; the next frame tries again.
  if (!AiSpatialMgr::AiCreateRequestNormal(
          a, cls, (int)mSettings.person, (int)mSettings.character, (int)mSettings.animTable, (int)mSettings.container,
          (int)mSettings.option, (int)mSettings.textureIndex, Callback(mSettings.creationCb, "creationcb", giver),
          Callback(mSettings.deathCb, "deathcb", giver), Callback(mSettings.deleteCb, "deletecb", giver),
          Callback(mSettings.voiceLookupCb, "ai_voice_lookup", giver), mnPriority,
          DISTANCE_CLASS, (int)(flags | CREATE_FLAG_AREAMAP), mnVisionMode, mpOwner->GetCompPos(), heading,
          (flags & CREATE_FLAG_PHANTOM) ? 1 : 0))
    return;
  mpAi = a;
  a->UseAiCreateComponent(this);
  if (Mission* mission = MissionMgr::mpMgr ? MissionMgr::mpMgr->GetMission() : nullptr) a->AddMission(mission);
  a->ZephyrDeactivate();
}

void* AiCreateComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  b[0] = mbOn;
  b[1] = mnReserved;
  b[2] = mbReleasedAfterDeath;
  b[3] = 0;
  return b + 4;
}

void* AiCreateComponent::PersistenceLoad(void* p) {
  const u8* b = static_cast<const u8*>(p);
  mnReserved = b[1];
  mbReleasedAfterDeath = b[2];
  if (!b[0]) {
    TurnOff(0);
  } else if (!mbReleasedAfterDeath && mSettings.keepSpawning) {
    TurnOn();
  }
  return static_cast<u8*>(p) + 4;
}

void AiCreateComponent::PersistenceReset() {
  if (mSettings.isActive)
    TurnOn();
  else
    TurnOff(0);
  mbReleasedAfterDeath = 0;
  mnReserved = 0;
}
