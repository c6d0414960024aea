// Sound kit events: projects, event groups, categories and event instances.
//
// An instance lives in an event slot from getEventByProjectID until it ends
// (its channel stops or finishes), is stopped, or its data are freed; then
// the slot's generation moves on and old handles answer 36. Info handles live
// until their project is released. Main thread only.

#include <cmath>
#include <cstring>

#include "host/soundkit_local.h"

namespace sk {
namespace {

// The slot must be in use: a freed slot has a null project.
EventDef& Def(const EventSlot& e) { return e.project->events[e.def]; }

// Compares addresses only and does not read through p, so a pointer to a released project can be
// tested without touching its freed memory.
bool ProjectLive(const void* p) {
  if (!gKit) return false;
  for (ProjectImpl* q = gKit->projects; q; q = q->next)
    if (q == p) return true;
  return false;
}

// Takes the first free slot and returns its index, or -1 when all are in use. Position and
// velocity start from the definition's defaults, which set3DAttributes on an info handle may have
// changed.
s32 SlotAlloc(EventKind kind, ProjectImpl* project, u32 def) {
  for (u32 i = 0; i < gKit->eventCount; i++) {
    EventSlot& e = gKit->events[i];
    if (e.kind != kEventFree) continue;
    // Moving the generation on makes handles of the slot's previous user stale. NextGen runs from
    // 1 to 0x3FFF and wraps to 1, so it does not yield 0.
    e.gen = NextGen(e.gen);
    e.kind = kind;
    e.project = project;
    e.def = def;
    e.channel = -1;
    // The count rises with each allocation, which lets getEventByProjectID find the oldest idle
    // instance by the smallest order.
    e.order = ++gKit->eventOrder;
    e.pos = project->events[def].defaultPos;
    e.vel = project->events[def].defaultVel;
    return (s32)i;
  }
  return -1;
}

// The result is a packed number carried in a pointer, not an address. FMOD::Event methods receive
// it as this and must turn it into a slot before reading any state.
FMOD::Event* HandleOfSlot(s32 index) {
  return reinterpret_cast<FMOD::Event*>((uintptr_t)HandleOf(kKindEvent, (u32)index, gKit->events[index].gen));
}

// A live instance (ended ones are freed on the way), or null.
EventSlot* LiveInstance(const void* handle) {
  EventSlot* e = EventFromHandle(handle);
  // Info slots have no channel that could end, so they are returned at once, as is a failed
  // lookup.
  if (!e || e->kind != kEventInstance) return e;
  if (e->channel >= 0 && !ChannelPlaying(gKit->channels[e->channel])) return nullptr;
  // The handle is looked up again because ChannelPlaying can free slots as a side effect.
  return EventFromHandle(handle);
}

// Passes on the position only. Without a channel there is nothing to update, since start() copies
// the slot's position itself.
void EventPlace(EventSlot& e) {
  if (e.channel < 0) return;
  ChannelSlot& c = gKit->channels[e.channel];
  c.pos = e.pos;
  ChannelRefresh(c);
}

}  // namespace

// Frees an info slot or an instance together with its channel. Freeing a free slot does nothing.
// The project's definitions must still exist.
void EventFree(s32 index) {
  EventSlot& e = gKit->events[index];
  if (e.kind == kEventFree) return;
  if (e.channel >= 0) {
    ChannelSlot& c = gKit->channels[e.channel];
    c.event = -1;  // the channel does not free its event again
    ChannelFree(e.channel);
  }
  // Must run before the reset below, which wipes project and def. A stale infoSlot would make the
  // next info request hand out a slot that may belong to another event.
  if (e.kind == kEventInfo) e.project->events[e.def].infoSlot = -1;
  // The generation outlives the reset. If a slot at generation 5 went back to 0, later reuse would
  // count through 5 again and revive an old handle; kept, the next use gets 6.
  u16 gen = e.gen;
  e = EventSlot{};
  e.gen = gen;
  // A blank slot has channel 0, which is a real channel index, so the "none" value has to be
  // restored.
  e.channel = -1;
}

void EventsFreeProject(const ProjectImpl* project) {
  for (u32 i = 0; i < gKit->eventCount; i++)
    if (gKit->events[i].kind != kEventFree && gKit->events[i].project == project) EventFree((s32)i);
}

// Categories are shared across projects by name. initialVolume counts only when the category is
// created; an existing one keeps its present volume. Returns null when the table is full or memory
// is spent.
CategoryImpl* CategoryFind(const char* name, f32 initialVolume) {
  for (u32 i = 0; i < gKit->categoryCount; i++)
    if (!strcmp(gKit->categories[i]->name, name)) return gKit->categories[i];
  if (gKit->categoryCount >= 64) return nullptr;
  CategoryImpl* c = New<CategoryImpl>();
  ChannelGroupImpl* g = New<ChannelGroupImpl>();
  // One of the two allocations may have succeeded. Delete accepts null, so both can be passed
  // without a test.
  if (!c || !g) {
    Delete(c);
    Delete(g);
    return nullptr;
  }
  // The caller must supply a name that fits kMaxName with its terminator; ReadProject gets its
  // names from Name(), which enforces this.
  strcpy(c->name, name);
  c->group = g;
  g->volume = initialVolume;
  g->next = gKit->groups;
  gKit->groups = g;
  gKit->categories[gKit->categoryCount++] = c;
  return c;
}

}  // namespace sk

