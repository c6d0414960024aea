// Zone property components: what a zone does to the characters inside it.
// Each registers with its container's zone in Init; the zone list applies
// them (UpdatePersonSim) and restores each kind's default
// (SetPersonSimDefaults), repeating the same values whenever the list
// changes. Global effects (fog, rain, music, ambient sound, reverb, rail
// camera, sound banks) act for player characters only; damage, wind, mirror
// and breath act for every character. Main thread only.
#pragma once

#include "gameplay/zonecomponent.h"

namespace FMOD {
class Event;
}
namespace Keystone::Sound {
class SoundListener;
}

struct AmbientMusicZoneSettings {
  Ptr32<const ComponentListHeader> music;  // sound ids; the first two start
};
static_assert(sizeof(AmbientMusicZoneSettings) == 4);

class AmbientMusicZoneComponent : public ZonePropertiesWith<AmbientMusicZoneComponent, AmbientMusicZoneSettings> {
 public:
  static constexpr int TYPE = (int)0x885C07FF;
  static constexpr int MAX_MUSIC = 2;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 1;
  using ComponentWith::ComponentWith;
  ~AmbientMusicZoneComponent() override;
  void Init() override { ZonePropertiesComponent::Init(); }
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  FMOD::Event* mapEvents[MAX_MUSIC] = {};
};

struct AmbientSoundZoneSettings {
  u32 isActive;
  u32 sound;
};
static_assert(sizeof(AmbientSoundZoneSettings) == 8);

class AmbientSoundZoneComponent : public ZonePropertiesWith<AmbientSoundZoneComponent, AmbientSoundZoneSettings> {
 public:
  static constexpr int TYPE = (int)0xCDD06A6D;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 2;
  using ComponentWith::ComponentWith;
  ~AmbientSoundZoneComponent() override { LeaveZone(); }
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;
};

struct DamageZoneSettings {
  f32 damage;    // per tick
  f32 interval;  // seconds between ticks
  u32 unused;
};
static_assert(sizeof(DamageZoneSettings) == 12);

class DamageZoneComponent : public ZonePropertiesWith<DamageZoneComponent, DamageZoneSettings> {
 public:
  static constexpr int TYPE = (int)0xD33D7364;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 3;
  using ComponentWith::ComponentWith;
  ~DamageZoneComponent() override { LeaveZone(); }
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;
};

struct EnvironmentZoneSettings {
  u32 breath;      // breath-particle archetype, 0: none
  f32 unused1[7];  // position and rotation, not used
  f32 unused2;
  u32 rain;  // nonzero: rain on
};
static_assert(sizeof(EnvironmentZoneSettings) == 40);

class EnvironmentZoneComponent : public ZonePropertiesWith<EnvironmentZoneComponent, EnvironmentZoneSettings> {
 public:
  static constexpr int TYPE = (int)0x71A6D809;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 4;
  using ComponentWith::ComponentWith;
  ~EnvironmentZoneComponent() override { LeaveZone(); }
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;
};

struct FogZoneSettings {
  u32 isActive;
  u32 color;  // 0x00BBGGRR
  f32 start;
  f32 end;
  f32 fadeTime;  // <= 0: 0.01
};
static_assert(sizeof(FogZoneSettings) == 20);

class FogZoneComponent : public ZonePropertiesWith<FogZoneComponent, FogZoneSettings> {
 public:
  static constexpr int TYPE = (int)0x2615AF68;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 5;
  using ComponentWith::ComponentWith;
  ~FogZoneComponent() override { LeaveZone(); }
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;
  // The fog colour word as (r, g, b) / 255.
  static V_t Colour(u32 packed);

 private:
  bool mbHostFogged = false;  // Host: this zone's fog is on (for the log)
};

struct RailCamZoneSettings {
  u32 isActive;
  u32 onMsg;  // not handled here
  u32 offMsg;
  u32 name;  // rail camera name hash
};
static_assert(sizeof(RailCamZoneSettings) == 16);

