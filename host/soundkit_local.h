// Sound kit internals shared by the soundkit*.cpp units: the pool, the file
// readers, the kit record and the handle tables. Main thread only, except the
// stream read completions, which touch only StreamRead under the interrupt
// lock.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "host/ax.h"
#include "host/dvd.h"
#include "host/soundkit.h"

namespace sk {

// ---- Memory: the pool of FMOD_Memory_Initialize, or the C heap ----------------

void* Alloc(size_t size);  // zeroed; null when spent
void Free(void* p);
u32 BytesInUse();
bool PoolSet(void* mem, u32 size);  // false while blocks are live

template <class T, class... A>
T* New(A&&... args) {
  void* p = Alloc(sizeof(T));
  return p ? new (p) T(std::forward<A>(args)...) : nullptr;
}
template <class T>
void Delete(T* p) {
  if (!p) return;
  p->~T();
  Free(p);
}

// ---- Readers ----------------------------------------------------------------------

constexpr u32 kBankMagic = 0x51534642;     // "QSFB"
constexpr u32 kProjectMagic = 0x51534556;  // "QSEV"
constexpr u32 kBankHeaderSize = 32;
constexpr u32 kBankEntrySize = 16;
constexpr u32 kMaxSubSounds = 4096;
constexpr u32 kMaxName = 64;

struct BankHeader {
  u32 count, tableOffset, dataOffset, dataSize;
};
struct SubSoundInfo {
  u32 offset;  // from the start of the file
  u32 frames, rate, channels;
};
// The header of a bank file of fileSize bytes (its first 32 bytes at p).
FMOD_RESULT ReadBankHeader(const u8* p, u32 fileSize, BankHeader* out);
// Entry index of the table at table (count x 16 bytes).
FMOD_RESULT ReadSubSound(const u8* table, const BankHeader& h, u32 index, SubSoundInfo* out);

struct EventDef {
  u32 projectId;
  u16 group, category;  // category: the kit's index
  u16 bank, subSound;
  u32 flags;
  f32 volume, minDistance, maxDistance;
  u32 durationMs, fadeOutMs;
  u16 maxInstances;
  s32 infoSlot;  // -1 until asked for
  FMOD_VECTOR defaultPos, defaultVel;
};
constexpr u32 kEventFlag3D = 1;
constexpr u32 kEventFlagOneShot = 2;
constexpr u16 kNoBank = 0xFFFF;

struct ProjectImpl;
struct GroupImpl : FMOD::EventGroup {
  ProjectImpl* project;
  u32 index;
  bool loaded;
};
struct BankName {
  char name[kMaxName];
};
struct ProjectImpl : FMOD::EventProject {
  EventDef* events;
  u32 eventCount;
  GroupImpl* groups;
  u32 groupCount;
  BankName* banks;
  u32 bankCount;
  ProjectImpl* next;
};
// Reads a project image into a new project (categories are entered into the
// kit by name). Null with *result set when refused.
ProjectImpl* ReadProject(const u8* p, u32 size, FMOD_RESULT* result);
void FreeProject(ProjectImpl* project);

// ---- Objects ------------------------------------------------------------------------

struct ChannelGroupImpl : FMOD::ChannelGroup {
  f32 volume = 1.0f;
  bool paused = false;
  bool owned = false;  // made by createChannelGroup (released by the user)
  ChannelGroupImpl* next = nullptr;
};

struct CategoryImpl : FMOD::EventCategory {
  char name[kMaxName];
  ChannelGroupImpl* group;
};

// A disc read of a stream: the completion stores its result here.
struct StreamRead {
  DVDFileInfo info;  // userData = this
  std::atomic<bool> inFlight{false}, done{false};
  std::atomic<s32> result{0};
  u8 header[32];
  s32 sub = -1;  // sub-sound whose data are being read
};

struct SoundImpl : FMOD::Sound {
  SoundImpl* parent = nullptr;  // sub-sounds
  SoundImpl* next = nullptr;    // the kit's list of top-level sounds
  FMOD_MODE mode = FMOD_2D;
  // Bank (top level).
  const u8* image = nullptr;  // in memory: the caller's image
  bool stream = false;
  BankHeader header = {};
  SoundImpl** subs = nullptr;  // made on demand, header.count entries
  u8* table = nullptr;         // stream: the table read from the disc
  StreamRead* read = nullptr;  // stream: the open file
  FMOD_OPENSTATE openState = FMOD_OPENSTATE_READY;
  FMOD_RESULT error = FMOD_OK;  // why the stream or this sub-sound failed
  u32 readStep = 0;             // stream: 0 header, 1 table, 2 data
  // Sub-sound.
  SubSoundInfo info = {};
  const u8* pcm = nullptr;  // image data, or the stream buffer
  u8* buffer = nullptr;     // stream: C heap, info.frames x channels x 2
  u32 loadedBytes = 0;
};

struct ChannelSlot {
  u16 gen;
  bool used;
  AXVPB* voice;
  SoundImpl* sound;  // the sub-sound played (null: silent)
  ChannelGroupImpl* group;
  s32 event;  // event slot, -1 for played sounds
  f32 volume;
  bool paused, is3D;
  FMOD_VECTOR pos;
  f32 minDistance, maxDistance;
};

enum EventKind : u8 { kEventFree, kEventInfo, kEventInstance };
struct EventSlot {
  u16 gen;
  EventKind kind;
  ProjectImpl* project;
  u32 def;
  s32 channel;  // -1 when not playing
  u32 order;    // creation order, for stealing
  FMOD_VECTOR pos, vel;
};

struct Kit;
extern Kit* gKit;

struct Kit {
  FMOD::EventSystem* eventSystem;
  FMOD::System* system;
  bool init = false;
  ChannelSlot* channels = nullptr;
  u32 channelCount = 0;
  EventSlot* events = nullptr;
  u32 eventCount = 0;
  u32 eventOrder = 0;
  ProjectImpl* projects = nullptr;
  CategoryImpl* categories[64] = {};
  u32 categoryCount = 0;
  ChannelGroupImpl* master = nullptr;
  ChannelGroupImpl* groups = nullptr;  // every group, master and categories too
  SoundImpl* sounds = nullptr;
  struct Preload {
    char path[160];
    SoundImpl* sound;
    Preload* next;
  }* preloads = nullptr;
  char mediaPath[128] = {};
  FMOD_VECTOR listenerPos = {0, 0, 0}, listenerFwd = {0, 0, 1}, listenerUp = {0, 1, 0};
  FMOD_SPEAKERMODE speakerMode = 2;
  s32 driveStatus = 0;
};

constexpr u32 kKindChannel = 1u << 30;
constexpr u32 kKindEvent = 2u << 30;

// Handle <-> slot. Null when the handle is stale or of another kind.
ChannelSlot* ChannelFromHandle(const void* handle);
EventSlot* EventFromHandle(const void* handle);
u32 HandleOf(u32 kind, u32 index, u16 gen);
inline u16 NextGen(u16 gen) { return (u16)(gen % 0x3FFF + 1); }

// Channels.
s32 ChannelStart(SoundImpl* sub, ChannelGroupImpl* group, bool paused, s32 event);
void ChannelFree(s32 index);
void ChannelRefresh(ChannelSlot& c);  // gain and pause from its settings
void ChannelsRefreshAll();
bool ChannelPlaying(ChannelSlot& c);             // frees it when its voice has ended
void ChannelsStopSound(const SoundImpl* sound);  // stops those playing it or its subs

// Events.
void EventFree(s32 index);
void EventsFreeProject(const ProjectImpl* project);
CategoryImpl* CategoryFind(const char* name, f32 initialVolume);

// Sounds.
void SoundFree(SoundImpl* sound);
void StreamsPump();
SoundImpl* PreloadFind(const char* path);

bool TakeFault(FMODHost_Fault fault);

}  // namespace sk
