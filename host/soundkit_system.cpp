// Sound kit: the event system and low-level system objects, channels and
// their gains (volume, groups, 3-D roll-off and pan), handles, the console
// extensions and fault injection. Main thread only.

#include <cmath>
#include <cstring>

#include "host/os.h"
#include "host/soundkit_local.h"

namespace sk {

// Null until EventSystem_Create and again after release. Code that runs outside that span has to
// test it first.
Kit* gKit = nullptr;

namespace {

// These objects hold no state of their own; it all sits in Kit. They exist so callers have an
// address to call through, which the methods compare with the one stored in the kit.
struct EventSystemImpl : FMOD::EventSystem {};
struct SystemImpl : FMOD::System {};
EventSystemImpl gEventSystem;
SystemImpl gSystem;

// Faults, the drive override and the controller routes live outside Kit, so they survive a release
// and can be set before a kit exists.
u32 gFaults[FMODHOST_FAULT_COUNT];
bool gDriveOverride = false;
s32 gDriveStatus = 0;
struct Remote {
  int command = FMOD_WII_CONTROLLER_SPEAKER_OFF;
  u32 routed = 0;
} gRemotes[4];

// Stricter than the plain pointer test used by setSpeakerMode: it also requires that init has
// succeeded, and so that the channel table exists.
bool Live(const void* self) { return gKit && gKit->init && self == gKit->system; }

}  // namespace

// Uses up one injected fault per call that finds one. With a count of 2, the next two checks fail
// and the third passes.
bool TakeFault(FMODHost_Fault f) {
  if (!gFaults[f]) return false;
  gFaults[f]--;
  return true;
}

// Packs kind into the top two bits, the generation into the 14 below and the slot index into the
// low 16. Index 5 of generation 3 gives kind | 0x00030005. The generation must fit in 14 bits or
// it would spill into the kind.
u32 HandleOf(u32 kind, u32 index, u16 gen) { return kind | (u32)gen << 16 | index; }

// Handles are numbers dressed as pointers and must not be dereferenced. Kind, index range, use and
// generation are checked in turn, so a handle kept after its slot was reused yields null instead
// of someone else's channel.
ChannelSlot* ChannelFromHandle(const void* handle) {
  u32 h = (u32) reinterpret_cast<uintptr_t>(handle);
  if (!gKit || (h & 0xC0000000u) != kKindChannel) return nullptr;
  u32 index = h & 0xFFFF;
  if (index >= gKit->channelCount) return nullptr;
  ChannelSlot& c = gKit->channels[index];
  if (!c.used || c.gen != ((h >> 16) & 0x3FFF)) return nullptr;
  return &c;
}

// Same scheme as for channels, with kEventFree marking an empty slot.
EventSlot* EventFromHandle(const void* handle) {
  u32 h = (u32) reinterpret_cast<uintptr_t>(handle);
  if (!gKit || (h & 0xC0000000u) != kKindEvent) return nullptr;
  u32 index = h & 0xFFFF;
  if (index >= gKit->eventCount) return nullptr;
  EventSlot& e = gKit->events[index];
  if (e.kind == kEventFree || e.gen != ((h >> 16) & 0x3FFF)) return nullptr;
  return &e;
}

// ---- Channels ---------------------------------------------------------------------

s32 ChannelStart(SoundImpl* sub, ChannelGroupImpl* group, bool paused, s32 event) {
  s32 index = -1;
  for (u32 i = 0; i < gKit->channelCount && index < 0; i++)
    if (!gKit->channels[i].used) index = (s32)i;
  if (index < 0) return -1;
  AXVPB* voice = AXAcquireVoice();
  if (!voice) return -1;
  if (sub) {
    // The last field is how many frames may be played so far. A memory bank offers all of them; a
    // streamed stereo sound with 65536 bytes loaded offers 65536 / (2 * 2) = 16384.
    AXHostVoiceSource src = {sub->pcm,
                             sub->info.frames,
                             sub->info.channels,
                             sub->info.rate,
                             (sub->mode & FMOD_LOOP_NORMAL) ? TRUE : FALSE,
                             sub->buffer ? sub->loadedBytes / (2 * sub->info.channels) : sub->info.frames};
    if (!AXSetVoiceSource(voice, &src)) {
      AXFreeVoice(voice);
      return -1;
    }
  }
  ChannelSlot& c = gKit->channels[index];
  // The generation is carried over the reset and advanced, which is what makes handles to the
  // slot's previous channel fail.
  u16 gen = NextGen(c.gen);
  c = ChannelSlot{};
  c.gen = gen;
  c.used = true;
  c.voice = voice;
  c.sound = sub;
  c.group = group ? group : gKit->master;
  c.event = event;
  c.volume = 1.0f;
  c.paused = paused;
  c.is3D = sub && (sub->mode & FMOD_3D);
  // Gain and pause are set before the voice runs, so it does not start at the wrong level or sound
  // when it was meant to start paused.
  ChannelRefresh(c);
  AXSetVoiceState(voice, AX_PB_STATE_RUN);
  return index;
}

// Can be called on a free slot, where it does nothing. The generation is kept through the reset so
// that the next ChannelStart continues from it.
void ChannelFree(s32 index) {
  ChannelSlot& c = gKit->channels[index];
  if (!c.used) return;
  AXFreeVoice(c.voice);
  u16 gen = c.gen;
  c = ChannelSlot{};
  c.gen = gen;
  c.event = -1;
}

// Recomputes a voice's gains and pause from channel, group and listener. It must be called after a
// change to one of these, as nothing reaches the voice otherwise. The slot must be in use, since
// voice and group are dereferenced or passed on.
void ChannelRefresh(ChannelSlot& c) {
  f32 gain = c.volume * c.group->volume;
  f32 left = 1.0f, right = 1.0f;
  if (c.is3D) {
    const Kit& k = *gKit;
    f32 dx = c.pos.x - k.listenerPos.x, dy = c.pos.y - k.listenerPos.y, dz = c.pos.z - k.listenerPos.z;
    f32 d = sqrtf(dx * dx + dy * dy + dz * dz);
    // Full gain up to minDistance, then a straight line down to zero at maxDistance: with 10 and
    // 110, a distance of 60 gives (110 - 60) / 100 = 0.5. Testing the far limit first also keeps
    // equal limits from dividing by zero.
    if (d >= c.maxDistance)
      gain = 0.0f;
    else if (d > c.minDistance)
      gain *= (c.maxDistance - d) / (c.maxDistance - c.minDistance);
    // right = up x forward
    const FMOD_VECTOR& u = k.listenerUp;
    const FMOD_VECTOR& f = k.listenerFwd;
    // With up (0,1,0) and forward (0,0,1) this gives (1,0,0), so positive x lies to the right.
    f32 rx = u.y * f.z - u.z * f.y, ry = u.z * f.x - u.x * f.z, rz = u.x * f.y - u.y * f.x;
    f32 rl = sqrtf(rx * rx + ry * ry + rz * rz);
    // A source at the listener's position, or up parallel to forward, has no direction to pan by,
    // and both sides stay at full gain.
    if (d > 0.0f && rl > 0.0f) {
      // The cosine of the angle to the right-hand axis, from -1 to 1. Only the far side is turned
      // down: pan 0.25 gives left 0.75 and right 1. Dividing by rl means the listener vectors need
      // not have unit length.
      f32 pan = (dx * rx + dy * ry + dz * rz) / (d * rl);
      left = pan > 0.0f ? 1.0f - pan : 1.0f;
      right = pan < 0.0f ? 1.0f + pan : 1.0f;
    }
  }
  AXSetVoiceGain(c.voice, gain * left, gain * right);
  AXSetVoicePaused(c.voice, c.paused || c.group->paused);
}

void ChannelsRefreshAll() {
  for (u32 i = 0; i < gKit->channelCount; i++)
    if (gKit->channels[i].used) ChannelRefresh(gKit->channels[i]);
}

// More than a query: it tells the voice about newly loaded stream data and frees the channel, with
// its event, once the voice has stopped. Callers must not use the slot's contents after a false
// result.
bool ChannelPlaying(ChannelSlot& c) {
  if (!c.used) return false;
  if (c.sound && c.sound->buffer) {  // stream data may have grown
    // Passed on before the state is read, so the voice knows of the new data by the time it is
    // judged.
    u32 frames = c.sound->loadedBytes / (2 * c.sound->info.channels);
    AXSetVoiceAvailable(c.voice, frames);
  }
  if (AXGetVoiceState(c.voice) == AX_PB_STATE_RUN) return true;
  s32 index = (s32)(&c - gKit->channels);
  if (c.event >= 0) EventFree(c.event);  // the event ends with its channel
  ChannelFree(index);
  return false;
}

// Must run before a sound's samples are freed. Given a bank it also stops channels playing its
// sub-sounds, because playing channels refer to the sub-sound and not to the bank.
void ChannelsStopSound(const SoundImpl* sound) {
  for (u32 i = 0; i < gKit->channelCount; i++) {
    ChannelSlot& c = gKit->channels[i];
    if (!c.used || !c.sound || (c.sound != sound && c.sound->parent != sound)) continue;
    if (c.event >= 0) EventFree(c.event);
    ChannelFree((s32)i);
  }
}

}  // namespace sk