class RailCamZoneComponent : public ZonePropertiesWith<RailCamZoneComponent, RailCamZoneSettings> {
 public:
  static constexpr int TYPE = (int)0x1D9391FB;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 4;
  using ComponentWith::ComponentWith;
  ~RailCamZoneComponent() override { LeaveZone(); }
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

 private:
  void ReportRailCam(u32 before, u32 now);
};

struct ReverbZoneSettings {
  u32 isActive;
  f32 strength;
  u32 type;  // preset name hash
};
static_assert(sizeof(ReverbZoneSettings) == 12);

class ReverbZoneComponent : public ZonePropertiesWith<ReverbZoneComponent, ReverbZoneSettings> {
 public:
  static constexpr int TYPE = (int)0x90C49591;
  static constexpr u32 REVERB_NONE = 0x7F9000CF;  // Crc32("NONE")
  static constexpr u32 REVERB_ROOM = 0x729F519B;  // Crc32("room")
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 3;
  using ComponentWith::ComponentWith;
  ~ReverbZoneComponent() override { LeaveZone(); }
  void Init() override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

 private:
  void SetReverb(Keystone::Sound::SoundListener* listener, u32 type, f32 strength);
};

struct SoundBankZoneSettings {
  u32 message;                              // sent to the container per loaded group
  Ptr32<const ComponentListHeader> groups;  // sound event group ids
};
static_assert(sizeof(SoundBankZoneSettings) == 8);

// Player one carries at most one sound-bank zone's groups: entering another
// unloads the first one's and loads the new ones. The load is asynchronous
// and cannot be cancelled, so its callback carries the container id and
// finds the zone again on completion (a zone freed meanwhile is skipped).
class SoundBankZoneComponent : public ZonePropertiesWith<SoundBankZoneComponent, SoundBankZoneSettings> {
 public:
  static constexpr int TYPE = (int)0xF1E46891;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 2;
  using ComponentWith::ComponentWith;
  ~SoundBankZoneComponent() override { LeaveZone(); }
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;
  // A group's load has ended: when the group is in, the zone of the
  // container sends its message. The context carries the container id in
  // its low word and the group name in its high word.
  static void EventGroupFinishCB(void* context);

 private:
  // Queues the load (1) or unload (0) of every listed group.
  void HandleGroups(int action);
};

struct AmbientTextureZoneSettings {
  u32 texture;    // ambient texture id, 0: colour only
  f32 colour[3];  // r, g, b in 0..1
  f32 fadeTime;   // of the light state's ambient-texture record
};
static_assert(sizeof(AmbientTextureZoneSettings) == 20);

class TexRomStr;
class StreamDataEntry;
class LightState;
struct LightAmbientTexture;

// Player one's lighting takes the zone's ambient colour and texture. While
// the texture's unit has not arrived, one resolve callback per light state
// (keyed by it) sets the texture on arrival; the restore for that person and
// the destructor withdraw it.
class AmbientTextureZoneComponent : public ZonePropertiesWith<AmbientTextureZoneComponent, AmbientTextureZoneSettings> {
 public:
  static constexpr int TYPE = (int)0x6DC0962B;
  static constexpr int MAX_PENDING = 4;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 3;
  using ComponentWith::ComponentWith;
  ~AmbientTextureZoneComponent() override;
  void Init() override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;
  static void AmbientTextureResolveCallBack(StreamDataEntry* unit, void* lightState);

  TexRomStr* mpTexture = nullptr;
  LightState* mapPending[MAX_PENDING] = {};  // light states with a callback on the unit
  bool mbLit = false;                         // player one has this zone's ambient (for the log)

 private:
  void Withdraw(LightState* state);
  // The light's ambient record when it already holds what applying this
  // zone would set; null otherwise.
  LightAmbientTexture* InForce(LightState* state) const;
};
