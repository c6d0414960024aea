// StreamMgr: the singleton that owns everything streamed: the registry of
// stream files (at most 10, searched in ascending priority), one table of
// stream units per data type, the read queue (IopStreamer), the streaming
// memory (StreamMgrMemory), the delayed-delete list, the cell-request mode
// and the disc-error callback. Also the reader of an ordinary stream file's
// index (VarArrayCd: name + ".wii", a baked array whose elements are {unit
// id, data size, offset}).
//
// Every call does nothing (or returns 0 or null) without a manager. All unit
// callbacks run inside Update. Main thread only.
//
// Units: streammgr.cpp (the manager, entries, reads), streammgr_debug.cpp
// (its script function and debug output).
#pragma once

#include "core/brixheap.h"
#include "core/brixlist.h"
#include "core/stream_mem_alloc.h"
#include "core/streamindex.h"
#include "host/types.h"

class IopStreamer;
class StreamDataEntry;
class CDuplDataFile;
struct CDVD;
struct DynArray;
struct HashFixed;
struct WiiFile;

constexpr u32 STREAM_FILE_DUPL = 9;
constexpr int STREAM_MAX_FILES = 10;
constexpr u32 STREAM_CITY_REQUEST_LIMIT = 1600;
constexpr u32 STREAM_DUPL_HIGH_BYTES = 204800;

// ---- Reads owned by a reader --------------------------------------------------

// A whole-buffer read of a stream-file reader. When its reader goes first,
// the read is taken back from the queue, or left to land and be freed.
struct StreamRead {
  Node_t link;  // in the manager's list of reads in flight
  void* buffer;
  u32 position;  // 16-byte units: how the owner recognises the read
  void* owner;   // null once abandoned
  void (*arrived)(StreamRead* read);
};

// A new buffer of size bytes (aligned by align, from the current heap) and
// its read. Null when memory is short or the queue refused the read.
StreamRead* StreamRead_Start(WiiFile* file, u32 id, u32 position16, u32 size, Align_t align, int priority, void* owner,
                             void (*arrived)(StreamRead*));
// The owner lets go of a read still in flight.
void StreamRead_Abandon(StreamRead* read);
// Frees the record of an arrived read (its buffer now belongs to the owner).
void StreamRead_Release(StreamRead* read);

// ---- Ordinary stream files --------------------------------------------------------

class VarArrayCd {
 public:
  // Opens name + ".wii" and requests its 32-byte header.
  explicit VarArrayCd(const char* name);
  ~VarArrayCd();
  VarArrayCd(const VarArrayCd&) = delete;
  VarArrayCd& operator=(const VarArrayCd&) = delete;

  // 1 when ready, or when the file never opened or its index was refused.
  int Update();
  // 1 with the data's position (16-byte units) and size (rounded up to 128)
  // when the index names id; else 0 and size 0.
  int Find(u32 id, u32* position, u32* size);
  bool IsOpen() const { return mpSlot != nullptr; }
  // The open file, now the caller's to close (reads may still name it).
  CDVD* ReleaseSlot() {
    CDVD* slot = mpSlot;
    mpSlot = nullptr;
    return slot;
  }
  WiiFile* GetFile() const { return mpFile; }
  u32 GetState() const { return mState; }
  // Checks an index image (header and hash index) for a file of fileLength
  // bytes; fills the view and the data area's start. False when unsound.
  static bool CheckIndex(const u8* image, u32 size, u32 fileLength, StreamHash* index, u32* dataStart);

 private:
  static void Arrived(StreamRead* read);
  void Fail(const char* why);

  u16 mState = 0;  // 0 not opened, 1 header requested, 2 header in, 3 index requested, 4 index in, 5 ready
  u32 mArrived = 0;
  u8* mpIndex = nullptr;
  u8* mpHeader = nullptr;
  StreamHash mIndex = {};
  u32 mDataPosition = 0;
  u32 mReadSize = 0;
  u32 mConversionId = 0;
  char mName[132] = {};
  CDVD* mpSlot = nullptr;
  WiiFile* mpFile = nullptr;
  StreamRead* mpRead = nullptr;
};

struct StreamFileEntry {
  u32 type;  // 0-7, or STREAM_FILE_DUPL
  u32 ready;
  u32 cellBlockWait;  // duplicated-data file: waiting for a cell block
  s32 priority;
  VarArrayCd* file;
  CDuplDataFile* dupl;

  // 0 when found (position, size, file set), 2 when not.
  int FindElement(u32 type, u32 id, u32* position, u32* size, WiiFile** from);
};

class StreamMgr {
 public:
  typedef ::DataTypeInfo DataTypeInfo;

  // Once; false (reported, nothing left) when memory is short or the stream
  // threads do not exist.
  static bool Create(u32 blockHeapKB, u32 cityPoolKB, const DataTypeInfo* table);
  static void Destroy();
  static IopStreamer* GetStreamer();
  static StreamMgrMemory* GetMemory();
  static void Update(float dt);

  static void AddStreamFile(u32 type, const char* name, int priority);
  static int RemoveStreamFile(u32 type, int priority);
  static int isReady();
  static int GetNumStreamFiles();
  static StreamFileEntry* GetStreamFile(int i);