using namespace sk;

// ---- Event system -------------------------------------------------------------------

FMOD_RESULT FMOD::EventSystem_Create(EventSystem** eventsystem) {
  if (!eventsystem) return FMOD_ERR_INVALID_PARAM;
  *eventsystem = nullptr;
  // There is one kit at a time. The pool is also fixed from here on, since FMOD_Memory_Initialize
  // refuses while gKit is set.
  if (gKit) return FMOD_ERR_INITIALIZED;
  gKit = New<Kit>();
  if (!gKit) return FMOD_ERR_NO_MEMORY;
  gKit->eventSystem = &gEventSystem;
  gKit->system = &gSystem;
  *eventsystem = &gEventSystem;
  return FMOD_OK;
}

FMOD_RESULT FMOD::EventSystem::init(int maxchannels, unsigned int, void*, unsigned int) {
  if (!gKit || this != gKit->eventSystem) return FMOD_ERR_INVALID_HANDLE;
  if (gKit->init) return FMOD_ERR_INITIALIZED;
  if (maxchannels < 1 || maxchannels > 256) return FMOD_ERR_INVALID_PARAM;
  u32 events = 1024;
  gKit->channels = static_cast<ChannelSlot*>(Alloc(sizeof(ChannelSlot) * maxchannels));
  gKit->events = static_cast<EventSlot*>(Alloc(sizeof(EventSlot) * events));
  gKit->master = New<ChannelGroupImpl>();
  // All three are given back and cleared on failure, so init can be tried again and release finds
  // no dangling pointers.
  if (!gKit->channels || !gKit->events || !gKit->master) {
    Free(gKit->channels);
    Free(gKit->events);
    Delete(gKit->master);
    gKit->channels = nullptr;
    gKit->events = nullptr;
    gKit->master = nullptr;
    return FMOD_ERR_NO_MEMORY;
  }
  // Zero is a valid index, so "none" has to be written as -1 into the zeroed tables.
  for (int i = 0; i < maxchannels; i++) gKit->channels[i].event = -1;
  for (u32 i = 0; i < events; i++) gKit->events[i].channel = -1;
  gKit->channelCount = (u32)maxchannels;
  gKit->eventCount = events;
  // The master group is the first entry of the group list, which is how release comes to delete it
  // along with the others.
  gKit->groups = gKit->master;
  AIInit(nullptr);
  AXInit();
  MIXInit();
  // Set last, as it opens the calls that need the tables and the audio library.
  gKit->init = true;
  return FMOD_OK;
}

