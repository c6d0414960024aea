// Zone property components (see zoneproperties.h).

#include "gameplay/zoneproperties.h"

#include "character/personsim.h"
#include "components/componentcontainermgr.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "core/streamunittypes.h"
#include "game/mission.h"
#include "game/missionmgr.h"
#include "gameplay/mirrorzonecomponent.h"
#include "gameplay/rainmgr.h"
#include "gameplay/windzonecomponent.h"
#include "gameplay/zonelist.h"
#include "gfx/lightstate.h"
#include "gfx/rendermgr.h"
#include "host/os.h"
#include "player/playermgr.h"
#include "player/railcameracomponent.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

using Keystone::Sound::SoundEmitter;
using Keystone::Sound::SoundListener;
using Keystone::Sound::SoundMgr;

// clang-format off
const ComponentStructDescEntry AmbientMusicZoneComponent::aStructDesc[] = {
    {0x10F9FC83, CSD_LIST,  0, 0, nullptr, 0}};  // music sound ids
const ComponentStructDescEntry AmbientSoundZoneComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,   0, 0, nullptr, 0},   // isactive
    {0xF88EC384, CSD_INT,   4, 0, nullptr, 0}};  // sound
const ComponentStructDescEntry DamageZoneComponent::aStructDesc[] = {
    {0x11C8546C, CSD_FLOAT, 0, 0, nullptr, 0},   // damage
    {0xB29A809B, CSD_FLOAT, 4, 0, nullptr, 0},   // seconds between ticks
    {0x59D1B3FD, CSD_INT,   8, 0, nullptr, 0}};  // not used
// The number after the type is the field's byte offset in the settings block. The position and
// quaternion at 4 take seven floats, 28 bytes, so the next field starts at 32.
const ComponentStructDescEntry EnvironmentZoneComponent::aStructDesc[] = {
    {0x30D68176, CSD_INT,     0, 0, nullptr, 0},   // breath archetype
    {0x7FE5B6EE, CSD_POSQUAT, 4, 0, nullptr, 0},   // not used
    {0x3C87723D, CSD_FLOAT,  32, 0, nullptr, 0},   // not used
    {0xB599A0C0, CSD_INT,    36, 0, nullptr, 0}};  // rain on
const ComponentStructDescEntry FogZoneComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,   0, 0, nullptr, 0},    // isactive
    {0x665648E9, CSD_INT,   4, 0, nullptr, 0},    // color
    {0x9F79558F, CSD_FLOAT, 8, 0, nullptr, 0},    // start
    {0x00FC33B1, CSD_FLOAT, 12, 0, nullptr, 0},   // end
    {0xD200C32C, CSD_FLOAT, 16, 0, nullptr, 0}};  // fadetime
const ComponentStructDescEntry RailCamZoneComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,   0, 0, nullptr, 0},    // isactive
    {0x8541406C, CSD_INT,   4, 0, nullptr, 0},    // on message
    {0xF7BE9018, CSD_INT,   8, 0, nullptr, 0},    // off message
    {0x5E237E06, CSD_INT,  12, 0, nullptr, 0}};   // name
const ComponentStructDescEntry ReverbZoneComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,   0, 0, nullptr, 0},    // isactive
    {0xFAA31C69, CSD_FLOAT, 4, 0, nullptr, 0},    // strength
    {0x8CDE5729, CSD_INT,   8, 0, nullptr, 0}};   // type
// clang-format on

namespace {
ComponentFactoryOf<AmbientMusicZoneComponent> gAmbientMusicZoneFact;
ComponentFactoryOf<AmbientSoundZoneComponent> gAmbientSoundZoneFact;
ComponentFactoryOf<DamageZoneComponent> gDamageZoneFact;
ComponentFactoryOf<EnvironmentZoneComponent> gEnvironmentZoneFact;
ComponentFactoryOf<FogZoneComponent> gFogZoneFact;
ComponentFactoryOf<RailCamZoneComponent> gRailCamZoneFact;
ComponentFactoryOf<ReverbZoneComponent> gReverbZoneFact;

// The default fog of set 0.
constexpr float kFogStart = 10.0f, kFogEnd = 400.0f;
// Stands in for a fade time of zero or less.
constexpr float kFogMinFade = 0.01f;

// Null while there is no mission manager as well as when it has no mission; callers must test the
// result.
Mission* CurrentMission() { return MissionMgr::mpMgr ? MissionMgr::mpMgr->GetMission() : nullptr; }

// The owner's name hash as the log shows it.
u32 NameOf(const ComponentContainer* owner) { return (u32)(owner ? owner->GetName() : 0); }
}  // namespace