using namespace sk;

// ---- Projects ---------------------------------------------------------------------------

FMOD_RESULT FMOD::EventSystem::load(const char* name_or_data, FMOD_EVENT_LOADINFO* info, EventProject** project) {
  if (!project) return FMOD_ERR_INVALID_PARAM;
  *project = nullptr;
  if (!gKit || this != gKit->eventSystem || !gKit->init) return FMOD_ERR_UNINITIALIZED;
  // name_or_data is read as a memory image, so a length is required. Encrypted input is refused.
  if (!name_or_data || !info || info->encryptionkey || !info->loadfrommemory_length) return FMOD_ERR_INVALID_PARAM;
  if (TakeFault(FMODHOST_FAULT_LOAD_NOT_READY)) return FMOD_ERR_NOT_READY;
  FMOD_RESULT r;
  ProjectImpl* p = ReadProject(reinterpret_cast<const u8*>(name_or_data), info->loadfrommemory_length, &r);
  if (!p) return r;
  p->next = gKit->projects;
  gKit->projects = p;
  *project = p;
  return FMOD_OK;
}

FMOD_RESULT FMOD::EventProject::release() {
  if (!ProjectLive(this)) return FMOD_ERR_INVALID_HANDLE;
  ProjectImpl* p = static_cast<ProjectImpl*>(this);
  // Events go first because EventFree writes to the project's definitions. Then the project leaves
  // the list, and only then is its memory freed.
  EventsFreeProject(p);
  // Walking the links rather than the nodes lets the head and later entries be removed in the same
  // way.
  for (ProjectImpl** link = &gKit->projects; *link; link = &(*link)->next)
    if (*link == p) {
      *link = p->next;
      break;
    }
  FreeProject(p);
  return FMOD_OK;
}

FMOD_RESULT FMOD::EventProject::getGroupByIndex(int index, bool, EventGroup** group) {
  if (!group) return FMOD_ERR_INVALID_PARAM;
  *group = nullptr;
  if (!ProjectLive(this)) return FMOD_ERR_INVALID_HANDLE;
  ProjectImpl* p = static_cast<ProjectImpl*>(this);
  if (index < 0 || (u32)index >= p->groupCount) return FMOD_ERR_INVALID_PARAM;
  *group = &p->groups[index];
  return FMOD_OK;
}

