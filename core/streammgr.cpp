// StreamMgr, stream-file entries, reads owned by readers, and the ordinary
// stream file's index reader VarArrayCd (see core/streammgr.h).
//
// Destroy stops the read queue (and with it the reader threads) before it
// frees anything a read may still target. A unit that cannot get data
// memory, or whose read the queue refuses, is treated as not found.

#include "core/streammgr.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/byteorder.h"
#include "core/cdvd.h"
#include "core/dvdcontentmgr.h"
#include "core/db.h"
#include "core/duplic_file.h"
#include "core/dynarray.h"
#include "core/hashfixed.h"
#include "core/iopstreamer.h"
#include "core/streamdataentry.h"
#include "core/streamunittypes.h"
#include "gfx/extlightmgr.h"
#include "gfx/texanim.h"
#include "host/os.h"

// Finds each unit's bytes in a priority-ordered list of stream files, or failing that among
// resident data, takes memory for them, queues the read and keeps the unit in a hash table for its
// type. Update drives this once per call: landed reads first, then the files' index loading and
// the delayed deletions, then the sending of new requests. Memory that a reader may still write to
// is kept until the read lands or the queue is gone. Locking the city memory lists the units whose
// data lie in the region, and repeated unlock calls read them back.
StreamMgr* StreamMgr::mpMgr = nullptr;

namespace {

constexpr u32 kHeaderSize = 32;
// Limits the data alignment of a stream file to 4096 bytes, which also keeps the shift in
// CheckIndex in range.
constexpr u32 kMaxAlignLog2 = 12;
constexpr int kDelayedRoom = 2048;
// UnlockCityMemory stops adding read-backs once fewer than this many request slots are free: with
// 10 free it adds one more, with 9 it stops.
constexpr u32 kReloadRoom = 10;

List_t gReads = {nullptr, nullptr, nullptr};  // StreamRead in flight

List_t* Reads() {
  // A null first marks the list as not yet initialised, so it is set up on first use.
  if (!gReads.first) List_Init(&gReads);
  return &gReads;
}

// Completion of a read owned by a reader. An abandoned read has no owner left, so buffer and
// record are freed here; otherwise arrived takes over both and has to end with StreamRead_Release.
void StreamReadCB(void* user) {
  StreamRead* r = static_cast<StreamRead*>(user);
  Node_Remove(&r->link);
  if (!r->owner) {
    Mem_Free(r->buffer);
    Mem_Free(r);
    return;
  }
  r->arrived(r);
}

// Frees every read in flight (the queue is gone: none can land).
void FreeAllReads() {
  List_t* list = Reads();
  while (!List_IsEmpty(list)) {
    StreamRead* r = reinterpret_cast<StreamRead*>(List_First(list));
    Node_Remove(&r->link);
    if (!r->owner) Mem_Free(r->buffer);
    Mem_Free(r);
  }
}

// Rounds v up to a multiple of m, which must not be 0: 200 with 128 gives 256, and 0 stays 0. The
// sum is made in 64 bits so that a v near the 32-bit limit doesn't wrap before the division.
u32 RoundUp(u32 v, u32 m) { return (u32)(((u64)v + m - 1) / m * m); }

// The size of a record the file database holds in slot (resident data
// carry no size of their own); 0 when it holds none at that address.
u32 ResidentSize(int slot, const void* item) {
  // The record is recognised by its address, and its size is the one the database hands over with
  // it.
  struct Seek {
    const void* item;
    u32 size;
  } seek{item, 0};
  Database_Callback(
      DB_GetDatabase(), slot,
      [](void* at, u32, u32 size, void* user) {
        Seek* s = static_cast<Seek*>(user);
        if (at != s->item) return 1;
        s->size = size;
        return 0;
      },
      &seek);
  return seek.size;
}

}  // namespace

// ---- StreamRead ---------------------------------------------------------------------

StreamRead* StreamRead_Start(WiiFile* file, u32 id, u32 position16, u32 size, Align_t align, int priority, void* owner,
                             void (*arrived)(StreamRead*)) {
  // On each failure what was taken so far is freed and null comes back, so the caller has nothing
  // to clean up.
  IopStreamer* q = StreamMgr::GetStreamer();
  if (!q || size == 0) return nullptr;
  StreamRead* r = static_cast<StreamRead*>(_Mem_Alloc(sizeof(StreamRead)));
  if (!r) return nullptr;
  r->buffer = _Mem_AllocAlign(size, align);
  if (!r->buffer) {
    Mem_Free(r);
    return nullptr;
  }
  r->link = {nullptr, nullptr};
  r->position = position16;
  r->owner = owner;
  r->arrived = arrived;
  if (!q->AddRequest(file, id, position16, size, r->buffer, StreamReadCB, r, priority)) {
    Mem_Free(r->buffer);
    Mem_Free(r);
    return nullptr;
  }
  List_AddTail(Reads(), &r->link);
  return r;
}

// Gives up a read in one of two ways. If the request can still be withdrawn, or there is no queue
// any more, the record and its buffer are freed at once. Otherwise a reader may be writing into
// the buffer, so the record stays listed without an owner and StreamReadCB frees it. The owner may
// be destroyed straight after this call in either case.
void StreamRead_Abandon(StreamRead* r) {
  if (!r) return;
  IopStreamer* q = StreamMgr::GetStreamer();
  if (q && !q->RemoveRequest(StreamReadCB, r)) {
    r->owner = nullptr;  // taken by the reader: freed when it lands
    return;
  }
  Node_Remove(&r->link);
  Mem_Free(r->buffer);
  Mem_Free(r);
}

// Frees the record alone; the buffer now belongs to whoever took it in arrived.
void StreamRead_Release(StreamRead* r) { Mem_Free(r); }

// ---- VarArrayCd ---------------------------------------------------------------------

VarArrayCd::VarArrayCd(const char* name) {
  // snprintf returns the length the whole name needs, so a result of at least the buffer's size
  // means it was cut short. The object then stays without a slot.
  if (snprintf(mName, sizeof mName, "%s.wii", name ? name : "") >= (int)sizeof mName) {
    OSReport("VarArrayCd - Error, name too long: %s\n", name);
    return;
  }
  mpSlot = CDVD_Open(mName, 0);
  if (!mpSlot) return;
  mpFile = CDVD_GetFileP(mpSlot);
  mpRead = StreamRead_Start(mpFile, 0, 0, kHeaderSize, 7, 0, this, Arrived);
  if (!mpRead) {
    Fail("no memory for the header");
    return;
  }
  mState = 1;
}