// Order matters: voices stop before the sounds they play from go, and the channel table outlives
// the sounds because SoundFree still walks it. SoundFree unlinks its sound, which is what ends
// that loop.
FMOD_RESULT FMOD::EventSystem::release() {
  if (!gKit || this != gKit->eventSystem) return FMOD_ERR_INVALID_HANDLE;
  Kit& k = *gKit;
  for (u32 i = 0; i < k.channelCount; i++) ChannelFree((s32)i);
  while (k.projects) k.projects->release();
  while (k.sounds) SoundFree(k.sounds);
  while (k.preloads) {
    Kit::Preload* p = k.preloads;
    k.preloads = p->next;
    Delete(p);
  }
  for (u32 i = 0; i < k.categoryCount; i++) Delete(k.categories[i]);
  while (k.groups) {
    ChannelGroupImpl* g = k.groups;
    k.groups = g->next;
    Delete(g);
  }
  Free(k.channels);
  Free(k.events);
  Delete(gKit);
  gKit = nullptr;
  return FMOD_OK;
}

// Must be called regularly, as streams load and finished channels are collected here. Reads are
// taken in first, so the channel pass that follows already sees the new data; gains come last, for
// the channels that are left.
FMOD_RESULT FMOD::EventSystem::update() {
  if (!gKit || this != gKit->eventSystem || !gKit->init) return FMOD_ERR_UNINITIALIZED;
  gKit->driveStatus = DVDGetDriveStatus();  // inline drives step here
  StreamsPump();
  for (u32 i = 0; i < gKit->channelCount; i++) ChannelPlaying(gKit->channels[i]);
  ChannelsRefreshAll();
  return FMOD_OK;
}

