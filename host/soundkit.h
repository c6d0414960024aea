// Sound kit host layer: the event system, low-level system, sounds, channels
// and the console extensions that the sound code calls, mixed by the AX layer.
//
// Results are FMOD_RESULT codes, 0 on success. The game acts on four of them:
// FMOD_ERR_DISC_READ (21), FMOD_ERR_INVALID_HANDLE (36), FMOD_ERR_NOT_READY
// (56) and FMOD_ERR_NO_INSTANCE (84).
//
// Handles. FMOD::Event* and FMOD::Channel* are 32-bit handles, not addresses:
// bits 0-15 a slot, bits 16-29 the slot's generation, bits 30-31 the kind
// (1 channel, 2 event). A handle whose slot was freed or reused answers
// FMOD_ERR_INVALID_HANDLE; an event's handle dies when the event ends, is
// stopped, or its data are freed. Calls through a null handle are the caller's
// error. Everything else (System, EventSystem, EventProject, EventGroup,
// EventCategory, Sound, ChannelGroup) is an object owned by the kit until its
// release or the event system's.
//
// Memory. Every object and table comes from the pool given to
// FMOD_Memory_Initialize (the C heap when none was given). Stream data are
// host buffers on the C heap, one per sub-sound, freed with their sound.
// EventSystem::release frees everything; FMODHost_PoolBytesInUse is then 0.
//
// Mixing. Every channel (played sounds and events alike) is one AX voice;
// its gain is volume x channel-group volume (an event's channels sit in its
// category's group) x, for 3-D channels, a linear roll-off from 1 at the
// minimum distance to 0 at the maximum, and a balance pan from the listener's
// right axis (right = up x forward): left x min(1, 1 - p), right x min(1, 1 + p).
// A paused group pauses its channels. Speaker mode 1 mixes to mono.
//
// File formats, big-endian, all offsets from the start of the file:
//
// Sample bank (".fsb"), read by System::createSound from memory and by
// System::createStream from the disc:
//   0  u32 magic 0x51534642 "QSFB"   4  u32 version 1
//   8  u32 sub-sound count (1..4096) 12 u32 table offset (>= 32)
//   16 u32 data offset               20 u32 data size
//   24, 28 u32 zero
//   table: per sub-sound 16 bytes: u32 data offset (from the data area, even),
//     u32 frames, u32 rate (1000..192000 Hz), u16 channels (1, 2), u16 zero.
//   data: 16-bit PCM, channels interleaved. Every sub-sound lies inside the
//   data area, and the data area inside the file.
//
// Event project (".fev"), read by EventSystem::load from memory:
//   0  u32 magic 0x51534556 "QSEV"   4  u32 version 1
//   8  u32 group count     12 u32 group table offset     (8 bytes each)
//   16 u32 category count  20 u32 category table offset  (8 bytes each)
//   24 u32 bank count      28 u32 bank table offset      (4 bytes each)
//   32 u32 event count     36 u32 event table offset     (48 bytes each)
//   40 u32 strings offset  44 u32 strings size
//   group: u32 name, u32 zero. category: u32 name, f32 initial volume (0..1).
//   bank: u32 name (the sample bank's file name without ".fsb").
//   event: 0 u32 project id (unique), 4 u32 name, 8 u16 group, 10 u16 category,
//     12 u16 bank (0xFFFF: silent), 14 u16 sub-sound, 16 u32 flags (1 3-D,
//     2 plays once; else it loops), 20 f32 volume (0..4), 24 f32 minimum and
//     28 f32 maximum distance (3-D: 0 <= min < max), 32 u32 duration in ms
//     (0: the sample's length; a looping event then plays until stopped),
//     36 u32 fade-out in ms for a stop that is not immediate, 40 u16 instance
//     limit (0 means 1), 42 u16 zero, 44 u32 zero.
//   Names are offsets into the strings area, each ending with a zero byte
//   inside it, at most 63 characters. Counts are at most 4096 (categories 64).
//   Categories are shared by name across the projects of one event system.
//   An event's sample bank serves it once preloaded (EventSystem::preloadFSB)
//   under the media path + bank name + ".fsb".
//
// Threads: main thread only (the AX mix and the disc reads run behind it).
//
// Units: soundkit_system.cpp (the systems, channels, the mix),
// soundkit_event.cpp (projects, groups, categories, events),
// soundkit_sound.cpp (sample banks and streams).
#pragma once

#include "host/types.h"

