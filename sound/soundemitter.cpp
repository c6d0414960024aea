// SoundInfo, SoundEmitter and SoundListener (see sound/soundemitter.h).

#include "sound/soundemitter.h"

#include <cstdio>
#include <new>

#include "core/hostfields.h"
#include "core/hostnames.h"
#include "host/soundkit.h"
#include "sound/soundbank.h"
#include "sound/sounddesc.h"
#include "sound/soundgroup.h"
#include "sound/soundmgr.h"

namespace Keystone {
namespace Sound {

// Starts, stops and watches FMOD sounds for the rest of the game, along two paths. An event is
// fetched from its bank's project and started within the call; a voice line is a subsound of a
// stream, so Start just fills a ring slot and Update plays it once the stream is ready. In both
// cases the handle lands in a variable owned by the caller. Music and voice records also carry a
// sound over a disc error, until its data can be read again. Each start first goes through
// SoundInfo::MakeReady, and without the single emitter made by Create nothing starts.
SoundEmitter* SoundEmitter::mpSoundEmitter = nullptr;

namespace {

constexpr u32 kReverbRoom = 0x729F519B;
constexpr FMOD_EVENT_MODE kInfoQuery = 12;

// Drive statuses 4, 6 and 11 raise the source's disc error; 0 ends it.
void DriveCheck(int source, int status) {
  SoundMgr* mgr = SoundMgr::Get();
  if (!mgr) return;
  // Any other status leaves the error state as it was.
  if (status == 4 || status == 6 || status == 11) {
    mgr->CallDVDError(source);
  } else if (status == 0) {
    mgr->CancelDVDError(source);
  }
}

}  // namespace

// ---- SoundInfo -----------------------------------------------------------------------

SoundInfo::SoundInfo(int sound, int eventId, int swapGroup, int group, int subtitle, int project)
    : mSound((u32)sound), mGroupName((u32)group), mSubtitle((u32)subtitle), mEventId((s16)eventId),
      mSwapGroup((s16)swapGroup), mProject((u32)project) {}

SoundBank* SoundInfo::FindBank() const {
  SoundMgr* mgr = SoundMgr::Get();
  if (!mgr) return nullptr;
  // The sounds reader gives -1 to the dialog group, whose lines come from bank 0; other sounds
  // name their bank by project hash.
  return mSwapGroup == -1 ? mgr->GetBank(0) : mgr->GetBank((int)mProject);
}

int SoundInfo::MakeReady() {
  SoundMgr* mgr = SoundMgr::Get();
  if (!mgr) return 0;
  // A group that was found is kept for later calls, whereas the bank is looked up each time, so a
  // bank that has come or gone since is noticed.
  if (!mpGroup) {
    // Host: a group the sound settings lack leaves the sound mute: said
    // once with the sound (none without the settings, whose lack is said).
    HostNames_LookedUp("sound group", mGroupName);
    mpGroup = mgr->GetGroupByName((int)mGroupName);
    if (!mpGroup && mgr->GetSettings() && mGroupName == 0) {
      HostFields_ReportLeftOut(HostNeeded::SOUNDS_GROUP, mSound);  // listed before any group, or in one unnamed
    } else if (!mpGroup && mgr->GetSettings()) {
      char buf[16], giver[96];
      snprintf(giver, sizeof giver, "the sound '%s' (sounds)", HostNames_Written(mSound, buf, sizeof buf));
      HostNames_ReportLack("sound group", mGroupName, giver);
    }
    if (!mpGroup) return 0;
  }
  mpBank = FindBank();
  if (!mpBank || !mpBank->IsLoaded()) return 0;
  // A voice line needs no more than its loaded bank.
  if (mSwapGroup == -1) return 1;
  return mpBank->IsSwapGroupLoaded(mSwapGroup);  // slots outside the table are never loaded
}

// ---- SoundListener ---------------------------------------------------------------------

namespace {
// Lets callers pass null for a vector they don't have: it becomes the origin, or no movement for a
// velocity.
V_t OrZero(const V_t* v) { return v ? *v : V_t{0, 0, 0}; }
}  // namespace

SoundListener::SoundListener(const V_t* position, const V_t* velocity, const V_t* forward, const V_t* up)
    : mPosition(OrZero(position)), mVelocity(OrZero(velocity)), mForward(OrZero(forward)), mUp(OrZero(up)) {}

void SoundListener::SetPosition(const V_t* position, const V_t* velocity, const V_t* forward) {
  // The up vector keeps the value given to the constructor.
  mPosition = OrZero(position);
  mVelocity = OrZero(velocity);
  mForward = OrZero(forward);
}

void SoundListener::SetReverb(int name, float strength) {
  mReverbName = name;
  mfReverbStrength = strength;
  // One reverb name selects the room effect; every other name, 0 included, selects none.
  SoundMgr::ReverbType type = (u32)name == kReverbRoom ? SoundMgr::REVERB_ROOM : SoundMgr::REVERB_NONE;
  if (SoundMgr* mgr = SoundMgr::Get()) mgr->SetReverbEffect(type, strength);
}

void VtToFmod(const V_t* in, FMOD_VECTOR* out) {
  V_t v = OrZero(in);
  *out = FMOD_VECTOR{v.x, v.y, v.z};
}

void FmodToVt(const FMOD_VECTOR* in, V_t* out) { *out = in ? V_t{in->x, in->y, in->z} : V_t{0, 0, 0}; }

// ---- SoundEmitter: life and queries ----------------------------------------------------

void SoundEmitter::Create() {
  // Repeated calls keep the existing emitter. If the allocation fails the pointer stays null, and
  // the calls that need the emitter check for that.
  if (!mpSoundEmitter) mpSoundEmitter = new (std::nothrow) SoundEmitter();
}

void SoundEmitter::Destroy() {
  // The speakers are switched off even when no emitter exists.
  for (int r = 0; r < NUM_REMOTES; r++) FMOD_Wii_Controller_Command(r, FMOD_WII_CONTROLLER_SPEAKER_OFF);
  delete mpSoundEmitter;
  mpSoundEmitter = nullptr;
}

void SoundEmitter::Stop(FMOD::Event** event, int flag) {
  // FMOD's argument means "immediately", the reverse of the flag: flag 0 cuts the event off, any
  // other value lets it fade out. The caller's variable is not cleared.
  if (event && *event) (*event)->stop(!flag);
}

// Every voice record naming the variable is withdrawn as well, so that a
// line still waiting to start never writes a variable its owner let go of.
void SoundEmitter::Stop(FMOD::Channel** channel) {
  if (!channel) return;
  if (*channel) (*channel)->stop();
  if (!mpSoundEmitter) return;
  for (VoiceStart& rec : mpSoundEmitter->maVoice)
    if (rec.info && rec.requester == channel) rec = VoiceStart{};
}

int SoundEmitter::IsPlaying(FMOD::Event** event) {
  if (!event || !*event) return 0;
  FMOD_EVENT_STATE state = 0;
  FMOD_RESULT r = (*event)->getState(&state);
  if (r == FMOD_ERR_INVALID_HANDLE) return 0;  // the event ended
  // An error other than an invalid handle, such as a failed disc read, counts as playing, so an
  // owner that polls here does not let go of its event too early.
  return r != FMOD_OK || (state & FMOD_EVENT_STATE_PLAYING) ? 1 : 0;
}

int SoundEmitter::IsPlaying(FMOD::Channel** channel) {
  if (!channel || !*channel) return 0;
  bool playing = false;
  // Unlike for events, any error counts as not playing.
  return (*channel)->isPlaying(&playing) == FMOD_OK && playing ? 1 : 0;
}

int SoundEmitter::IsLooping(FMOD::Event* event) {
  if (!event) return 0;
  // Preset to one-shot, and a failed query also answers 0, so an event has to prove that it loops.
  int once = 1;
  return event->getPropertyByIndex(FMOD_EVENTPROPERTY_ONESHOT, &once) == FMOD_OK && once != 1 ? 1 : 0;
}

int SoundEmitter::IsLooping(int sound) {
  SoundMgr* mgr = SoundMgr::Get();
  SoundInfo* info = mgr ? mgr->GetSoundInfo(sound) : nullptr;
  SoundBank* bank = info ? info->FindBank() : nullptr;
  FMOD::EventProject* project = bank ? bank->GetEventProject() : nullptr;
  FMOD::Event* event = nullptr;
  // Asks the project about the event without starting it. A sound with no listing, bank or event
  // project counts as not looping.
  if (!project || project->getEventByProjectID((unsigned)info->GetSoundID(), kInfoQuery, &event) != FMOD_OK) return 0;
  return IsLooping(event);
}

int SoundEmitter::IsPositional(FMOD::Channel** channel) {
  if (!channel || !*channel) return 0;
  FMOD_MODE mode = 0;
  return (*channel)->getMode(&mode) == FMOD_OK && mode == FMOD_3D ? 1 : 0;
}

void SoundEmitter::SetPosition(const V_t* position, FMOD::Event** event) {
  if (!event || !*event) return;
  FMOD_VECTOR p;
  // A null position puts the event at the origin, so callers whose sound has no place should not
  // call this. The null velocity below leaves the event's velocity alone.
  VtToFmod(position, &p);
  (*event)->set3DAttributes(&p, nullptr);
}

void SoundEmitter::SetPosition(const V_t* position, FMOD::Channel** channel) {
  if (!channel || !*channel) return;
  FMOD_VECTOR p;
  VtToFmod(position, &p);
  (*channel)->set3DAttributes(&p, nullptr);
}

void SoundEmitter::PlaySoundOnRemote(int remote) {
  // The request waits for the next event started that does not loop, and that start uses it up.
  if (mpSoundEmitter && remote >= 0 && remote < NUM_REMOTES) mpSoundEmitter->maRemoteRequests[remote] = 1;
}

void SoundEmitter::RemoteSpeakerEnable(int on) {
  for (int r = 0; r < NUM_REMOTES; r++)
    FMOD_Wii_Controller_Command(r, on ? FMOD_WII_CONTROLLER_SPEAKER_ON : FMOD_WII_CONTROLLER_SPEAKER_OFF);
}

// ---- Starting ------------------------------------------------------------------------------

namespace {

// The sound's info; a name the "sounds" record does not list is reported
// (once) and the start dropped.
SoundInfo* Listed(SoundMgr* mgr, int sound) {
  HostNames_LookedUp("sound", (u32)sound);
  SoundInfo* info = mgr ? mgr->GetSoundInfo(sound) : nullptr;
  // Name 0 stands for no sound being set, so it is dropped without a report.
  if (!info && mgr && sound) HostNames_ReportLack("sound", (u32)sound);
  return info;
}

}  // namespace

int SoundEmitter::Start(int sound, const V_t* position, const V_t* velocity, FMOD::Event** event) {
  // The caller's variable must be null on entry, or the handle of a running event would be lost.
  // It is written just before the return of 1, so a failed start leaves it null.
  if (!event || *event || !mpSoundEmitter) return 0;
  SoundInfo* info = Listed(SoundMgr::Get(), sound);
  if (!info || !info->MakeReady()) return 0;
  SoundBank* bank = info->GetSoundBank();
  FMOD::EventProject* project = bank->GetEventProject();
  if (!project) return 0;  // a voice line is no event
  unsigned id = (unsigned)info->GetSoundID();
  FMOD::Event* ev = nullptr;
  // The info-only handle tells the mode without creating an instance. A 3D event gets its position
  // and velocity on that handle, before the instance that plays is fetched below.
  if (project->getEventByProjectID(id, FMOD_EVENT_INFOONLY, &ev) != FMOD_OK || !ev) return 0;
  int mode = 0;
  if (ev->getPropertyByIndex(FMOD_EVENTPROPERTY_MODE, &mode) == FMOD_OK && mode == (int)FMOD_3D) {
    FMOD_VECTOR p, v;
    VtToFmod(position, &p);
    VtToFmod(velocity, &v);
    ev->set3DAttributes(&p, &v);
  }
  ev = nullptr;
  // Nonblocking, so the game does not stall while the event's data load from disc.
  if (project->getEventByProjectID(id, FMOD_EVENT_NONBLOCKING, &ev) != FMOD_OK || !ev) return 0;
  SoundEmitter& e = *mpSoundEmitter;
  const SfxEventGroupRec* rec = bank->GetEventGroupRec(info->GetSwapGroupID());
  if (rec && rec->music) {
    // The ring overwrites its oldest slot without asking. The music that was there plays on, but
    // is no longer restarted after a disc error.
    e.maMusic[e.mMusicIndex] = MusicStart{ev, info, 0.0f, 0};
    e.mMusicIndex = (s8)((e.mMusicIndex + 1) % NUM_MUSIC);
  }
  for (int r = 0; r < NUM_REMOTES; r++) {
    // A looping sound leaves the request raised for a later one-shot, as it would hold the
    // remote's speaker indefinitely.
    if (!e.maRemoteRequests[r] || IsLooping(sound)) continue;
    FMOD_Wii_Controller_Command(r, FMOD_WII_CONTROLLER_SPEAKER_ON);
    FMOD_Channel_SetControllerSpeaker(ev, r);
    // Remembered so that Update can switch the speaker off once the event has ended.
    e.mapRemoteEvents[r] = ev;
    e.maRemoteRequests[r] = 0;
  }
  if (ev->start() != FMOD_OK) return 0;
  *event = ev;
  return 1;
}

int SoundEmitter::HostStartFixed(int sound, FMOD::Event** event) {
  SoundMgr* mgr = SoundMgr::Get();
  // The listing is checked first, so a name the data lack is passed over without the report that
  // Start would make.
  return mgr && mgr->GetSoundInfo(sound) ? Start(sound, nullptr, nullptr, event) : 0;
}

void SoundEmitter::Start(int sound, FMOD::Channel** channel) {
  if (!channel || *channel || !mpSoundEmitter) return;
  SoundEmitter& e = *mpSoundEmitter;
  VoiceStart& rec = e.maVoice[e.mVoiceIndex];
  // A slot is busy while its info is set. Unlike the music ring, a busy slot is not overwritten
  // and no other slot is tried: the request is dropped.
  if (rec.info) return;
  SoundMgr* mgr = SoundMgr::Get();
  SoundInfo* info = Listed(mgr, sound);
  if (!info || !info->MakeReady()) return;
  FMOD::Sound* stream = info->GetSoundBank()->GetSoundBank();
  if (!stream) return;  // an event is no voice line
  rec = VoiceStart{};
  rec.info = info;
  if (stream->getSubSound(info->GetSoundID(), &rec.sub) != FMOD_OK || !rec.sub) {
    // Clearing the info as well frees the slot again; otherwise it would block later lines.
    rec = VoiceStart{};
    return;
  }
  FMOD_OPENSTATE state = FMOD_OPENSTATE_READY;
  if (stream->getOpenState(&state, nullptr, nullptr) == FMOD_ERR_DISC_READ && state == FMOD_OPENSTATE_ERROR) {
    // Sends the record through the disc-error branch of UpdateVoice, which fetches the subsound
    // anew when the bank is back.
    rec.discError = 1;
    info->GetSoundBank()->GotoDvdErrorStateAndReload();
    mgr->CallDVDError(SoundMgr::DVDERR_VOICE);
  } else {
    rec.discError = 0;
  }
  // Kept beyond this call: UpdateVoice writes the channel through this pointer later. The variable
  // must therefore outlive the record, or its owner must withdraw it with Stop.
  rec.requester = channel;
  rec.timer = 0.0f;
  rec.started = 0;
  // Advanced last, so that the failed starts above use the same slot again.
  e.mVoiceIndex = (s8)((e.mVoiceIndex + 1) % NUM_VOICE);
}

// ---- Per frame -------------------------------------------------------------------------------

void SoundEmitter::Update(float) {
  if (!mpSoundEmitter) return;
  SoundEmitter& e = *mpSoundEmitter;
  for (int r = 0; r < NUM_REMOTES; r++) {
    if (e.mapRemoteEvents[r] && !IsPlaying(&e.mapRemoteEvents[r])) {
      FMOD_Wii_Controller_Command(r, FMOD_WII_CONTROLLER_SPEAKER_OFF);
      e.mapRemoteEvents[r] = nullptr;
    }
  }
  // Read once per frame, so music and voice judge the same status.
  int drive = FMOD_Wii_GetDriveStatus();
  UpdateMusic(drive);
  UpdateVoice(drive);
}

void SoundEmitter::UpdateMusic(int drive) {
  SoundMgr* mgr = SoundMgr::Get();
  for (MusicStart& m : mpSoundEmitter->maMusic) {
    SoundBank* bank = m.info ? m.info->FindBank() : nullptr;
    FMOD::EventGroup* group = bank ? bank->FindKitGroup(m.info->GetSwapGroupID()) : nullptr;
    if (m.restart) {
      // Between a disc error and the bank's return the record just waits here, with restart still
      // set.
      if (!bank || !bank->IsLoaded() || !bank->GetEventProject()) continue;
      // Dropping the group's event data first makes the new instance read them from disc again.
      if (group) group->freeEventData(nullptr, true);
      FMOD::Event* ev = nullptr;
      if (bank->GetEventProject()->getEventByProjectID((unsigned)m.info->GetSoundID(), FMOD_EVENT_NONBLOCKING, &ev) !=
              FMOD_OK ||
          !ev)
        continue;  // tried again next frame
      m.event = ev;
      // An invalid handle keeps restart set, for another attempt next frame. Other results are
      // left to the state check below.
      if (ev->start() != FMOD_ERR_INVALID_HANDLE) m.restart = 0;
      continue;
    }
    if (!m.event) continue;
    FMOD_EVENT_STATE state = 0;
    FMOD_RESULT r = m.event->getState(&state);
    if (r == FMOD_ERR_DISC_READ) {
      // The data are freed and the event forgotten, so that from the next frame the branch above
      // starts the music afresh.
      if (group) group->freeEventData(m.event, true);
      m.event = nullptr;
      m.restart = 1;
      if (mgr) mgr->CallDVDError(SoundMgr::DVDERR_MUSIC);
      continue;
    }
    if (r == FMOD_ERR_INVALID_HANDLE || !(state & FMOD_EVENT_STATE_PLAYING)) {
      // An invalid handle may not be passed on to FMOD, so the data are freed just for an event
      // that still exists.
      if (group && r != FMOD_ERR_INVALID_HANDLE) group->freeEventData(m.event, true);
      // With no event and no restart the record is idle, although its info stays until the ring
      // comes round to the slot.
      m.event = nullptr;
    }
    DriveCheck(SoundMgr::DVDERR_MUSIC, drive);
  }
}

void SoundEmitter::UpdateVoice(int drive) {
  SoundMgr* mgr = SoundMgr::Get();
  SoundBank* voiceBank = mgr ? mgr->GetBank(0) : nullptr;
  FMOD::System* system = mgr ? mgr->GetFmodSystem() : nullptr;
  for (VoiceStart& rec : mpSoundEmitter->maVoice) {
    if (!rec.info) continue;
    // This branch comes before any use of rec.sub, which VoiceStreamGone may have set to null. The
    // record stays here until bank 0 is loaded again and yields a new subsound.
    if (rec.discError) {
      FMOD::Sound* stream = voiceBank && voiceBank->IsLoaded() ? voiceBank->GetSoundBank() : nullptr;
      FMOD::Sound* sub = nullptr;
      if (!stream || stream->getSubSound(rec.info->GetSoundID(), &sub) != FMOD_OK || !sub) continue;
      rec.sub = sub;
      mgr->CancelDVDError(SoundMgr::DVDERR_VOICE);
      rec.discError = 0;
    }
    // Preset to an error, so that a query which fails without writing the state is not taken for a
    // ready stream.
    FMOD_OPENSTATE state = FMOD_OPENSTATE_ERROR;
    unsigned percent = 0;
    bool starving = false;
    FMOD_RESULT r = rec.sub->getOpenState(&state, &percent, &starving);
    if (state != FMOD_OPENSTATE_READY) {
      if (state == FMOD_OPENSTATE_BUFFERING || state == 6) {
        DriveCheck(SoundMgr::DVDERR_VOICE, drive);
      } else if (r == FMOD_ERR_DISC_READ) {
        if (voiceBank) voiceBank->GotoDvdErrorStateAndReload();
        mgr->CallDVDError(SoundMgr::DVDERR_VOICE);
        rec.discError = 1;
      }
      continue;
    }
    // A disc error is withdrawn once the buffer is filled well enough: at 25 percent it stays, at
    // 26 it ends, provided the stream is not starving.
    if (!starving && percent >= 26 && percent <= 100) mgr->CancelDVDError(SoundMgr::DVDERR_VOICE);
    if (rec.started) {
      bool playing = false;
      // The slot is freed when the owner has cleared its variable or the channel no longer exists.
      // A result of not playing alone does not free it.
      if (!*rec.requester || (*rec.requester)->isPlaying(&playing) == FMOD_ERR_INVALID_HANDLE) rec = VoiceStart{};
      continue;
    }
    if (!system) continue;
    rec.sub->setMode(FMOD_LOOP_OFF);
    // FMOD writes the channel straight into the owner's variable, which is how the owner learns
    // that its line has begun.
    if (system->playSound(FMOD_CHANNEL_FREE, rec.sub, false, rec.requester) != FMOD_OK || !*rec.requester)
      continue;  // tried again next frame
    SoundGroup* group = rec.info->GetSoundGroup();
    if (group) (*rec.requester)->setChannelGroup(group->GetChannelGroup());
    rec.started = 1;
  }
}

// ---- Record upkeep -----------------------------------------------------------------------------

void SoundEmitter::VoiceStreamGone(int keepLines) {
  if (!mpSoundEmitter) return;
  for (VoiceStart& rec : mpSoundEmitter->maVoice) {
    if (!rec.info) continue;
    // The subsounds die with their stream. A kept line loses its pointer and waits in the
    // disc-error branch of UpdateVoice for a new one; discError must be set together with the
    // null, as that flag keeps the pointer from being used. Otherwise the line is forgotten.
    if (keepLines) {
      rec.sub = nullptr;
      rec.discError = 1;
    } else {
      rec = VoiceStart{};
    }
  }
}

void SoundEmitter::ForgetRecords() {
  if (!mpSoundEmitter) return;
  // Nothing is stopped here and the owners' variables keep their values. Remote events and
  // requests stay as well.
  for (VoiceStart& rec : mpSoundEmitter->maVoice) rec = VoiceStart{};
  for (MusicStart& m : mpSoundEmitter->maMusic) m = MusicStart{};
}

const SoundEmitter::VoiceStart* SoundEmitter::GetVoiceStart(int i) {
  // The slot may be idle, so readers have to check its info. Null means no emitter or an index
  // outside the ring.
  return mpSoundEmitter && i >= 0 && i < NUM_VOICE ? &mpSoundEmitter->maVoice[i] : nullptr;
}

const SoundEmitter::MusicStart* SoundEmitter::GetMusicStart(int i) {
  return mpSoundEmitter && i >= 0 && i < NUM_MUSIC ? &mpSoundEmitter->maMusic[i] : nullptr;
}

FMOD::Event* SoundEmitter::GetRemoteEvent(int remote) {
  return mpSoundEmitter && remote >= 0 && remote < NUM_REMOTES ? mpSoundEmitter->mapRemoteEvents[remote] : nullptr;
}

int SoundEmitter::GetRemoteRequest(int remote) {
  // Answers 0 for a remote out of range, just as for one without a request.
  return mpSoundEmitter && remote >= 0 && remote < NUM_REMOTES ? mpSoundEmitter->maRemoteRequests[remote] : 0;
}

}  // namespace Sound
}  // namespace Keystone