  static void StreamEntry(StreamDataEntry* unit);
  // A unit whose read was withdrawn with its file (not found, no data, still
  // held and in its table) is located and requested again. False when it is
  // still found nowhere.
  static bool Restream(StreamDataEntry* unit);
  static StreamDataEntry* FindEntry(u32 id, u32 type);
  // Host: whether a unit of that id and type is held, streamed in or on the
  // disc (a ready stream file or a data set): a probe that reads nothing.
  static bool HostHolds(u32 id, u32 type);
  static void Remove(u32 id, u32 type);
  // Removes exactly this unit from its table.
  static void RemoveUnit(StreamDataEntry* unit);
  static int GetNumEntries(int type);
  static int GetPeakEntries(int type);
  static void DelayDelete(StreamDataEntry* unit);
  static int FlushDelayedDelete();
  static int GetNumDelayed();
  static void DeletePrestreamedData(int);
  static void AddData(int city, int total, StreamDataEntry* unit);
  static void DeleteData(int city, int total, StreamDataEntry* unit);
  static int isIdle();
  static u32 GetCityBytes();
  static u32 GetStreamedBytes();

  static void SetGameCell(u32 cell, u32 previousCell);
  static void StopCellReq();
  static void SetCellReqHold(int hold);
  static int IsCellReqMode();
  // On from SetGameCell until StopCellReq.
  static int IsCellReqAdding();
  static int IsAddCityRequest();
  static int IsBlockCellRequests();
  static void PreloadDuplicatedDataHash(u32 cell, u32* cells, u32 n);
  static void SetDVDErrorCB(void (*fn)(int, void*), void* user);
  // Host: the disc-error callback and its user value (null, null when none).
  static void HostGetDVDErrorCB(void (**fn)(int, void*), void** user);
  static void CallDVDError(int code);

  // City memory: the pools laid out from the grid's bins.
  static void InitCityMemory(const StreamPoolBin* bins, u32 numBins, int fullCount);
  static void ReleaseCityMemory();
  // The start of the locked region, or null.
  static void* LockCityMemory(u32 bytes, int prepare, u32 pageSize);
  // 1 once every flushed unit was read again and the queue is idle.
  static int UnlockCityMemory();
  // A unit going away is no longer read back after an unlock.
  static void ForgetFlushed(StreamDataEntry* unit);
  // True while the unit's read-back after an unlock is queued or being read:
  // its data must not go before the read lands.
  static bool IsReloading(const StreamDataEntry* unit);
  // Takes back a queued read-back (true, never called back); false when the
  // reader took it already.
  static bool WithdrawReload(StreamDataEntry* unit);
  // The read-back landed (StreamDataEntry_ReloadedCB).
  static void ReloadDone(StreamDataEntry* unit);

  // Script function "citymgr_streaming" (no arguments): toggles the
  // statistics display.
  static void RegisterZephyrFunctions();
  static int GetShowStats();
  // Debug output only (reports): every unit by type and id, and the
  // streaming statistics, while the display is on; a cell's loading time.
  static void PrintDataNames();
  static void RenderStreamingStatistics();
  static void PrintCellLoadingTime(const char* what);
  // Host: one report line naming every unit still alive (type, id and
  // references), prefixed by what; for a wait that does not end.
  static void HostReportUnits(const char* what);

  static StreamMgr* mpMgr;

 private:
  static void DToggleStreaming(int nArgs, int resultSlot);
  StreamMgr() = default;
  bool Init(u32 blockHeapKB, u32 cityPoolKB, const DataTypeInfo* table);
  void Teardown();
  // Units still in a table when the manager goes: one report when something
  // held one (units go before the manager), and every streamed texture
  // unregistered from the GL layer.
  void ReleaseHeldUnits();
  void RemoveFileAt(int i);
  // Closes slot once no read the reader took names file.
  void CloseUnread(CDVD* slot, WiiFile* file);
  void CloseFinished(bool all);
  static void EndWithdrawn(void* unit);
  // Finds the unit's data and queues its read (or takes the resident
  // record); false with flag 0x08 when it is found nowhere.
  static bool Locate(StreamDataEntry* unit);
  void SortFiles();
  template <class Fn>
  void ForEachUnit(Fn fn);

  // Statistics.
  int mShowStats = 0;
  int mCityOutside = 0;
  int mCityInside = 0;
  u32 mCityBytes = 0;
  u32 mStreamedBytes = 0;
  u32 mTypeCityBytes[STREAM_NUM_TYPES] = {};
  u32 mTypeCityUnits[STREAM_NUM_TYPES] = {};
  // Units by type.
  HashFixed* mpTables[STREAM_NUM_TYPES] = {};
  int mNumUnits[STREAM_NUM_TYPES] = {};
  int mPeakUnits[STREAM_NUM_TYPES] = {};
  DynArray* mpDelayed = nullptr;
  u32 mMaxUnits[STREAM_NUM_TYPES] = {};
  int mNumFiles = 0;
  StreamFileEntry mFiles[STREAM_MAX_FILES] = {};
  int mFilePhase = 0;
  int mCellReqHold = 0;
  int mCellReqMode = 0;
  int mCellReqAdding = 0;
  // Units flushed by a lock: [0, mNumFlushed) wait to be read back,
  // the next mNumReloading have their read-back in flight.
  StreamDataEntry** mpFlushed = nullptr;
  int mNumFlushed = 0;
  int mNumReloading = 0;
  // Files of removed stream files, closed once no taken read names them.
  struct Closing {
    CDVD* slot;
    WiiFile* file;
  };
  Closing mClosing[2 * STREAM_MAX_FILES] = {};
  int mNumClosing = 0;
  IopStreamer* mpStreamer = nullptr;
  StreamMgrMemory* mpMemory = nullptr;
  void (*mpDVDErrorCB)(int, void*) = nullptr;
  void* mpDVDErrorUser = nullptr;
  int mInDVDError = 0;
};