enum FMOD_RESULT : int {
  FMOD_OK = 0,
  FMOD_ERR_CHANNEL_ALLOC = 11,  // no free channel
  FMOD_ERR_BAD_FORMAT = 19,     // a file or image the readers refuse
  FMOD_ERR_DISC_READ = 21,      // the disc could not be read
  FMOD_ERR_FILE_NOT_FOUND = 23,
  FMOD_ERR_INITIALIZED = 33,     // already set up
  FMOD_ERR_INVALID_HANDLE = 36,  // the object behind a handle is gone
  FMOD_ERR_INVALID_PARAM = 37,
  FMOD_ERR_NO_MEMORY = 43,
  FMOD_ERR_UNINITIALIZED = 45,
  FMOD_ERR_NOT_READY = 56,  // sub-sound not available yet
  FMOD_ERR_EVENT_NOT_FOUND = 74,
  FMOD_ERR_NO_INSTANCE = 84,  // no event instance can be made
};

typedef unsigned int FMOD_MODE;
constexpr FMOD_MODE FMOD_LOOP_OFF = 0x1;
constexpr FMOD_MODE FMOD_LOOP_NORMAL = 0x2;
constexpr FMOD_MODE FMOD_2D = 0x8;
constexpr FMOD_MODE FMOD_3D = 0x10;

typedef unsigned int FMOD_EVENT_MODE;
constexpr FMOD_EVENT_MODE FMOD_EVENT_DEFAULT = 0;
constexpr FMOD_EVENT_MODE FMOD_EVENT_NONBLOCKING = 1;
constexpr FMOD_EVENT_MODE FMOD_EVENT_INFOONLY = 4;  // with or without bit 8 (query)

typedef unsigned int FMOD_EVENT_STATE;
constexpr FMOD_EVENT_STATE FMOD_EVENT_STATE_READY = 1;
constexpr FMOD_EVENT_STATE FMOD_EVENT_STATE_PLAYING = 8;
constexpr FMOD_EVENT_STATE FMOD_EVENT_STATE_INFOONLY = 32;
constexpr FMOD_EVENT_STATE FMOD_EVENT_STATE_STARVING = 64;

constexpr int FMOD_EVENTPROPERTY_MODE = 14;     // FMOD_2D or FMOD_3D
constexpr int FMOD_EVENTPROPERTY_ONESHOT = 35;  // 1 plays once, 0 loops

typedef int FMOD_OPENSTATE;
constexpr FMOD_OPENSTATE FMOD_OPENSTATE_READY = 0;
constexpr FMOD_OPENSTATE FMOD_OPENSTATE_LOADING = 1;
constexpr FMOD_OPENSTATE FMOD_OPENSTATE_ERROR = 2;
constexpr FMOD_OPENSTATE FMOD_OPENSTATE_BUFFERING = 5;

typedef int FMOD_SPEAKERMODE;  // 1 mono, 2 stereo, 7 surround (mixed as stereo)
typedef int FMOD_CHANNELINDEX;
constexpr FMOD_CHANNELINDEX FMOD_CHANNEL_FREE = -1;
typedef int FMOD_EVENT_RESOURCE;  // 2: samples (the only kind kept)

struct FMOD_VECTOR {
  float x, y, z;
};

struct FMOD_CREATESOUNDEXINFO {
  int cbsize;           // sizeof(FMOD_CREATESOUNDEXINFO)
  unsigned int length;  // createSound: bytes of the image in memory
  int initialsubsound;  // accepted, not needed
  int reserved[25];
};

struct FMOD_EVENT_LOADINFO {
  unsigned int size;
  const char* encryptionkey;           // must be null
  float sounddefentrylimit;            // ignored
  unsigned int loadfrommemory_length;  // bytes of the project image
  unsigned int reserved0, reserved1;
};

typedef unsigned int FMOD_MEMORY_TYPE;
constexpr FMOD_MEMORY_TYPE FMOD_MEMORY_ALL = 0xFFFFFFFFu;
typedef void* (*FMOD_MEMORY_ALLOCCALLBACK)(unsigned int size, FMOD_MEMORY_TYPE type);
typedef void* (*FMOD_MEMORY_REALLOCCALLBACK)(void* ptr, unsigned int size, FMOD_MEMORY_TYPE type);
typedef void (*FMOD_MEMORY_FREECALLBACK)(void* ptr, FMOD_MEMORY_TYPE type);

// The kit's whole memory: poollen bytes at poolmem (8-byte aligned, at least
// 64 KB). Callbacks are not supported (must be null). Only while no event
// system exists; null and 0 go back to the C heap.
FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                                   FMOD_MEMORY_REALLOCCALLBACK userrealloc, FMOD_MEMORY_FREECALLBACK userfree,
                                   FMOD_MEMORY_TYPE memtypeflags);

