// The duplicated-data file reader (see core/duplic_file.h).
//
// Reads arrive through StreamRead records; the arrival callback parks them
// in the 32 collection slots and ProcessEntries hands out the awaited one,
// gives prefetches their data and frees the rest. The top table's per-cell
// arrays are located once, when the table is checked; nothing is written
// into the loaded images.

#include "core/duplic_file.h"

#include <cstdio>
#include <cstring>

#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/cdvd.h"
#include "core/streammgr.h"
#include "host/os.h"

namespace {

// The constructor opens the file and requests its trailer; repeated calls of Update then carry it
// through the top table to the ready state. From there OnCellChange picks the block for a pair of
// cells, out of the prefetches or by a new read, and FindData answers from that block's tables.
// Reads are tracked in mpReads until they land, then queue until ProcessEntries passes their
// buffers on. Nothing advances on arrival alone, so Update has to be called while a read is
// awaited.
constexpr u32 kTrailerSize = 16;
constexpr u32 kTopElementSize = 20;
constexpr Align_t kBufferAlign = 6;

u32 Round16(u32 v) { return (u32)(((u64)v + 15) & ~(u64)15); }

}  // namespace

CDuplDataFile::CDuplDataFile(const char* name) {
  // A name too long for mName leaves the file unopened in state 0, where Update returns 1 and
  // every lookup fails.
  if (snprintf(mName, sizeof mName, "%s.wii", name ? name : "") >= (int)sizeof mName) return;
  mpSlot = CDVD_Open(mName, 0);
  if (!mpSlot) return;
  mpFile = CDVD_GetFileP(mpSlot);
  // Lengths round up to whole sectors: 5000 bytes make 3 sectors, so mLength16 is 384 and the
  // trailer is awaited at unit 256, byte 4096.
  u32 sectors = (u32)(((u64)CDVD_Length(mpSlot) + DUPL_SECTOR - 1) / DUPL_SECTOR);
  mLength16 = sectors * (DUPL_SECTOR / 16);
  if (sectors == 0) {
    // No trailer to read: the file finds nothing, as one that cannot be opened.
    OSReport("CDuplDataFile - Error, %s is empty\n", mName);
    return;
  }
  mAwaited = (sectors - 1) * (DUPL_SECTOR / 16);
  mAwaitedSize = kTrailerSize;
  if (Request(mAwaited, kTrailerSize, 0, 0, nullptr)) mState = 1;
}

CDuplDataFile::~CDuplDataFile() {
  // Reads in flight name this object as their owner, so they are given up before its members go.
  // Landed ones have already left mpReads and are freed from the queue below.
  for (StreamRead*& r : mpReads) {
    StreamRead_Abandon(r);
    r = nullptr;
  }
  while (StreamRead* r = TakeCollected()) {
    Mem_Free(r->buffer);
    StreamRead_Release(r);
  }
  for (int i = 0; i < mNumPrefetch; i++) Mem_Free(mPrefetch[i].data);
  FreeBlock();
  Mem_Free(mpTop);
  Mem_Free(mpTopCells);
  if (mpSlot) CDVD_Close(mpSlot);
}

// Finds a free slot before starting the read, so that every started read can later be abandoned.
// mOutstanding counts a read until ProcessEntries consumes it or AbandonRead gives it up, not
// merely until it lands.
bool CDuplDataFile::Request(u32 position16, u32 size, u32 id, int priority, StreamRead** out) {
  int free = -1;
  for (int i = 0; i < (int)(sizeof mpReads / sizeof mpReads[0]) && free < 0; i++) {
    if (!mpReads[i]) free = i;
  }
  if (free < 0) return false;
  StreamRead* r = StreamRead_Start(mpFile, id, position16, size, kBufferAlign, priority, this,
                                   [](StreamRead* read) { static_cast<CDuplDataFile*>(read->owner)->Collect(read); });
  if (!r) return false;
  mpReads[free] = r;
  mOutstanding++;
  if (out) *out = r;
  return true;
}

