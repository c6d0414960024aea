// LedgeComponent and its factory (see ledgecomponent.h).

#include "gameplay/ledgecomponent.h"

#include "character/personsim.h"
#include "core/rominstance.h"
#include "gameplay/pathtrack.h"
#include "host/os.h"

// The third column is the byte offset into LedgeSettings: radius follows four 4-byte words, so it
// is 16. Moving a struct member means changing its offset here as well.
const ComponentStructDescEntry LedgeComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     // "isActive"
    {0x750F694A, CSD_INT, 4, 0, nullptr, 0},     // on message
    {0xA3911CA7, CSD_INT, 8, 0, nullptr, 0},     // off message
    {0xCA252094, CSD_INT, 12, 0, nullptr, 0},    // hang on
    {0x7913BE01, CSD_FLOAT, 16, 0, nullptr, 0},  // probe radius
};

namespace {
ComponentFactoryOf<LedgeComponent> gLedgeCompFact;
const V_t kZero = {0, 0, 0};
}  // namespace

void LedgeComponentFactoryForceLink() {}

void LedgeComponent::Init() {
  // Must come before InitPath, which is handed the mpTrack chosen here.
  TakeTrack(PathTrack_Usable(RomInstance_Track(mpOwner ? mpOwner->GetRomInstance() : nullptr)));
  mpLedgePerson.Clear();
  InitPath((int)mSettings.isActive, mpTrack);
}

void LedgeComponent::TakeTrack(const AnimTrack* track) {
  mpTrack = track;
  // Reset first, so a ledge without a track has a zero normal and not that of an earlier track.
  mvNormal = kZero;
  if (mpTrack) {
    unsigned short cursor = 0;
    // The normal is sampled once, at time 0.01, through the container's matrix of this moment. It
    // is not refreshed when the container moves later.
    PathTrack_Dir(mpTrack, mpOwner->GetCompMtx(), 0.01f, &cursor, 3, &mvNormal);
  }
}

void LedgeComponent::HostSetTrack(const AnimTrack* track) { TakeTrack(PathTrack_Usable(track)); }

void LedgeComponent::Message(int msg) {
  if (msg == 0) return;
  // Leaves before HostActed and the log line, so only this ledge's own two messages are counted
  // and reported.
  if ((u32)msg != mSettings.onMsg && (u32)msg != mSettings.offMsg) return;
  HostActed();  // switched
  if ((u32)msg == mSettings.onMsg) TurnOn();
  // A separate test, not an else: if both settings hold the same hash, the ledge is switched on
  // and then off and ends off, which is also what the log says.
  if ((u32)msg == mSettings.offMsg) TurnOff();
  OSReport("LedgeComponent: %08x switched %s\n", (u32)(mpOwner ? mpOwner->GetName() : 0),
           (u32)msg == mSettings.offMsg ? "off" : "on");
}

// The mask keeps the other path flags out of the saved word; loading tests only for nonzero.
void* LedgeComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mFlags & PATH_ACTIVE); }

void* LedgeComponent::PersistenceLoad(void* p) {
  u32 on = 0;
  p = Persist_GetU32(p, &on);
  on ? TurnOn() : TurnOff();
  return p;
}

void LedgeComponent::PersistenceReset() { mSettings.isActive ? TurnOn() : TurnOff(); }

int LedgeComponent::TestPoint(const V_t* point, float* time, float* distance, float* startTime, float* endTime) {
  // Only this probe respects the active bit. The position, tangent, time and range queries need
  // just a track, so they still answer on a ledge that is switched off.
  if (!IsActive() || !mpTrack) return 0;
  return PathTrack_TestPoint(mpTrack, mpOwner->GetCompMtx(), &mBox, mSettings.radius, point, time, distance, startTime,
                             endTime);
}

void LedgeComponent::GetPosVec(float t, V_t* out, u16 keyHint) {
  *out = kZero;
  // keyHint is a by-value copy, so any change made through its address stays here and the caller's
  // hint is untouched.
  if (mpTrack) PathTrack_Pos(mpTrack, mpOwner->GetCompMtx(), t, &keyHint, out);
}

void LedgeComponent::GetTangent(float t, V_t* out) {
  *out = kZero;
  unsigned short cursor = 0;
  if (mpTrack) PathTrack_Dir(mpTrack, mpOwner->GetCompMtx(), t, &cursor, 1, out);
}

float LedgeComponent::GetPosTime(const V_t* position) {
  float time = 0.0f, dist = 0.0f;
  if (mpTrack) PathTrack_Closest(mpTrack, mpOwner->GetCompMtx(), position, nullptr, 0, &time, &dist);
  return time;
}

int LedgeComponent::RangeCheck(float t) { return mpTrack ? PathTrack_RangeCheck(mpTrack, t) : 0; }
float LedgeComponent::GetStart() { return mpTrack ? PathTrack_Start(mpTrack) : 0.0f; }
float LedgeComponent::GetStop() { return mpTrack ? PathTrack_Stop(mpTrack) : 0.0f; }

void LedgeComponent::AddLedgePerson(PersonSim* person) {
  // A person already linked here is not counted again and does not replace the recorded ledge
  // person.
  if (!person || person->GetLedge() == this) return;
  person->SetLedge(this);
  HostActed();  // a person on the ledge
  mpLedgePerson.Set(person);
}

void LedgeComponent::RemoveLedgePerson(PersonSim* person) {
  // mpLedgePerson is left alone, so GetLedgePerson can still return someone who has let go.
  if (person) person->SetLedge(nullptr);
}