namespace FMOD {

class System;
class Sound;
class Channel;
class ChannelGroup;
class EventSystem;
class EventProject;
class EventGroup;
class EventCategory;
class Event;

// Makes the one event system; FMOD_ERR_INITIALIZED while one exists.
FMOD_RESULT EventSystem_Create(EventSystem** eventsystem);

class EventSystem {
 public:
  // Starts AX (AIInit, AXInit) and makes maxchannels channels (1..256).
  FMOD_RESULT init(int maxchannels, unsigned int flags, void* extradriverdata, unsigned int eventflags = 0);
  // Stops everything and frees every object of the kit, this one too.
  FMOD_RESULT release();
  // Per frame: disc reads, ended events and channels, stream progress.
  FMOD_RESULT update();
  FMOD_RESULT getSystemObject(System** system);
  // Folder (ending in '/') in which the event's sample banks are named.
  FMOD_RESULT setMediaPath(const char* path);
  // A project from memory (info->loadfrommemory_length bytes); the image may
  // be freed afterwards. FMOD_ERR_BAD_FORMAT for an image the reader refuses.
  FMOD_RESULT load(const char* name_or_data, FMOD_EVENT_LOADINFO* info, EventProject** project);
  // Lets the sample bank sound serve the bank file of that path.
  FMOD_RESULT preloadFSB(const char* filename, int streaminstance, Sound* sound, bool unloadprevious = false);
  // Forgets it; the channels playing from it stop. FMOD_ERR_INVALID_PARAM when not preloaded.
  FMOD_RESULT unloadFSB(const char* filename, int streaminstance);
  FMOD_RESULT getCategoryByIndex(int index, EventCategory** category);
  FMOD_RESULT getNumCategories(int* count);

 protected:
  EventSystem() = default;
};

class System {
 public:
  FMOD_RESULT setSpeakerMode(FMOD_SPEAKERMODE mode);
  FMOD_RESULT set3DSettings(float dopplerscale, float distancefactor, float rolloffscale);
  // Listener 0 only.
  FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                      const FMOD_VECTOR* forward, const FMOD_VECTOR* up);
  // The channel playing at that index; FMOD_ERR_INVALID_PARAM when none is.
  FMOD_RESULT getChannel(int channelid, Channel** channel);
  // A sample bank over exinfo->length bytes at name_or_data, used in place:
  // the memory must outlive the sound.
  FMOD_RESULT createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound);
  // A sample bank read from the disc path in the background (open state
  // LOADING until its header is in); each sub-sound loads when asked for.
  FMOD_RESULT createStream(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound);
  // Plays a sub-sound (a bank plays its sub-sound 0) on a free channel.
  FMOD_RESULT playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused, Channel** channel);
  FMOD_RESULT createChannelGroup(const char* name, ChannelGroup** channelgroup);
  FMOD_RESULT getMasterChannelGroup(ChannelGroup** channelgroup);

 protected:
  System() = default;
};

class Sound {
 public:
  // Stops the channels playing it and frees it (with its sub-sounds).
  FMOD_RESULT release();
  FMOD_RESULT getOpenState(FMOD_OPENSTATE* openstate, unsigned int* percentbuffered, bool* starving);
  // FMOD_ERR_NOT_READY while a stream's header is loading.
  FMOD_RESULT getSubSound(int index, Sound** subsound);
  FMOD_RESULT getNumSubSounds(int* count);
  FMOD_RESULT setMode(FMOD_MODE mode);
  FMOD_RESULT getMode(FMOD_MODE* mode);

 protected:
  Sound() = default;
};

class Channel {
 public:
  FMOD_RESULT stop();
  FMOD_RESULT isPlaying(bool* isplaying);
  FMOD_RESULT setPaused(bool paused);
  FMOD_RESULT getPaused(bool* paused);
  FMOD_RESULT setVolume(float volume);
  FMOD_RESULT set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel);
  FMOD_RESULT setChannelGroup(ChannelGroup* channelgroup);
  // FMOD_2D or FMOD_3D, nothing else.
  FMOD_RESULT getMode(FMOD_MODE* mode);

 protected:
  Channel() = default;
};

class ChannelGroup {
 public:
  FMOD_RESULT setVolume(float volume);
  FMOD_RESULT getVolume(float* volume);
  FMOD_RESULT setPaused(bool paused);
  FMOD_RESULT getPaused(bool* paused);
  // Channels in the group that are playing.
  FMOD_RESULT getNumChannels(int* numchannels);
  // Its channels move to the master group. Category and master groups are the kit's.
  FMOD_RESULT release();

 protected:
  ChannelGroup() = default;
};

