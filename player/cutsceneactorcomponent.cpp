// ActorComponent (see cutsceneactorcomponent.h).

#include "player/cutsceneactorcomponent.h"

#include "core/hostnames.h"

#include <cmath>
#include <cstdint>

#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "character/personsim.h"
#include "core/hostnames.h"
#include "core/rominstance.h"
#include "core/streamunittypes.h"
#include "gfx/character.h"
#include "gfx/cs_skelanim.h"
#include "gfx/skelanimcache.h"
#include "host/os.h"
#include "player/cutscenecomponent.h"
#include "player/cutsceneingamemgr.h"
#include "player/playermgr.h"
#include "script/objectref.h"

// clang-format off
const ComponentStructDescEntry ActorComponent::aStructDesc[NUM_FIELDS] = {
    {0x992FC97A, CSD_INT,  0,  0, nullptr, 0},  // character
    {0x7DA2D693, CSD_INT,  4,  0, nullptr, 0},  // "startmarker"
    {0x79688B67, CSD_INT,  8,  0, nullptr, 0},  // end marker
    {0xABDEE3D4, CSD_INT,  12, 0, nullptr, 0},  // read by nothing here
    {0x8CD71C63, CSD_INT,  16, 0, nullptr, 0},  // read by nothing here
    {0x44C69FE4, CSD_INT,  20, 0, nullptr, 0},  // read by nothing here
    {0x94E60370, CSD_LIST, 24, 0, nullptr, 0},  // animations
    {0x79EB8D38, CSD_LIST, 28, 0, nullptr, 0},  // voice lines
    {0x343DCABC, CSD_LIST, 32, 0, nullptr, 0},  // read by nothing here
    {0x730A7100, CSD_INT,  36, 0, nullptr, 0},  // hidden
};
// clang-format on

namespace {
class ActorComponentFactory : public ComponentFactoryOf<ActorComponent> {};
ActorComponentFactory gFactory;
}  // namespace

void ActorComponentFactoryForceLink() {}

ActorComponent::~ActorComponent() {
  ReleaseAnimsHeld();
  CancelRomInstanceStreaming();
}

void ActorComponent::Reset() {
  mpPerson.Clear();
  mpStartMarker = mpEndMarker = nullptr;
  mpStartStream = mpEndStream = nullptr;
  mState = STATE_IDLE;
  mProblemReported = 0;
  mHiddenNow = mHiddenBefore = 0;
  mLoadsPending = mNextAnim = mAnimsLoaded = mNextVoice = 0;
  mTimeLeft = 0.0f;
  mFirstHeld = mRequested = 0;
  mAwaitingStart = 0;
  mRetryAnim = 0;
}

void ActorComponent::Init() {
  Reset();
  mpCutscene =
      mpOwner ? static_cast<CutsceneComponent*>(mpOwner->GetComponentByType(CutsceneComponent::TYPE)) : nullptr;
}

int ActorComponent::AnimCount() const { return (int)Component_ListCount(mSettings.anims); }
int ActorComponent::AnimId(int i) const { return (int)ComponentList_Word(mSettings.anims.get(), (u32)i); }

// Host: animation i, looked up from its setting's place, while the record
// of places is on.
void ActorComponent::HostKeepAnim(int i, HostNamesKept* kept) const {
  kept->Keep((u32)AnimId(i), HostNames_SettingPlace((u32)TYPE, 0x94E60370), "animation");  // "animations"
}

bool ActorComponent::IsPlayer(int* index) const {
  const u32 c = (u32)mSettings.character;
  if (c == PLAYER0 || c == PLAYER0_ALT) {
    *index = 0;
    return true;
  }
  if (c == PLAYER1) {
    *index = 1;
    return true;
  }
  return false;
}

void ActorComponent::LoadAnim(int i) {
  mLoadsPending = 1;
  mRetryAnim = (u8)(i + 1);
  RetryLoad();
}