FMOD_RESULT FMOD::EventSystem::getSystemObject(System** system) {
  if (!gKit || this != gKit->eventSystem || !system) return FMOD_ERR_INVALID_PARAM;
  *system = gKit->system;
  return FMOD_OK;
}

FMOD_RESULT FMOD::EventSystem::setMediaPath(const char* path) {
  // A length below the array size leaves room for the terminator strcpy writes.
  if (!gKit || this != gKit->eventSystem || !path || strlen(path) >= sizeof gKit->mediaPath)
    return FMOD_ERR_INVALID_PARAM;
  strcpy(gKit->mediaPath, path);
  return FMOD_OK;
}

FMOD_RESULT FMOD::EventSystem::getCategoryByIndex(int index, EventCategory** category) {
  if (!category) return FMOD_ERR_INVALID_PARAM;
  *category = nullptr;
  if (!gKit || this != gKit->eventSystem || index < 0 || (u32)index >= gKit->categoryCount)
    return FMOD_ERR_INVALID_PARAM;
  *category = gKit->categories[index];
  return FMOD_OK;
}

FMOD_RESULT FMOD::EventSystem::getNumCategories(int* count) {
  if (!gKit || this != gKit->eventSystem || !count) return FMOD_ERR_INVALID_PARAM;
  *count = (int)gKit->categoryCount;
  return FMOD_OK;
}

// ---- Low-level system ----------------------------------------------------------------

FMOD_RESULT FMOD::System::setSpeakerMode(FMOD_SPEAKERMODE mode) {
  if (!gKit || this != gKit->system) return FMOD_ERR_INVALID_HANDLE;
  // Of the accepted modes only 1 selects mono output; the other two both give stereo.
  if (mode != 1 && mode != 2 && mode != 7) return FMOD_ERR_INVALID_PARAM;
  gKit->speakerMode = mode;
  AXSetMode(mode == 1 ? AX_MODE_MONO : AX_MODE_STEREO);
  return FMOD_OK;
}