// Empty on purpose: a reference to it makes the linker keep this object file, and with it the
// static factories that register the zone kinds.
void ZonePropertiesFactoryForceLink() {}

// ---- Music: player one starts at most two; a longer list is reported -------

AmbientMusicZoneComponent::~AmbientMusicZoneComponent() {
  // Leaving the zone lets the defaults stop the music for player one; the loop after it stops
  // events still held when that did not happen, such as with no zone registered.
  LeaveZone();
  for (auto& e : mapEvents)
    if (e) SoundEmitter::Stop(&e, 1);
}

void AmbientMusicZoneComponent::UpdatePersonSim(PersonSim* person) {
  const ComponentListHeader* list = mSettings.music.get();
  if (!person->IsPlayer(1) || !list) return;
  const u32 n = ComponentList_Count(list);
  if (n > MAX_MUSIC) OSReport("AmbientMusicZone - %u sounds listed: only the first %d play\n", n, MAX_MUSIC);
  for (u32 i = 0; i < n && i < MAX_MUSIC; i++) {
    // The list applies its zones again on every change, so a slot that holds an event must be
    // skipped or its music would start a second time.
    if (mapEvents[i]) continue;
    const u32 sound = ComponentList_Word(list, i);
    // Start gets the slot's address to fill in. A slot still null afterwards counts as not playing
    // and is tried again at the next application.
    SoundEmitter::Start((int)sound, nullptr, nullptr, &mapEvents[i]);
    if (mapEvents[i]) OSReport("AmbientMusicZoneComponent: %08x plays music %08x\n", NameOf(mpOwner), sound);
  }
}

void AmbientMusicZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (!person->IsPlayer(1)) return;
  bool playing = false;
  for (auto& e : mapEvents) {
    if (e) {
      SoundEmitter::Stop(&e, 1);
      playing = true;
    }
    // An empty slot is what lets UpdatePersonSim start this entry again on the next visit.
    e = nullptr;
  }
  if (playing) OSReport("AmbientMusicZoneComponent: %08x stops its music\n", NameOf(mpOwner));
}

// ---- Ambient sound: players, while active ----------------------------------

void AmbientSoundZoneComponent::UpdatePersonSim(PersonSim* person) {
  // An inactive zone sets nothing here, yet ZoneComponent still records the kind as applied, so a
  // larger zone's ambient sound is not set either.
  if (person->IsPlayer() && mSettings.isActive) person->SetAmbientSound(mSettings.sound);
}

void AmbientSoundZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (person->IsPlayer()) person->SetAmbientSound(0);
}

// ---- Damage: every character ------------------------------------------------

void DamageZoneComponent::UpdatePersonSim(PersonSim* person) {
  person->SetDamageZone(mSettings.damage, mSettings.interval);
}

void DamageZoneComponent::SetPersonSimDefaults(PersonSim* person) { person->SetDamageZone(0, 0); }

// ---- Breath (every character) and rain (players) ---------------------------

void EnvironmentZoneComponent::UpdatePersonSim(PersonSim* person) {
  person->SetBreathParticles((int)mSettings.breath);
  if (!person->IsPlayer()) return;
  // No rain is a setting too: a small zone with rain off inside a rainy one stops the rain,
  // because the larger zone's environment is then skipped.
  if (mSettings.rain) {
    RainMgr::Enable();
  } else {
    RainMgr::TurnOffAndDisable();
  }
}

void EnvironmentZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  person->SetBreathParticles(0);
  if (person->IsPlayer()) RainMgr::TurnOffAndDisable();
}

// ---- Fog: player one ---------------------------------------------------------

V_t FogZoneComponent::Colour(u32 packed) {
  // Red is the low byte and the top byte is ignored. 0x000080FF gives red 255/255 = 1, green
  // 128/255 = about 0.5 and blue 0.
  return V_t{(float)(packed & 0xFF) / 255.0f, (float)((packed >> 8) & 0xFF) / 255.0f,
             (float)((packed >> 16) & 0xFF) / 255.0f};
}

