// Keystone::Sound::SoundMgr: the one object through which the game plays
// sound. It owns the sound heaps, the sound kit's event system, the banks
// (one voice bank and up to ten event projects), the four sound groups and
// the duckers between them, the SoundInfo of every sound name, the
// registered 3-D listeners, the queue of event-group requests and the report
// of disc errors met while streaming sound.
//
// A singleton of longevity 9 (SoundMgrSingleton::Instance() makes it);
// mpInstance points at it from the start of its constructor to the end of
// its destructor. Every allocation is made with the sound heap current.
// A manager whose heap or kit could not be made stays silent: every call
// does nothing and every query answers "nothing there".
//
// Main thread only; the kit runs its own threads behind its calls.
//
// Units: soundmgr.cpp (the manager), soundmgr_script.cpp (the script class
// "soundmgr").
#pragma once

#include <cstdio>

#include "core/functor.h"
#include "core/language.h"
#include "core/singleton.h"
#include "host/types.h"
#include "script/scriptfunctionref.h"
#include "script/vm.h"

struct Heap;
struct HashTab;
struct DynArray;
struct V_t;

namespace FMOD {
class System;
class EventSystem;
class Event;
}  // namespace FMOD

namespace Keystone {
namespace Sound {

class SoundBank;
class SoundGroup;
class SoundDucker;
class SoundInfo;
class SoundListener;
struct SoundSettingsDesc;

// The class table of "soundmgr": made once for each script VM, locked.
extern VM::VMObject* SoundMgr_pClassTable;

// The voice-bank code of each language (core/language.h), "eng" to "rus":
// the voice bank is "vo_<code>.wii".
extern const char* const g_VoStrings[TEXTLANGUAGE_COUNT];

class SoundMgr {
 public:
  enum ReverbType { REVERB_NONE = 0, REVERB_ROOM = 1 };
  enum OutputMode { OUTPUT_MONO = 0, OUTPUT_STEREO = 1, OUTPUT_SURROUND = 2 };

  static constexpr int MAX_BANKS = 10;
  static constexpr int MAX_GROUPS = 4;
  static constexpr int NUM_CHANNELS = 48;
  static constexpr u32 SETTINGS_TYPE = 0x933FC0C7;      // "soundsettings"
  static constexpr u32 GROUP_MUSIC = 0xCD52224A;        // "music", bit 0x1
  static constexpr u32 GROUP_SFX = 0xC48F3A34;          // bit 0x2
  static constexpr u32 GROUP_SFX_NOPAUSE = 0x5AD9A87A;  // bit 0x4, plays through a partial pause
  static constexpr u32 GROUP_DIALOG = 0x4561D862;       // "dialog", bit 0x8
  // Host: each name of names (as GetGroupBit reads them) of no registered
  // group is said once, as written.
  void HostSayUngrouped(const char* names);
  // Disc-error sources.
  static constexpr int DVDERR_MUSIC = 1;
  static constexpr int DVDERR_VOICE = 2;
  static constexpr int DVDERR_RELOAD = 3;

  typedef void (*DVDErrorCB)(int status, void* context);

  SoundMgr();
  ~SoundMgr();
  SoundMgr(const SoundMgr&) = delete;
  SoundMgr& operator=(const SoundMgr&) = delete;

  // The manager, or null before the first Instance() and after destruction.
  static SoundMgr* Get() { return mpInstance; }
  // True when the heaps and the kit were made.
  bool IsValid() const { return mpEventSystem != nullptr; }

  void Init();
  void Update(float dt);
  void Flush();
  void StopAll();

  // ---- Banks ----------------------------------------------------------------
  void AddBank(const char* file, const char* folder, int kind, int project);
  // The bank of project (0: the voice bank); a project no bank lists is
  // named (core/hostnames.h).
  SoundBank* GetBank(int project);
  void LoadBank(int project);
  int UnloadBank(int project);
  // Reloads the voice bank of the console's language; without its file
  // there is no voice bank.
  void LoadCurrentVO();
  // The folder whose "vo" subfolder holds the voice banks (copied; null or
  // "" for none).
  void SetBasePath(const char* path) {
    snprintf(maBasePath, sizeof maBasePath, "%s", path ? path : "");
    mpVoiceFolderRoot = maBasePath;
  }
  const char* GetBasePath() const { return mpVoiceFolderRoot ? mpVoiceFolderRoot : ""; }
  int IsVOLoaded();
  int IsAllSwapGroupLoaded();
  void UnloadAllSwapGroups();
  void HandleEventGroup(int group, int action, VM::VMObject* scriptCallback, void (*callback)(void*), void* context);
  // Host: whether a bank of the table lists the event group (a request for
  // one it does not is dropped; its giver says so).
  bool HostListsEventGroup(int group) const { return IsListed(group); }
  void ProcessSwapGroupLoads();
  int GetNumBanks() const { return (int)mnBanks; }
  int GetNumRequests() const;
  // Host: true when a bank of the table has the event group in (its load
  // count above 0); a group whose load ended without it answers false.
  bool HostIsEventGroupLoaded(int group) const;