VarArrayCd::~VarArrayCd() {
  // The read is given up first, since its completion would otherwise call Arrived on a destroyed
  // object.
  if (mpRead) StreamRead_Abandon(mpRead);
  Mem_Free(mpHeader);
  Mem_Free(mpIndex);
  if (mpSlot) CDVD_Close(mpSlot);
}

// Takes over the buffer and notes the arrival; the contents are looked at in the next Update.
// State 1 was waiting for the header, otherwise it was the index. mpRead is cleared so that the
// destructor doesn't abandon a record that is already freed.
void VarArrayCd::Arrived(StreamRead* read) {
  VarArrayCd* self = static_cast<VarArrayCd*>(read->owner);
  if (self->mState == 1) {
    self->mpHeader = static_cast<u8*>(read->buffer);
  } else {
    self->mpIndex = static_cast<u8*>(read->buffer);
  }
  self->mpRead = nullptr;
  self->mArrived = 1;
  StreamRead_Release(read);
}

// State 0 makes Update return 1, so a failed file counts as ready and doesn't hold up isReady for
// good, while Find misses for every id.
void VarArrayCd::Fail(const char* why) {
  OSReport("VarArrayCd - Error, %s: %s\n", why, mName);
  Mem_Free(mpHeader);
  Mem_Free(mpIndex);
  mpHeader = mpIndex = nullptr;
  mIndex = {};
  mState = 0;  // finds nothing from now on
}

// Checks the whole index once, so that Find can use its values unchecked. The image is a 32-byte
// header, the hash index, padding up to the alignment, then the data.
bool VarArrayCd::CheckIndex(const u8* image, u32 size, u32 fileLength, StreamHash* index, u32* dataStart) {
  if (!image || size < kHeaderSize) return false;
  u32 count = ReadBE32(image + 8);
  u32 alignLog2 = ReadBE16(image + 12);
  if (alignLog2 > kMaxAlignLog2) return false;
  if (!StreamHash_Open(index, image + kHeaderSize, size - kHeaderSize)) return false;
  if (index->count != count) return false;
  // With a header and index of 1000 bytes together and alignLog2 11, the data start at 2048. The
  // start must also be a multiple of 16, because positions are kept in 16-byte units and a small
  // alignLog2 alone doesn't ensure it.
  u32 start = RoundUp(kHeaderSize + StreamHash_Sizeof(index), 1u << alignLog2);
  if (start % 16 != 0 || start > fileLength) return false;
  for (u32 i = 0; i < count; i++) {
    u32 aux = StreamHash_Word(index, i, 1);
    u32 offset = StreamHash_Word(index, i, 2);
    if (offset % 16 != 0) return false;
    // Summed in 64 bits: three large 32-bit values could wrap and seem to fit in the file.
    if ((u64)start + offset + aux > fileLength) return false;
  }
  *dataStart = start;
  return true;
}

// Steps the loading of the index without blocking and returns 1 when there is nothing left to wait
// for, whether that is success or failure. States: 0 failed or not opened, 1 header being read, 2
// header in, 3 index being read, 4 index in, 5 usable.
int VarArrayCd::Update() {
  switch (mState) {
    case 0:
    case 5: return 1;
    case 1:
    case 3:
      if (!mArrived) return 0;
      mArrived = 0;
      mState++;
      // Handles the state just reached in the same call instead of losing a frame.
      return Update();
    case 2: {
      // This word gives the bytes of header and index together. It can't be below 64, the file
      // header plus an empty hash header, nor above the file's length.
      u32 size = ReadBE32(mpHeader + 28);
      Mem_Free(mpHeader);
      mpHeader = nullptr;
      if (size < kHeaderSize + STREAM_HASH_HEADER || size > CDVD_Length(mpSlot)) {
        ContentMgr::HostReportBadFile(mName);
        Fail("bad index size");
        return 1;
      }
      mReadSize = size;
      // Reads from position 0 again, so the buffer begins with the file header once more, as
      // CheckIndex expects.
      mpRead = StreamRead_Start(mpFile, 0, 0, size, 7, 0, this, Arrived);
      if (!mpRead) {
        Fail("no memory for the index");
        return 1;
      }
      mState = 3;
      return 0;
    }
    case 4: {
      u32 dataStart = 0;
      if (!CheckIndex(mpIndex, mReadSize, CDVD_Length(mpSlot), &mIndex, &dataStart)) {
        ContentMgr::HostReportBadFile(mName);
        Fail("bad index");
        return 1;
      }
      mConversionId = ReadBE32(mpIndex + 24);
      // Kept in 16-byte units: data starting at byte 2048 give 128.
      mDataPosition = dataStart / 16;
      mState = 5;
      return 1;
    }
    default: return 1;
  }
}

// Gives the position in 16-byte units and the size rounded up to 128. With data starting at 128
// units, an element at offset 512 with 200 bytes gives position 160 (byte 2560) and size 256. On a
// miss the size is 0 and the position is left as it was.
int VarArrayCd::Find(u32 id, u32* position, u32* size) {
  int i = mState == 5 ? StreamHash_Find(&mIndex, id) : -1;
  if (i < 0) {
    *size = 0;
    return 0;
  }
  *position = mDataPosition + StreamHash_Word(&mIndex, (u32)i, 2) / 16;
  *size = RoundUp(StreamHash_Word(&mIndex, (u32)i, 1), 128);
  return 1;
}

// ---- Stream-file entries ------------------------------------------------------------