void FogZoneComponent::UpdatePersonSim(PersonSim* person) {
  if (!person->IsPlayer(1)) return;
  // An inactive fog zone does not leave the view alone: it puts the default fog in force.
  if (!mSettings.isActive) {
    SetPersonSimDefaults(person);
    return;
  }
  const V_t colour = Colour(mSettings.color);
  if (!mbHostFogged)
    OSReport("FogZoneComponent: %08x fogs player one's view from %g to %g\n", NameOf(mpOwner), mSettings.start,
             mSettings.end);
  // Marks that this zone's fog is on, so repeated applications do not log again and the defaults
  // log only when there was fog to give back.
  mbHostFogged = true;
  RenderMgr_SetFog(0, mSettings.start, mSettings.end, &colour);
  RenderMgr_SetFogFadeSpeed(mSettings.fadeTime > 0.0f ? mSettings.fadeTime : kFogMinFade);
}

void FogZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (!person->IsPlayer(1)) return;
  if (mbHostFogged) OSReport("FogZoneComponent: %08x gives player one's fog back\n", NameOf(mpOwner));
  mbHostFogged = false;
  // The default fog colour, written as bytes 24, 20, 22 scaled to 0..1. The fade speed is not
  // touched here and stays as last set.
  const V_t colour{24.0f / 255.0f, 20.0f / 255.0f, 22.0f / 255.0f};
  RenderMgr_SetFog(0, kFogStart, kFogEnd, &colour);
}

// ---- Rail camera: players, through the current mission ----------------------

void RailCamZoneComponent::UpdatePersonSim(PersonSim* person) {
  Mission* mission = CurrentMission();
  if (!mission || !person->IsPlayer()) return;
  if (!mSettings.isActive) {
    SetPersonSimDefaults(person);
    return;
  }
  // Read before the change, so that ReportRailCam can tell a real change from a repeated
  // application.
  const u32 before = mission->mRailCamZone;
  mission->SetRailCamZone(mSettings.name);
  // Player one's rail camera is also recorded on its own, so that another player's zone does not
  // overwrite that record.
  if (person->IsPlayer(1)) mission->SetRailCamZonePlayer1(mSettings.name);
  ReportRailCam(before, mission->mRailCamZone);
}

void RailCamZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  Mission* mission = CurrentMission();
  if (!mission || !person->IsPlayer()) return;
  const u32 before = mission->mRailCamZone;
  // Player two leaving asks the mission to restore and leaves player one's record as it is; any
  // other player leaving clears both the camera and that record.
  if (person->IsPlayer(2)) {
    mission->RestoreRailCamZone();
  } else {
    mission->SetRailCamZone(0);
    mission->SetRailCamZonePlayer1(0);
  }
  ReportRailCam(before, mission->mRailCamZone);
}

void RailCamZoneComponent::ReportRailCam(u32 before, u32 now) {
  if (before != now) OSReport("RailCamZoneComponent: %08x hands the mission rail camera %08x\n", NameOf(mpOwner), now);
  // Host: its name is a placed object's with a rail camera, which the
  // mission's camera script takes it for; one not there is said once.
  if (before == now || now != mSettings.name || !now) return;
  // Reached only when the camera has just changed to this zone's own nonzero name. A cleared or
  // restored name is not this zone's setting, so it is not checked against it. The container must
  // exist and hold a rail camera component.
  ComponentContainer* rail = ComponentContainerMgr::HostProbeFindContainer((int)now);
  if (!rail || !rail->GetComponentByType(RailCameraComponent::TYPE)) HostSettingLack("rail", now, "name");
}

// ---- Reverb: players, on the player manager's listener ----------------------

void ReverbZoneComponent::Init() {
  ZonePropertiesComponent::Init();
  // Host: a reverb the sound manager lacks plays none; said once.
  if (mSettings.type && mSettings.type != REVERB_ROOM && mSettings.type != REVERB_NONE)
    HostSettingLack("reverb", mSettings.type, "type");
}

void ReverbZoneComponent::UpdatePersonSim(PersonSim* person) {
  SoundListener* listener = PlayerMgr::GetSoundListener();
  // The listener can be null, so it is tested along with the player and the active flag. An
  // inactive zone leaves the reverb as it is.
  if (person->IsPlayer() && mSettings.isActive && listener) SetReverb(listener, mSettings.type, mSettings.strength);
}

void ReverbZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  SoundListener* listener = PlayerMgr::GetSoundListener();
  // Unlike the update, this does not look at isActive: leaving the kind behind always ends in no
  // reverb at strength 0.
  if (person->IsPlayer() && listener) SetReverb(listener, REVERB_NONE, 0.0f);
}