  // ---- Sounds ---------------------------------------------------------------
  void AddSoundInfo(int sound, int eventId, int swapGroup, int group, int subtitle, int project);
  SoundInfo* GetSoundInfo(int sound);
  int Play(int sound);
  int Play(int sound, const V_t* position);
  int Play(int sound, const V_t* position, FMOD::Event** event);

  // ---- Groups, volumes and pausing --------------------------------------------
  void RegisterGroup(int name);
  unsigned GetGroupBit(const char* names);
  SoundGroup* GetGroupByBit(unsigned bit);
  SoundGroup* GetGroupByName(int name);
  u32 GetGroupMask() const { return mGroupMask; }
  u32 GetNumGroups() const { return mnGroups; }
  int GetNumDuckers() const;
  SoundDucker* GetDucker(int i) const;
  void SetGroupVolume(unsigned bits, float volume);
  void ResumeGroup(unsigned bits);
  void SetGlobalVolumeFactor(float factor);
  void PauseAllSounds(int all);
  void ResumeAllSounds();
  void EnableDucking(int on);
  void SetGroupVolumeCB(float volume, unsigned slot);
  void PauseGroupCB(unsigned slot);
  void ResumeGroupCB(unsigned slot);
  int GetPauseCount() const { return mPauseCount; }
  int GetFullPauseCount() const { return mFullPauseCount; }

  // ---- Listeners (not owned) ----------------------------------------------------
  void AddListener(SoundListener* listener);
  void RemoveListener(SoundListener* listener);

  // ---- Disc errors ---------------------------------------------------------------
  void SetDVDErrorCB(DVDErrorCB callback, void* context);
  void CallDVDError(int source);
  void CancelDVDError(int source);
  int IsInDVDError() const { return mActiveDVDError; }

  // ---- Accessors and hooks ---------------------------------------------------------
  FMOD::System* GetFmodSystem() const { return mpSystem; }
  FMOD::EventSystem* GetFmodEventSystem() const { return mpEventSystem; }
  Heap* GetSoundHeap() const { return mpSoundHeap; }
  Heap* GetSoundMgrFSBHeap() const { return mpSampleHeap; }
  Heap* GetSoundMgrFSBHeap_2() const { return mpSampleHeap2; }
  const SoundSettingsDesc* GetSettings() const { return mpSettings; }
  // No effect in this game.
  void SetReverbEffect(ReverbType type, float strength);
  void SetOutputMode(OutputMode mode);
  void PrintFmodMemory();

  // ---- Script class "soundmgr" -------------------------------------------------------
  static void InitZephyrClass();
  // Makes the class table (again for a new VM) and a new global "soundmgr".
  // DestroyZephyrClass unlocks the table; one of a VM that went is only
  // forgotten.
  static void DestroyZephyrClass();
  static void DPlay(int nArgs, int resultSlot);
  static void DStop(int nArgs, int resultSlot);
  static void DStopAll(int nArgs, int resultSlot);
  static void DIsPlaying(int nArgs, int resultSlot);
  static void DEnableDucking(int nArgs, int resultSlot);
  static void DHandleEventGroup(int nArgs, int resultSlot);
  static void DPlayOnRemote(int nArgs, int resultSlot);

 private:
  struct Request {
    int group;
    int action;
    HostScriptFunctionRef scriptCallback;
    void (*callback)(void*);
    void* context;
  };
  typedef Keystone::Functor<void, Keystone::TypeList<unsigned>> SlotFn;

  void ForEachGroupBit(unsigned bits, const SlotFn& fn);
  void StopChannels();
  void DeleteBanks();
  Request* FrontRequest() const;
  void PopRequest();
  // True when a bank of the table lists the event group.
  bool IsListed(int group) const;
  void ReleaseKit();

  static SoundMgr* mpInstance;

  Heap* mpSoundHeap = nullptr;
  Heap* mpSampleHeap = nullptr;
  Heap* mpSampleHeap2 = nullptr;
  int mInitialised = 0;
  const SoundSettingsDesc* mpSettings = nullptr;
  u32 mNextGroupBit = 4;
  u32 mGroupMask = 0;
  HashTab* mpListeners = nullptr;   // SoundListener address -> listener
  HashTab* mpSoundInfos = nullptr;  // sound name hash -> SoundInfo*
  SoundBank* mpVoiceBank = nullptr;
  SoundBank* mapBanks[MAX_BANKS] = {};
  u32 mnBanks = 0;
  DynArray* mpRequests = nullptr;  // Request*, oldest first
  u32 mnGroups = 0;
  SoundGroup* mapGroups[MAX_GROUPS] = {};
  DynArray* mpDuckers = nullptr;  // SoundDucker*, creation order
  s8 mPauseCount = 0;
  s8 mFullPauseCount = 0;
  FMOD::System* mpSystem = nullptr;
  FMOD::EventSystem* mpEventSystem = nullptr;
  const char* mpVoiceFolderRoot = nullptr;
  char maBasePath[64] = {};
  DVDErrorCB mpDVDErrorCB = nullptr;
  void* mpDVDErrorContext = nullptr;
  int mActiveDVDError = 0;
  void* mpKitPool = nullptr;
};

typedef Keystone::Singleton<SoundMgr, 9> SoundMgrSingleton;

}  // namespace Sound
}  // namespace Keystone