int StreamFileEntry::FindElement(u32 unitType, u32 id, u32* position, u32* size, WiiFile** from) {
  if (type == STREAM_FILE_DUPL) {
    // Turns a unit type into the kind number of the duplicated-data file, so type 1 asks for kind
    // 5. Types 5 and 7 have no kind there and miss at once.
    static const int kKindOfType[STREAM_NUM_TYPES] = {1, 5, 4, 3, 0, -1, 2, -1};
    if (!dupl || !dupl->IsReady() || unitType >= STREAM_NUM_TYPES) return 2;
    int kind = kKindOfType[unitType];
    if (kind < 0 || !dupl->FindData(kind, id, position, size)) return 2;
    *from = dupl->GetFile();
    return 0;
  }
  if (type != unitType || !file || !file->Find(id, position, size)) return 2;
  *from = file->GetFile();
  return 0;
}

// ---- Life -----------------------------------------------------------------------------

bool StreamMgr::Create(u32 blockHeapKB, u32 cityPoolKB, const DataTypeInfo* table) {
  // A second call succeeds without looking at its arguments; the first manager stays as it is.
  if (mpMgr) return true;
  if (!table) return false;
  void* p = _Mem_Alloc(sizeof(StreamMgr));
  if (!p) return false;
  StreamMgr* mgr = new (p) StreamMgr();
  mpMgr = mgr;  // the pieces below reach the manager through mpMgr
  if (!mgr->Init(blockHeapKB, cityPoolKB, table)) {
    OSReport("StreamMgr::Create - Error, could not create the streaming manager\n");
    // Init may have stopped at any step, so Teardown copes with pieces that were never made.
    mgr->Teardown();
    mgr->~StreamMgr();
    Mem_Free(mgr);
    mpMgr = nullptr;
    return false;
  }
  ExtLightMgr::Create();
  TexAnimMgr::Create();
  return true;
}

// Builds the pieces in turn and stops at the first failure, leaving what exists for Teardown. Each
// piece is stored in its member before it is checked, so a half-built one is destroyed too.
bool StreamMgr::Init(u32 blockHeapKB, u32 cityPoolKB, const DataTypeInfo* table) {
  for (int t = 0; t < STREAM_NUM_TYPES; t++) {
    mMaxUnits[t] = table[t].maxUnits;
    mpTables[t] = HashFixed_New(table[t].maxUnits / 3, table[t].maxUnits ? table[t].maxUnits : 1);
    if (!mpTables[t]) return false;
  }
  mpDelayed = DynArray_New(sizeof(StreamDataEntry*));
  if (!mpDelayed || !DynArray_Grow(mpDelayed, kDelayedRoom)) return false;
  void* q = _Mem_Alloc(sizeof(IopStreamer));
  if (!q) return false;
  mpStreamer = new (q) IopStreamer();
  if (!mpStreamer->IsValid()) return false;
  // The game's entry sizes are the console's, below this program's units:
  // each page takes the larger size, so every unit type can be made.
  DataTypeInfo sized[STREAM_NUM_TYPES];
  const DataTypeInfo* host = StreamUnitTypes_Limits();
  for (int t = 0; t < STREAM_NUM_TYPES; t++) {
    sized[t] = table[t];
    if (sized[t].unitSize < host[t].unitSize) sized[t].unitSize = host[t].unitSize;
  }
  void* m = _Mem_Alloc(sizeof(StreamMgrMemory));
  if (!m) return false;
  mpMemory = new (m) StreamMgrMemory(blockHeapKB, cityPoolKB, sized);
  if (!mpMemory->IsValid()) return false;
  return StreamDataEntry::CreateCBMemPool();
}

void StreamMgr::Teardown() {
  // The queue first: once it is gone no read can land anywhere.
  if (mpStreamer) {
    mpStreamer->~IopStreamer();
    Mem_Free(mpStreamer);
    mpStreamer = nullptr;
  }
  while (mNumFiles > 0) RemoveFileAt(mNumFiles - 1);
  // With the queue gone no reader uses a file any more, so the remaining slots are closed whatever
  // state they were in.
  CloseFinished(true);
  FreeAllReads();
  // Units waiting for their delayed deletion go now (no read can land any
  // more), so their destructors release what they registered.
  for (int i = mpDelayed ? DynArray_NumElements(mpDelayed) - 1 : -1; i >= 0; i--) {
    StreamDataEntry* u = *static_cast<StreamDataEntry**>(DynArray_Element(mpDelayed, i));
    DynArray_Remove(mpDelayed, i);
    // A unit that was picked up again while it waited leaves the list but isn't freed here.
    if (u->refs == 0 && !u->TestFlags(SDE_CITY)) StreamDataEntry::Free(u);
  }
  ReleaseHeldUnits();
  // The tables go after the units freed above, whose destructors take themselves out of them. The
  // unit memory goes later still, since the unit objects lie in its pools.
  for (HashFixed*& t : mpTables) {
    HashFixed_Delete(t);
    t = nullptr;
  }
  DynArray_Delete(mpDelayed);
  mpDelayed = nullptr;
  Mem_Free(mpFlushed);
  mpFlushed = nullptr;
  mNumFlushed = 0;
  if (mpMemory) {
    mpMemory->~StreamMgrMemory();
    Mem_Free(mpMemory);
    mpMemory = nullptr;
  }
  StreamDataEntry::DestroyCBMemPool();
}

void StreamMgr::ReleaseHeldUnits() {
  // Also the way out after a failed Init: no unit exists then, so no table, which might be null,
  // is walked.
  if (GetNumEntries(-1) == 0) return;
  int held = 0;
  ForEachUnit([&](StreamDataEntry* u) { held += u->refs > 0 || u->TestFlags(SDE_CITY); });
  if (held > 0) OSReport("StreamMgr::Destroy - %d units still held at shutdown: released with the unit pools\n", held);
  // Units go before the manager. Those still here are dropped with the
  // unit pools, without their destructors (what they hold, shapes of the
  // physics kit among them, may be gone already); only the GL layer's
  // texture registrations, which would name freed memory, are taken back.
  ForEachUnit([](StreamDataEntry* u) {
    if (u->type != 3 || u->TestFlags(SDE_RESIDENT | SDE_SUSPENDED)) return;
    u->OnSuspend();
    u->flags |= SDE_SUSPENDED;
  });
}

void StreamMgr::Destroy() {
  StreamMgr* mgr = mpMgr;
  if (!mgr) return;
  TexAnimMgr::Destroy();
  ExtLightMgr::Destroy();
  // mpMgr must stay set during Teardown, because the units' destructors reach the tables, the
  // memory and the counters through it. It is cleared only afterwards.
  mgr->Teardown();
  mpMgr = nullptr;
  mgr->~StreamMgr();
  Mem_Free(mgr);
}