// With FMOD_EVENT_INFOONLY, repeated calls share one handle per definition. Otherwise each
// successful call takes a new instance, subject to the bank being preloaded and the instance
// limit.
FMOD_RESULT FMOD::EventProject::getEventByProjectID(unsigned int projectid, FMOD_EVENT_MODE mode, Event** event) {
  if (!event) return FMOD_ERR_INVALID_PARAM;
  *event = nullptr;
  if (!ProjectLive(this)) return FMOD_ERR_INVALID_HANDLE;
  ProjectImpl* p = static_cast<ProjectImpl*>(this);
  u32 def = 0;
  while (def < p->eventCount && p->events[def].projectId != projectid) def++;
  if (def == p->eventCount) return FMOD_ERR_EVENT_NOT_FOUND;
  EventDef& d = p->events[def];
  if (mode & FMOD_EVENT_INFOONLY) {
    // The info slot comes from the same table as instances, so it can fail when that table is
    // full. infoSlot then stays -1 and a later call tries again.
    if (d.infoSlot < 0) d.infoSlot = SlotAlloc(kEventInfo, p, def);
    if (d.infoSlot < 0) return FMOD_ERR_NO_MEMORY;
    *event = HandleOfSlot(d.infoSlot);
    return FMOD_OK;
  }
  if (TakeFault(FMODHOST_FAULT_NO_INSTANCE)) return FMOD_ERR_NO_INSTANCE;
  if (d.bank != kNoBank) {
    // The longest path is 127 + 63 + 4 characters plus the terminator, 195 bytes, and the buffer
    // has 200. No separator is inserted between mediaPath and the bank name.
    char path[sizeof gKit->mediaPath + kMaxName + 8];
    snprintf(path, sizeof path, "%s%s.fsb", gKit->mediaPath, p->banks[d.bank].name);
    if (!PreloadFind(path)) return FMOD_ERR_NO_INSTANCE;
  }
  // The instance limit counts live instances; the oldest one that is not
  // playing gives way, playing ones never do.
  u32 count = 0;
  s32 idle = -1;
  for (u32 i = 0; i < gKit->eventCount; i++) {
    EventSlot& e = gKit->events[i];
    if (e.kind != kEventInstance || e.project != p || e.def != def) continue;
    // ChannelPlaying frees a channel whose voice has ended, so an ended instance does not use up
    // the limit.
    if (e.channel >= 0 && !ChannelPlaying(gKit->channels[e.channel])) continue;  // just ended
    count++;
    if (e.channel < 0 && (idle < 0 || e.order < gKit->events[idle].order)) idle = (s32)i;
  }
  // With a limit of 2, a playing instance of order 4 and an idle one of order 7 give count 2;
  // order 7 is freed and its handle goes stale. If both play, the request is refused.
  if (count >= d.maxInstances) {
    if (idle < 0) return FMOD_ERR_NO_INSTANCE;
    EventFree(idle);
  }
  // All projects share the slot table, so this can fail below the event's own limit.
  s32 slot = SlotAlloc(kEventInstance, p, def);
  if (slot < 0) return FMOD_ERR_NO_INSTANCE;
  p->groups[d.group].loaded = true;  // instances load their group's data on demand
  *event = HandleOfSlot(slot);
  return FMOD_OK;
}

// ---- Event groups --------------------------------------------------------------------

FMOD_RESULT FMOD::EventGroup::loadEventData(FMOD_EVENT_RESOURCE, FMOD_EVENT_MODE) {
  GroupImpl* g = static_cast<GroupImpl*>(this);
  if (!ProjectLive(g->project)) return FMOD_ERR_INVALID_HANDLE;
  // Only the flag changes here; the sample data come from preloaded banks.
  g->loaded = true;
  return FMOD_OK;
}

// Given an event, frees that instance and leaves the group marked loaded. Given null, frees every
// instance of the group and clears the mark. Info handles survive both.
FMOD_RESULT FMOD::EventGroup::freeEventData(Event* event, bool) {
  GroupImpl* g = static_cast<GroupImpl*>(this);
  if (!ProjectLive(g->project)) return FMOD_ERR_INVALID_HANDLE;
  if (event) {
    EventSlot* e = EventFromHandle(event);
    if (!e || e->kind != kEventInstance) return FMOD_ERR_INVALID_HANDLE;
    if (e->project != g->project || Def(*e).group != g->index) return FMOD_ERR_INVALID_PARAM;
    EventFree((s32)(e - gKit->events));
    return FMOD_OK;
  }
  for (u32 i = 0; i < gKit->eventCount; i++) {
    EventSlot& e = gKit->events[i];
    if (e.kind == kEventInstance && e.project == g->project && Def(e).group == g->index) EventFree((s32)i);
  }
  g->loaded = false;
  return FMOD_OK;
}