// The listener takes every application; the log shows the changes.
void ReverbZoneComponent::SetReverb(SoundListener* listener, u32 type, f32 strength) {
  // Compared before the call below, which replaces the listener's values; afterwards nothing would
  // seem to have changed.
  const bool changed = (u32)listener->mReverbName != type || listener->mfReverbStrength != strength;
  listener->SetReverb((int)type, strength);
  if (changed) OSReport("ReverbZoneComponent: %08x sets the reverb %08x at %g\n", NameOf(mpOwner), type, strength);
}

// ---- Mirror and wind: every character ---------------------------------------

// clang-format off
const ComponentStructDescEntry MirrorZoneComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,      0, 0, nullptr, 0},    // isactive
    {0x8541406C, CSD_INT,      4, 0, nullptr, 0},    // on message
    {0xF7BE9018, CSD_INT,      8, 0, nullptr, 0},    // off message
    {0xD190728C, CSD_POSQUAT, 12, 0, nullptr, 0}};   // plane
const ComponentStructDescEntry WindZoneComponent::aStructDesc[] = {
    {0x97688328, CSD_FLOAT, 0, 0, nullptr, 0},   // force
    {0x0383CDDA, CSD_FLOAT, 4, 0, nullptr, 0}};  // top speed
// clang-format on

namespace {
ComponentFactoryOf<MirrorZoneComponent> gMirrorZoneFact;
ComponentFactoryOf<WindZoneComponent> gWindZoneFact;
}  // namespace

void MirrorZoneComponent::Init() {
  ZonePropertiesComponent::Init();
  // Seven floats: the first three are a point on the plane in the container's space, the last four
  // a quaternion that gives the plane's orientation.
  const f32* s = mSettings.plane;
  const V_t point{s[0], s[1], s[2]};
  const Q_t q{s[3], s[4], s[5], s[6]};
  Mtx_t m;
  Mtx_QV(&m, &q, &point);
  // Without an owner the local point stands as the world point; with one, the next line replaces
  // it using the container's matrix as it is at Init.
  mvPoint = point;
  if (mpOwner) Mtx_MulV(mpOwner->GetMtx(), &point, &mvPoint);
  // Row 2 of the matrix is its z axis, so the identity quaternion gives the normal (0, 0, 1).
  mvNormal = V_t{m.m[2][0], m.m[2][1], m.m[2][2]};
}

void MirrorZoneComponent::UpdatePersonSim(PersonSim* person) {
  // An inactive mirror zone takes away the person's mirror instead of leaving it.
  if (!mSettings.isActive) {
    SetPersonSimDefaults(person);
    return;
  }
  if (person->mpMirrorZone != this)
    OSReport("MirrorZoneComponent: %08x mirrors person %08x\n", NameOf(mpOwner), (u32)person->mnName);
  // The person is handed this component itself, so SetPersonSimDefaults must take it back before
  // the component is freed.
  person->SetMirror(this);
}

void MirrorZoneComponent::SetPersonSimDefaults(PersonSim* person) { person->SetMirror(nullptr); }

void WindZoneComponent::GetDirection(V_t* out) const {
  *out = V_t{0, 0, 0};
  // The early return leaves the zero vector, which callers must expect; it is not a unit vector.
  if (!mpOwner) return;
  const Mtx_t* m = mpOwner->GetCompMtx();
  *out = V_t{m->m[2][0], m->m[2][1], m->m[2][2]};
  // The container's matrix may carry a scale. Normalising removes it, so only the force setting
  // decides the strength of the wind.
  V_Norm(out);
}

// The person gets the component rather than a direction and a force. The destructor's LeaveZone
// switches the zone off so that the pointer is withdrawn through SetPersonSimDefaults.
void WindZoneComponent::UpdatePersonSim(PersonSim* person) { person->SetWind(this); }

void WindZoneComponent::SetPersonSimDefaults(PersonSim* person) { person->SetWind(nullptr); }

// ---- Sound banks: player one ---------------------------------------------------

// clang-format off
const ComponentStructDescEntry SoundBankZoneComponent::aStructDesc[] = {
    {0x25CD3E49, CSD_INT,  0, 0, nullptr, 0},   // loaded message
    {0x63BD308C, CSD_LIST, 4, 0, nullptr, 0}};  // groups
// clang-format on

namespace {
ComponentFactoryOf<SoundBankZoneComponent> gSoundBankZoneFact;
}  // namespace