// Null also during Teardown once the queue is destroyed; StreamRead_Abandon relies on that to free
// its read at once.
IopStreamer* StreamMgr::GetStreamer() { return mpMgr ? mpMgr->mpStreamer : nullptr; }
StreamMgrMemory* StreamMgr::GetMemory() { return mpMgr ? mpMgr->mpMemory : nullptr; }

// ---- Stream files -----------------------------------------------------------------------

void StreamMgr::RemoveFileAt(int i) {
  StreamFileEntry& e = mFiles[i];
  // The file and its slot are taken out before the reader is destroyed, because the withdrawals
  // and the closing below still need them.
  WiiFile* file = e.file ? e.file->GetFile() : e.dupl ? e.dupl->GetFile() : nullptr;
  CDVD* slot = e.file ? e.file->ReleaseSlot() : e.dupl ? e.dupl->ReleaseSlot() : nullptr;
  // The reader takes back its own reads; the units' queued reads end not
  // found and their read-backs are dropped (the file goes).
  if (e.file) {
    e.file->~VarArrayCd();
    Mem_Free(e.file);
  }
  if (e.dupl) {
    e.dupl->~CDuplDataFile();
    Mem_Free(e.dupl);
  }
  if (file && mpStreamer) {
    mpStreamer->WithdrawFile(file, StreamDataEntry_StreamCB, EndWithdrawn);
    mpStreamer->WithdrawFile(file, StreamDataEntry_ReloadedCB,
                             [](void* u) { ForgetFlushed(static_cast<StreamDataEntry*>(u)); });
  }
  // Units still waiting for their read-back to be queued have no request to withdraw, so they are
  // dropped here. The loop runs backwards because ForgetFlushed closes the gap in the array.
  for (int k = mNumFlushed - 1; file && k >= 0; k--) {
    if (mpFlushed[k]->file != file) continue;
    OSReport("StreamMgr - Error, unit %08x not read back: its file was removed\n", mpFlushed[k]->id);
    ForgetFlushed(mpFlushed[k]);
  }
  if (slot) CloseUnread(slot, file);
  // The last entry fills the gap, which can upset the priority order; callers that keep the list
  // in use sort it again. When i is the last entry, it is just cleared.
  mFiles[i] = mFiles[mNumFiles - 1];
  mFiles[mNumFiles - 1] = {};
  mNumFiles--;
}

// Runs for a unit whose queued read was withdrawn with its file. The unit gives back its data
// memory and is marked not found, and it is freed here if no game code holds it.
void StreamMgr::EndWithdrawn(void* user) {
  StreamDataEntry* u = static_cast<StreamDataEntry*>(user);
  u->flags = (u8)((u->flags & ~(SDE_QUEUED | SDE_SUSPENDED)) | SDE_NOT_FOUND);
  if (u->data) {
    DeleteData(0, 1, u);
    mpMgr->mpMemory->FreeData(u->data, RoundUp(u->size, 128));
    u->data = nullptr;
  }
  // The city's hold goes with the read. What still holds the unit sees it
  // not found until its id is asked for again (StreamUnit_Create looks it
  // up afresh), and its last Delete(0) frees it at once.
  if (u->TestFlags(SDE_CITY)) {
    u->flags &= (u8)~SDE_CITY;
    DeleteData(1, 0, u);
  }
  if (u->refs > 0) return;
  DynArray* list = mpMgr->mpDelayed;
  // A unit may already be waiting for its delayed deletion. It has to leave that list before it is
  // freed, or FlushDelayedDelete would come upon a dead unit.
  for (int i = DynArray_NumElements(list) - 1; i >= 0; i--) {
    if (*static_cast<StreamDataEntry**>(DynArray_Element(list, i)) == u) DynArray_Remove(list, i);
  }
  StreamDataEntry::Free(u);
}

void StreamMgr::CloseUnread(CDVD* slot, WiiFile* file) {
  // When the table is full this blocks until the first file listed has no read left, pumping the
  // host meanwhile. CloseFinished then frees at least that place.
  if (mNumClosing == (int)(sizeof mClosing / sizeof mClosing[0])) {
    // Every removed file still being read: wait for the oldest.
    while (mpStreamer && mpStreamer->NamesFile(mClosing[0].file)) {
      streamHostPump();
      OSSleepTicks(OSMillisecondsToTicks(1));
    }
    CloseFinished(false);
  }
  mClosing[mNumClosing++] = {slot, file};
  // Closes the slot just added at once if no read names its file; otherwise Update tries again
  // each time.
  CloseFinished(false);
}

void StreamMgr::CloseFinished(bool all) {
  // Runs backwards so that the entry moved into a gap from the end has already been looked at.
  for (int i = mNumClosing - 1; i >= 0; i--) {
    if (!all && mpStreamer && mpStreamer->NamesFile(mClosing[i].file)) continue;
    CDVD_Close(mClosing[i].slot);
    mClosing[i] = mClosing[--mNumClosing];
  }
}

// Insertion sort by ascending priority. Entries of equal priority keep their order, as the
// comparison is strict. Locate takes the first ready file that has an id, so a lower number wins.
void StreamMgr::SortFiles() {
  for (int i = 1; i < mNumFiles; i++) {
    StreamFileEntry e = mFiles[i];
    int j = i;
    for (; j > 0 && mFiles[j - 1].priority > e.priority; j--) mFiles[j] = mFiles[j - 1];
    mFiles[j] = e;
  }
}