void ActorComponent::RetryLoad() {
  if (!mRetryAnim) return;
  const int i = mRetryAnim - 1;
  HostNamesKept kept;
  if (gHostNamesRecording) HostKeepAnim(i, &kept);
  HostNamesHandAgain again(kept);
  const int answer = SkelAnimCache::GetAnim(AnimId(i), AnimLoadedCB, this);  // may answer at once
  if (answer == SkelAnimCache::GET_NOT_NOW) return;
  mRetryAnim = 0;
  if (answer == SkelAnimCache::GET_ACCEPTED) {
    mRequested = (u8)(i + 1);
    return;
  }
  // It can never come: counted as arrived (nothing held), so the scene does
  // not wait for it; the character starts it as an empty clip.
  OSReport("ActorComponent - Error, %08x: animation %08x can never be loaded; it plays as empty\n", (u32)GetName(),
           (u32)AnimId(i));
  AnimLoadedCB(this, nullptr);
}

void ActorComponent::ReleaseAnimsHeld() {
  for (int i = mFirstHeld; i < mRequested; i++) SkelAnimCache::ReleaseAnim(AnimId(i), AnimLoadedCB, this, 1);
  mFirstHeld = mRequested = 0;
}

void ActorComponent::GetReady() {
  int index = 0;
  PersonSim* person = nullptr;
  if (IsPlayer(&index)) {
    person = PlayerMgr::GetPersonSim(index);
  } else if (AiNpc* npc = AiSpatialMgr::FindAi(mSettings.character)) {
    person = npc->GetPersonSim();
  }
  // Nothing to play, or no one to play it: the actor stays idle and done.
  // Host: a name no person has is said once, as written.
  if (!person && !IsPlayer(&index)) HostNames_ReportLack("agent", (u32)mSettings.character);
  if (!person || AnimCount() == 0) {
    OSReport("ActorComponent::GetReady - Error, %08x: %s; it sits the scene out\n", (u32)GetName(),
             person ? "no animation to play" : "no such person");
    return;
  }
  if (!mpCutscene && mpOwner)
    mpCutscene = static_cast<CutsceneComponent*>(mpOwner->GetComponentByType(CutsceneComponent::TYPE));
  mState = STATE_GETTING_READY;
  mpPerson.Set(person);
  LoadAnim(0);
  if (mSettings.startMarker && !mpStartMarker && !mpStartStream)
    mpStartStream = RomInstanceStr::Create((u32)mSettings.startMarker, 0, 0);
  if (mSettings.endMarker && !mpEndMarker && !mpEndStream)
    mpEndStream = RomInstanceStr::Create((u32)mSettings.endMarker, 0, 0);
}

bool ActorComponent::IsReady() const {
  if (mState == STATE_IDLE && !mpPerson.IsHeld()) return true;  // sits the scene out
  return mState == STATE_READY && (!mSettings.startMarker || mpStartMarker) && (!mSettings.endMarker || mpEndMarker);
}

void ActorComponent::AnimLoadedCB(void* actor, SkelAnim*) {
  auto* a = static_cast<ActorComponent*>(actor);
  if (a->mLoadsPending) a->mLoadsPending--;
  if (a->mLoadsPending) return;
  if (a->mState == STATE_GETTING_READY) a->mState = STATE_READY;
  if (a->mProblemReported) {
    if (a->mpCutscene) a->mpCutscene->ProblemsClear();
    a->mProblemReported = 0;
  }
  a->mAnimsLoaded++;
}

bool ActorComponent::DropGonePerson() {
  if (!mpPerson.IsHeld() || mpPerson.Get()) return false;
  OSReport("ActorComponent - Error, %08x: its person was removed; the scene goes on without it\n", (u32)GetName());
  if (mProblemReported && mpCutscene) mpCutscene->ProblemsClear();  // nothing holds the scene for it now
  ReleaseAnimsHeld();
  CancelRomInstanceStreaming();
  Reset();
  return true;
}

