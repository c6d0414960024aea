// Sound kit sounds: sample banks in memory, streams read from the disc, their
// sub-sounds, and the preloaded banks that serve events.
//
// A stream reads through the DVD layer, one read at a time: its 32-byte
// header, its table, then the data of each sub-sound asked for, in chunks of
// kChunk bytes, into a C-heap buffer. Completions (interrupt context) only
// store the result; EventSystem::update takes it and starts the next read.

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "host/os.h"
#include "host/soundkit_local.h"

namespace sk {
namespace {

// Upper bound on one stream read. A sub-sound of 150000 bytes takes three reads, of 65536, 65536
// and 18928 bytes.
constexpr u32 kChunk = 0x10000;

// Runs in interrupt context. The result is stored before the flags change, and inFlight is cleared
// last because Pump checks it first and touches nothing while it is set.
void ReadDone(s32 result, DVDFileInfo* info) {
  StreamRead* r = static_cast<StreamRead*>(info->userData);
  r->result = result;
  r->done = true;
  r->inFlight = false;
}

// inFlight is set before the request goes out, as the completion may run before the call returns;
// setting it afterwards could leave the stream marked busy for good. A refused request clears it
// again, and the caller decides which sound takes the error.
bool StartRead(SoundImpl* s, void* dst, u32 length, u32 offset) {
  StreamRead* r = s->read;
  r->inFlight = true;
  if (!DVDReadAsyncPrio(&r->info, dst, (s32)length, (s32)offset, ReadDone, 2)) {
    r->inFlight = false;
    return false;
  }
  return true;
}

// Size of the decoded data at two bytes per sample: 48000 stereo frames give 48000 * 2 * 2 =
// 192000 bytes.
u32 SubBytes(const SoundImpl* sub) { return sub->info.frames * sub->info.channels * 2; }

// The error sticks: Pump skips a failed stream from then on, or passes over just the one sub-sound
// if that is what failed.
void Fail(SoundImpl* s, FMOD_RESULT why) {
  s->error = why;
  s->openState = FMOD_OPENSTATE_ERROR;
}

// Takes a finished read and starts the next one.
void Pump(SoundImpl* s) {
  // A small state machine: readStep 0 wants the header, 1 the table, 2 sample data. The first half
  // books a finished read and may advance the step, the second half issues the read the current
  // step needs, so one call can do both. Banks in memory have no read record and drop out here.
  StreamRead* r = s->read;
  if (!r || r->inFlight || s->error) return;
  if (r->done) {
    r->done = false;
    s32 got = r->result;
    if (s->readStep == 0) {
      if (got < (s32)kBankHeaderSize) return Fail(s, FMOD_ERR_DISC_READ);
      if (ReadBankHeader(r->header, r->info.length, &s->header) != FMOD_OK) return Fail(s, FMOD_ERR_BAD_FORMAT);
      // Both arrays are sized by the header just parsed. If one allocation fails, the other stays
      // with the sound until SoundFree releases it.
      s->table = static_cast<u8*>(Alloc(s->header.count * kBankEntrySize));
      s->subs = static_cast<SoundImpl**>(Alloc(s->header.count * sizeof(SoundImpl*)));
      if (!s->table || !s->subs) return Fail(s, FMOD_ERR_NO_MEMORY);
      s->readStep = 1;
    } else if (s->readStep == 1) {
      if (got < (s32)(s->header.count * kBankEntrySize)) return Fail(s, FMOD_ERR_DISC_READ);
      SubSoundInfo info;
      // Each entry is checked before the stream is declared ready, so a bad table fails the whole
      // stream here instead of later in getSubSound.
      for (u32 i = 0; i < s->header.count; i++)
        if (ReadSubSound(s->table, s->header, i, &info) != FMOD_OK) return Fail(s, FMOD_ERR_BAD_FORMAT);
      s->readStep = 2;
      s->openState = FMOD_OPENSTATE_READY;
    } else if (r->sub >= 0 && s->subs[r->sub]) {
      // r->sub names the sub-sound the finished chunk belongs to. An error is charged to that
      // sub-sound alone, so the rest of the bank goes on loading.
      SoundImpl* sub = s->subs[r->sub];
      if (got < 0) {
        Fail(sub, FMOD_ERR_DISC_READ);
        sub->openState = FMOD_OPENSTATE_ERROR;
      } else {
        // The count is capped at what was still missing, so loadedBytes stays within the buffer
        // size: with 1000 bytes to go, a result of 1024 adds 1000.
        u32 want = SubBytes(sub) - sub->loadedBytes;
        sub->loadedBytes += (u32)got < want ? (u32)got : want;
      }
    }
  }
  if (s->readStep == 0) {
    // Fail returns void, so the comma expression supplies the bool that the right side of ||
    // needs. Fail runs only if the read could not be started.
    StartRead(s, r->header, kBankHeaderSize, 0) || (Fail(s, FMOD_ERR_DISC_READ), true);
  } else if (s->readStep == 1) {
    StartRead(s, s->table, s->header.count * kBankEntrySize, s->header.tableOffset) ||
        (Fail(s, FMOD_ERR_DISC_READ), true);
  } else {
    // The lowest unfinished index wins, so sub-sounds load one after the other and not in turns.
    // Slots nobody has asked for are null and cost no disc time.
    for (u32 i = 0; i < s->header.count; i++) {
      SoundImpl* sub = s->subs[i];
      if (!sub || sub->error || sub->loadedBytes >= SubBytes(sub)) continue;
      u32 n = SubBytes(sub) - sub->loadedBytes;
      if (n > kChunk) n = kChunk;
      r->sub = (s32)i;
      // The chunk lands directly behind the data already loaded, so a voice can play the front of
      // the buffer while the rest arrives.
      if (!StartRead(s, sub->buffer + sub->loadedBytes, n, sub->info.offset + sub->loadedBytes))
        Fail(sub, FMOD_ERR_DISC_READ);
      return;
    }
  }
}

// Channels are stopped first because their voices play from the buffer freed next. For a sub-sound
// of a memory bank the buffer is null and free does nothing.
void FreeSub(SoundImpl* sub) {
  ChannelsStopSound(sub);
  free(sub->buffer);
  Delete(sub);
}

void Unlink(SoundImpl* s) {
  for (SoundImpl** link = &gKit->sounds; *link; link = &(*link)->next)
    if (*link == s) {
      *link = s->next;
      return;
    }
}

// Checks a handle from the caller by comparing addresses with the live sounds and their
// sub-sounds. The pointer itself is not dereferenced, so a stale one can be passed in.
bool SoundLive(const void* p) {
  if (!gKit) return false;
  for (SoundImpl* s = gKit->sounds; s; s = s->next) {
    if (s == p) return true;
    for (u32 i = 0; s->subs && i < s->header.count; i++)
      if (s->subs[i] == p) return true;
  }
  return false;
}

// The new sound is already linked into the kit's list on return, so a caller that fails later has
// to undo it with SoundFree, which also unlinks it.
FMOD_RESULT NewSound(SoundImpl** out) {
  if (!gKit || !gKit->init) return FMOD_ERR_UNINITIALIZED;
  SoundImpl* s = New<SoundImpl>();
  if (!s) return FMOD_ERR_NO_MEMORY;
  s->next = gKit->sounds;
  gKit->sounds = s;
  *out = s;
  return FMOD_OK;
}

}  // namespace

// Tears down a bank or stream with its sub-sounds, also when it is only half built. Users go
// first: channels, then preload entries, then the disc file, and only then the memory they refer
// to.
void SoundFree(SoundImpl* s) {
  ChannelsStopSound(s);
  for (Kit::Preload** link = &gKit->preloads; *link;) {
    Kit::Preload* p = *link;
    if (p->sound == s) {
      *link = p->next;
      Delete(p);
    } else {
      link = &p->next;
    }
  }
  // The file is closed before the sub-sounds are freed, since a read may still be writing into one
  // of their buffers or into the table.
  if (s->read) {
    DVDClose(&s->read->info);
    Delete(s->read);
  }
  for (u32 i = 0; s->subs && i < s->header.count; i++)
    if (s->subs[i]) FreeSub(s->subs[i]);
  Free(s->subs);
  Free(s->table);
  Unlink(s);
  Delete(s);
}

void StreamsPump() {
  for (SoundImpl* s = gKit->sounds; s; s = s->next) Pump(s);
}

// Paths match without regard to case; null means no bank was preloaded under that path.
SoundImpl* PreloadFind(const char* path) {
  for (Kit::Preload* p = gKit->preloads; p; p = p->next)
    if (!strcasecmp(p->path, path)) return p->sound;
  return nullptr;
}

}  // namespace sk