void StreamMgr::AddStreamFile(u32 type, const char* name, int priority) {
  StreamMgr* m = mpMgr;
  if (!m || !name) return;
  // A file of the same type and priority is replaced. It goes before the check for room, so
  // replacing works with a full list too.
  for (int i = 0; i < m->mNumFiles; i++) {
    if (m->mFiles[i].type == type && m->mFiles[i].priority == priority) {
      m->RemoveFileAt(i);
      m->SortFiles();
      break;
    }
  }
  if (m->mNumFiles >= STREAM_MAX_FILES) {
    OSReport("StreamMgr::AddStreamFile - Error, no room for %s\n", name);
    return;
  }
  StreamFileEntry e = {};
  e.type = type;
  e.priority = priority;
  bool open = false;
  if (type == STREAM_FILE_DUPL) {
    e.cellBlockWait = 1;
    void* p = _Mem_Alloc(sizeof(CDuplDataFile));
    if (p) {
      e.dupl = new (p) CDuplDataFile(name);
      open = e.dupl->IsOpen();
    }
  } else {
    void* p = _Mem_Alloc(sizeof(VarArrayCd));
    if (p) {
      e.file = new (p) VarArrayCd(name);
      open = e.file->IsOpen();
    }
  }
  // The entry is stored even when opening failed, so that RemoveFileAt can do the clean-up for
  // both cases.
  m->mFiles[m->mNumFiles++] = e;
  if (!open) {
    m->RemoveFileAt(m->mNumFiles - 1);
    // A stream file the disc lacks: its units would never come, a damaged
    // disc. A duplicated-data file is extra (its cells stream from the other
    // files): a log line.
    char path[140];
    snprintf(path, sizeof path, "%s.wii", name);
    OSReport("StreamMgr::AddStreamFile - Error, cannot open %s\n", path);
    if (type != STREAM_FILE_DUPL) ContentMgr::HostReportBadFile(path);
    return;
  }
  m->SortFiles();
}

int StreamMgr::RemoveStreamFile(u32 type, int priority) {
  StreamMgr* m = mpMgr;
  if (!m) return 0;
  for (int i = 0; i < m->mNumFiles; i++) {
    if (m->mFiles[i].type == type && m->mFiles[i].priority == priority) {
      m->RemoveFileAt(i);
      m->SortFiles();
      return 1;
    }
  }
  return 0;
}

// True with no files at all. A file whose index failed counts as ready, so this tells that loading
// has ended, not that it worked.
int StreamMgr::isReady() {
  if (!mpMgr) return 0;
  for (int i = 0; i < mpMgr->mNumFiles; i++) {
    if (!mpMgr->mFiles[i].ready) return 0;
  }
  return 1;
}

int StreamMgr::GetNumStreamFiles() { return mpMgr ? mpMgr->mNumFiles : 0; }

// The pointer holds until a file is added or removed, since entries move within the array.
StreamFileEntry* StreamMgr::GetStreamFile(int i) {
  return mpMgr && i >= 0 && i < mpMgr->mNumFiles ? &mpMgr->mFiles[i] : nullptr;
}

// ---- Units --------------------------------------------------------------------------------

void StreamMgr::StreamEntry(StreamDataEntry* unit) {
  // A unit that can't be located never enters its table, so nobody else can find it before
  // StreamUnit_Create frees it.
  if (!Locate(unit)) return;
  StreamMgr* m = mpMgr;
  u32 t = unit->type;
  if (!HashFixed_Insert(m->mpTables[t], unit->id, unit)) {
    OSReport("StreamMgr::StreamEntry - Error, unit table %u full\n", t);
  }
  // The count is read from the table rather than increased, so an insert that failed isn't
  // counted.
  m->mNumUnits[t] = (int)HashFixed_NumEntries(m->mpTables[t]);
  if (m->mNumUnits[t] > m->mPeakUnits[t]) m->mPeakUnits[t] = m->mNumUnits[t];
}

// Looks a unit up afresh after its file was removed. It is still in its table, so it isn't
// inserted again. Position, size and file are reset first because Locate doesn't set all of them
// for resident data.
bool StreamMgr::Restream(StreamDataEntry* unit) {
  unit->flags &= (u8)~SDE_NOT_FOUND;
  unit->position = unit->size = 0;
  unit->file = nullptr;
  if (!Locate(unit)) return false;
  if (unit->data && !unit->TestFlags(SDE_RESIDENT)) unit->flags |= SDE_QUEUED;
  return true;
}

// Asks whether a unit of this id could be had, without making one or queueing a read. It looks
// where Locate looks: the ready files, then resident data for types 0, 1, 3 and 6. The two
// switches have to agree.
bool StreamMgr::HostHolds(u32 id, u32 type) {
  StreamMgr* m = mpMgr;
  if (!m || type >= STREAM_NUM_TYPES) return false;
  if (FindEntry(id, type)) return true;
  u32 position = 0, size = 0;
  WiiFile* file = nullptr;
  for (int i = 0; i < m->mNumFiles; i++)
    if (m->mFiles[i].ready && m->mFiles[i].FindElement(type, id, &position, &size, &file) == 0) return true;
  switch (type) {
    case 0: return DB_GetInstance(id) != nullptr;
    case 1: return DB_GetMesh3d(id) != nullptr;
    case 3: return DB_GetTex(id) != nullptr;
    case 6: return DB_GetICS(id) != nullptr;
    default: return false;
  }
}

bool StreamMgr::Locate(StreamDataEntry* unit) {
  StreamMgr* m = mpMgr;
  if (!m || unit->type >= STREAM_NUM_TYPES) {
    unit->flags |= SDE_NOT_FOUND;
    return false;
  }
  u32 position = 0;
  u32 size = 0;
  WiiFile* file = nullptr;
  bool found = false;
  // Files whose index is still loading are passed over, so an id held by one of them can come out
  // not found until that file is ready.
  for (int i = 0; i < m->mNumFiles && !found; i++) {
    StreamFileEntry& e = m->mFiles[i];
    found = e.ready && e.FindElement(unit->type, unit->id, &position, &size, &file) == 0;
  }
  if (!found) {
    void* resident = nullptr;
    switch (unit->type) {
      case 0: resident = DB_GetInstance(unit->id); break;
      case 1: resident = DB_GetMesh3d(unit->id); break;
      case 3: resident = DB_GetTex(unit->id); break;
      case 6: resident = DB_GetICS(unit->id); break;
      default: break;
    }
    if (!resident) {
      unit->flags |= SDE_NOT_FOUND;
      return false;
    }
    unit->flags |= SDE_RESIDENT;
    unit->data = resident;
    if (unit->type == 6) unit->size = ResidentSize(6, resident);
  } else {
    unit->position = position;
    unit->size = size;
    u32 bytes = RoundUp(size, 128);
    // The city flag steers the choice of memory, so it must be set on the unit before this call.
    void* data = m->mpMemory->AllocData(bytes ? bytes : 128, unit->flags & SDE_CITY);
    if (!data) {
      OSReport("StreamMgr::StreamEntry - Error, no memory for unit %08x (%u bytes)\n", unit->id, bytes);
      unit->flags |= SDE_NOT_FOUND;
      return false;
    }
    unit->file = file;
    if (!m->mpStreamer->AddRequest(file, unit->id, position, size, data, StreamDataEntry_StreamCB, unit,
                                   unit->priority == 1 ? 1 : 0)) {
      // The data were not yet attached to the unit, so they are freed here and unit->data stays
      // null. That keeps the destructor from freeing them a second time.
      m->mpMemory->FreeData(data, bytes);
      unit->flags |= SDE_NOT_FOUND;
      return false;
    }
    unit->data = data;
    // Taken off again by DeleteData with total set, in the destructor or in EndWithdrawn.
    m->mStreamedBytes += size;
  }
  return true;
}