void CDuplDataFile::Collect(StreamRead* read) {
  for (StreamRead*& r : mpReads) {
    if (r == read) r = nullptr;
  }
  read->link.next = nullptr;
  if (mpCollectedTail) {
    mpCollectedTail->link.next = &read->link;
  } else {
    mpCollected = read;
  }
  mpCollectedTail = read;
}

StreamRead* CDuplDataFile::TakeCollected() {
  StreamRead* r = mpCollected;
  if (!r) return nullptr;
  // The queue stores addresses of link members, so this cast holds only while link is the first
  // member of StreamRead.
  mpCollected = reinterpret_cast<StreamRead*>(r->link.next);
  if (!mpCollected) mpCollectedTail = nullptr;
  r->link.next = nullptr;
  return r;
}

// Matches by position alone and gives up one read at most. A read that has landed but is still
// queued is not found here; ProcessEntries deals with it.
void CDuplDataFile::AbandonRead(u32 position16) {
  for (StreamRead*& r : mpReads) {
    if (!r || r->position != position16) continue;
    StreamRead_Abandon(r);  // a taken one is freed when it lands
    r = nullptr;
    if (mOutstanding > 0) mOutstanding--;
    return;
  }
}

u8* CDuplDataFile::ProcessEntries() {
  u8* result = nullptr;
  while (StreamRead* r = TakeCollected()) {
    u8* buffer = static_cast<u8*>(r->buffer);
    bool awaiting = mState == 1 || mState == 2 || mState == 4;
    // The awaited read goes before a prefetch of the same position. A second arrival there falls
    // through to the prefetches or is freed, and the returned buffer becomes the caller's.
    if (awaiting && !result && r->position == mAwaited) {
      result = buffer;
    } else {
      bool claimed = false;
      for (int i = 0; i < mNumPrefetch && !claimed; i++) {
        Prefetch& p = mPrefetch[i];
        if (!p.data && p.position == r->position) {
          p.data = buffer;
          claimed = true;
        }
      }
      if (!claimed) Mem_Free(buffer);
    }
    StreamRead_Release(r);
    if (mOutstanding > 0) mOutstanding--;
  }
  return result;
}

// The cells' arrays follow the hash table in element order, 12 bytes per previous cell, so their
// places are running sums: after a table of S bytes, counts 2 and 3 put the second cell's arrays
// at S + 24 and the end at S + 60. On failure top stays the caller's to free.
bool CDuplDataFile::CheckTop(u8* top, u32 size) {
  StreamHash h;
  if (!StreamHash_Open(&h, top, size) || h.elementSize < kTopElementSize) return false;
  u32* cells = static_cast<u32*>(_Mem_Alloc(h.count ? h.count * 4 : 4));
  if (!cells) return false;
  u64 at = StreamHash_Sizeof(&h);
  for (u32 i = 0; i < h.count; i++) {
    u32 n = ReadBE16(top + h.elementTable + (size_t)i * h.elementSize + 6);
    cells[i] = (u32)at;
    at += 12ull * n;
  }
  if (at > size) {
    Mem_Free(cells);
    return false;
  }
  mTop = h;
  mpTopCells = cells;
  return true;
}

bool CDuplDataFile::FindTop(u32 cell, TopCell* out) const {
  int i = StreamHash_Find(&mTop, cell);
  if (i < 0) return false;
  u32 n = ReadBE16(mpTop + mTop.elementTable + (size_t)i * mTop.elementSize + 6);
  out->n = n;
  // Three arrays of n words lie back to back: with n = 3 and previous at 100, offsets start at 112
  // and sizes at 124.
  out->previous = mpTopCells[i];
  out->offsets = out->previous + 4 * n;
  out->sizes = out->offsets + 4 * n;
  return true;
}

// Refuses an offset that 16-byte units cannot express, a block too small for six table headers and
// a span past the file's end; the sum is 64-bit so that it cannot wrap.
bool CDuplDataFile::BlockSpan(const TopCell& c, u32 j, u32* position16, u32* size) const {
  u32 offset = ReadBE32(mpTop + c.offsets + 4 * j);
  u32 bytes = Round16(ReadBE32(mpTop + c.sizes + 4 * j));
  if (offset % 16 != 0 || bytes < DUPL_NUM_KINDS * STREAM_HASH_HEADER) return false;
  if ((u64)offset + bytes > (u64)mLength16 * 16) return false;
  *position16 = mBase + offset / 16;
  *size = bytes;
  return true;
}