using namespace sk;

// The bank is fully checked before a sound is created, so a bad image leaves nothing to clean up.
FMOD_RESULT FMOD::System::createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                      Sound** sound) {
  if (!sound) return FMOD_ERR_INVALID_PARAM;
  *sound = nullptr;
  if (!gKit || this != gKit->system) return FMOD_ERR_INVALID_HANDLE;
  if (!name_or_data || !exinfo || !exinfo->length) return FMOD_ERR_INVALID_PARAM;
  const u8* image = reinterpret_cast<const u8*>(name_or_data);
  BankHeader h;
  FMOD_RESULT r = ReadBankHeader(image, exinfo->length, &h);
  SubSoundInfo info;
  for (u32 i = 0; r == FMOD_OK && i < h.count; i++) r = ReadSubSound(image + h.tableOffset, h, i, &info);
  if (r != FMOD_OK) return r;
  SoundImpl* s;
  if ((r = NewSound(&s)) != FMOD_OK) return r;
  // The image is not copied. Sub-sounds point their samples into it, so the caller must keep the
  // memory in place until the sound is released.
  s->image = image;
  s->header = h;
  s->table = nullptr;
  s->mode = mode & (FMOD_3D | FMOD_LOOP_NORMAL);
  // Alloc returns zeroed memory, and a null slot means the sub-sound has not been created yet.
  s->subs = static_cast<SoundImpl**>(Alloc(h.count * sizeof(SoundImpl*)));
  if (!s->subs) {
    SoundFree(s);
    return FMOD_ERR_NO_MEMORY;
  }
  *sound = s;
  return FMOD_OK;
}