StreamDataEntry* StreamMgr::FindEntry(u32 id, u32 type) {
  if (!mpMgr || type >= STREAM_NUM_TYPES) return nullptr;
  return static_cast<StreamDataEntry*>(HashFixed_Find(mpMgr->mpTables[type], id));
}

void StreamMgr::Remove(u32 id, u32 type) {
  if (!mpMgr || type >= STREAM_NUM_TYPES) return;
  if (HashFixed_Remove(mpMgr->mpTables[type], id)) mpMgr->mNumUnits[type]--;
}

// Removes the entry only if it is this very unit. The destructor also runs for units that never
// entered the table, and those must not take out another unit with the same id.
void StreamMgr::RemoveUnit(StreamDataEntry* unit) {
  if (!mpMgr || unit->type >= STREAM_NUM_TYPES) return;
  if (HashFixed_RemoveSpecific(mpMgr->mpTables[unit->type], unit->id, unit)) {
    mpMgr->mNumUnits[unit->type]--;
  }
}

// A type outside the range, such as -1, gives the sum over the types.
int StreamMgr::GetNumEntries(int type) {
  if (!mpMgr) return 0;
  if (type >= 0 && type < STREAM_NUM_TYPES) return mpMgr->mNumUnits[type];
  int n = 0;
  for (int c : mpMgr->mNumUnits) n += c;
  return n;
}

int StreamMgr::GetPeakEntries(int type) {
  return mpMgr && type >= 0 && type < STREAM_NUM_TYPES ? mpMgr->mPeakUnits[type] : 0;
}

void StreamMgr::DelayDelete(StreamDataEntry* unit) {
  if (!mpMgr) return;
  // A unit is listed once at most; a second entry would free it twice.
  for (int i = 0; i < DynArray_NumElements(mpMgr->mpDelayed); i++) {
    if (*static_cast<StreamDataEntry**>(DynArray_Element(mpMgr->mpDelayed, i)) == unit) return;
  }
  if (!DynArray_Add(mpMgr->mpDelayed, &unit)) {
    OSReport("StreamMgr::DelayDelete - Error, no room: unit %08x kept\n", unit->id);
  }
}

// Frees the units nobody holds any more and returns how many still wait. A unit picked up again
// just leaves the list.
int StreamMgr::FlushDelayedDelete() {
  if (!mpMgr) return 0;
  DynArray* list = mpMgr->mpDelayed;
  for (int i = DynArray_NumElements(list) - 1; i >= 0; i--) {
    StreamDataEntry* u = *static_cast<StreamDataEntry**>(DynArray_Element(list, i));
    if (u->refs == 0 && !u->TestFlags(SDE_CITY)) {
      // Neither arrived nor not found means that a read may still write into its data, and so does
      // a read-back in flight; such a unit waits for a later call.
      if (!u->TestFlags(SDE_ARRIVED | SDE_NOT_FOUND) || IsReloading(u)) continue;
      DynArray_Remove(list, i);
      StreamDataEntry::Free(u);
    } else {
      DynArray_Remove(list, i);
    }
  }
  return DynArray_NumElements(list);
}

int StreamMgr::GetNumDelayed() { return mpMgr ? DynArray_NumElements(mpMgr->mpDelayed) : 0; }

// Works on a copy of the unit pointers. A unit that left its table through an earlier fn is
// skipped, and one created during the walk isn't visited. Without memory for the copy, fn isn't
// called at all.
template <class Fn>
void StreamMgr::ForEachUnit(Fn fn) {
  // Collected first: what fn does may remove other units from the tables.
  int total = GetNumEntries(-1);
  if (total == 0) return;
  StreamDataEntry** all = static_cast<StreamDataEntry**>(_Mem_Alloc(total * sizeof(void*)));
  if (!all) return;
  struct Collect {
    StreamDataEntry** out;
    int n, max;
    static void CB(HashFixed*, u32, void* value, void* user) {
      Collect* c = static_cast<Collect*>(user);
      if (c->n < c->max) c->out[c->n++] = static_cast<StreamDataEntry*>(value);
    }
  } c{all, 0, total};
  for (HashFixed* t : mpTables) HashFixed_Call(t, Collect::CB, &c);
  for (int i = 0; i < c.n; i++) {
    if (FindEntry(all[i]->id, all[i]->type) == all[i]) fn(all[i]);
  }
  Mem_Free(all);
}

// Ends the city's hold on its units. Those that game code still references live on.
void StreamMgr::DeletePrestreamedData(int) {
  if (!mpMgr) return;
  mpMgr->ForEachUnit([](StreamDataEntry* u) {
    if (u->TestFlags(SDE_CITY)) u->Delete(1);
  });
}

// city and total choose which counters take the unit's size, unrounded: 300 bytes count as 300,
// not 384. Resident data count as outside the city block, since they weren't allocated from it.
void StreamMgr::AddData(int city, int total, StreamDataEntry* u) {
  StreamMgr* m = mpMgr;
  if (!m || u->type >= STREAM_NUM_TYPES) return;
  if (city) {
    m->mCityBytes += u->size;
    m->mTypeCityBytes[u->type] += u->size;
    m->mTypeCityUnits[u->type]++;
    bool inside = !u->TestFlags(SDE_RESIDENT) && m->mpMemory->IsInCityBlock(u->data);
    (inside ? m->mCityInside : m->mCityOutside)++;
  }
  if (total) m->mStreamedBytes += u->size;
}

