// CDuplDataFile: a city's duplicated-data stream file (name + ".wii",
// stream-file type 9). For each transition from one cell to another it holds
// one block with copies of the data a player entering the cell needs; while
// the block of the current transition is present, units of six kinds are
// read from its copies. The reader loads the trailer (first 16 bytes of the
// last 2048-byte sector), then the top table (cell id -> previous-cell ids,
// block offsets, block sizes), then one block per cell change; it can also
// prefetch up to 16 blocks. Every size, count and offset read from the file
// is checked before use; an unsound top table leaves the file finding
// nothing, an unsound block leaves no current cell.
//
// States: 0 not opened, 1 trailer requested, 2 top table requested, 3 ready,
// 4 cell block requested. Main thread only.
#pragma once

#include "core/streamindex.h"
#include "host/types.h"

struct CDVD;
struct StreamRead;
struct WiiFile;

constexpr u32 DUPL_SECTOR = 2048;
constexpr u32 DUPL_BLOCK_READ_ID = 0xCE11DA7Au;
constexpr int DUPL_MAX_COLLECTED = 32;
constexpr int DUPL_MAX_PREFETCH = 16;
constexpr int DUPL_NUM_KINDS = 6;  // cells, ROM instances, shapes, textures, mesh data, meshes

class CDuplDataFile {
 public:
  explicit CDuplDataFile(const char* name);
  ~CDuplDataFile();
  CDuplDataFile(const CDuplDataFile&) = delete;
  CDuplDataFile& operator=(const CDuplDataFile&) = delete;

  // 1 when ready (states 0 and 3, and when a top table or block was just
  // taken in), 0 while waiting.
  int Update();
  // 1 when a cell-block read was started, else 0.
  int OnCellChange(u32 cell, u32 previousCell);
  void OnPreloadCellHash(u32 previousCell, u32* cells, u32 n);
  // A current cell is set and its block is present.
  int IsReady() const;
  int HasCurrentCell() const { return mCurrentCell != 0; }
  // 1 with position (16-byte units) and size (rounded up to 16) when the
  // current block's table of that kind names id; either output may be null.
  int FindData(int kind, u32 id, u32* position, u32* size);
  // Collects arrived reads; the awaited buffer, or null.
  u8* ProcessEntries();

  bool IsOpen() const { return mpSlot != nullptr; }
  // The open file, now the caller's to close (reads may still name it).
  CDVD* ReleaseSlot() {
    CDVD* slot = mpSlot;
    mpSlot = nullptr;
    return slot;
  }
  WiiFile* GetFile() const { return mpFile; }
  u32 GetState() const { return mState; }
  int GetNumPrefetch() const { return mNumPrefetch; }
  int GetOutstanding() const { return mOutstanding; }

  // Called by a read's arrival (main thread).
  void Collect(StreamRead* read);

 private:
  struct Prefetch {
    u32 cell;
    u32 previousCell;
    u32 position;  // 16-byte units
    u32 size;
    u8* data;  // null until it arrived
  };
  struct TopCell {
    u32 n;
    u32 previous;  // byte offsets in the top table of the three arrays
    u32 offsets;
    u32 sizes;
  };

  bool Request(u32 position16, u32 size, u32 id, int priority, StreamRead** out);
  bool CheckTop(u8* top, u32 size);
  bool FindTop(u32 cell, TopCell* out) const;
  bool SetBlock(u8* block, u32 size);
  void FreeBlock();
  void ClearPrefetch(int i);
  // Takes back the read in flight at position16, if any.
  void AbandonRead(u32 position16);
  StreamRead* TakeCollected();
  bool BlockSpan(const TopCell& c, u32 j, u32* position16, u32* size) const;

  u32 mState = 0;
  // Arrived reads not yet collected, oldest first, chained through their
  // links (off the list of reads in flight once arrived): none is dropped.
  StreamRead* mpCollected = nullptr;
  StreamRead* mpCollectedTail = nullptr;
  u8 mOutstanding = 0;
  u32 mBase = 0;
  u32 mLength16 = 0;
  u32 mAwaited = 0;
  u32 mAwaitedSize = 0;
  u8* mpTop = nullptr;
  u32 mTopSize = 0;
  StreamHash mTop = {};
  u32* mpTopCells = nullptr;  // per top element: byte offset of its arrays
  u8* mpBlock = nullptr;
  u32 mBlockSize = 0;
  StreamHash mKinds[DUPL_NUM_KINDS] = {};
  Prefetch mPrefetch[DUPL_MAX_PREFETCH] = {};
  int mNumPrefetch = 0;
  u32 mCurrentCell = 0;
  CDVD* mpSlot = nullptr;
  char mName[132] = {};
  WiiFile* mpFile = nullptr;
  StreamRead* mpReads[DUPL_MAX_COLLECTED + DUPL_MAX_PREFETCH + 2] = {};  // in flight
};