// Action 1 loads the listed groups and 0 releases them. Only a load passes a finish callback and a
// context.
void SoundBankZoneComponent::HandleGroups(int action) {
  SoundMgr* mgr = SoundMgr::Get();
  const ComponentListHeader* list = mSettings.groups.get();
  if (!mgr || !list) return;
  static_assert(sizeof(void*) >= 8, "the callback context carries the group and the container id");
  // The cast to u32 matters: a container id with its top bit set is negative as an int, and
  // widening it directly would fill the upper half, where the group goes.
  const u64 owner = (u32)(mpOwner ? mpOwner->GetName() : 0);
  const u32 n = ComponentList_Count(list);
  for (u32 i = 0; i < n; i++) {
    const u32 group = ComponentList_Word(list, i);
    // Host: a group no bank lists is dropped; said once, naming the setting.
    if (action && !mgr->HostListsEventGroup((int)group)) HostSettingLack("sound event group", group, "soundbank_groups");
    // Group in the high 32 bits, container id in the low 32: group 0x12345678 and id 0x9ABCDEF0
    // make 0x123456789ABCDEF0. An id is carried instead of a pointer because the zone may be gone
    // when the load ends.
    void* context = reinterpret_cast<void*>((uintptr_t)((u64)group << 32 | owner));
    mgr->HandleEventGroup((int)group, action, nullptr, action ? EventGroupFinishCB : nullptr,
                          action ? context : nullptr);
  }
}

// A load ends with this call however it ends; a group the kit refused, or
// whose sample bank is missing, is not in and sends nothing.
void SoundBankZoneComponent::EventGroupFinishCB(void* context) {
  const u64 packed = (u64)(uintptr_t)context;
  SoundMgr* mgr = SoundMgr::Get();
  // Shifting by 32 takes the group back out of the context. Going on only when that group is
  // loaded keeps a failed load from sending the message.
  if (!mgr || !mgr->HostIsEventGroupLoaded((int)(u32)(packed >> 32))) return;
  // The low half is the container id. Looking it up again finds nothing if the container went away
  // during the load, and then no message is sent.
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)(u32)packed);
  auto* zone = c ? static_cast<SoundBankZoneComponent*>(c->GetComponentByType(TYPE)) : nullptr;
  if (!zone) return;
  OSReport("SoundBankZoneComponent: %08x has its group in, message %08x\n", (u32)c->GetName(), zone->mSettings.message);
  // Each group finishes with its own callback, so a zone listing three groups sends its message up
  // to three times, not once when all are in.
  c->SendMsg((int)zone->mSettings.message, 0);
}

void SoundBankZoneComponent::UpdatePersonSim(PersonSim* person) {
  // The list applies its zones on every change; the test against the current zone keeps the same
  // groups from being loaded again each time.
  if (!person->IsPlayer(1) || person->GetCurrentSoundBankZone() == this) return;
  if (SoundBankZoneComponent* loaded = person->GetCurrentSoundBankZone()) {
    // The old zone's groups are released before the new ones are requested, and the person's
    // record is cleared at once, so it never names a zone whose groups were released.
    loaded->HandleGroups(0);
    person->SetCurrentSoundBankZone(nullptr);
  }
  // A person on the way out only releases; groups loaded for it now would have no later visit to
  // release them.
  if (person->IsBeingDestroyed()) return;
  HandleGroups(1);
  person->SetCurrentSoundBankZone(this);
}

void SoundBankZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  // Releases the zone the person has recorded, whichever that is, not necessarily this one. With
  // none recorded there is nothing to release, so a second call does nothing.
  SoundBankZoneComponent* loaded = person->IsPlayer(1) ? person->GetCurrentSoundBankZone() : nullptr;
  if (!loaded) return;
  loaded->HandleGroups(0);
  person->SetCurrentSoundBankZone(nullptr);
}

// ---- Ambient texture: player one's light state ---------------------------------

// clang-format off
const ComponentStructDescEntry AmbientTextureZoneComponent::aStructDesc[] = {
    {0x818445AC, CSD_INT,    0, 0, nullptr, 0},   // texture id
    {0x764A43CC, CSD_RGB,    4, 0, nullptr, 0},   // colour
    {0xA9E5E7DF, CSD_FLOAT, 16, 0, nullptr, 0}};  // fade time
// clang-format on

namespace {
ComponentFactoryOf<AmbientTextureZoneComponent> gAmbientTextureZoneFact;
}  // namespace

AmbientTextureZoneComponent::~AmbientTextureZoneComponent() {
  LeaveZone();
  // Callbacks still pending must go while mpTexture exists, so this runs before the Delete.
  // Withdraw takes the pointer by value and clears the slot itself, so s is null after the call.
  for (LightState*& s : mapPending)
    if (s) Withdraw(s);
  if (mpTexture) mpTexture->Delete(0);
  mpTexture = nullptr;
}

