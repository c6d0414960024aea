// SoundGroup and SoundDucker (see sound/soundgroup.h).

#include "sound/soundgroup.h"

#include "core/dynarray.h"
#include "game/gamestate.h"
#include "host/soundkit.h"
#include "sound/soundmgr.h"

namespace Keystone {
namespace Sound {
namespace {

// The voice volume option of the live options; full volume without a game.
float VoiceVolumeOption() { return GameState::pGS ? GameState::pGS->VolumeVo() : 1.0f; }

}  // namespace

SoundGroup::SoundGroup(int name, unsigned slot) : mName((u32)name), mSlot(slot) {
  mpDuckers = DynArray_New(sizeof(SoundDucker*));
  SoundMgr* mgr = SoundMgr::Get();
  if (slot == DIALOG_SLOT) {
    // The dialog bus starts at the voice volume of the live options; the other slots start at 1.0.
    mVolume = VoiceVolumeOption();
    if (mgr && mgr->GetFmodSystem()) mgr->GetFmodSystem()->createChannelGroup("dialog", &mpChannelGroup);
  }
  // Pushes the starting volume at once. If the category does not exist yet this does nothing, and
  // the per-frame Update applies the volume once the category appears.
  Apply();
}

SoundGroup::~SoundGroup() {
  // Frees only the array of pointers; the manager deletes the duckers themselves.
  DynArray_Delete(mpDuckers);
  if (mpChannelGroup) mpChannelGroup->release();
}

FMOD::EventCategory* SoundGroup::Category() const {
  SoundMgr* mgr = SoundMgr::Get();
  FMOD::EventCategory* category = nullptr;
  if (!mgr || !mgr->GetFmodEventSystem() ||
      mgr->GetFmodEventSystem()->getCategoryByIndex((int)mSlot, &category) != FMOD_OK)
    return nullptr;
  return category;
}

void SoundGroup::Apply() {
  float v = GetEffectiveVolume();
  if (mpChannelGroup) {
    mpChannelGroup->setVolume(v);
  } else if (FMOD::EventCategory* c = Category()) {
    c->setVolume(v);
  }
}

void SoundGroup::SetVolume(float volume) {
  mVolume = volume;
  Apply();
}

void SoundGroup::SetGlobalVolumeFactor(float factor) {
  mGlobalFactor = factor;
  Apply();
}

void SoundGroup::Pause() {
  if (mpChannelGroup) {
    mpChannelGroup->setPaused(true);
  } else if (FMOD::EventCategory* c = Category()) {
    c->setPaused(true);
  }
}

void SoundGroup::Resume() {
  if (mpChannelGroup) {
    mpChannelGroup->setPaused(false);
  } else if (FMOD::EventCategory* c = Category()) {
    c->setPaused(false);
  }
}

int SoundGroup::IsPlaying() {
  FMOD::ChannelGroup* g = mpChannelGroup;
  // Events are counted through the channel group behind the category. A missing category or a
  // failed query counts as silent.
  if (!g) {
    FMOD::EventCategory* c = Category();
    if (!c || c->getChannelGroup(&g) != FMOD_OK) return 0;
  }
  int n = 0;
  return g && g->getNumChannels(&n) == FMOD_OK && n > 0;
}

void SoundGroup::AddDucker(SoundDucker* ducker) {
  if (mpDuckers) DynArray_Add(mpDuckers, &ducker);
}

int SoundGroup::GetNumDuckers() const { return mpDuckers ? DynArray_NumElements(mpDuckers) : 0; }

void SoundGroup::Update(float) {
  // Starts from no ducking and keeps the lowest level, not the product: duckers at 0.4 and 0.7
  // give 0.4, not 0.28.
  mDuckLevel = 1.0f;
  for (int i = 0; i < GetNumDuckers(); i++) {
    SoundDucker* d = *static_cast<SoundDucker**>(DynArray_Element(mpDuckers, i));
    if (d->GetLevel() < mDuckLevel) mDuckLevel = d->GetLevel();
  }
  Apply();
}

// ---- SoundDucker ------------------------------------------------------------------------

SoundDucker::SoundDucker(unsigned sourceBits, unsigned destBits, float factor, float attack, float release)
    : mFactor(factor), mAttack(attack), mRelease(release), mLevel(factor) {
  mpSources = DynArray_New(sizeof(SoundGroup*));
  SoundMgr* mgr = SoundMgr::Get();
  if (!mgr) return;
  // Ends when the bit is shifted out of the word. Bits without a registered group yield null and
  // are skipped, so the groups must exist before the ducker is made.
  for (unsigned bit = 1; bit; bit <<= 1) {
    if (sourceBits & bit) {
      SoundGroup* g = mgr->GetGroupByBit(bit);
      if (g && mpSources) DynArray_Add(mpSources, &g);
    }
    if (destBits & bit) {
      if (SoundGroup* g = mgr->GetGroupByBit(bit)) g->AddDucker(this);
    }
  }
}

SoundDucker::~SoundDucker() { DynArray_Delete(mpSources); }

void SoundDucker::Update(float dt) {
  bool ducking = false;
  int n = mpSources ? DynArray_NumElements(mpSources) : 0;
  // One sounding source is enough. A disabled ducker counts as not ducking, so its level climbs
  // back over the release time instead of jumping.
  for (int i = 0; i < n && !mDisabled && !ducking; i++)
    ducking = (*static_cast<SoundGroup**>(DynArray_Element(mpSources, i)))->IsPlaying() != 0;
  // Scaling the step by the span makes a full swing last the attack or release time whatever the
  // factor: with factor 0.4, attack 0.5 and dt 0.1 the level drops 0.6 * 0.1 / 0.5 = 0.12, from
  // 1.0 to 0.88.
  float span = 1.0f - mFactor;
  if (ducking) {
    mLevel = mAttack > 0.0f ? mLevel - span * dt / mAttack : mFactor;
  } else {
    mLevel = mRelease > 0.0f ? mLevel + span * dt / mRelease : 1.0f;
  }
  if (mLevel < mFactor) mLevel = mFactor;
  if (mLevel > 1.0f) mLevel = 1.0f;
}

}  // namespace Sound
}  // namespace Keystone