// Returns as soon as the file is open. Read and format errors that come later show up through
// getOpenState and getSubSound.
FMOD_RESULT FMOD::System::createStream(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO*, Sound** sound) {
  if (!sound) return FMOD_ERR_INVALID_PARAM;
  *sound = nullptr;
  if (!gKit || this != gKit->system) return FMOD_ERR_INVALID_HANDLE;
  if (!name) return FMOD_ERR_INVALID_PARAM;
  SoundImpl* s;
  FMOD_RESULT r = NewSound(&s);
  if (r != FMOD_OK) return r;
  s->stream = true;
  s->mode = mode & (FMOD_3D | FMOD_LOOP_NORMAL);
  s->openState = FMOD_OPENSTATE_LOADING;
  s->read = New<StreamRead>();
  if (!s->read) {
    SoundFree(s);
    return FMOD_ERR_NO_MEMORY;
  }
  s->read->info.entry = -1;
  if (!DVDOpen(name, &s->read->info)) {
    // The record is dropped here so that SoundFree does not close a file that was never opened.
    Delete(s->read);
    s->read = nullptr;
    SoundFree(s);
    return FMOD_ERR_FILE_NOT_FOUND;
  }
  // ReadDone finds its record through userData, so this must be set before Pump starts the first
  // read.
  s->read->info.userData = s->read;
  Pump(s);  // the header read starts now
  *sound = s;
  return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::release() {
  if (!SoundLive(this)) return FMOD_ERR_INVALID_HANDLE;
  SoundImpl* s = static_cast<SoundImpl*>(this);
  if (!s->parent) {
    SoundFree(s);
    return FMOD_OK;
  }
  // Clearing the slot lets a later getSubSound create the sub-sound afresh.
  for (u32 i = 0; i < s->parent->header.count; i++)
    if (s->parent->subs[i] == s) s->parent->subs[i] = nullptr;
  if (s->parent->read && s->parent->read->sub >= 0 && !s->parent->subs[s->parent->read->sub]) {
    DVDCancel(&s->parent->read->info);  // its buffer goes now
    // Cleared after the cancel, so a result that has already arrived is not credited to a new
    // sub-sound at the same index.
    s->parent->read->done = false;
    s->parent->read->sub = -1;
  }
  FreeSub(s);
  return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::getOpenState(FMOD_OPENSTATE* openstate, unsigned int* percentbuffered, bool* starving) {
  if (!SoundLive(this)) return FMOD_ERR_INVALID_HANDLE;
  SoundImpl* s = static_cast<SoundImpl*>(this);
  FMOD_OPENSTATE state = s->openState;
  unsigned percent = 100;
  bool starve = false;
  FMOD_RESULT r = s->error;
  // An injected fault affects this one answer and is not stored in the sound.
  if (TakeFault(FMODHOST_FAULT_OPEN_DISC_READ)) r = FMOD_ERR_DISC_READ;
  if (s->parent && s->buffer && !r) {
    u32 total = SubBytes(s);
    // Widened to 64 bits, as loadedBytes * 100 passes 32 bits above about 42 MB. With 65536 of
    // 150000 bytes loaded the result is 43.
    percent = (unsigned)((u64)s->loadedBytes * 100 / total);
    state = s->loadedBytes ? FMOD_OPENSTATE_READY : FMOD_OPENSTATE_BUFFERING;
    for (u32 i = 0; i < gKit->channelCount; i++)
      if (gKit->channels[i].used && gKit->channels[i].sound == s && AXHostIsVoiceStarving(gKit->channels[i].voice))
        starve = true;
  } else if (s->openState == FMOD_OPENSTATE_LOADING) {
    percent = 0;
  }
  if (r) state = FMOD_OPENSTATE_ERROR;
  if (openstate) *openstate = state;
  if (percentbuffered) *percentbuffered = percent;
  if (starving) *starving = starve;
  return r;
}

// Sub-sounds are created on first request and shared by later calls. For a stream this only
// reserves the buffer; the next Pump that finds the drive free starts filling it.
FMOD_RESULT FMOD::Sound::getSubSound(int index, Sound** subsound) {
  if (!subsound) return FMOD_ERR_INVALID_PARAM;
  *subsound = nullptr;
  if (!SoundLive(this)) return FMOD_ERR_INVALID_HANDLE;
  SoundImpl* s = static_cast<SoundImpl*>(this);
  if (s->parent) return FMOD_ERR_INVALID_PARAM;
  if (TakeFault(FMODHOST_FAULT_SUBSOUND_NOT_READY)) return FMOD_ERR_NOT_READY;
  if (s->error) return s->error;
  if (s->openState != FMOD_OPENSTATE_READY) return FMOD_ERR_NOT_READY;
  if (index < 0 || (u32)index >= s->header.count) return FMOD_ERR_INVALID_PARAM;
  if (!s->subs[index]) {
    SubSoundInfo info;
    const u8* table = s->image ? s->image + s->header.tableOffset : s->table;
    FMOD_RESULT r = ReadSubSound(table, s->header, (u32)index, &info);
    if (r != FMOD_OK) return r;
    SoundImpl* sub = New<SoundImpl>();
    if (!sub) return FMOD_ERR_NO_MEMORY;
    sub->parent = s;
    sub->mode = s->mode;
    sub->info = info;
    if (s->image) {
      sub->pcm = s->image + info.offset;
    } else {
      sub->buffer = static_cast<u8*>(malloc(SubBytes(sub)));
      if (!sub->buffer) {
        Delete(sub);
        return FMOD_ERR_NO_MEMORY;
      }
      sub->pcm = sub->buffer;
    }
    // Stored only once the sub-sound is complete, so a failed allocation leaves the slot null and
    // the call can be repeated.
    s->subs[index] = sub;
  }
  *subsound = s->subs[index];
  return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::getNumSubSounds(int* count) {
  if (!count || !SoundLive(this)) return FMOD_ERR_INVALID_HANDLE;
  SoundImpl* s = static_cast<SoundImpl*>(this);
  *count = s->parent || s->openState != FMOD_OPENSTATE_READY ? 0 : (int)s->header.count;
  return FMOD_OK;
}

// Changes this sound only: existing sub-sounds took a copy of the bank's mode when created, and
// running channels keep what they started with. If opposing flags are passed together, looping
// wins over FMOD_LOOP_OFF and 2D wins over 3D.
FMOD_RESULT FMOD::Sound::setMode(FMOD_MODE mode) {
  if (!SoundLive(this)) return FMOD_ERR_INVALID_HANDLE;
  SoundImpl* s = static_cast<SoundImpl*>(this);
  if (mode & FMOD_LOOP_OFF) s->mode &= ~FMOD_LOOP_NORMAL;
  if (mode & FMOD_LOOP_NORMAL) s->mode |= FMOD_LOOP_NORMAL;
  if (mode & FMOD_3D) s->mode = (s->mode & ~FMOD_2D) | FMOD_3D;
  if (mode & FMOD_2D) s->mode &= ~FMOD_3D;
  return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::getMode(FMOD_MODE* mode) {
  if (!mode || !SoundLive(this)) return FMOD_ERR_INVALID_HANDLE;
  SoundImpl* s = static_cast<SoundImpl*>(this);
  *mode = (s->mode & FMOD_3D ? FMOD_3D : FMOD_2D) | (s->mode & FMOD_LOOP_NORMAL ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF);
  return FMOD_OK;
}

// ---- Preloaded banks ----------------------------------------------------------------------

FMOD_RESULT FMOD::EventSystem::preloadFSB(const char* filename, int, Sound* sound, bool) {
  if (!gKit || this != gKit->eventSystem) return FMOD_ERR_INVALID_HANDLE;
  SoundImpl* s = static_cast<SoundImpl*>(sound);
  // SoundLive has to come before the tests that read through s. Only whole banks in memory
  // qualify, not sub-sounds or streams.
  if (!filename || strlen(filename) >= sizeof(Kit::Preload::path) || !SoundLive(sound) || s->parent || s->stream)
    return FMOD_ERR_INVALID_PARAM;
  for (Kit::Preload* p = gKit->preloads; p; p = p->next)
    if (!strcasecmp(p->path, filename)) {
      // Registering a path again swaps the bank, and channels still playing the old one are
      // stopped.
      if (p->sound != s) ChannelsStopSound(p->sound);
      p->sound = s;
      return FMOD_OK;
    }
  Kit::Preload* p = New<Kit::Preload>();
  if (!p) return FMOD_ERR_NO_MEMORY;
  strcpy(p->path, filename);
  p->sound = s;
  p->next = gKit->preloads;
  gKit->preloads = p;
  return FMOD_OK;
}

// Removes the entry and stops the bank's channels, but the sound itself stays alive and still has
// to be released by its owner.
FMOD_RESULT FMOD::EventSystem::unloadFSB(const char* filename, int) {
  if (!gKit || this != gKit->eventSystem) return FMOD_ERR_INVALID_HANDLE;
  if (!filename) return FMOD_ERR_INVALID_PARAM;
  for (Kit::Preload** link = &gKit->preloads; *link; link = &(*link)->next) {
    Kit::Preload* p = *link;
    if (strcasecmp(p->path, filename)) continue;
    ChannelsStopSound(p->sound);
    *link = p->next;
    Delete(p);
    return FMOD_OK;
  }
  return FMOD_ERR_INVALID_PARAM;
}