void ActorComponent::CheckRomInstanceStreaming() {
  if (DropGonePerson()) return;
  RetryLoad();
  // The stream stays held until the actor stops: the marker's record lives
  // in its unit, which could go once let go (the start and end read it).
  auto check = [](RomInstance** marker, RomInstanceStr** stream) {
    if (*marker || !*stream) return;
    if (RomInstance* inst = (*stream)->RomInstance()) *marker = inst;
  };
  check(&mpStartMarker, &mpStartStream);
  check(&mpEndMarker, &mpEndStream);
}

void ActorComponent::CancelRomInstanceStreaming() {
  for (RomInstanceStr** s : {&mpStartStream, &mpEndStream}) {
    if (*s) (*s)->Delete(0);
    *s = nullptr;
  }
}

bool ActorComponent::Placement(const RomInstance* marker, V_t* pos, float* facing) {
  *facing = 0.0f;
  if (!marker) return false;
  RomInstance_Position(marker, pos);
  Q_t q;
  RomInstance_Rotation(marker, &q);
  // Row 2 of the rotation matrix: where the marker's z axis points.
  const float x = 2.0f * (q.x * q.z + q.w * q.y);
  const float z = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  *facing = std::atan2(x, z);
  return true;
}

void ActorComponent::Start() {
  if (DropGonePerson() || !mpPerson.IsHeld()) return;  // sits the scene out
  HostActed();  // acts in the scene
  V_t pos{};
  float facing = 0.0f;
  const int beam = Placement(HeldMarker(mpStartStream), &pos, &facing) ? 1 : 0;
  const V_t* at = beam ? &pos : nullptr;
  int index = 0;
  const bool player = IsPlayer(&index);
  if (player) {
    PlayerMgr::EnterCutsceneMode(at, facing, beam, index);
    mpPerson.Set(PlayerMgr::GetPersonSim(index));
  } else {
    AiNpc* npc = AiSpatialMgr::FindAi(mSettings.character);
    if (npc) npc->EnterCutsceneMode(at, facing, beam);
    mpPerson.Set(npc ? npc->GetPersonSim() : nullptr);
  }
  PersonSim* person = mpPerson.Get();
  if (!person) {
    ReleaseAnimsHeld();
    CancelRomInstanceStreaming();
    Reset();
    return;
  }
  mHiddenNow = (s8)mSettings.hidden;
  // A player the scene itself hid (its player-hidden setting) is put back
  // as he was before the scene, not as the scene left him.
  const int before = player ? CutSceneInGameMgr::HostHiddenBeforeScene(index, person) : -1;
  mHiddenBefore = (s8)(before >= 0 ? before : person->GetDontRenderFlag());
  person->SetDontRender(mHiddenNow);
  person->ClrFlag(HI_HEADTURN);
  mState = STATE_PLAYING;
}

void* ActorComponent::HostStartUser() const { return reinterpret_cast<void*>((uintptr_t)HostHandle()); }

void ActorComponent::PlayAnim(int i) {
  PersonSim* person = mpPerson.Get();
  Character* ch = person ? person->GetCharacter() : nullptr;
  mTimeLeft = 0.0f;
  // Set before the request: a model with nothing to animate starts it (and
  // calls back) at once.
  mAwaitingStart = 1;
  HostNamesKept kept;
  if (gHostNamesRecording) HostKeepAnim(i, &kept);
  HostNamesHandAgain again(kept);
  // Played with the release byte: the character frees a scene's animation
  // as soon as it replaces it, as the actor's own releases do (free now),
  // so the streamed animations leave the cache once the scene is over.
  if (!ch || !ch->PlayAnim(AnimId(i), 0, nullptr, 0.0f, UserAnimCB, HostStartUser(), 0.0f, 0, nullptr, nullptr, 1, 0))
    mAwaitingStart = 0;
}