// Accepted without effect: roll-off is worked out from each channel's own distances.
FMOD_RESULT FMOD::System::set3DSettings(float, float, float) {
  return gKit && this == gKit->system ? FMOD_OK : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT FMOD::System::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR*,
                                                  const FMOD_VECTOR* forward, const FMOD_VECTOR* up) {
  if (!Live(this)) return FMOD_ERR_UNINITIALIZED;
  if (listener != 0) return FMOD_ERR_INVALID_PARAM;
  // A null argument keeps the earlier value. Channels are refreshed at once because their pan and
  // roll-off depend on all three vectors.
  if (pos) gKit->listenerPos = *pos;
  if (forward) gKit->listenerFwd = *forward;
  if (up) gKit->listenerUp = *up;
  ChannelsRefreshAll();
  return FMOD_OK;
}

FMOD_RESULT FMOD::System::getChannel(int channelid, Channel** channel) {
  if (!channel) return FMOD_ERR_INVALID_PARAM;
  *channel = nullptr;
  if (!Live(this)) return FMOD_ERR_UNINITIALIZED;
  // ChannelPlaying may free the slot on the spot, so a channel that has just ended is reported as
  // missing and no handle is made for it.
  if (channelid < 0 || (u32)channelid >= gKit->channelCount || !ChannelPlaying(gKit->channels[channelid]))
    return FMOD_ERR_INVALID_PARAM;
  *channel =
      reinterpret_cast<Channel*>((uintptr_t)HandleOf(kKindChannel, (u32)channelid, gKit->channels[channelid].gen));
  return FMOD_OK;
}

// Plays outside the events, in the master group. On a stream the first call may only create the
// sub-sound and return FMOD_ERR_NOT_READY; the caller repeats it after some updates have loaded
// data.
FMOD_RESULT FMOD::System::playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused, Channel** channel) {
  if (channel) *channel = nullptr;
  if (!Live(this)) return FMOD_ERR_UNINITIALIZED;
  if (!sound || channelid != FMOD_CHANNEL_FREE) return FMOD_ERR_INVALID_PARAM;
  SoundImpl* s = static_cast<SoundImpl*>(sound);
  if (!s->parent) {  // a bank plays its first sub-sound
    Sound* sub = nullptr;
    FMOD_RESULT r = s->getSubSound(0, &sub);
    if (r != FMOD_OK) return r;
    s = static_cast<SoundImpl*>(sub);
  }
  if (s->error) return s->error;
  if (s->buffer && !s->loadedBytes) return FMOD_ERR_NOT_READY;
  s32 index = ChannelStart(s, nullptr, paused, -1);
  if (index < 0) return FMOD_ERR_CHANNEL_ALLOC;
  if (channel)
    *channel = reinterpret_cast<Channel*>((uintptr_t)HandleOf(kKindChannel, (u32)index, gKit->channels[index].gen));
  return FMOD_OK;
}

FMOD_RESULT FMOD::System::createChannelGroup(const char*, ChannelGroup** channelgroup) {
  if (!channelgroup) return FMOD_ERR_INVALID_PARAM;
  *channelgroup = nullptr;
  if (!Live(this)) return FMOD_ERR_UNINITIALIZED;
  ChannelGroupImpl* g = New<ChannelGroupImpl>();
  if (!g) return FMOD_ERR_NO_MEMORY;
  // Marks the group as one the caller may release. The master group lacks the mark, so
  // ChannelGroup::release rejects it.
  g->owned = true;
  g->next = gKit->groups;
  gKit->groups = g;
  *channelgroup = g;
  return FMOD_OK;
}

FMOD_RESULT FMOD::System::getMasterChannelGroup(ChannelGroup** channelgroup) {
  if (!channelgroup) return FMOD_ERR_INVALID_PARAM;
  *channelgroup = Live(this) ? gKit->master : nullptr;
  return *channelgroup ? FMOD_OK : FMOD_ERR_UNINITIALIZED;
}

