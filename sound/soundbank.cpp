// SoundBank: project and sample-bank reads, the kit's project and sample
// banks, event-group reference counts and the voice stream (see
// sound/soundbank.h).

#include "sound/soundbank.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "components/descmgr.h"
#include "core/brixheap.h"
#include "core/crc32.h"
#include "core/dvdcontentmgr.h"
#include "core/file_wii.h"
#include "core/iopstreamer.h"
#include "core/streammgr.h"
#include "host/os.h"
#include "host/soundkit.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "sound/sounddesc.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

namespace Keystone {
namespace Sound {
namespace {

constexpr FMOD_MODE kStreamMode = 0x02010029;
constexpr FMOD_MODE kMemoryBankMode = 0x18000200;
// Room for the longest sample-bank path: up to 19 folder characters, a slash, the bank name,
// ".fsb" and the terminator.
constexpr u32 kPathSize = SoundBank::FOLDER_SIZE + SFX_FSB_NAME_SIZE + 8;

// 33 gives 64 and 32 stays 32. A length within 31 of the 32-bit limit wraps to 0, which OpenRead
// checks for after rounding.
u32 RoundUp32(u32 n) { return (n + 31) & ~31u; }

// Releases whatever the record still owns, so it works on a half-built record. A caller that wants
// to keep the image or has closed the file sets that field to null first, or it would be released
// twice.
void FreeRead(SoundBank::Read* r) {
  if (!r) return;
  if (r->image) Heap_Free(r->image);
  if (r->file && CFile::GetInstance()) CFile::GetInstance()->CloseFile(r->file);
  Heap_Free(r);
}

// Opens path and allocates its image (32-byte aligned, length rounded up to
// 32): from the second sample heap first when asked, else from the sample
// heap. Null, with nothing left behind, when the file cannot be opened
// (*missing set), is empty (*empty set) or no memory is left.
SoundBank::Read* OpenRead(const char* path, bool secondHeapFirst, bool* empty = nullptr, bool* missing = nullptr) {
  SoundMgr* mgr = SoundMgr::Get();
  CFile* files = CFile::GetInstance();
  if (!mgr || !files || !mgr->GetSoundHeap()) return nullptr;
  HeapScope scope(mgr->GetSoundHeap());
  // The record itself comes from the sound heap; the larger image comes from the sample heaps
  // further down. Clearing the record at once lets the error paths below hand it to FreeRead at
  // any stage.
  SoundBank::Read* r = static_cast<SoundBank::Read*>(Heap_AllocAlign(mgr->GetSoundHeap(), sizeof(SoundBank::Read), 3));
  if (!r) return nullptr;
  *r = SoundBank::Read{nullptr, nullptr, nullptr, 0};
  r->file = files->OpenFile(path, 0);
  if (!r->file) {
    OSReport("SoundBank - Error, could not open '%s'\n", path);
    if (missing) *missing = true;
    FreeRead(r);
    return nullptr;
  }
  r->length = files->Length(r->file);
  if (r->length == 0) {
    OSReport("SoundBank - Error, '%s' is empty\n", path);
    if (empty) *empty = true;
    FreeRead(r);
    return nullptr;
  }
  u32 rounded = RoundUp32(r->length);
  if (secondHeapFirst && mgr->GetSoundMgrFSBHeap_2())
    r->image = Heap_AllocAlign(mgr->GetSoundMgrFSBHeap_2(), rounded, 5);
  if (!r->image && mgr->GetSoundMgrFSBHeap()) r->image = Heap_AllocAlign(mgr->GetSoundMgrFSBHeap(), rounded, 5);
  // The length is known to be nonzero here, so a rounded size of 0 means that the rounding
  // wrapped.
  if (!r->image || !rounded) {
    OSReport("SoundBank - Error, no room for '%s' (%u bytes)\n", path, rounded);
    FreeRead(r);
    return nullptr;
  }
  return r;
}

// A bank file the kit refused: the disc is damaged (reported once).
void ReportDamagedBank(const char* folder, const char* file) {
  char path[kPathSize];
  snprintf(path, sizeof path, "%s/%s", folder, file);
  ContentMgr::HostReportBadFile(path);
}

// The record travels as the callback's argument. On false it still belongs to the caller, which
// must free it. On true the caller sets r->bank next, because a completion that finds no bank
// takes the record for an abandoned one and frees it.
bool Queue(SoundBank::Read* r, void (*callback)(void*)) {
  IopStreamer* q = StreamMgr::GetStreamer();
  if (!q || !q->AddRequest(r->file, 0, 0, RoundUp32(r->length), r->image, callback, r, 1)) {
    OSReport("SoundBank - Error, the stream queue refused a read\n");
    return false;
  }
  return true;
}

}  // namespace

// Counts the records whose bank is gone but whose completion is still to come: DropRead adds one,
// and the completion callback takes one off as it frees the record.
int SoundBank::mnOrphanReads = 0;

// The terminator must fit too, hence the strict comparisons. With kind 1, ".fev" takes 4 of the 16
// bytes, so an 11-character name fits (15 < 16) and a 12-character one does not; kind 0 allows 15.
bool SoundBank::NamesFit(const char* file, const char* folder, int kind) {
  size_t extra = kind == 0 ? 0 : 4;
  return file && folder && strlen(file) + extra < (size_t)FILE_SIZE && strlen(folder) < (size_t)FOLDER_SIZE;
}

SoundBank::SoundBank(const char* file, const char* folder, int kind, int project) {
  snprintf(mFolder, sizeof mFolder, "%s", folder ? folder : "");
  if (kind == 0) {
    snprintf(mFileName, sizeof mFileName, "%s", file ? file : "");
  } else {
    snprintf(mFileName, sizeof mFileName, "%s.fev", file ? file : "");
  }
  // The hash covers the name as passed in, without the ".fev" that mFileName gets for a project.
  mNameId = Keystone::Crc32(file).Value();
  mKind = (s8)kind;
  mProjectId = (u32)project;
  mSampleStep = 0;
}

// Unload returns at once for a bank that is not loaded, yet LoadSwapGroupData may have stored
// callbacks without checking the load state, so they are dropped separately here.
SoundBank::~SoundBank() {
  Unload();
  DropCallbacks();
}

// ---- Reads -------------------------------------------------------------------------

void SoundBank::DropRead(Read*& read, void (*callback)(void*)) {
  if (!read) return;
  Read* r = read;
  read = nullptr;
  IopStreamer* q = StreamMgr::GetStreamer();
  // Whether the read is still in the queue is told from the bank's state: READING for the project
  // image, step 1 for a sample bank. Unload must therefore call this before it resets either one.
  bool pending = r->bank != nullptr && (callback == FevLoadedCB ? mLoadState == READING : mSampleStep == 1);
  // If the queue cannot give the request back, its completion will still write to the image and
  // receive the record, so neither may be freed yet.
  if (pending && !(q && q->RemoveRequest(callback, r))) {
    r->bank = nullptr;  // the completion frees it
    mnOrphanReads++;
    return;
  }
  FreeRead(r);
}

void SoundBank::FevLoadedCB(void* read) {
  Read* r = static_cast<Read*>(read);
  if (!r->bank) {
    FreeRead(r);
    mnOrphanReads--;
    return;
  }
  // The image is not handed to the kit here; the next Update sees IMAGE_READ and does that through
  // HostOfferProject.
  r->bank->mLoadState = IMAGE_READ;
}

void SoundBank::FsbLoadedCB(void* read) {
  Read* r = static_cast<Read*>(read);
  if (!r->bank) {
    FreeRead(r);
    mnOrphanReads--;
    return;
  }
  SoundBank* b = r->bank;
  // Step 2 makes the next Update call FinishSampleRead. The file is finished with, so it is closed
  // now, and the null pointer keeps FreeRead from closing it again.
  b->mSampleStep = 2;
  b->mSwapState = SWAP_BUSY;
  if (r->file && CFile::GetInstance()) CFile::GetInstance()->CloseFile(r->file);
  r->file = nullptr;
}

int SoundBank::DrainOrphanReads() {
  IopStreamer* q = StreamMgr::GetStreamer();
  // Up to 2000 rounds of about 1 ms each. Pumping the stream and receiving its requests lets the
  // completions run, which lower the count. With no streamer the loop is skipped and the current
  // count returned.
  for (int i = 0; i < 2000 && mnOrphanReads > 0 && q; i++) {
    streamHostPump();
    q->ReceiveRequests();
    if (mnOrphanReads > 0) OSSleepTicks(OSMillisecondsToTicks(1));
  }
  return mnOrphanReads;
}

// ---- Loading -------------------------------------------------------------------------

int SoundBank::CreateStream() {
  SoundMgr* mgr = SoundMgr::Get();
  if (!mgr || !mgr->GetFmodSystem()) return FMOD_ERR_UNINITIALIZED;
  char path[kPathSize];
  snprintf(path, sizeof path, "%s%s/%s", "", mFolder, mFileName);
  FMOD_CREATESOUNDEXINFO ex = {};
  ex.cbsize = sizeof ex;
  ex.initialsubsound = 1;
  FMOD::Sound* s = nullptr;
  FMOD_RESULT r = mgr->GetFmodSystem()->createStream(path, kStreamMode, &ex, &s);
  if (r != FMOD_OK) {
    if (s) s->release();
    return r;
  }
  // mpStream is set on success alone, so a failed open leaves no stream for Update to poll. The
  // stream may still be opening at this point.
  mpStream = s;
  return FMOD_OK;
}

void SoundBank::Load() {
  // A bank in any other state is left as it is, so repeated calls start one load. After a failure
  // that resets the state to NOT_LOADED, a later call tries again.
  if (mLoadState != NOT_LOADED) return;
  mLoadState = READING;
  mbHostRefusalLogged = false;
  if (mKind == 0) {
    FMOD_RESULT r = (FMOD_RESULT)CreateStream();
    if (r != FMOD_OK) {
      OSReport("SoundBank - Error, could not open the voice stream '%s/%s'\n", mFolder, mFileName);
      mLoadState = NOT_LOADED;
      if (r == FMOD_ERR_BAD_FORMAT) ReportDamagedBank(mFolder, mFileName);
    }
    // The voice bank stays in READING until Update finds the stream ready; no read record is
    // involved.
    return;
  }
  char path[kPathSize];
  snprintf(path, sizeof path, "%s/%s", mFolder, mFileName);
  bool empty = false, missing = false;
  Read* r = OpenRead(path, false, &empty, &missing);
  if (empty || missing) {
    // No project is empty, and one asked for is on the disc: a damaged disc;
    // like an image the kit cannot read, it is not read again.
    mLoadState = IMAGE_READ;
    // IMAGE_READ without a read record is a resting state: Update offers a project only when
    // mpFevRead is set, and Load does nothing until Unload returns the state to NOT_LOADED.
    ReportDamagedBank(mFolder, mFileName);
    return;
  }
  if (r && !Queue(r, FevLoadedCB)) {
    FreeRead(r);
    r = nullptr;
  }
  // No memory or a refused request may pass, so the bank goes back to NOT_LOADED and can be asked
  // for again.
  if (!r) {
    mLoadState = NOT_LOADED;
    return;
  }
  r->bank = this;
  mpFevRead = r;
}

// Reopens the voice stream and returns 0 on success, otherwise the kit's error, with mpStream left
// null. The old stream goes first and the emitters are told. READING then makes Update poll the
// new stream until it is ready. For a project it does nothing and returns 0.
int SoundBank::Reload() {
  if (mKind != 0) return 0;
  if (mpStream) {
    mpStream->release();
    mpStream = nullptr;
  }
  SoundEmitter::VoiceStreamGone(1);
  int r = CreateStream();
  if (r != FMOD_OK) return r;
  FMOD_OPENSTATE state;
  r = mpStream->getOpenState(&state, nullptr, nullptr);
  if (r != FMOD_OK) {
    mpStream->release();
    mpStream = nullptr;
    return r;
  }
  mLoadState = READING;
  return 0;
}

// Only marks the bank; the reopening happens in Update, while the sound manager is in its
// disc-error state. Until the new stream is ready IsLoaded answers 0.
void SoundBank::GotoDvdErrorStateAndReload() {
  if (mKind != 0) return;
  mDiscErrorStep = 1;
  mLoadState = RELOADING;
}

void SoundBank::Update(float) {
  SoundMgr* mgr = SoundMgr::Get();
  if (!mgr || !mgr->GetFmodEventSystem()) return;
  if (mgr->IsInDVDError()) {
    // Step 1 tries Reload each frame until it succeeds; step 2 waits for the stream to load, then
    // cancels the error. The stream is polled further down, so if it is ready in the frame that
    // reopened it, the error is cancelled one frame later.
    if (mDiscErrorStep == 1) {
      if (Reload() == 0) mDiscErrorStep = 2;
    } else if (mDiscErrorStep == 2 && mLoadState == LOADED) {
      mgr->CancelDVDError(SoundMgr::DVDERR_RELOAD);
      mDiscErrorStep = 0;
    }
  }
  // This comes before the sample-bank step below, so a project accepted now can have its first
  // static group's read started in the same call.
  if (mLoadState == IMAGE_READ && mKind == 1 && mpFevRead) HostOfferProject(mgr->GetFmodEventSystem());
  if (mLoadState == READING && mKind == 0 && mpStream) {
    FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
    FMOD_RESULT r = mpStream->getOpenState(&state, nullptr, nullptr);
    // Setting step 1 makes later updates reopen the stream once the manager is in its disc-error
    // state.
    if (r == FMOD_ERR_DISC_READ) {
      mgr->CallDVDError(SoundMgr::DVDERR_VOICE);
      mDiscErrorStep = 1;
    } else if (r == FMOD_OK && state == FMOD_OPENSTATE_READY) {
      mLoadState = LOADED;
    } else if (r == FMOD_ERR_BAD_FORMAT || (r == FMOD_OK && state == FMOD_OPENSTATE_ERROR)) {
      // The kit refused the bank's contents: a damaged disc; it never loads.
      ReportDamagedBank(mFolder, mFileName);
    }
  }
  // mSampleStep drives the load: 0 starts the read, 1 waits for FsbLoadedCB, 2 hands the bank to
  // the kit, and 3 means that no load is under way.
  if (mSwapState == SWAP_BUSY && mKind == 1) {
    if (mSampleStep == 0) {
      StartSampleRead();
    } else if (mSampleStep == 2) {
      FinishSampleRead();
    }
  }
}

// A refusal the kit may lift (not set up yet, no room yet) leaves the image
// to be offered again next frame, and is logged once. An image the kit
// cannot read is a damaged disc file: offering it again cannot succeed, so
// it is let go, and the bank stays out.
void SoundBank::HostOfferProject(FMOD::EventSystem* es) {
  char media[kPathSize];
  snprintf(media, sizeof media, "%s%s/", "", mFolder);
  es->setMediaPath(media);
  // The project is loaded from memory: the image takes the place of a file name in load, and this
  // record carries the file's exact length, not the rounded size that was read.
  FMOD_EVENT_LOADINFO info = {24, nullptr, 0.0f, mpFevRead->length, 0, 0};
  FMOD::EventProject* project = nullptr;
  const FMOD_RESULT r = es->load(static_cast<const char*>(mpFevRead->image), &info, &project);
  if (r == FMOD_OK) {
    // The project must be set before LoadAllGroup, since FindKitGroup returns null without it and
    // no music group would get its event data.
    mpProject = project;
    FreeRead(mpFevRead);
    mpFevRead = nullptr;
    LoadAllGroup();
    mLoadState = LOADED;
  } else if (r == FMOD_ERR_BAD_FORMAT) {
    FreeRead(mpFevRead);
    mpFevRead = nullptr;
    ReportDamagedBank(mFolder, mFileName);
  } else if (!mbHostRefusalLogged) {
    mbHostRefusalLogged = true;
    OSReport("SoundBank - Error, the kit refused the project '%s/%s' (%d); it is offered again each frame\n",
             mFolder, mFileName, (int)r);
  }
}

// The read, preloadFSB and unloadFSB all build their path here, so the kit is given the same name
// when a bank is added and when it is removed. The record's name is first copied into a buffer
// with one byte more for the terminator.
void SoundBank::FsbPath(const SfxEventGroupRec* rec, char* out, u32 size) const {
  char fsb[SFX_FSB_NAME_SIZE + 1];
  SoundDesc_CopyText(fsb, rec->fsb, SFX_FSB_NAME_SIZE);
  snprintf(out, size, "%s%s/%s.fsb", "", mFolder, fsb);
}

void SoundBank::StartSampleRead() {
  mSampleStep = 1;
  const SfxEventGroupRec* rec = GetEventGroupRec(mLoadingSlot);
  Read* r = nullptr;
  if (rec) {
    char path[kPathSize];
    FsbPath(rec, path, sizeof path);
    // A record whose heap field is 1 tries the second sample heap first; OpenRead falls back to
    // the other one.
    r = OpenRead(path, rec->heap == 1);
    if (r && !Queue(r, FsbLoadedCB)) {
      FreeRead(r);
      r = nullptr;
    }
  }
  // A read that cannot start still ends as a completed load: the callbacks run, and the next
  // waiting static group gets its turn. A requested swap group keeps a count of 0, which tells its
  // requester that it is not in.
  if (!r) {
    mLoadingSlot = -1;
    CompleteSwapLoad();
    return;
  }
  r->bank = this;
  mpFsbRead = r;
}

void SoundBank::FinishSampleRead() {
  Read* r = mpFsbRead;
  mpFsbRead = nullptr;
  SoundMgr* mgr = SoundMgr::Get();
  // Without a project or a read there is nothing to complete, so this path drops the callbacks
  // unrun.
  if (!mpProject || !r) {
    FreeRead(r);
    mLoadingSlot = -1;
    EndSwapLoad();
    return;
  }
  int g = mLoadingSlot;
  const SfxEventGroupRec* rec = GetEventGroupRec(g);
  if (rec && mgr) {
    FMOD::EventGroup* group = FindKitGroup(g);
    FMOD_CREATESOUNDEXINFO ex = {};
    ex.cbsize = sizeof ex;
    ex.length = r->length;
    FMOD::Sound* sound = nullptr;
    char path[kPathSize];
    FsbPath(rec, path, sizeof path);
    if (mgr->GetFmodSystem()->createSound(static_cast<const char*>(r->image), kMemoryBankMode, &ex, &sound) ==
        FMOD_OK) {
      // The kit gets the bank under its path before the group's event data is loaded, so that the
      // events use this memory copy.
      mgr->GetFmodEventSystem()->preloadFSB(path, 0, sound);
      if (group) group->loadEventData(2, 2);
      mapSampleBanks[g] = sound;
      mapSampleImages[g] = r->image;
      // The image now belongs to mapSampleImages and must outlive the sound made over it; clearing
      // the field keeps FreeRead below from freeing it.
      r->image = nullptr;
      maLoadCounts[g] = 1;
    } else {
      // Its events stay silent; the game plays on (sound is not needed to
      // play). The load still ends with its completion: the group's count
      // stays 0, which tells the requester that it is not in.
      OSReport("SoundBank - Error, the kit refused the sample bank %s of group %d of '%s'\n", path, g, mFileName);
    }
  }
  FreeRead(r);
  mLoadingSlot = -1;
  CompleteSwapLoad();
}

// Each load's callbacks run once: the script callback is queued (the queue
// holds it from then on) and let go, the C callback called and forgotten.
void SoundBank::CompleteSwapLoad() {
  // The callbacks are moved out of the members before either is used, so neither can run twice.
  // EndSwapLoad comes last, so IsBusy still answers 1 while the C callback runs.
  HostScriptFunctionRef script(std::move(mpScriptCallback));
  void (*callback)(void*) = mpCallback;
  void* context = mpCallbackContext;
  mpCallback = nullptr;
  mpCallbackContext = nullptr;
  if (script) HostScriptCall().Delayed(script.Get());
  script.Reset();
  if (callback) callback(context);
  EndSwapLoad();
}

void SoundBank::DropCallbacks() {
  mpScriptCallback.Reset();
  mpCallback = nullptr;
  mpCallbackContext = nullptr;
}

void SoundBank::EndSwapLoad() {
  DropCallbacks();
  mSwapState = SWAP_IDLE;
  mSampleStep = 3;
  // Takes the lowest waiting slot. With bits 4 and 7 set (0x90), slot 4 starts and 0x80 remains
  // for the next completion. The test matters because __builtin_ctz is undefined for 0.
  if (mPendingStaticSlots) {
    const int slot = __builtin_ctz(mPendingStaticSlots);
    mPendingStaticSlots &= mPendingStaticSlots - 1;
    StartStaticLoad(slot);
  }
}

// A static group's load has no requester: no callbacks of an earlier
// request run for it.
void SoundBank::StartStaticLoad(int slot) {
  // Only sets the state; the next sample-bank step in Update starts the read.
  mLoadingSlot = slot;
  mSampleStep = 0;
  mSwapState = SWAP_BUSY;
  DropCallbacks();
}

void SoundBank::LoadAllGroup() {
  // Runs when the kit has accepted a project, so no hold from before counts.
  memset(maLoadCounts, 0, sizeof maLoadCounts);
  const SfxEventGroupsDesc* d = GetEventGroups();
  if (!d) return;
  for (u32 i = 0; i < SfxEventGroups_Count(d); i++) {
    const SfxEventGroupRec& rec = d->groups[i];
    if (rec.music) {
      FMOD::EventGroup* group = FindKitGroup((int)i);
      // Music groups get event data but no sample-bank read. If that fails, whatever was loaded is
      // freed and the count stays 0.
      if (group && group->loadEventData(2, 0) == FMOD_OK) {
        maLoadCounts[i] = 1;
      } else if (group) {
        group->freeEventData(nullptr, true);
      }
    } else if (rec.isStatic) {
      // Counted as held before its sample bank is read, so a request for this group just adds a
      // hold and starts no second read.
      maLoadCounts[i] = 1;
      if (mSwapState == SWAP_BUSY) {
        // With static slots 2, 4 and 7 and nothing under way, slot 2 starts at once and the mask
        // becomes 0x90. The 20 slots fit in its 32 bits.
        mPendingStaticSlots |= 1u << i;  // each after the group load under way, in slot order
      } else {
        StartStaticLoad((int)i);
      }
    }
  }
}

// ---- Event groups -------------------------------------------------------------------------

const SfxEventGroupsDesc* SoundBank::GetEventGroups() const {
  if (!mProjectId) return nullptr;
  return static_cast<const SfxEventGroupsDesc*>(DescMgr::FindID((int)mProjectId, (int)SFXEVENTGROUPS_TYPE));
}

const SfxEventGroupRec* SoundBank::GetEventGroupRec(int slot) const {
  const SfxEventGroupsDesc* d = GetEventGroups();
  // Also the bounds check for callers that pass mLoadingSlot, which is -1 when no slot is loading.
  if (!d || slot < 0 || (u32)slot >= SfxEventGroups_Count(d)) return nullptr;
  return &d->groups[slot];
}

FMOD::EventGroup* SoundBank::FindKitGroup(int slot) const {
  const SfxEventGroupRec* rec = GetEventGroupRec(slot);
  FMOD::EventGroup* group = nullptr;
  // The kit's index comes from the record and need not equal the slot number.
  if (!rec || !mpProject || mpProject->getGroupByIndex(rec->index, false, &group) != FMOD_OK) return nullptr;
  return group;
}

int SoundBank::IsSwapGroupLoaded(int slot) const { return GetLoadCount(slot) > 0; }

int SoundBank::GetLoadCount(int slot) const { return slot >= 0 && slot < MAX_SLOTS ? maLoadCounts[slot] : 0; }

int SoundBank::FindSlot(int group) const {
  const SfxEventGroupsDesc* d = GetEventGroups();
  const int n = d ? (int)SfxEventGroups_Count(d) : 0;
  for (int i = 0; i < n; i++)
    if (d->groups[i].name == (u32)group) return i;
  return -1;
}

int SoundBank::LoadSwapGroupData(int group, int action, VM::VMObject* scriptCallback, void (*callback)(void*),
                                 void* context) {
  // Returns 0 just when the project does not list the group; 1 means that the request was taken,
  // not that the group is loaded. Action 0 lets go of one hold, any other value adds one.
  const int i = FindSlot(group);
  if (i < 0) return 0;
  const SfxEventGroupsDesc* d = GetEventGroups();
  if (action == 0) {
    if (maLoadCounts[i] == 1) {
      UnloadFsb(i);
      // A music group keeps its count of 1 although its event data has been freed.
      if (!d->groups[i].music) maLoadCounts[i] = 0;
    } else if (maLoadCounts[i] > 1) {
      maLoadCounts[i]--;
    }
    return 1;
  }
  if (maLoadCounts[i] != 0) {
    // The count is an s8, so it stops at 127 instead of overflowing. The group is already held, so
    // the script callback is queued at once; the C callback is not called on this path.
    if (maLoadCounts[i] < 127) maLoadCounts[i]++;
    if (scriptCallback) HostScriptCall().Delayed(scriptCallback);
    return 1;
  }
  OSReport("SoundBank: '%s' reads the sample bank of group %d\n", mFileName, i);
  // Update starts the read from here. The count stays 0 until FinishSampleRead has handed the bank
  // to the kit.
  mLoadingSlot = i;
  mSampleStep = 0;
  mSwapState = SWAP_BUSY;
  mpScriptCallback.Set(scriptCallback);  // locks before letting go of the old one: they may be the same
  mpCallback = callback;
  mpCallbackContext = context;
  return 1;
}

int SoundBank::UnloadFsb(int slot) {
  SoundMgr* mgr = SoundMgr::Get();
  const SfxEventGroupRec* rec = GetEventGroupRec(slot);
  if (!rec || !mgr || !mgr->GetFmodEventSystem()) return 1;
  // The order matters: the group's event data goes first, then the kit's hold on the bank, then
  // the sound, and last the image that the sound was made over. If the kit refuses unloadFSB,
  // sound and image stay in their arrays for Unload to release. The count is the caller's
  // business.
  if (FMOD::EventGroup* group = FindKitGroup(slot)) group->freeEventData(nullptr, true);
  char path[kPathSize];
  FsbPath(rec, path, sizeof path);
  if (mgr->GetFmodEventSystem()->unloadFSB(path, 0) != FMOD_OK) return 1;
  if (mapSampleBanks[slot]) mapSampleBanks[slot]->release();
  mapSampleBanks[slot] = nullptr;
  if (mapSampleImages[slot]) Heap_Free(mapSampleImages[slot]);
  mapSampleImages[slot] = nullptr;
  return 1;
}

void SoundBank::UnloadSwapGroups() {
  const SfxEventGroupsDesc* d = GetEventGroups();
  if (!d) return;
  for (int i = 0; i < (int)SfxEventGroups_Count(d); i++) {
    const SfxEventGroupRec& rec = d->groups[i];
    // Lets go of one hold on every group that is not static: a count of 3 becomes 2, and a count
    // of 1 frees the group. Music loses its event data but keeps its count of 1.
    if (rec.isStatic) continue;
    if (maLoadCounts[i] == 1) {
      mpScratchGroup = FindKitGroup(i);
      if (mpScratchGroup) mpScratchGroup->freeEventData(nullptr, true);
      if (!rec.music) {
        maLoadCounts[i] = 0;
        UnloadFsb(i);
      }
    } else if (maLoadCounts[i] > 1) {
      maLoadCounts[i]--;
    }
  }
}

void SoundBank::FlushMusic() {
  if (!mpProject) return;
  const SfxEventGroupsDesc* d = GetEventGroups();
  if (!d) return;
  for (int i = 0; i < (int)SfxEventGroups_Count(d); i++) {
    if (!d->groups[i].music) continue;
    // Frees the event data alone; the load counts stay as they are.
    if (FMOD::EventGroup* group = FindKitGroup(i)) group->freeEventData(nullptr, true);
  }
}

// Every hold is dropped and every sample bank released, so that a bank
// loaded again starts from nothing.
void SoundBank::Unload() {
  if (mLoadState == NOT_LOADED) return;
  // Both reads are dropped before the states change, since DropRead uses mLoadState and
  // mSampleStep to tell whether a read is still queued.
  DropRead(mpFevRead, FevLoadedCB);
  DropRead(mpFsbRead, FsbLoadedCB);
  mLoadState = NOT_LOADED;
  mSwapState = SWAP_IDLE;
  mSampleStep = 3;
  mLoadingSlot = -1;
  // Static groups still waiting are forgotten, or a later load's EndSwapLoad would start them.
  mPendingStaticSlots = 0;
  mDiscErrorStep = 0;
  DropCallbacks();
  for (int i = 0; i < MAX_SLOTS; i++) {
    if (maLoadCounts[i] <= 0) continue;
    // However many holds there are, they all go at once. UnloadFsb needs the project to find the
    // kit's group, so the project is released after this loop.
    maLoadCounts[i] = 0;
    const SfxEventGroupRec* rec = GetEventGroupRec(i);
    if (mProjectId != 0 && !(rec && rec->music)) UnloadFsb(i);
  }
  for (int i = 0; i < MAX_SLOTS; i++) {  // banks the kit never took
    if (mapSampleBanks[i]) mapSampleBanks[i]->release();
    if (mapSampleImages[i]) Heap_Free(mapSampleImages[i]);
    mapSampleBanks[i] = nullptr;
    mapSampleImages[i] = nullptr;
  }
  if (mKind == 0) {
    if (mpStream) mpStream->release();
    mpStream = nullptr;
    SoundEmitter::VoiceStreamGone(0);
  } else {
    if (mpProject) mpProject->release();
    mpProject = nullptr;
  }
}

}  // namespace Sound
}  // namespace Keystone