void ActorComponent::UserAnimCB(Character*, void* user, SkelAnim* anim) {
  // The character keeps the request until the animation starts, which may
  // be after this actor went with its container: it holds the handle.
  auto* a = static_cast<ActorComponent*>(ObjectRef_Resolve((u32)(uintptr_t)user));
  if (!a) return;
  a->mTimeLeft = anim ? SkelAnim_Duration(anim) / TICKS_PER_SECOND : 0.0f;
  a->mAwaitingStart = 0;
}

void ActorComponent::Update(float dt) {
  Component::Update(dt);
  if (DropGonePerson()) return;
  if ((mState == STATE_GETTING_READY || mState == STATE_READY) && mpPerson.IsHeld()) CheckRomInstanceStreaming();
  PersonSim* person = mpPerson.Get();
  if (mState != STATE_PLAYING || !person) return;
  RetryLoad();
  if (mAwaitingStart) return;
  mTimeLeft -= dt;
  if (mTimeLeft > 0.0f) {
    const Character* ch = person->GetCharacter();
    ApplyNotes(ch ? ch->GetNotesMainAnim() : 0);
    return;
  }
  if (mProblemReported) return;
  if (mNextAnim >= AnimCount()) {
    mState = STATE_IDLE;
    return;
  }
  if (mNextAnim == mAnimsLoaded) {
    // Late: the whole scene waits for it.
    if (mpCutscene) mpCutscene->ProblemsReport();
    mProblemReported = 1;
    return;
  }
  if (mNextAnim != 0 && mFirstHeld < mNextAnim) {
    SkelAnimCache::ReleaseAnim(AnimId(mNextAnim - 1), AnimLoadedCB, this, 1);
    mFirstHeld = mNextAnim;
  }
  PlayAnim(mNextAnim);
  mNextAnim++;
  if (mNextAnim < AnimCount()) LoadAnim(mNextAnim);
}

void ActorComponent::ApplyNotes(u32 notes) {
  PersonSim* person = mpPerson.Get();
  if (!person) return;
  if (notes & NOTE_VOICE) {
    if (mNextVoice < Component_ListCount(mSettings.voices))
      person->PlayVO((int)ComponentList_Word(mSettings.voices.get(), mNextVoice++));
  }
  if (notes & NOTE_HIDE) {
    mHiddenNow = mHiddenNow == 0 ? 1 : 0;
    person->SetDontRender(mHiddenNow);
  }
}

void ActorComponent::Stop() {
  int index = 0;
  const bool player = IsPlayer(&index);
  PersonSim* held = mpPerson.Get();
  AiNpc* npc = held && !player ? AiSpatialMgr::FindAi(mSettings.character) : nullptr;
  // A person removed since the start, or a character by that name that is
  // no longer the one taken, is skipped.
  PersonSim* person = player ? held : npc && npc->GetPersonSim() == held ? held : nullptr;
  if (person) {
    person->SetFlag(HI_HEADTURN);
    person->SetDontRender(mHiddenBefore);
    V_t pos{};
    float facing = 0.0f;
    const int beam = Placement(HeldMarker(mpEndStream), &pos, &facing) ? 1 : 0;
    const V_t* at = beam ? &pos : nullptr;
    if (player)
      PlayerMgr::ExitCutsceneMode(at, facing, beam, index);
    else
      npc->ExitCutsceneMode(at, facing, beam);
    person->StopVO();
  }
  ReleaseAnimsHeld();
  CancelRomInstanceStreaming();
  Init();
}

void* ActorComponent::PersistenceLoad(void* p) {
  ReleaseAnimsHeld();
  CancelRomInstanceStreaming();
  Init();
  return p;
}

void ActorComponent::PersistenceReset() {
  ReleaseAnimsHeld();
  CancelRomInstanceStreaming();
  Init();
}

const RomInstance* ActorComponent::HeldMarker(const RomInstanceStr* stream) {
  return stream ? stream->RomInstance() : nullptr;
}
