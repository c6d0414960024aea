// SoundMgr: creation and the frame, banks and event-group requests, sound
// infos, groups, pausing, listeners and disc errors (see sound/soundmgr.h).
// The script class lives in soundmgr_script.cpp.

#include "sound/soundmgr.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "components/descmgr.h"
#include "components/namedrecords.h"
#include "core/brixhash.h"
#include "core/brixheap.h"
#include "core/cdvd.h"
#include "core/controllermgr.h"
#include "core/crc32.h"
#include "core/dvdcontentmgr.h"
#include "core/dynarray.h"
#include "core/hostnames.h"
#include "host/os.h"
#include "host/sc.h"
#include "host/soundkit.h"
#include "sound/soundbank.h"
#include "sound/sounddesc.h"
#include "sound/soundemitter.h"
#include "sound/soundgroup.h"

namespace Keystone {
namespace Sound {

// Indexed by the console language number, so the order must match it. LoadCurrentVO builds the
// file name from the entry ("vo_eng.wii") and falls back to entry 0.
const char* const g_VoStrings[TEXTLANGUAGE_COUNT] = {"eng", "ger", "spa", "fre", "ita", "dut",
                                                     "dan", "nor", "fin", "swe", "jap", "rus"};

SoundMgr* SoundMgr::mpInstance = nullptr;

namespace {

// The three blocks below are carved out of this heap: 0x160000 + 0x80000 + 0x200000 = 0x3E0000,
// which leaves at most 0x40000 for tables, banks, groups and infos. Raising one of them means
// raising the total too.
constexpr u32 kSoundHeapSize = 0x420000;
constexpr u32 kSampleHeapSize = 0x160000;
constexpr u32 kSampleHeap2Size = 0x80000;
constexpr u32 kKitPoolSize = 0x200000;
constexpr u32 kSoundInfoBuckets = 257;
constexpr u32 kListenerBuckets = 7;

// The slot is at once the index into mapGroups, the kit's event category number and the bit
// position in group masks, so these numbers must stay in step with the sound projects.
int SlotOfName(u32 name) {
  switch (name) {
    case SoundMgr::GROUP_MUSIC: return 0;
    case SoundMgr::GROUP_SFX: return 1;
    case SoundMgr::GROUP_SFX_NOPAUSE: return 2;
    case SoundMgr::GROUP_DIALOG: return 3;
    default: return -1;
  }
}

// The table holds bare pointers, so Flush runs this over each entry before it empties the table.
void DeleteInfo(HashTab*, u32, void* value, void*) { delete static_cast<SoundInfo*>(value); }

struct FirstListener {
  SoundListener* listener = nullptr;
};
// Keeps the first listener the table visits and ignores the rest, because Update feeds a single
// ear to the kit.
void TakeFirst(HashTab*, u32, void* value, void* user) {
  FirstListener* f = static_cast<FirstListener*>(user);
  if (!f->listener) f->listener = static_cast<SoundListener*>(value);
}

}  // namespace

// ---- Creation ----------------------------------------------------------------------------------

SoundMgr::SoundMgr() {
  mpInstance = this;
  mpSoundHeap = Heap_NewInMem2(kSoundHeapSize, "FMOD Sound - Heap", 3);
  if (!mpSoundHeap) {
    OSReport("SoundMgr - Error, no memory for the sound heap\n");
    // Nothing has been made yet, so there is nothing for ReleaseKit to undo.
    return;
  }
  bool ok;
  {
    HeapScope scope(mpSoundHeap);
    // Both sample heaps live inside blocks of the sound heap, so they need no release of their
    // own: deleting the sound heap takes them along.
    void* fsb = Heap_AllocAlign(mpSoundHeap, kSampleHeapSize, 5);
    void* fsb2 = Heap_AllocAlign(mpSoundHeap, kSampleHeap2Size, 5);
    mpSampleHeap = fsb ? Heap_NewInPlace(fsb, kSampleHeapSize, "FMOD FSB Heap") : nullptr;
    mpSampleHeap2 = fsb2 ? Heap_NewInPlace(fsb2, kSampleHeap2Size, "FMOD FSB Heap 2") : nullptr;
    mpKitPool = Heap_AllocAlign(mpSoundHeap, kKitPoolSize, 5);
    mpSoundInfos = HashTab_New(kSoundInfoBuckets);
    mpListeners = HashTab_New(kListenerBuckets);
    mpRequests = DynArray_New(sizeof(Request*));
    mpDuckers = DynArray_New(sizeof(SoundDucker*));
    // From here on each step runs only if all before it succeeded, which also keeps the null event
    // system from being used. The kit must be given its memory pool before the first kit object is
    // created.
    ok = mpSampleHeap && mpSampleHeap2 && mpKitPool && mpSoundInfos && mpListeners && mpRequests && mpDuckers;
    ok = ok &&
         FMOD_Memory_Initialize(mpKitPool, (int)kKitPoolSize, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL) == FMOD_OK;
    FMOD::EventSystem* es = nullptr;
    ok = ok && FMOD::EventSystem_Create(&es) == FMOD_OK;
    mpEventSystem = es;
    ok = ok && mpEventSystem->getSystemObject(&mpSystem) == FMOD_OK;
    u8 mode = SCGetSoundMode();
    // A setting that is neither mono nor surround gets the two-speaker mode. The kit accepts a
    // speaker mode only before init, hence the place of this call.
    int speakers = mode == SC_SOUND_MODE_MONO ? 1 : mode == SC_SOUND_MODE_SURROUND ? 7 : 2;
    ok = ok && mpSystem->setSpeakerMode(speakers) == FMOD_OK;
    u32 platform[3] = {1, 1, 0};
    ok = ok && mpEventSystem->init(NUM_CHANNELS, 4, platform, 6) == FMOD_OK;
    ok = ok && mpSystem->set3DSettings(1.0f, 1.0f, 1.0f) == FMOD_OK;
    if (ok) {
      SoundEmitter::Create();
      ok = SoundEmitter::Exists();
    }
  }
  // Failures from any step above end here, so ReleaseKit has to cope with a half-built manager.
  if (!ok) {
    OSReport("SoundMgr - Error, the sound kit could not be started\n");
    ReleaseKit();
    return;
  }
  // Outside the sound heap: the class table and the global outlive the manager.
  InitZephyrClass();
}

// Undoes the construction: the kit, the emitter, the tables and the heap.
void SoundMgr::ReleaseKit() {
  // The emitter goes while the kit still exists. Releasing the event system also releases the
  // system object it owns, so mpSystem is only cleared.
  SoundEmitter::Destroy();
  if (mpEventSystem) mpEventSystem->release();
  mpEventSystem = nullptr;
  mpSystem = nullptr;
  // Takes the pool away from the kit before the heap that contains it is deleted below.
  FMOD_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL);
  HashTab_Delete(mpSoundInfos);
  HashTab_Delete(mpListeners);
  DynArray_Delete(mpRequests);
  DynArray_Delete(mpDuckers);
  mpSoundInfos = mpListeners = nullptr;
  mpRequests = mpDuckers = nullptr;
  // Must come last: the tables, the kit pool and both sample heaps are all memory of this heap,
  // and their pointers are cleared with it.
  if (mpSoundHeap) Heap_Delete(mpSoundHeap);
  mpSoundHeap = mpSampleHeap = mpSampleHeap2 = nullptr;
  mpKitPool = nullptr;
}

SoundMgr::~SoundMgr() {
  Flush();
  // Drained after Flush has deleted the banks and before ReleaseKit gives the heap back. Leftover
  // reads are reported, but shutdown goes on.
  if (SoundBank::DrainOrphanReads() > 0) OSReport("SoundMgr - Error, sound reads still out at shutdown\n");
  ReleaseKit();
  mpInstance = nullptr;
}

void SoundMgr::Init() {
  if (!IsValid()) return;
  HeapScope scope(mpSoundHeap);
  // Set even when the settings record is missing; the frame then runs without groups or duckers.
  mInitialised = 1;
  mpSettings = static_cast<const SoundSettingsDesc*>(NamedRecord_Find(NamedRecordId::SOUND_SETTINGS));
  // Only the first bank added is loaded here, so banks must be added before Init; the others wait
  // for LoadBank.
  if (mnBanks > 0) LoadBank(mapBanks[0]->GetProjectID());
  if (!mpSettings) return;
  // Groups come before duckers, because a ducker's names are turned into bits through the
  // registered groups, and a name without a group adds no bit.
  for (u32 i = 0; i < SoundSettings_NumGroups(mpSettings); i++) RegisterGroup((int)mpSettings->groups[i]);
  for (u32 i = 0; i < SoundSettings_NumDuckers(mpSettings); i++) {
    const SoundSettingsDucker& d = mpSettings->duckers[i];
    // One byte longer than the record's field, which leaves room for a terminator when the names
    // fill it completely.
    char source[DUCKER_NAMES_SIZE + 1], dest[DUCKER_NAMES_SIZE + 1];
    SoundDesc_CopyText(source, d.source, DUCKER_NAMES_SIZE);
    SoundDesc_CopyText(dest, d.dest, DUCKER_NAMES_SIZE);
    HostSayUngrouped(source);
    HostSayUngrouped(dest);
    // Room first: once made, a ducker is already attached to its groups.
    if (DynArray_NumElements(mpDuckers) == DynArray_Capacity(mpDuckers) && !DynArray_Grow(mpDuckers, 10)) {
      OSReport("SoundMgr::Init - Error, no memory for a ducker\n");
      return;
    }
    SoundDucker* ducker =
        new (std::nothrow) SoundDucker(GetGroupBit(source), GetGroupBit(dest), d.factor, d.attack, d.release);
    if (ducker) DynArray_Add(mpDuckers, &ducker);
  }
}

void SoundMgr::Update(float dt) {
  if (!mInitialised || !IsValid()) return;
  HeapScope scope(mpSoundHeap);
  // The kit moves first, so that the duckers below see which channels are still playing this
  // frame.
  mpEventSystem->update();
  // Duckers before groups: each duckers' new level is then picked up by the groups in the same
  // frame.
  for (int i = 0; i < GetNumDuckers(); i++) GetDucker(i)->Update(dt);
  for (SoundGroup* g : mapGroups)
    if (g) g->Update(dt);
  if (mpVoiceBank) mpVoiceBank->Update(dt);
  // Waiting requests are handed to idle banks before the banks get their own update.
  ProcessSwapGroupLoads();
  for (u32 i = 0; i < mnBanks; i++) mapBanks[i]->Update(dt);
  SoundEmitter::Update(dt);
  FirstListener first;
  HashTab_Call(mpListeners, TakeFirst, &first);
  // Without a listener the kit keeps the attributes last set. Those set here are used by the kit's
  // update in the next frame.
  if (SoundListener* l = first.listener) {
    FMOD_VECTOR p, v, f, u;
    VtToFmod(&l->mPosition, &p);
    VtToFmod(&l->mVelocity, &v);
    VtToFmod(&l->mForward, &f);
    VtToFmod(&l->mUp, &u);
    mpSystem->set3DListenerAttributes(0, &p, &v, &f, &u);
  }
}

void SoundMgr::StopChannels() {
  // Goes through the kit's channels by index, so it reaches events and voice lines alike without
  // needing their handles.
  for (int i = 0; i < NUM_CHANNELS && mpSystem; i++) {
    FMOD::Channel* channel = nullptr;
    if (mpSystem->getChannel(i, &channel) == FMOD_OK && channel) channel->stop();
  }
  // While a disc error is active the banks keep their music.
  if (!mActiveDVDError)
    for (u32 i = 0; i < mnBanks; i++) mapBanks[i]->FlushMusic();
}

void SoundMgr::StopAll() {
  if (IsValid()) StopChannels();
}

void SoundMgr::Flush() {
  // Cleared before anything is torn down, and even without a valid kit, so that Update does
  // nothing until the next Init.
  mInitialised = 0;
  if (!IsValid()) return;
  StopChannels();
  HeapScope scope(mpSoundHeap);
  delete mpVoiceBank;
  mpVoiceBank = nullptr;
  // Requests still waiting are dropped without calling their callbacks; deleting one also lets go
  // of its script callback.
  while (Request* r = FrontRequest()) {
    PopRequest();
    delete r;
  }
  DeleteBanks();
  for (SoundGroup*& g : mapGroups) {
    delete g;
    g = nullptr;
  }
  mnGroups = 0;
  mGroupMask = 0;
  mNextGroupBit = 4;
  // The duckers still hold pointers to the groups deleted above. That is harmless here because
  // their destructor frees only its array and follows none of them.
  for (int i = 0; i < GetNumDuckers(); i++) delete GetDucker(i);
  DynArray_Flush(mpDuckers);
  // Listeners belong to whoever added them, so they are forgotten and not deleted.
  HashTab_Flush(mpListeners);
  // The emitter's voice and music records point at sound infos, so they are dropped before the
  // infos are deleted.
  SoundEmitter::ForgetRecords();
  HashTab_Call(mpSoundInfos, DeleteInfo, nullptr);
  HashTab_Flush(mpSoundInfos);
  mpSettings = nullptr;
}

void SoundMgr::DeleteBanks() {
  for (u32 i = 0; i < mnBanks; i++) {
    delete mapBanks[i];
    mapBanks[i] = nullptr;
  }
  mnBanks = 0;
}

// ---- Banks --------------------------------------------------------------------------------------

void SoundMgr::AddBank(const char* file, const char* folder, int kind, int project) {
  if (!IsValid()) return;
  if (!SoundBank::NamesFit(file, folder, kind)) {
    OSReport("SoundMgr::AddBank - Error, names too long: '%s' in '%s'\n", file ? file : "", folder ? folder : "");
    return;
  }
  HeapScope scope(mpSoundHeap);
  if (kind == 0) {
    // Kind 0 is the voice bank, kept outside the table. A second one is ignored while the first
    // exists.
    if (!mpVoiceBank) mpVoiceBank = new (std::nothrow) SoundBank(file, folder, 0, project);
    return;
  }
  if (mnBanks >= (u32)MAX_BANKS) return;
  // The count grows only when the bank was made, so the first mnBanks entries are never null and
  // loops need no check.
  if (SoundBank* b = new (std::nothrow) SoundBank(file, folder, kind, project)) mapBanks[mnBanks++] = b;
}

SoundBank* SoundMgr::GetBank(int project) {
  // Project 0 stands for the voice bank, which may be null.
  if (project == 0) return mpVoiceBank;
  HostNames_LookedUp("sound bank", (u32)project);
  for (u32 i = 0; i < mnBanks; i++)
    if (mapBanks[i]->GetProjectID() == project) return mapBanks[i];
  HostNames_ReportLack("sound bank", (u32)project);  // Host: no "sfxbanks" row lists it
  return nullptr;
}

void SoundMgr::LoadBank(int project) {
  HeapScope scope(mpSoundHeap);
  if (SoundBank* b = GetBank(project)) b->Load();
}

int SoundMgr::UnloadBank(int project) {
  HeapScope scope(mpSoundHeap);
  // The voice bank is deleted outright and 1 is returned even if there was none. Other banks only
  // unload and stay in the table, so LoadBank can bring them back.
  if (project == 0) {
    delete mpVoiceBank;
    mpVoiceBank = nullptr;
    return 1;
  }
  // Gives waiting requests a chance to reach their banks before this one unloads.
  ProcessSwapGroupLoads();
  if (SoundBank* b = GetBank(project)) {
    b->Unload();
    return 1;
  }
  return 0;
}

// The console language's voice bank; a disc without it plays the first
// language's ("eng"), so that a line is heard in some language rather than
// none.
void SoundMgr::LoadCurrentVO() {
  if (!IsValid()) return;
  char folder[64], name[32], path[96];
  snprintf(folder, sizeof folder, "%s/vo", mpVoiceFolderRoot ? mpVoiceFolderRoot : "");
  HeapScope scope(mpSoundHeap);
  // The old bank goes first, so its memory is free for the new one. If no file is found below, no
  // voice bank remains.
  delete mpVoiceBank;
  mpVoiceBank = nullptr;
  CDVD* file = nullptr;
  // With console language 3 this tries "vo_fre.wii", then "vo_eng.wii"; with language 0 the break
  // stops after one try. Afterwards name holds the file last tried, which is the one the bank is
  // made from.
  for (int language : {(int)System_DefaultLanguage(), 0}) {
    snprintf(name, sizeof name, "vo_%s.wii", g_VoStrings[language]);
    snprintf(path, sizeof path, "%s/%s", folder, name);
    file = CDVD_Open(path, 0);
    if (file || language == 0) break;
  }
  if (!file) {
    // Host: a world without a voice bank is one the log names.
    OSReport("SoundMgr: no voice bank in %s; the world plays without voices\n", folder);
    return;
  }
  // The file was opened only to see whether it exists; the bank is given the name and folder, not
  // this handle.
  CDVD_Close(file);
  if (!SoundBank::NamesFit(name, folder, 0)) return;
  mpVoiceBank = new (std::nothrow) SoundBank(name, folder, 0, 0);
  if (mpVoiceBank) mpVoiceBank->Load();
  // Host: the log shows which language's lines the game speaks.
  if (mpVoiceBank) OSReport("SoundMgr: voice bank %s/%s\n", folder, name);
}

// Having no voice bank counts as loaded, so that code waiting for voices does not wait forever on
// a disc without them.
int SoundMgr::IsVOLoaded() { return !mpVoiceBank || mpVoiceBank->IsLoaded(); }

// Answers whether loading work is outstanding, not whether a particular group is held: 1 means no
// request waits and no bank is busy. Without banks it is 1 whatever the queue holds.
int SoundMgr::IsAllSwapGroupLoaded() {
  if (mnBanks == 0) return 1;
  if (GetNumRequests() > 0) return 0;
  for (u32 i = 0; i < mnBanks; i++)
    if (mapBanks[i]->IsBusy()) return 0;
  return 1;
}

void SoundMgr::UnloadAllSwapGroups() {
  for (u32 i = 0; i < mnBanks; i++)
    if (mapBanks[i]->GetLoadState() != SoundBank::NOT_LOADED) mapBanks[i]->UnloadSwapGroups();
}

int SoundMgr::GetNumRequests() const { return mpRequests ? DynArray_NumElements(mpRequests) : 0; }

SoundMgr::Request* SoundMgr::FrontRequest() const {
  // The request stays in the queue and the queue keeps it; a caller that pops it must delete it.
  if (GetNumRequests() == 0) return nullptr;
  return *static_cast<Request**>(DynArray_Element(mpRequests, 0));
}

// Removes the oldest request, keeping the order of the rest.
void SoundMgr::PopRequest() {
  int n = GetNumRequests();
  if (n == 0) return;
  Request** first = static_cast<Request**>(DynArray_Element(mpRequests, 0));
  // Slides the later pointers down by one and then drops the last slot: A B C becomes B C C, then
  // B C. The ranges overlap, hence memmove. The request itself is not deleted.
  memmove(first, first + 1, sizeof(Request*) * (size_t)(n - 1));
  DynArray_Remove(mpRequests, n - 1);
}

void SoundMgr::HandleEventGroup(int group, int action, VM::VMObject* scriptCallback, void (*callback)(void*),
                                void* context) {
  if (!IsValid()) return;
  HeapScope scope(mpSoundHeap);
  // Only queues the request; a bank takes it in a later ProcessSwapGroupLoads. If memory runs out,
  // neither callback is called.
  Request* r = new (std::nothrow) Request{group, action, {}, callback, context};
  if (r && !DynArray_Add(mpRequests, &r)) {
    delete r;
    r = nullptr;
  }
  if (r) r->scriptCallback.Set(scriptCallback);  // held while it waits; inert once its VM is gone
  if (!r) OSReport("SoundMgr::HandleEventGroup - Error, no memory for a request\n");
}

// A request for a group that no bank of the table lists could never be
// taken: it is dropped with a report, so that the requests behind it go on.
void SoundMgr::ProcessSwapGroupLoads() {
  HeapScope scope(mpSoundHeap);
  // The count is taken once, so the loop ends even when the banks keep refusing the front request.
  int n = GetNumRequests();
  for (int k = 0; k < n; k++) {
    if (Request* r = FrontRequest(); r && !IsListed(r->group)) {
      OSReport("SoundMgr::ProcessSwapGroupLoads - Error, no bank lists event group 0x%08X; request dropped\n",
               (u32)r->group);
      PopRequest();
      delete r;
      continue;
    }
    for (u32 i = 0; i < mnBanks; i++) {
      // Read again for each bank, since the previous bank may have taken the front. A refused
      // front request holds back those behind it, which keeps the order. If the front is for bank
      // 1 and the next for bank 0, bank 1 takes its request in the first pass and bank 0 in the
      // second.
      Request* r = FrontRequest();
      if (!r) return;
      if (mapBanks[i]->IsBusy()) continue;
      if (mapBanks[i]->LoadSwapGroupData(r->group, r->action, r->scriptCallback.Get(), r->callback, r->context)) {
        PopRequest();
        delete r;  // the bank or the delayed call holds the script callback now
      }
    }
  }
}

bool SoundMgr::IsListed(int group) const {
  for (u32 i = 0; i < mnBanks; i++)
    if (mapBanks[i]->ListsGroup(group)) return true;
  return false;
}

bool SoundMgr::HostIsEventGroupLoaded(int group) const {
  for (u32 i = 0; i < mnBanks; i++) {
    const SfxEventGroupsDesc* d = mapBanks[i]->GetEventGroups();
    // A bank without an event-group table counts as having no slots.
    const int n = d ? (int)SfxEventGroups_Count(d) : 0;
    for (int slot = 0; slot < n; slot++)
      if (d->groups[slot].name == (u32)group && mapBanks[i]->GetLoadCount(slot) > 0) return true;
  }
  return false;
}

// ---- Sounds ---------------------------------------------------------------------------------

// A name listed again replaces its info in place, so that nothing that holds
// the info is left pointing at freed memory.
void SoundMgr::AddSoundInfo(int sound, int eventId, int swapGroup, int group, int subtitle, int project) {
  if (!IsValid()) return;
  // The fresh info assigned here has null group and bank pointers, so MakeReady must resolve them
  // again.
  if (SoundInfo* old = GetSoundInfo(sound)) {
    *old = SoundInfo(sound, eventId, swapGroup, group, subtitle, project);
    return;
  }
  HeapScope scope(mpSoundHeap);
  SoundInfo* info = new (std::nothrow) SoundInfo(sound, eventId, swapGroup, group, subtitle, project);
  // Reached by a failed allocation as well as a failed insert; deleting a null info is harmless.
  if (!info || !HashTab_Insert(mpSoundInfos, (u32)sound, info)) {
    OSReport("SoundMgr::AddSoundInfo - Error, no memory for sound 0x%08X\n", (u32)sound);
    delete info;
  }
}

SoundInfo* SoundMgr::GetSoundInfo(int sound) {
  return mpSoundInfos ? static_cast<SoundInfo*>(HashTab_Find(mpSoundInfos, (u32)sound)) : nullptr;
}

int SoundMgr::Play(int sound) { return Play(sound, nullptr); }

int SoundMgr::Play(int sound, const V_t* position) {
  // The event handle is lost on return, so the caller cannot stop or move the sound. The form with
  // an event argument hands it back.
  FMOD::Event* event = nullptr;
  return SoundEmitter::Start(sound, position, nullptr, &event);
}

int SoundMgr::Play(int sound, const V_t* position, FMOD::Event** event) {
  return SoundEmitter::Start(sound, position, nullptr, event);
}

// ---- Groups -----------------------------------------------------------------------------------

// Names other than the four fixed ones would need a slot past the table: they
// are refused.
void SoundMgr::RegisterGroup(int name) {
  // Registering a name twice changes nothing, so the group keeps its volume.
  if (!IsValid() || GetGroupByName(name)) return;
  int slot = SlotOfName((u32)name);
  if (slot < 0) {
    OSReport("SoundMgr::RegisterGroup - Error, no slot for group 0x%08X\n", (u32)name);
    HostNames_ReportLack("sound group", (u32)name, "the sound settings record");
    return;
  }
  HeapScope scope(mpSoundHeap);
  SoundGroup* g = new (std::nothrow) SoundGroup(name, (unsigned)slot);
  if (!g) return;
  // Stored by slot and not in order of registration, so the table can have gaps and loops over it
  // must test for null.
  mapGroups[slot] = g;
  mnGroups++;
  mGroupMask |= 1u << slot;
}

void SoundMgr::HostSayUngrouped(const char* names) {
  for (const char* p = names ? names : ""; *p;) {
    // Splits at spaces and bars as GetGroupBit does, but only to report names without a group; the
    // word is copied so that its spelling can be logged with its hash.
    p += strspn(p, " |");
    const size_t length = strcspn(p, " |");
    if (!length) break;
    char word[DUCKER_NAMES_SIZE + 1];
    snprintf(word, sizeof word, "%.*s", (int)length, p);
    p += length;
    const u32 name = Keystone::Crc32::Compute(word, (unsigned long)length, true);
    if (GetGroupByName((int)name)) continue;
    HostNames_Remember(name, word);
    HostNames_ReportLack("sound group", name, "the sound settings record's ducker");
  }
}

unsigned SoundMgr::GetGroupBit(const char* names) {
  // Unknown names add nothing. A string naming the groups of slots 0 and 3 gives 0x1 | 0x8 = 0x9.
  unsigned bits = 0;
  const char* p = names ? names : "";
  while (*p) {
    while (*p == ' ' || *p == '|') p++;
    const char* start = p;
    while (*p && *p != ' ' && *p != '|') p++;
    // Happens when separators end the string: no word is left, and the outer loop then stops at
    // the terminator.
    if (p == start) continue;
    u32 name = Keystone::Crc32::Compute(start, (unsigned long)(p - start), true);
    if (SoundGroup* g = GetGroupByName((int)name)) bits |= 1u << g->GetSlot();
  }
  return bits;
}

SoundGroup* SoundMgr::GetGroupByBit(unsigned bit) {
  // Turns a single bit into its slot by counting the ones below it: 0x8 - 1 = 0x7 has three ones,
  // so slot 3. The argument must have exactly one bit set; zero and bits past the table give null.
  unsigned slot = (unsigned)__builtin_popcount(bit - 1);
  return bit && slot < (unsigned)MAX_GROUPS ? mapGroups[slot] : nullptr;
}

SoundGroup* SoundMgr::GetGroupByName(int name) {
  for (SoundGroup* g : mapGroups)
    if (g && g->GetName() == name) return g;
  return nullptr;
}

int SoundMgr::GetNumDuckers() const { return mpDuckers ? DynArray_NumElements(mpDuckers) : 0; }

SoundDucker* SoundMgr::GetDucker(int i) const {
  void* e = mpDuckers ? DynArray_Element(mpDuckers, i) : nullptr;
  return e ? *static_cast<SoundDucker**>(e) : nullptr;
}

void SoundMgr::ForEachGroupBit(unsigned bits, const SlotFn& fn) {
  if (fn.IsEmpty()) return;  // no memory for it: reported
  // Bits of unregistered groups are masked out, so callers may pass ~0u for everything: with slots
  // 0, 1 and 3 registered the mask is 0xB and fn runs three times.
  unsigned selected = bits & mGroupMask;
  for (unsigned slot = 0; slot < 32; slot++)
    if (selected & (1u << slot)) fn(slot);
}

// The three functions ending in CB are the per-slot steps that ForEachGroupBit calls through a
// functor.
void SoundMgr::SetGroupVolumeCB(float volume, unsigned slot) {
  if (slot < (unsigned)MAX_GROUPS && mapGroups[slot]) mapGroups[slot]->SetVolume(volume);
}

void SoundMgr::PauseGroupCB(unsigned slot) {
  if (slot < (unsigned)MAX_GROUPS && mapGroups[slot]) mapGroups[slot]->Pause();
}

void SoundMgr::ResumeGroupCB(unsigned slot) {
  if (slot < (unsigned)MAX_GROUPS && mapGroups[slot]) mapGroups[slot]->Resume();
}

void SoundMgr::SetGroupVolume(unsigned bits, float volume) {
  if (!mGroupMask) return;
  HeapScope scope(mpSoundHeap);
  // Binding the volume as first argument leaves a functor of the slot alone, the shape
  // ForEachGroupBit takes.
  Keystone::Functor<void, Keystone::TypeList<float, unsigned>> set(this, &SoundMgr::SetGroupVolumeCB);
  ForEachGroupBit(bits, Keystone::BindFirst(set, volume));
}

void SoundMgr::ResumeGroup(unsigned bits) {
  if (!mGroupMask) return;
  HeapScope scope(mpSoundHeap);
  ForEachGroupBit(bits, SlotFn(this, &SoundMgr::ResumeGroupCB));
}

void SoundMgr::SetGlobalVolumeFactor(float factor) {
  // The factor multiplies each group's own volume and does not replace it, so setting it back to
  // 1.0 restores the mix. Groups registered later start at 1.0.
  for (SoundGroup* g : mapGroups)
    if (g) g->SetGlobalVolumeFactor(factor);
}

void SoundMgr::PauseAllSounds(int all) {
  SoundEmitter::RemoteSpeakerEnable(0);
  ControllerMgr::StopRumbling();
  if (mGroupMask) {
    HeapScope scope(mpSoundHeap);
    // Without all, the group of slot 2 (bit 0x4) goes on playing; with it, every registered group
    // pauses.
    ForEachGroupBit(all ? ~0u : ~0x4u, SlotFn(this, &SoundMgr::PauseGroupCB));
  }
  // Pauses nest: one count for all of them, one for those that also stopped slot 2.
  mPauseCount++;
  if (all) mFullPauseCount++;
}

void SoundMgr::ResumeAllSounds() {
  // Both counts drop because the caller does not say which kind of pause ends. After a pause with
  // all and then one without, the counts are 2 and 1: the first resume makes them 1 and 0 and
  // frees slot 2, the second brings back the rest.
  mPauseCount--;
  mFullPauseCount--;
  if (mFullPauseCount == 0) {
    ResumeGroup(0x4);
  } else if (mFullPauseCount < 0) {
    // A partial pause never raised this count, so its resume takes it to -1; it is put back to 0
    // to keep later pairs balanced.
    mFullPauseCount = 0;
  }
  if (mPauseCount == 0) {
    ResumeGroup(~0u);
    SoundEmitter::RemoteSpeakerEnable(1);
  } else if (mPauseCount < 0) {
    mPauseCount = 0;
  }
}

void SoundMgr::EnableDucking(int on) {
  // Switching ducking off does not jump to full volume: each ducker rises over its release time.
  for (int i = 0; i < GetNumDuckers(); i++) GetDucker(i)->SetDisabled(!on);
}

// ---- Listeners ---------------------------------------------------------------------------------

void SoundMgr::AddListener(SoundListener* listener) {
  if (!listener || !mpListeners) return;
  HeapScope scope(mpSoundHeap);
  // Keyed by the pointer itself. The table does not own the listener, and Update reads through it,
  // so it must be removed before it is destroyed.
  HashTab_Insert(mpListeners, Ptr32_Encode(listener), listener);
}

void SoundMgr::RemoveListener(SoundListener* listener) {
  if (listener && mpListeners) HashTab_Remove(mpListeners, Ptr32_Encode(listener));
}

// ---- Disc errors ---------------------------------------------------------------------------------

void SoundMgr::SetDVDErrorCB(DVDErrorCB callback, void* context) {
  mpDVDErrorCB = callback;
  mpDVDErrorContext = context;
}

void SoundMgr::CallDVDError(int source) {
  int status = FMOD_Wii_GetDriveStatus();
  // The code is refreshed on every call, even while an error is active; the report and the
  // callback happen only for the first.
  ContentMgr::mErrorCode = status;
  if (mActiveDVDError) return;
  OSReport("SoundMgr::CallDVDError error[%i], dvdstatus=[%i]\n", source, status);
  if (status != 1 && mpDVDErrorCB) mpDVDErrorCB(status, mpDVDErrorContext);
  // Remembers who raised the error, since only that source can cancel it. Zero means no error, so
  // a source must be nonzero.
  mActiveDVDError = source;
}

void SoundMgr::CancelDVDError(int source) {
  if (!mActiveDVDError || source != mActiveDVDError) return;
  ContentMgr::mErrorCode = 0;
  // The callback gets status 0 as the sign that the error is over, and runs while the error still
  // counts as active.
  if (mpDVDErrorCB) mpDVDErrorCB(0, mpDVDErrorContext);
  mActiveDVDError = 0;
}

// ---- Hooks ----------------------------------------------------------------------------------------

void SoundMgr::SetReverbEffect(ReverbType, float) {}
void SoundMgr::SetOutputMode(OutputMode) {}
void SoundMgr::PrintFmodMemory() {}

}  // namespace Sound
}  // namespace Keystone