void StreamMgr::DeleteData(int city, int total, StreamDataEntry* u) {
  StreamMgr* m = mpMgr;
  if (!m || u->type >= STREAM_NUM_TYPES) return;
  // Stops at 0 instead of wrapping to a huge value. The unit's size must still be the one that was
  // added.
  auto sub = [](u32& v, u32 d) { v = d < v ? v - d : 0; };
  if (city) {
    sub(m->mCityBytes, u->size);
    sub(m->mTypeCityBytes[u->type], u->size);
    sub(m->mTypeCityUnits[u->type], 1);
    bool inside = !u->TestFlags(SDE_RESIDENT) && m->mpMemory->IsInCityBlock(u->data);
    int& n = inside ? m->mCityInside : m->mCityOutside;
    if (n > 0) n--;
  }
  if (total) sub(m->mStreamedBytes, u->size);
}

int StreamMgr::isIdle() { return mpMgr ? mpMgr->mpStreamer->isIdle(0) : 1; }
u32 StreamMgr::GetCityBytes() { return mpMgr ? mpMgr->mCityBytes : 0; }
u32 StreamMgr::GetStreamedBytes() { return mpMgr ? mpMgr->mStreamedBytes : 0; }

// ---- Frame update --------------------------------------------------------------------------

void StreamMgr::Update(float) {
  StreamMgr* m = mpMgr;
  if (!m) return;
  // Landed reads are handled first, so their units and files can be released further down in the
  // same call.
  m->mpStreamer->ReceiveRequests();
  m->CloseFinished(false);
  if (m->mpDVDErrorCB) {
    int code = streamIsDVDError();
    // The callback runs once per error, when the code leaves 0. Another non-zero code during the
    // same error doesn't call it again; a code of 0 arms it anew.
    if (code != 0 && !m->mInDVDError) {
      m->mInDVDError = 1;
      m->mpDVDErrorCB(code, m->mpDVDErrorUser);
    } else if (code == 0) {
      m->mInDVDError = 0;
    }
  }
  // The call that finds phase 0 just moves it on, so file loading and delayed deletions begin with
  // the next one.
  if (m->mFilePhase == 0) {
    m->mFilePhase = 1;
  } else {
    for (int i = 0; i < m->mNumFiles; i++) {
      StreamFileEntry& e = m->mFiles[i];
      if (e.dupl) {
        if (e.dupl->Update()) {
          e.ready = 1;
          e.cellBlockWait = 0;
        } else {
          e.cellBlockWait = 1;
        }
      } else if (e.file && e.file->Update()) {
        e.ready = 1;
      }
    }
    FlushDelayedDelete();
  }
  // Sent last, so that reads queued by the file updates above go out in the same call.
  m->mpStreamer->SendRequests();
  // Ends a cell request mode that StopCellReq left running because of the hold. The hold is used
  // up with it.
  if (m->mCellReqMode && !m->mCellReqAdding && m->mpStreamer->isIdle(1)) {
    m->mCellReqMode = 0;
    m->mCellReqHold = 0;
    m->mpStreamer->SetCellRequestMode(0);
    m->mpStreamer->ClearSorted();
  }
}

// ---- City requests ------------------------------------------------------------------------

void StreamMgr::SetGameCell(u32 cell, u32 previousCell) {
  StreamMgr* m = mpMgr;
  if (!m) return;
  u32 duplWait = 0;
  // The duplicated-data file is looked for at index 0 alone, so its priority number must sort it
  // first.
  if (m->mNumFiles > 0 && m->mFiles[0].dupl) {
    // A prefetched block ends any older wait at once.
    int started = m->mFiles[0].dupl->OnCellChange(cell, previousCell);
    if (started) {
      m->mFiles[0].cellBlockWait = 1;
    } else if (m->mFiles[0].dupl->GetState() == 3) {
      m->mFiles[0].cellBlockWait = 0;
    }
    duplWait = m->mFiles[0].dupl->HasCurrentCell() ? 1 : 0;
  }
  // Both flags go on together: adding ends with StopCellReq, the mode there or later in Update.
  m->mCellReqMode = 1;
  m->mCellReqAdding = 1;
  m->mpStreamer->SetCellRequestMode(1);
  m->mpStreamer->ClearSorted();
  m->mpStreamer->SetDuplWait(duplWait);
}

void StreamMgr::StopCellReq() {
  StreamMgr* m = mpMgr;
  if (!m) return;
  m->mCellReqAdding = 0;
  // With the hold set the mode stays on and Update ends it once the streamer is idle.
  // SetCellReqHold therefore has to come before this call.
  if (m->mCellReqHold) return;
  m->mCellReqMode = 0;
  m->mCellReqHold = 0;
  m->mpStreamer->SetCellRequestMode(0);
  m->mpStreamer->ClearSorted();
}

void StreamMgr::SetCellReqHold(int hold) {
  if (mpMgr) mpMgr->mCellReqHold = hold;
}

int StreamMgr::IsCellReqMode() { return mpMgr ? mpMgr->mCellReqMode : 0; }
int StreamMgr::IsCellReqAdding() { return mpMgr ? mpMgr->mCellReqAdding : 0; }

// Whether the city may queue another request. While the duplicated data are waited for, the bytes
// of high priority reads limit it as well; exactly STREAM_DUPL_HIGH_BYTES is still allowed.
int StreamMgr::IsAddCityRequest() {
  if (!mpMgr) return 0;
  IopStreamer* q = mpMgr->mpStreamer;
  if (q->GetNumRequests() >= STREAM_CITY_REQUEST_LIMIT) return 0;
  if (!q->GetDuplWait()) return 1;
  return q->GetHighPriorityBytes() <= STREAM_DUPL_HIGH_BYTES;
}

int StreamMgr::IsBlockCellRequests() { return mpMgr && mpMgr->mNumFiles > 0 ? (int)mpMgr->mFiles[0].cellBlockWait : 0; }