// ---- Channels ------------------------------------------------------------------------

FMOD_RESULT FMOD::Channel::stop() {
  ChannelSlot* c = ChannelFromHandle(this);
  if (!c || !ChannelPlaying(*c)) return FMOD_ERR_INVALID_HANDLE;
  // An event does not outlive its channel. ChannelFree ignores a free slot, so the pair works
  // whether or not EventFree has let go of the channel already.
  if (c->event >= 0) EventFree(c->event);
  ChannelFree((s32)(c - gKit->channels));
  return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::isPlaying(bool* isplaying) {
  if (!isplaying) return FMOD_ERR_INVALID_PARAM;
  ChannelSlot* c = ChannelFromHandle(this);
  *isplaying = c && ChannelPlaying(*c);
  return *isplaying ? FMOD_OK : FMOD_ERR_INVALID_HANDLE;
}

namespace {
// Resolves a handle and drops the channel if its voice has ended, so the setters below do not act
// on a finished voice.
ChannelSlot* LiveChannel(const void* handle) {
  ChannelSlot* c = ChannelFromHandle(handle);
  return c && ChannelPlaying(*c) ? c : nullptr;
}
}  // namespace

FMOD_RESULT FMOD::Channel::setPaused(bool paused) {
  ChannelSlot* c = LiveChannel(this);
  if (!c) return FMOD_ERR_INVALID_HANDLE;
  c->paused = paused;
  ChannelRefresh(*c);
  return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getPaused(bool* paused) {
  ChannelSlot* c = LiveChannel(this);
  if (!c || !paused) return FMOD_ERR_INVALID_HANDLE;
  *paused = c->paused;
  return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setVolume(float volume) {
  ChannelSlot* c = LiveChannel(this);
  if (!c) return FMOD_ERR_INVALID_HANDLE;
  // The finite test is needed beside the sign test because NaN compares false with zero and would
  // reach the voice gain. Values above 1 are accepted.
  if (!std::isfinite(volume) || volume < 0) return FMOD_ERR_INVALID_PARAM;
  c->volume = volume;
  ChannelRefresh(*c);
  return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR*) {
  ChannelSlot* c = LiveChannel(this);
  if (!c) return FMOD_ERR_INVALID_HANDLE;
  if (pos) c->pos = *pos;
  ChannelRefresh(*c);
  return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setChannelGroup(ChannelGroup* channelgroup) {
  ChannelSlot* c = LiveChannel(this);
  if (!c) return FMOD_ERR_INVALID_HANDLE;
  // Null puts the channel back into the master group, so c->group is not left null for
  // ChannelRefresh.
  c->group = channelgroup ? static_cast<ChannelGroupImpl*>(channelgroup) : gKit->master;
  ChannelRefresh(*c);
  return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getMode(FMOD_MODE* mode) {
  ChannelSlot* c = LiveChannel(this);
  if (!c || !mode) return FMOD_ERR_INVALID_HANDLE;
  *mode = c->is3D ? FMOD_3D : FMOD_2D;
  return FMOD_OK;
}

// ---- Channel groups ------------------------------------------------------------------

FMOD_RESULT FMOD::ChannelGroup::setVolume(float volume) {
  if (!std::isfinite(volume) || volume < 0) return FMOD_ERR_INVALID_PARAM;
  static_cast<ChannelGroupImpl*>(this)->volume = volume;
  ChannelsRefreshAll();
  return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::getVolume(float* volume) {
  if (!volume) return FMOD_ERR_INVALID_PARAM;
  *volume = static_cast<ChannelGroupImpl*>(this)->volume;
  return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::setPaused(bool paused) {
  static_cast<ChannelGroupImpl*>(this)->paused = paused;
  ChannelsRefreshAll();
  return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::getPaused(bool* paused) {
  if (!paused) return FMOD_ERR_INVALID_PARAM;
  *paused = static_cast<ChannelGroupImpl*>(this)->paused;
  return FMOD_OK;
}

// Counting also collects ended channels of this group, so the result holds only those whose voice
// is still running.
FMOD_RESULT FMOD::ChannelGroup::getNumChannels(int* numchannels) {
  if (!numchannels || !gKit) return FMOD_ERR_INVALID_PARAM;
  int n = 0;
  for (u32 i = 0; i < gKit->channelCount; i++) {
    ChannelSlot& c = gKit->channels[i];
    if (c.used && c.group == this && ChannelPlaying(c)) n++;
  }
  *numchannels = n;
  return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::release() {
  ChannelGroupImpl* g = static_cast<ChannelGroupImpl*>(this);
  if (!gKit || !g->owned) return FMOD_ERR_INVALID_PARAM;
  // Channels move to the master group before the group is deleted, since ChannelRefresh reads
  // through c.group. The refresh at the end then applies the master's volume and pause to them.
  for (u32 i = 0; i < gKit->channelCount; i++)
    if (gKit->channels[i].used && gKit->channels[i].group == g) gKit->channels[i].group = gKit->master;
  for (ChannelGroupImpl** link = &gKit->groups; *link; link = &(*link)->next)
    if (*link == g) {
      *link = g->next;
      break;
    }
  Delete(g);
  ChannelsRefreshAll();
  return FMOD_OK;
}

// ---- Console extensions and host controls ----------------------------------------------

FMOD_RESULT FMOD_Wii_Controller_Command(int remote, int command) {
  if (remote < 0 || remote > 3 || command < 0 || command > 3) return FMOD_ERR_INVALID_PARAM;
  gRemotes[remote].command = command;
  if (command == FMOD_WII_CONTROLLER_SPEAKER_OFF) gRemotes[remote].routed = 0;
  return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_SetControllerSpeaker(FMOD::Channel* channel, int remote) {
  if (remote < 0 || remote > 3) return FMOD_ERR_INVALID_PARAM;
  if (!LiveChannel(channel)) return FMOD_ERR_INVALID_HANDLE;
  // Only the handle's number is recorded, so it can still be reported after the channel has ended.
  gRemotes[remote].routed = (u32) reinterpret_cast<uintptr_t>(channel);
  return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_SetControllerSpeaker(FMOD::Event* event, int remote) {
  if (remote < 0 || remote > 3) return FMOD_ERR_INVALID_PARAM;
  EventSlot* e = EventFromHandle(event);
  // Only real instances can be routed; other kinds of event slot are refused.
  if (!e || e->kind != kEventInstance) return FMOD_ERR_INVALID_HANDLE;
  gRemotes[remote].routed = (u32) reinterpret_cast<uintptr_t>(event);
  return FMOD_OK;
}

// Without an override this is the status stored by the last update, not a fresh query, and 0 while
// no kit exists.
int FMOD_Wii_GetDriveStatus() {
  if (gDriveOverride) return gDriveStatus;
  return gKit ? gKit->driveStatus : 0;
}

// Replaces the remaining count instead of adding to it, so 0 cancels a pending fault.
void FMODHost_InjectFault(FMODHost_Fault fault, unsigned int count) {
  if (fault < FMODHOST_FAULT_COUNT) gFaults[fault] = count;
}

void FMODHost_SetDriveStatus(int status) {
  gDriveOverride = true;
  gDriveStatus = status;
}

// The stored status stays behind unused; FMOD_Wii_GetDriveStatus goes back to the kit's own value.
void FMODHost_ClearDriveStatus() { gDriveOverride = false; }

// Returns the last command, or -1 for a remote outside 0 to 3. A routed handle of 0 means nothing
// is routed.
int FMODHost_GetControllerSpeaker(int remote, unsigned int* routedHandle) {
  if (remote < 0 || remote > 3) return -1;
  if (routedHandle) *routedHandle = gRemotes[remote].routed;
  return gRemotes[remote].command;
}
