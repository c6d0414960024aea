// Keystone::Sound::SoundBank: one loadable body of sound data.
//
// Kind 1, an event project: the project image (file + ".fev") is read by the
// game through the stream queue and handed to the kit; its event groups,
// described by the project's "sfxeventgroups" descriptor, are loaded as the
// records say: static groups with the project (every one, their sample banks
// read one after another in slot order), music groups as event data
// only (streamed by the kit), swap groups on request, reference-counted by
// slot. Each group's sample bank (".fsb") is read by the game too and given
// to the kit. Kind 0, the voice bank: one sample file opened by the kit as a
// stream whose sub-sounds are the voice lines.
//
// Loads advance in Update, once per frame. A read in flight belongs to a
// read record; a bank that is unloaded or deleted first takes its read back
// from the queue, or, when the read has already left the queue, hands the
// record over so that the completion frees the image and touches no bank.
//
// A project image the kit cannot read is a damaged disc file (reported once,
// never offered again); a refusal the kit may lift is offered again each
// frame and logged once. A sample bank the kit refuses leaves its group out
// and its requester's callbacks uncalled.
//
// Event groups are found in the kit by the record's index field everywhere.
// Main thread only.
#pragma once

#include "host/types.h"
#include "script/scriptfunctionref.h"
#include "script/vm.h"

namespace FMOD {
class Sound;
class EventProject;
class EventGroup;
class EventSystem;
}  // namespace FMOD
struct WiiFile;

namespace Keystone {
namespace Sound {

struct SfxEventGroupRec;
struct SfxEventGroupsDesc;

class SoundBank {
 public:
  static constexpr int FOLDER_SIZE = 20;
  static constexpr int FILE_SIZE = 16;
  static constexpr int MAX_SLOTS = 20;

  enum LoadState : s8 { NOT_LOADED = 0, READING = 1, RELOADING = 2, LOADED = 3, IMAGE_READ = 4 };
  enum SwapState : u8 { SWAP_BUSY = 10, SWAP_IDLE = 11 };

  // A read of the project image or of a sample bank.
  struct Read {
    SoundBank* bank;  // null once the bank let go of it
    WiiFile* file;
    void* image;
    u32 length;  // the file's bytes
  };

  // False when the names do not fit the bank's buffers (nothing can be made).
  static bool NamesFit(const char* file, const char* folder, int kind);

  SoundBank(const char* file, const char* folder, int kind, int project);
  ~SoundBank();
  SoundBank(const SoundBank&) = delete;
  SoundBank& operator=(const SoundBank&) = delete;

  void Load();
  void Unload();
  int Reload();
  void Update(float dt);
  void LoadAllGroup();
  int UnloadFsb(int slot);
  void FlushMusic();
  // A load that starts keeps the callbacks (the script one locked) until it
  // completes, runs them once there, and lets them go; an unload or a later
  // load drops them unrun.
  int LoadSwapGroupData(int group, int action, VM::VMObject* scriptCallback, void (*callback)(void*), void* context);
  void UnloadSwapGroups();
  // True when the project's event groups name the group.
  bool ListsGroup(int group) const { return FindSlot(group) >= 0; }
  void GotoDvdErrorStateAndReload();

  int IsLoaded() const { return mLoadState == LOADED; }
  int IsSwapGroupLoaded(int slot) const;
  int IsBusy() const { return mSwapState == SWAP_BUSY; }
  FMOD::EventProject* GetEventProject() const { return mpProject; }
  FMOD::Sound* GetSoundBank() const { return mpStream; }
  int GetProjectID() const { return (int)mProjectId; }
  const char* GetFileName() const { return mFileName; }
  u32 GetNameID() const { return mNameId; }
  int GetKind() const { return mKind; }
  int GetLoadState() const { return mLoadState; }
  int GetLoadCount(int slot) const;
  int GetDiscErrorStep() const { return mDiscErrorStep; }
  // The project's event-group records (null when there are none) and the
  // record of a slot (null outside the list).
  const SfxEventGroupsDesc* GetEventGroups() const;
  const SfxEventGroupRec* GetEventGroupRec(int slot) const;
  // The kit's event group of a slot, or null.
  FMOD::EventGroup* FindKitGroup(int slot) const;

  static void FevLoadedCB(void* read);
  static void FsbLoadedCB(void* read);
  // Waits (at most about two seconds) until the reads that banks let go of
  // have completed, so that the heaps they target can go. Returns how many
  // are still out.
  static int DrainOrphanReads();

 private:
  int CreateStream();
  void FsbPath(const SfxEventGroupRec* rec, char* out, u32 size) const;
  void StartSampleRead();
  void FinishSampleRead();
  // Host: hands the read project image to the kit (the load of state 4).
  void HostOfferProject(FMOD::EventSystem* es);
  void CompleteSwapLoad();
  void EndSwapLoad();
  void DropCallbacks();
  void StartStaticLoad(int slot);
  // The event-group slot of the group name; -1 when the project lists none.
  int FindSlot(int group) const;
  Read* StartRead(const char* path, void* (*alloc)(u32 size, int heapHint), int heapHint, void (*callback)(void*));
  void DropRead(Read*& read, void (*callback)(void*));

  char mFolder[FOLDER_SIZE];
  char mFileName[FILE_SIZE];
  FMOD::Sound* mpStream = nullptr;
  FMOD::EventProject* mpProject = nullptr;
  Read* mpFevRead = nullptr;
  Read* mpFsbRead = nullptr;
  int mLoadingSlot = -1;
  u32 mPendingStaticSlots = 0;  // bit per static group waiting for the load under way
  FMOD::Sound* mapSampleBanks[MAX_SLOTS] = {};
  u32 mNameId = 0;
  s8 mLoadState = NOT_LOADED;
  u8 mSwapState = SWAP_IDLE;
  s8 mDiscErrorStep = 0;
  s8 mKind = 0;
  void* mapSampleImages[MAX_SLOTS] = {};
  s8 maLoadCounts[MAX_SLOTS] = {};
  s8 mSampleStep = 3;
  bool mbHostRefusalLogged = false;  // Host: the kit's refusal of this load's project was logged
  HostScriptFunctionRef mpScriptCallback;  // inert once its VM is gone
  void (*mpCallback)(void*) = nullptr;
  void* mpCallbackContext = nullptr;
  FMOD::EventGroup* mpScratchGroup = nullptr;
  u32 mProjectId = 0;

  static int mnOrphanReads;
};

}  // namespace Sound
}  // namespace Keystone