void StreamMgr::PreloadDuplicatedDataHash(u32 cell, u32* cells, u32 n) {
  if (mpMgr && mpMgr->mNumFiles > 0 && mpMgr->mFiles[0].dupl) {
    mpMgr->mFiles[0].dupl->OnPreloadCellHash(cell, cells, n);
  }
}

void StreamMgr::SetDVDErrorCB(void (*fn)(int, void*), void* user) {
  if (!mpMgr) return;
  mpMgr->mpDVDErrorCB = fn;
  mpMgr->mpDVDErrorUser = user;
}

void StreamMgr::HostGetDVDErrorCB(void (**fn)(int, void*), void** user) {
  *fn = mpMgr ? mpMgr->mpDVDErrorCB : nullptr;
  *user = mpMgr ? mpMgr->mpDVDErrorUser : nullptr;
}

// Calls the callback directly, without the once-per-error rule that Update applies.
void StreamMgr::CallDVDError(int code) {
  if (mpMgr && mpMgr->mpDVDErrorCB) mpMgr->mpDVDErrorCB(code, mpMgr->mpDVDErrorUser);
}

// ---- City memory ----------------------------------------------------------------------------

void StreamMgr::InitCityMemory(const StreamPoolBin* bins, u32 numBins, int fullCount) {
  if (mpMgr) mpMgr->mpMemory->InitMemPools(bins, numBins, fullCount);
}

void StreamMgr::ReleaseCityMemory() {
  if (mpMgr) mpMgr->mpMemory->DestroyPools();
}

void* StreamMgr::LockCityMemory(u32 bytes, int prepare, u32 pageSize) {
  StreamMgr* m = mpMgr;
  // The list of flushed units lives until their read-back is finished, so a new lock is refused
  // until then.
  if (!m || m->mpFlushed) return nullptr;
  u8* start = m->mpMemory->LockPoolMemory(bytes);
  if (!start) return nullptr;
  // One more than the pool entries, so the size asked for isn't 0 when there are no pools.
  int room = m->mpMemory->GetNumEntriesInPools() + 1;
  m->mpFlushed = static_cast<StreamDataEntry**>(_Mem_Alloc(room * sizeof(void*)));
  m->mNumFlushed = 0;
  if (m->mpFlushed) {
    m->ForEachUnit([&](StreamDataEntry* u) {
      if (u->TestFlags(SDE_RESIDENT) || !m->mpMemory->IsInLockedMemory(u->data, u->size)) return;
      // The unit is told while its bytes are still intact, before the caller gets the region and
      // may overwrite it.
      u->OnFlushData(u->data);
      if (m->mNumFlushed < room) m->mpFlushed[m->mNumFlushed++] = u;
    });
  }
  if (prepare) m->mpMemory->PrepLockedForStraming(RoundUp(bytes, 128), pageSize);
  return start;
}

// Meant to be called again until it returns 1. Each call that finds the queue idle queues
// read-backs of one unit type, and a last one frees the list. With units of types 1, 1, 3, 3, 3
// listed and room enough, the first such call queues the three of type 3, the second the two of
// type 1, and the third finishes.
int StreamMgr::UnlockCityMemory() {
  StreamMgr* m = mpMgr;
  if (!m) return 1;
  m->mpMemory->UnlockPoolMemory();
  if (!m->mpFlushed) return 1;
  IopStreamer* q = m->mpStreamer;
  if (m->mNumFlushed > 0) {
    if (!q->isIdle(0)) return 0;
    u32 type = m->mpFlushed[m->mNumFlushed - 1]->type;
    while (m->mNumFlushed > 0 && IOP_MAX_REQUESTS - q->GetNumRequests() >= kReloadRoom) {
      StreamDataEntry* u = m->mpFlushed[m->mNumFlushed - 1];
      if (u->type != type) break;
      // The array holds the units still to be queued, then those being read back. Lowering the
      // first count and raising the second moves u across without copying it.
      m->mNumFlushed--;
      if (q->AddRequest(u->file, u->id, u->position, u->size, u->data, StreamDataEntry_ReloadedCB, u, 0)) {
        m->mNumReloading++;
      } else {
        ForgetFlushed(u);  // reported by the queue; the unit keeps what it holds
      }
    }
    return 0;
  }
  if (!q->isIdle(0)) return 0;
  Mem_Free(m->mpFlushed);
  m->mpFlushed = nullptr;
  m->mNumReloading = 0;
  return 1;
}

void StreamMgr::ForgetFlushed(StreamDataEntry* unit) {
  StreamMgr* m = mpMgr;
  if (!m || !m->mpFlushed) return;
  // Both parts are searched, and only the count of the part that held the unit drops. With 3 to
  // queue and 2 being read, removing index 1 shifts 2 to 4 down by one; that leaves 2 to queue and
  // the reads at 2 and 3.
  int end = m->mNumFlushed + m->mNumReloading;
  for (int i = 0; i < end; i++) {
    if (m->mpFlushed[i] == unit) {
      memmove(&m->mpFlushed[i], &m->mpFlushed[i + 1], (end - i - 1) * sizeof(void*));
      (i < m->mNumFlushed ? m->mNumFlushed : m->mNumReloading)--;
      return;
    }
  }
}

bool StreamMgr::IsReloading(const StreamDataEntry* unit) {
  StreamMgr* m = mpMgr;
  if (!m || !m->mpFlushed) return false;
  // Looks at the second part alone: a unit whose read-back isn't queued yet has nothing writing
  // into its data.
  for (int i = m->mNumFlushed; i < m->mNumFlushed + m->mNumReloading; i++)
    if (m->mpFlushed[i] == unit) return true;
  return false;
}

// True when the request was taken back in time. Destroy may then free the unit at once; on false
// it has to wait for the landing.
bool StreamMgr::WithdrawReload(StreamDataEntry* unit) {
  if (!mpMgr || !mpMgr->mpStreamer->RemoveRequest(StreamDataEntry_ReloadedCB, unit)) return false;
  ForgetFlushed(unit);
  return true;
}

void StreamMgr::ReloadDone(StreamDataEntry* unit) { ForgetFlushed(unit); }
