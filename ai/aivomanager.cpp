// AiVoManager: see aivomanager.h.

#include "ai/aivomanager.h"

#include <new>
#include <utility>

#include "core/brixheap.h"
#include "core/hostnames.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptcall.h"
#include "script/zephyrobject.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"
#include "ui/subtitlemgr.h"

using Keystone::Sound::SoundEmitter;
using Keystone::Sound::SoundInfo;
using Keystone::Sound::SoundMgr;

AiVoManager* AiVoManager::spInstance;
int AiVoManager::snPlays;
int AiVoManager::snStops;
int AiVoManager::snRemoves;
int AiVoManager::snQueued;
int AiVoManager::snFlushes;
u32 AiVoManager::sLastTag;
const V_t* AiVoManager::spLastPlayPos;
VM::VMObject* AiVoManager::spLastLookup;
int AiVoManager::sLastFlag;
const V_t* AiVoManager::spLastStopPos;

namespace {

// The callback runs with no arguments; it is released once it returns.
void ReleaseAndCall(HostScriptFunctionRef& fn) {
  HostScriptFunctionRef f = std::move(fn);
  if (f) HostScriptCall().Call(f.Get());
}

// The callback is queued for the end of the frame (the queue holds its own
// lock) and released here.
void ReleaseAndQueue(HostScriptFunctionRef& fn) {
  HostScriptFunctionRef f = std::move(fn);
  if (f) HostScriptCall().Delayed(f.Get());
}

}  // namespace

AiVoManager::VOInfo::VOInfo() = default;

AiVoManager::VOInfo::~VOInfo() = default;

AiVoManager* AiVoManager::Create() {
  if (spInstance) return spInstance;
  spInstance = new (std::nothrow) AiVoManager();
  return spInstance;
}

void AiVoManager::Destroy() {
  if (!spInstance) return;
  for (VOInfo& s : spInstance->maInfo) {
    SoundEmitter::Stop(&s.channel);
    s.inactive = 1;
    s.speaker = nullptr;
  }
  if (spInstance->mpSubtitleOwner) SubtitleMgr::Stop();
  delete spInstance;
  spInstance = nullptr;
}

void AiVoManager::Flush() {
  if (!spInstance) return;
  for (VOInfo& s : spInstance->maInfo) Clear(s);
  if (spInstance->mpSubtitleOwner) SubtitleMgr::Stop();
  spInstance->mpSubtitleOwner = nullptr;
}

// Stopped, emptied and freed; a held callback is released uncalled.
void AiVoManager::Clear(VOInfo& s) {
  SoundEmitter::Stop(&s.channel);
  s.channel = nullptr;
  s.sounding = 0;
  s.inactive = 1;
  s.stopRequest = 0;
  s.speaker = nullptr;
  s.queueCount = 0;
  s.finish.Reset();
}

const AiVoManager::VOInfo* AiVoManager::GetSlot(int i) {
  return spInstance && i >= 0 && i < NUM_SLOTS ? &spInstance->maInfo[i] : nullptr;
}

const V_t* AiVoManager::GetSubtitleOwner() { return spInstance ? spInstance->mpSubtitleOwner : nullptr; }

AiVoManager::VOInfo* AiVoManager::FindInfo(const V_t* speaker) {
  if (!speaker) return nullptr;
  for (VOInfo& s : maInfo)
    if (s.speaker == speaker) return &s;
  return nullptr;
}

// A line is sounding while its channel plays or while the sound layer still
// holds its start request (the channel is written a frame or more later).
bool AiVoManager::Sounding(VOInfo& s) {
  if (SoundEmitter::IsPlaying(&s.channel)) return true;
  for (int i = 0; i < SoundEmitter::NUM_VOICE; i++) {
    const SoundEmitter::VoiceStart* v = SoundEmitter::GetVoiceStart(i);
    if (v && v->info && v->requester == &s.channel) return true;
  }
  return false;
}

bool AiVoManager::Busy(VOInfo& s) { return (s.speaker && Sounding(s)) || s.queueCount > 0; }