// Opens the six tables, which lie back to back, into a local array, so a refused block leaves the
// present one untouched and stays the caller's. On success the block belongs to this object.
bool CDuplDataFile::SetBlock(u8* block, u32 size) {
  u32 at = 0;
  StreamHash kinds[DUPL_NUM_KINDS];
  for (StreamHash& k : kinds) {
    if (!StreamHash_Open(&k, block + at, size - at)) return false;
    for (u32 i = 0; i < k.count; i++) {
      // Words 1 and 2 are the byte offset and size of a unit's copy; they are checked here because
      // FindData uses them unchecked.
      u32 offset = StreamHash_Word(&k, i, 1);
      u32 bytes = StreamHash_Word(&k, i, 2);
      if (offset % 16 != 0 || (u64)offset + Round16(bytes) > (u64)mLength16 * 16) return false;
    }
    at += StreamHash_Sizeof(&k);
  }
  // FreeBlock also clears mKinds, so the new tables are copied in after it.
  FreeBlock();
  mpBlock = block;
  mBlockSize = size;
  memcpy(mKinds, kinds, sizeof mKinds);
  return true;
}

void CDuplDataFile::FreeBlock() {
  Mem_Free(mpBlock);
  mpBlock = nullptr;
  mBlockSize = 0;
  memset(mKinds, 0, sizeof mKinds);
}

int CDuplDataFile::Update() {
  switch (mState) {
    case 0: return 1;
    case 1: {
      u8* trailer = ProcessEntries();
      if (!trailer) return 0;
      u32 topSize = Round16(ReadBE32(trailer));
      Mem_Free(trailer);
      // The top table fills whole sectors just before the trailer's: a size of 5000 rounds to 5008
      // and takes 6144 bytes, so in a file of 20480 bytes it starts at byte 12288, unit 768.
      u64 area = ((u64)topSize + DUPL_SECTOR - 1) / DUPL_SECTOR * DUPL_SECTOR;
      u64 fileBytes = (u64)mLength16 * 16;
      mState = 3;  // without a sound top table the file finds nothing
      if (topSize < STREAM_HASH_HEADER || area + DUPL_SECTOR > fileBytes) {
        OSReport("CDuplDataFile - Error, bad trailer in %s\n", mName);
        return 1;
      }
      mAwaited = (u32)((fileBytes - DUPL_SECTOR - area) / 16);
      mAwaitedSize = topSize;
      if (!Request(mAwaited, topSize, 0, 0, nullptr)) return 1;
      mState = 2;
      return 0;
    }
    case 2: {
      u8* top = ProcessEntries();
      if (!top) return 0;
      mState = 3;
      if (!CheckTop(top, mAwaitedSize)) {
        OSReport("CDuplDataFile - Error, bad top table in %s\n", mName);
        Mem_Free(top);
        return 1;
      }
      mpTop = top;
      mTopSize = mAwaitedSize;
      return 1;
    }
    case 3:
      if (mOutstanding) Mem_Free(ProcessEntries());  // prefetches; nothing is awaited
      return 1;
    case 4: {
      u8* block = ProcessEntries();
      if (!block) return 0;
      mState = 3;
      if (!SetBlock(block, mAwaitedSize)) {
        OSReport("CDuplDataFile - Error, bad cell block in %s\n", mName);
        Mem_Free(block);
        // OnCellChange set the cell when it began to wait, so a refused block must clear it again.
        mCurrentCell = 0;
      }
      return 1;
    }
    default: return 1;
  }
}