void AmbientTextureZoneComponent::Init() {
  ZonePropertiesComponent::Init();
  // The mpTexture test keeps a second Init from creating another texture object and losing the
  // first.
  if (mSettings.texture && !mpTexture) mpTexture = TexRomStr::Create(mSettings.texture, 0, 0);
}

void AmbientTextureZoneComponent::AmbientTextureResolveCallBack(StreamDataEntry* unit, void* lightState) {
  // Runs when the streamed texture is ready. The context is the light state given to
  // AddResolveCallback, so that state must not be freed while a slot in mapPending names it.
  if (lightState) static_cast<LightState*>(lightState)->SetupAmbientTexture(static_cast<TexRomStr*>(unit)->TexRom());
}

void AmbientTextureZoneComponent::Withdraw(LightState* state) {
  for (LightState*& s : mapPending) {
    if (s != state) continue;
    // The light state identifies the callback to remove, as it did when it was added. A state in
    // no slot has nothing pending, and the call does nothing.
    if (mpTexture) mpTexture->DeleteResolveCallback(state);
    s = nullptr;
  }
}

// The list re-applies its zones on every change. Setting the record up again
// stops a running fade where it stands (its target is already the zone's),
// so a repeat of what the record holds leaves it alone but for the smallest
// zone, whose box maps the texture. A texture still on its way is no
// repeat: its callback is kept up below.
LightAmbientTexture* AmbientTextureZoneComponent::InForce(LightState* state) const {
  LightAmbientTexture* r = state->mpAmbientTexture;
  // A record marked for deletion is already on its way out, so it never counts as in force, even
  // with equal values; the caller then sets it up anew.
  if (!r || r->markedForDeletion || r->fadeTime != mSettings.fadeTime) return nullptr;
  for (int i = 0; i < 3; i++)
    if (r->zoneColour[i] != mSettings.colour[i]) return nullptr;
  const bool textured = mSettings.texture && mpTexture;
  if (textured && !mpTexture->TexRom()) return nullptr;
  // The textures must agree both ways: a zone without one matches only a record that has none, so
  // moving from a textured zone to a plain one of equal colour still sets the record up again.
  return r->texture == (textured ? mpTexture->TexRom() : nullptr) ? r : nullptr;
}

void AmbientTextureZoneComponent::UpdatePersonSim(PersonSim* person) {
  LightState* state = person->IsPlayer(1) ? person->GetLightState() : nullptr;
  if (!state) return;
  V_t colour{mSettings.colour[0], mSettings.colour[1], mSettings.colour[2]};
  ZoneList* list = person->GetZoneList();
  ZoneComponent* smallest = list ? list->GetSmallestZone() : nullptr;
  if (LightAmbientTexture* r = InForce(state)) {
    // Only the zone whose box maps the texture is renewed. When a smaller zone is entered during a
    // fade, the mapping follows it and the fade runs on.
    r->zone = smallest;
    return;
  }
  state->SetupAmbientTextureParams(colour, mSettings.fadeTime, smallest);
  if (!mbLit)
    OSReport("AmbientTextureZoneComponent: %08x lights player one with ambient (%g, %g, %g) over %g s\n", NameOf(mpOwner),
             colour.x, colour.y, colour.z, mSettings.fadeTime);
  mbLit = true;
  if (!mSettings.texture || !mpTexture) return;
  // A texture already in memory is set at once. Otherwise the colour is in force alone until the
  // callback brings the texture.
  if (mpTexture->TexRom()) {
    state->SetupAmbientTexture(mpTexture->TexRom());
    return;
  }
  Withdraw(state);  // one callback per light state, however often applied
  for (LightState*& s : mapPending) {
    if (s) continue;
    // The slot is taken only when the callback was accepted, so mapPending lists just those that
    // Withdraw has to remove. One free slot is tried; with none free, no callback is added.
    if (mpTexture->AddResolveCallback(AmbientTextureResolveCallBack, state, state)) s = state;
    return;
  }
}

void AmbientTextureZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  LightState* state = person->IsPlayer(1) ? person->GetLightState() : nullptr;
  if (!state) return;
  // Withdrawn before the record is marked, or a texture arriving later would still be set on a
  // light state this zone no longer lights.
  Withdraw(state);
  state->MarkAmbientTextureForDeletion();
  if (mbLit) OSReport("AmbientTextureZoneComponent: %08x gives player one's ambient back\n", NameOf(mpOwner));
  mbLit = false;
}