AiVoManager::VOInfo* AiVoManager::AddInfo(const V_t* speaker, int inactive) {
  for (VOInfo& s : maInfo) {
    if (Busy(s)) continue;
    SoundEmitter::Stop(&s.channel);
    s.channel = nullptr;
    s.sounding = 0;
    // A callback left by a line that never ended belongs to the old speaker.
    s.finish.Reset();
    if (s.speaker && s.speaker == mpSubtitleOwner) EndSubtitle(s);
    s.inactive = (u8)inactive;
    s.stopRequest = 0;
    s.speaker = speaker;
    return &s;
  }
  return nullptr;
}

AiVoManager::SoundRef AiVoManager::GetSoundInfo(VM::VMObject* lookup, VM::VMObject* speakerTable, Keystone::Crc32 line,
                                                int n) {
  if (!DScriptMgr::IsCreated()) return {0, n};
  const VM::VarType result = HostScriptCall().Word(line.Value()).Table(speakerTable).CallResult(lookup);
  const VM::VarType* r = &result;
  u32 sound = 0;
  if (r && VM::IsUserdata(r))
    sound = r->value;
  else if (r && r->type == VM::T_NUMBER)
    sound = (u32)ScriptArgs_Trunc(VM::GetNumber(r));
  // Host: a line the look-up table does not give is named (one it gives
  // as ignored is no lack).
  if (sound == 0) HostNames_ReportLack("voice line", line.Value());
  if (sound != IGNORED) HostNames_Handed(sound, HOSTNAMES_ENGINE, "a speaker's voice look-up", "the sound of a voice line");
  if (sound == IGNORED) sound = 0;
  return {(int)sound, n};
}

void AiVoManager::EndSubtitle(const VOInfo& s) {
  if (!s.speaker || s.speaker != mpSubtitleOwner) return;
  SubtitleMgr::Stop();
  mpSubtitleOwner = nullptr;
}

void AiVoManager::StartLine(VOInfo& s, int sound) {
  SoundEmitter::Stop(&s.channel);
  s.channel = nullptr;
  SoundEmitter::Start(sound, &s.channel);
  s.sounding = 1;
  s.hostAwaited = sound;
  SoundMgr* mgr = SoundMgr::Get();
  SoundInfo* info = mgr ? mgr->GetSoundInfo(sound) : nullptr;
  if (info && info->GetSubtitle() != 0) {
    SubtitleMgr::Start(info->GetSubtitle());
    mpSubtitleOwner = s.speaker;
  }
}

// The speaker's slot, or a free one; null when none is left (or inactive).
AiVoManager::VOInfo* AiVoManager::Claim(const V_t* speaker) {
  if (!speaker) return nullptr;
  VOInfo* s = FindInfo(speaker);
  if (!s) s = AddInfo(speaker, 0);
  if (!s) return nullptr;
  s->stopRequest = 0;
  return s->inactive ? nullptr : s;
}

static VM::VMObject* TableOf(ZephyrObject* o) { return o ? o->GetZephyrTable() : nullptr; }

int AiVoManager::Play(const V_t* speakerPos, ZephyrObject* speaker, VM::VMObject* lookupTable, Keystone::Crc32 tag,
                      VM::VMObject* doneCB, int n) {
  if (!lookupTable) return 0;
  snPlays++;
  sLastTag = tag.Value();
  spLastPlayPos = speakerPos;
  spLastLookup = lookupTable;
  sLastFlag = n;
  AiVoManager* m = spInstance;
  VOInfo* s = m ? m->Claim(speakerPos) : nullptr;
  if (!s) return 0;
  SoundRef ref = GetSoundInfo(lookupTable, TableOf(speaker), tag, n);
  if (ref.sound == 0) return 1;
  ReleaseAndCall(s->finish);  // the interrupted line ends
  // The callback may have removed or replaced this speaker.
  if (s->speaker != speakerPos || s->inactive) return 1;
  m->StartLine(*s, ref.sound);
  if (doneCB) s->finish.Set(doneCB);
  return 1;
}