// Fills the gap with the last entry, so order is not kept: clearing entry 1 of 5 moves entry 4
// there. Data handed on elsewhere must be nulled first or it is freed here.
void CDuplDataFile::ClearPrefetch(int i) {
  Mem_Free(mPrefetch[i].data);
  mPrefetch[i] = mPrefetch[mNumPrefetch - 1];
  mPrefetch[mNumPrefetch - 1] = {};
  mNumPrefetch--;
}

int CDuplDataFile::OnCellChange(u32 cell, u32 previousCell) {
  FreeBlock();
  mCurrentCell = 0;
  // A block still awaited belongs to the old cell: nothing waits for it any
  // more, and it is freed when it lands.
  if (mState == 4) mState = 3;
  TopCell c;
  if (cell == 0 || !mpTop || !FindTop(cell, &c)) return 0;
  for (int i = 0; i < mNumPrefetch; i++) {
    Prefetch& p = mPrefetch[i];
    if (p.cell != cell || p.previousCell != previousCell) continue;
    int result = 0;
    // Arrived data is used at once and the result stays 0, as no read is pending; a refused block
    // is freed by ClearPrefetch.
    if (p.data) {
      if (SetBlock(p.data, p.size)) {
        p.data = nullptr;  // now the current block
        mCurrentCell = cell;
      }
    } else {
      // The prefetch is still in flight, so its read becomes the awaited one instead of a second
      // being started.
      mAwaited = p.position;
      mAwaitedSize = p.size;
      mState = 4;
      mCurrentCell = cell;
      result = 1;
    }
    ClearPrefetch(i);
    return result;
  }
  for (u32 j = 0; j < c.n; j++) {
    if (ReadBE32(mpTop + c.previous + 4 * j) != previousCell) continue;
    u32 position, size;
    if (!BlockSpan(c, j, &position, &size)) return 0;
    if (!Request(position, size, DUPL_BLOCK_READ_ID, 1, nullptr)) return 0;
    mCurrentCell = cell;
    mAwaited = position;
    mAwaitedSize = size;
    mState = 4;
    return 1;
  }
  return 0;
}

void CDuplDataFile::OnPreloadCellHash(u32 previousCell, u32* cells, u32 n) {
  if (previousCell == 0 || !mpTop) return;
  // Reads of emptied slots are taken back, so rounds never pile up reads.
  while (mNumPrefetch > 0) {
    Prefetch& p = mPrefetch[mNumPrefetch - 1];
    // AbandonRead knows only positions, so without this exception it could take back the read the
    // current cell is waiting for.
    if (!p.data && !(mState == 4 && p.position == mAwaited)) AbandonRead(p.position);
    ClearPrefetch(mNumPrefetch - 1);
  }
  for (u32 k = 0; k < n && mNumPrefetch < DUPL_MAX_PREFETCH; k++) {
    TopCell c;
    if (!FindTop(cells[k], &c)) continue;
    for (u32 j = 0; j < c.n; j++) {
      if (ReadBE32(mpTop + c.previous + 4 * j) != previousCell) continue;
      Prefetch p = {cells[k], previousCell, 0, 0, nullptr};
      // An entry is kept only once its read has started; otherwise a later OnCellChange could wait
      // for data that never comes.
      if (BlockSpan(c, j, &p.position, &p.size) && Request(p.position, p.size, DUPL_BLOCK_READ_ID, 1, nullptr)) {
        mPrefetch[mNumPrefetch++] = p;
      }
      break;
    }
  }
}

// The cell is set while its block is still on the way, so both have to be tested.
int CDuplDataFile::IsReady() const { return mCurrentCell != 0 && mpBlock != nullptr; }

int CDuplDataFile::FindData(int kind, u32 id, u32* position, u32* size) {
  if (!IsReady() || kind < 0 || kind >= DUPL_NUM_KINDS) return 0;
  int i = StreamHash_Find(&mKinds[kind], id);
  if (i < 0) return 0;
  // An offset of 4096 and a size of 100 come out as mBase + 256 and 112.
  if (position) *position = mBase + StreamHash_Word(&mKinds[kind], (u32)i, 1) / 16;
  if (size) *size = Round16(StreamHash_Word(&mKinds[kind], (u32)i, 2));
  return 1;
}