class EventCategory {
 public:
  FMOD_RESULT setVolume(float volume);
  FMOD_RESULT getVolume(float* volume);
  FMOD_RESULT setPaused(bool paused);
  FMOD_RESULT getPaused(bool* paused);
  FMOD_RESULT getChannelGroup(ChannelGroup** channelgroup);

 protected:
  EventCategory() = default;
};

class EventProject {
 public:
  FMOD_RESULT getGroupByIndex(int index, bool cacheevents, EventGroup** group);
  // mode with FMOD_EVENT_INFOONLY: the event's info handle (its 3-D
  // attributes become the defaults of later instances); otherwise a new
  // instance, FMOD_ERR_NO_INSTANCE when its sample bank is not preloaded or
  // its instance limit is reached by playing instances.
  FMOD_RESULT getEventByProjectID(unsigned int projectid, FMOD_EVENT_MODE mode, Event** event);
  // Frees the project's events and groups.
  FMOD_RESULT release();

 protected:
  EventProject() = default;
};

class EventGroup {
 public:
  FMOD_RESULT loadEventData(FMOD_EVENT_RESOURCE resource = 2, FMOD_EVENT_MODE mode = 0);
  // Frees one instance (event) or every instance of the group (null) and
  // marks the group's data unloaded; instances are made again on demand.
  FMOD_RESULT freeEventData(Event* event = nullptr, bool waituntilready = true);
  FMOD_RESULT isDataLoaded(bool* loaded);

 protected:
  EventGroup() = default;
};

class Event {
 public:
  FMOD_RESULT start();
  // immediate: at once; otherwise a fade over the event's fade-out time.
  FMOD_RESULT stop(bool immediate = false);
  FMOD_RESULT getState(FMOD_EVENT_STATE* state);
  // Properties FMOD_EVENTPROPERTY_MODE and FMOD_EVENTPROPERTY_ONESHOT, as int.
  FMOD_RESULT getPropertyByIndex(int propertyindex, void* value, bool this_instance = false);
  FMOD_RESULT set3DAttributes(const FMOD_VECTOR* position, const FMOD_VECTOR* velocity,
                              const FMOD_VECTOR* orientation = nullptr);

 protected:
  Event() = default;
};

}  // namespace FMOD

// ---- Console extensions ---------------------------------------------------------

constexpr int FMOD_WII_CONTROLLER_SPEAKER_ON = 0;
constexpr int FMOD_WII_CONTROLLER_SPEAKER_OFF = 1;
constexpr int FMOD_WII_CONTROLLER_SPEAKER_MUTE = 2;
constexpr int FMOD_WII_CONTROLLER_SPEAKER_UNMUTE = 3;

// Remote 0..3; FMOD_ERR_INVALID_PARAM otherwise.
FMOD_RESULT FMOD_Wii_Controller_Command(int remote, int command);
// Routes a channel, or an event's channel, to a remote's speaker (it keeps
// playing in the main mix too; the host has no remote speaker).
FMOD_RESULT FMOD_Channel_SetControllerSpeaker(FMOD::Channel* channel, int remote);
FMOD_RESULT FMOD_Channel_SetControllerSpeaker(FMOD::Event* event, int remote);
// The last drive status met: 0 idle, 1 busy, 4 no disc, 6 wrong disc, 11 retry.
int FMOD_Wii_GetDriveStatus();

// ---- Host controls (tests) ------------------------------------------------------

enum FMODHost_Fault {
  FMODHOST_FAULT_EVENT_DISC_READ,     // Event::getState answers 21
  FMODHOST_FAULT_OPEN_DISC_READ,      // Sound::getOpenState answers 21, state ERROR
  FMODHOST_FAULT_SUBSOUND_NOT_READY,  // Sound::getSubSound answers 56
  FMODHOST_FAULT_NO_INSTANCE,         // getEventByProjectID (instances) answers 84
  FMODHOST_FAULT_LOAD_NOT_READY,      // EventSystem::load answers 56 (the kit not ready yet)
  FMODHOST_FAULT_COUNT
};
// The next count calls of that kind answer the fault.
void FMODHost_InjectFault(FMODHost_Fault fault, unsigned int count);
// FMOD_Wii_GetDriveStatus answers status until cleared (the drive's own otherwise).
void FMODHost_SetDriveStatus(int status);
void FMODHost_ClearDriveStatus();
// Bytes of the pool (or C heap) the kit holds now.
unsigned int FMODHost_PoolBytesInUse();
// A remote's speaker: the last command (FMOD_WII_CONTROLLER_SPEAKER_*, OFF at
// start) and the handle routed to it (0 when none).
int FMODHost_GetControllerSpeaker(int remote, unsigned int* routedHandle);