int AiVoManager::QueuePlay(const V_t* speakerPos, ZephyrObject* speaker, VM::VMObject* lookupTable, Keystone::Crc32 tag,
                           int) {
  if (!lookupTable) return 0;
  snQueued++;
  sLastTag = tag.Value();
  spLastLookup = lookupTable;
  AiVoManager* m = spInstance;
  VOInfo* s = m ? m->Claim(speakerPos) : nullptr;
  if (!s) return 0;
  SoundRef ref = GetSoundInfo(lookupTable, TableOf(speaker), tag, 1);
  if (ref.sound == 0) return 0;
  if (Sounding(*s)) {
    if (s->queueCount < QUEUE_SIZE) s->queue[s->queueCount++] = ref;
    return 1;
  }
  m->StartLine(*s, ref.sound);
  s->finish.Reset();
  return 1;
}

void AiVoManager::Stop(const V_t* speakerPos) {
  snStops++;
  spLastStopPos = speakerPos;
  AiVoManager* m = spInstance;
  VOInfo* s = m ? m->FindInfo(speakerPos) : nullptr;
  if (!s) return;
  if (!s->channel) s->stopRequest = 1;
  // Also withdraws a start still waiting for its channel.
  SoundEmitter::Stop(&s->channel);
  s->finish.Reset();
  m->EndSubtitle(*s);
}

void AiVoManager::FlushQueue(const V_t* speakerPos) {
  snFlushes++;
  AiVoManager* m = spInstance;
  if (VOInfo* s = m ? m->FindInfo(speakerPos) : nullptr) s->queueCount = 0;
}

bool AiVoManager::IsVoPlaying(const V_t* speakerPos) {
  AiVoManager* m = spInstance;
  VOInfo* s = m ? m->FindInfo(speakerPos) : nullptr;
  return s && Sounding(*s);
}

// The removal of an agent walks and changes the spatial manager's lists:
// the callback is queued, so no script runs inside it.
void AiVoManager::Remove(const V_t* speakerPos) {
  snRemoves++;
  AiVoManager* m = spInstance;
  if (VOInfo* s = m ? m->FindInfo(speakerPos) : nullptr) m->RemoveSlot(*s, true);
}

// Everything stopped and freed; the finish callback runs (its line ended),
// now or queued.
void AiVoManager::RemoveSlot(VOInfo& s, bool queued) {
  EndSubtitle(s);
  HostScriptFunctionRef finish = std::move(s.finish);
  Clear(s);
  if (queued)
    ReleaseAndQueue(finish);
  else
    ReleaseAndCall(finish);
}

void AiVoManager::Update(float) {
  AiVoManager* m = spInstance;
  if (!m) return;
  for (VOInfo& s : m->maInfo) {
    if (!s.inactive && s.speaker && (s.sounding || s.queueCount > 0)) {
      // "started" once the sound layer has given the line a channel; a line
      // that ends without one (no voice bank, or none holding it) was not heard.
      if (s.hostAwaited && s.channel) {
        OSReport("AiVoManager: line of sound %d started at frame %u\n", s.hostAwaited, Host_FrameCount());
        s.hostAwaited = 0;
      }
      if (!Sounding(s)) {
        if (s.hostAwaited) OSReport("AiVoManager: line of sound %d never found a channel\n", s.hostAwaited);
        s.hostAwaited = 0;
        s.channel = nullptr;
        s.sounding = 0;
        m->EndSubtitle(s);
        if (s.queueCount > 0) {
          int sound = s.queue[0].sound;
          for (int i = 1; i < s.queueCount; i++) s.queue[i - 1] = s.queue[i];
          s.queueCount--;
          m->StartLine(s, sound);
        } else {
          m->RemoveSlot(s, false);
        }
      } else if (SoundEmitter::IsPositional(&s.channel)) {
        SoundEmitter::SetPosition(s.speaker, &s.channel);
      }
    }
    if (s.stopRequest && s.channel) {
      SoundEmitter::Stop(&s.channel);
      s.stopRequest = 0;
    }
  }
}