FMOD_RESULT FMOD::EventGroup::isDataLoaded(bool* loaded) {
  GroupImpl* g = static_cast<GroupImpl*>(this);
  if (!loaded || !ProjectLive(g->project)) return FMOD_ERR_INVALID_HANDLE;
  *loaded = g->loaded;
  return FMOD_OK;
}

// ---- Categories --------------------------------------------------------------------------

FMOD_RESULT FMOD::EventCategory::setVolume(float volume) {
  // The settings live in the category's channel group, so they affect every project that uses the
  // same category name.
  return static_cast<CategoryImpl*>(this)->group->setVolume(volume);
}

FMOD_RESULT FMOD::EventCategory::getVolume(float* volume) {
  return static_cast<CategoryImpl*>(this)->group->getVolume(volume);
}

FMOD_RESULT FMOD::EventCategory::setPaused(bool paused) {
  return static_cast<CategoryImpl*>(this)->group->setPaused(paused);
}

FMOD_RESULT FMOD::EventCategory::getPaused(bool* paused) {
  return static_cast<CategoryImpl*>(this)->group->getPaused(paused);
}

FMOD_RESULT FMOD::EventCategory::getChannelGroup(ChannelGroup** channelgroup) {
  if (!channelgroup) return FMOD_ERR_INVALID_PARAM;
  *channelgroup = static_cast<CategoryImpl*>(this)->group;
  return FMOD_OK;
}

// ---- Events ---------------------------------------------------------------------------------

FMOD_RESULT FMOD::Event::start() {
  EventSlot* e = LiveInstance(this);
  if (!e) return FMOD_ERR_INVALID_HANDLE;
  if (e->kind != kEventInstance) return FMOD_ERR_INVALID_PARAM;
  EventDef& d = Def(*e);
  s32 index = (s32)(e - gKit->events);
  // The channel is detached before it is freed so that it does not free this event too; the slot
  // and the caller's handle survive the restart.
  if (e->channel >= 0) {  // a restart
    gKit->channels[e->channel].event = -1;
    ChannelFree(e->channel);
    e->channel = -1;
  }
  SoundImpl* sub = nullptr;
  if (d.bank != kNoBank) {
    char path[sizeof gKit->mediaPath + kMaxName + 8];
    snprintf(path, sizeof path, "%s%s.fsb", gKit->mediaPath, e->project->banks[d.bank].name);
    SoundImpl* bank = PreloadFind(path);
    FMOD::Sound* s = nullptr;
    // The bank is looked up again at each start. If it or the sub-sound cannot be had, the
    // instance is freed and its handle goes stale.
    if (!bank || bank->getSubSound(d.subSound, &s) != FMOD_OK) {
      EventFree(index);
      return FMOD_ERR_NO_INSTANCE;
    }
    sub = static_cast<SoundImpl*>(s);
  }
  CategoryImpl* cat = gKit->categories[d.category];
  // The event index ties the channel to this slot, so the end of the channel ends the instance. An
  // event without a bank passes a null sub and gets a silent channel.
  s32 ch = ChannelStart(sub, cat->group, false, index);
  if (ch < 0) {
    EventFree(index);
    return FMOD_ERR_CHANNEL_ALLOC;
  }
  ChannelSlot& c = gKit->channels[ch];
  e->channel = ch;
  c.volume = d.volume;
  c.is3D = (d.flags & kEventFlag3D) != 0;
  c.minDistance = d.minDistance;
  c.maxDistance = d.maxDistance;
  c.pos = e->pos;
  // Milliseconds become output samples. The product needs 64 bits: the longest accepted duration,
  // 3600000 ms, times a rate of 32000 would already be 115200000000.
  u32 limit = (u32)((u64)d.durationMs * AI_OUTPUT_RATE / 1000);
  if (sub) AXSetVoiceLoop(c.voice, !(d.flags & kEventFlagOneShot));
  AXSetVoiceLimit(c.voice, limit);
  // A silent one-shot without a duration has nothing to play and no limit to end it, so its voice
  // is stopped at once.
  if (!sub && !limit && (d.flags & kEventFlagOneShot)) AXSetVoiceState(c.voice, AX_PB_STATE_STOP);
  // Comes last because gain and pause are worked out from the settings written above.
  ChannelRefresh(c);
  return FMOD_OK;
}

FMOD_RESULT FMOD::Event::stop(bool immediate) {
  EventSlot* e = LiveInstance(this);
  if (!e) return FMOD_ERR_INVALID_HANDLE;
  if (e->kind != kEventInstance) return FMOD_ERR_INVALID_PARAM;
  EventDef& d = Def(*e);
  // A fading instance keeps its slot and handle until its voice has ended. An immediate stop, a
  // zero fade time or an instance that is not playing frees the slot now.
  if (!immediate && d.fadeOutMs && e->channel >= 0) {
    AXSetVoiceFadeOut(gKit->channels[e->channel].voice, (u32)((u64)d.fadeOutMs * AI_OUTPUT_RATE / 1000));
    return FMOD_OK;
  }
  EventFree((s32)(e - gKit->events));
  return FMOD_OK;
}

FMOD_RESULT FMOD::Event::getState(FMOD_EVENT_STATE* state) {
  if (!state) return FMOD_ERR_INVALID_PARAM;
  *state = 0;
  // An instance that has finished gives an invalid handle here, not a stopped state.
  EventSlot* e = LiveInstance(this);
  if (!e) return FMOD_ERR_INVALID_HANDLE;
  if (TakeFault(FMODHOST_FAULT_EVENT_DISC_READ)) return FMOD_ERR_DISC_READ;
  if (e->kind == kEventInfo) {
    *state = FMOD_EVENT_STATE_INFOONLY;
    return FMOD_OK;
  }
  *state = FMOD_EVENT_STATE_READY;
  if (e->channel >= 0) {
    *state |= FMOD_EVENT_STATE_PLAYING;
    if (AXHostIsVoiceStarving(gKit->channels[e->channel].voice)) *state |= FMOD_EVENT_STATE_STARVING;
  }
  return FMOD_OK;
}

// Both properties come from the definition, so info handles can be asked as well as instances. The
// caller's buffer must hold an int.
FMOD_RESULT FMOD::Event::getPropertyByIndex(int propertyindex, void* value, bool) {
  EventSlot* e = LiveInstance(this);
  if (!e) return FMOD_ERR_INVALID_HANDLE;
  if (!value) return FMOD_ERR_INVALID_PARAM;
  EventDef& d = Def(*e);
  int v;
  if (propertyindex == FMOD_EVENTPROPERTY_MODE)
    v = (d.flags & kEventFlag3D) ? (int)FMOD_3D : (int)FMOD_2D;
  else if (propertyindex == FMOD_EVENTPROPERTY_ONESHOT)
    v = (d.flags & kEventFlagOneShot) ? 1 : 0;
  else
    return FMOD_ERR_INVALID_PARAM;
  memcpy(value, &v, sizeof v);
  return FMOD_OK;
}

FMOD_RESULT FMOD::Event::set3DAttributes(const FMOD_VECTOR* position, const FMOD_VECTOR* velocity, const FMOD_VECTOR*) {
  EventSlot* e = LiveInstance(this);
  if (!e) return FMOD_ERR_INVALID_HANDLE;
  FMOD_VECTOR zero = {0, 0, 0};
  // A null vector resets the value to zero; it does not keep the old one.
  e->pos = position ? *position : zero;
  e->vel = velocity ? *velocity : zero;
  // Existing instances keep their own values, because SlotAlloc copies the defaults only at
  // creation.
  if (e->kind == kEventInfo) {  // defaults of the instances made next
    Def(*e).defaultPos = e->pos;
    Def(*e).defaultVel = e->vel;
  }
  EventPlace(*e);
  return FMOD_OK;
}
