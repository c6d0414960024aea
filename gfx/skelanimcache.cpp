// SkelAnimCache: static and streamed skeletal animations by name CRC.

#include "gfx/skelanimcache.h"

#include <cstring>
#include <new>

#include "core/brixhash.h"
#include "core/brixheap.h"
#include "core/dataset.h"
#include "core/db.h"
#include "core/hostnames.h"
#include "core/mempool.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gfx/cs_skelanim.h"
#include "host/os.h"
#include "script/dscriptmgr.h"

// Serves animations from one hash table whose entries come in two kinds: a null unit marks a
// static entry, and a set unit a streamed one. A request looks in the table, then in the stream
// file indexes, and then makes an entry whose unit reports to AnimResolveCB; callers that come too
// early wait as nodes on that entry. A release undoes the caller's holder count and unit
// reference, and the last one puts the entry on the list from whose tail GetAnim picks its
// victims. The state is static, and a null mpHash tells the other calls that no cache exists.
HashTab* SkelAnimCache::mpHash = nullptr;
MemPool* SkelAnimCache::mpEntryPool = nullptr;
MemPool* SkelAnimCache::mpCallbackPool = nullptr;
MemPool* SkelAnimCache::mpHolderPool = nullptr;
SkelAnimCache::Entry* SkelAnimCache::mpStatic = nullptr;
int SkelAnimCache::mnStatic = 0;
SkelAnimCache::Entry* SkelAnimCache::mpMostUsed = nullptr;
SkelAnimCache::Entry* SkelAnimCache::mpLeastUsed = nullptr;

namespace {

// The key under which the cache's resolve callback sits on a unit.
void* const kResolveKey = reinterpret_cast<void*>(42);

// Ids already reported as found nowhere, so that a caller that asks again
// is not reported again. The last kNeverIds distinct ids are kept.
constexpr int kNeverIds = 64;
u32 gNeverIds[kNeverIds];
int gNumNever = 0;   // ids held (at most kNeverIds)
int gNextNever = 0;  // the slot the next id takes
// A full pool is reported once until an entry can be made again.
bool gFullReported = false;
// Host: no holder node free (reported once until one is free again), and a
// release from a caller holding nothing (reported once).
bool gHoldersFullReported = false;
bool gStrayReleaseReported = false;

// Run by both Create and Destroy, so each new cache starts with its reports unspent.
void ForgetRefusals() {
  gNumNever = gNextNever = 0;
  gFullReported = false;
  gHoldersFullReported = false;
  gStrayReleaseReported = false;
}

// True the first time crc is refused as found nowhere (it is remembered).
bool FirstNever(u32 crc) {
  for (int i = 0; i < gNumNever; i++)
    if (gNeverIds[i] == crc) return false;
  // The array is a ring: the 65th distinct id lands in slot 0 again, and the id it overwrites
  // would count as new if asked for later.
  gNeverIds[gNextNever] = crc;
  gNextNever = (gNextNever + 1) % kNeverIds;
  if (gNumNever < kNeverIds) gNumNever++;
  return true;
}

// Init's outcome is judged by the free count: a pool that did not get all its pages is deleted and
// null returned, so callers test one pointer only.
MemPool* NewPool(int count, int size) {
  MemPool* p = new (std::nothrow) MemPool();
  if (!p) return nullptr;
  p->Init(count, size);
  if (p->GetFreeCount() != count) {
    delete p;
    return nullptr;
  }
  return p;
}

// Drops the waiting requests without calling them; each node is unlinked before its page goes back
// to the pool.
void FreeCallbacks(MemPool* pool, SkelAnimCache::Entry* e) {
  while (SkelAnimCache::CallbackNode* n = e->pending) {
    e->pending = n->next;
    pool->DeletePage(n);
  }
}

}  // namespace

bool SkelAnimCache::Create() {
  if (mpHash) return false;
  // Everything is made in locals and published only once all five allocations succeed, so a failed
  // Create leaves mpHash null and may be tried again.
  HashTab* hash = HashTab_New(HASH_BUCKETS);
  MemPool* entries = NewPool(MAX_ENTRIES, sizeof(Entry));
  MemPool* callbacks = NewPool(MAX_CALLBACKS, sizeof(CallbackNode));
  MemPool* holders = NewPool(MAX_HOLDERS, sizeof(HolderNode));
  // The memory comes uncleared; CollectAnimCB clears each entry as it takes it.
  Entry* statics = static_cast<Entry*>(_Mem_Alloc(sizeof(Entry) * MAX_STATIC));
  if (!hash || !entries || !callbacks || !holders || !statics) {
    HashTab_Delete(hash);
    delete entries;
    delete callbacks;
    delete holders;
    Mem_Free(statics);
    return false;
  }
  mpHash = hash;
  mpEntryPool = entries;
  mpCallbackPool = callbacks;
  mpHolderPool = holders;
  mpStatic = statics;
  mnStatic = 0;
  mpMostUsed = mpLeastUsed = nullptr;
  ForgetRefusals();
  // Must follow the assignment of mpHash, without which CollectAnim returns 0 and collects
  // nothing.
  CollectAnim();
  if (DScriptMgr::IsCreated()) DScriptMgr::AddFunction("skelanimcache_printstats", 0, DPrintStats, nullptr);
  return true;
}

void SkelAnimCache::Destroy() {
  if (!mpHash) return;
  while (mpLeastUsed) Evict(mpLeastUsed);
  // Entries still in use: their units must not call back into freed entries.
  HashTab_Call(
      mpHash,
      [](HashTab*, u32, void* value, void*) {
        Entry* e = static_cast<Entry*>(value);
        // With the listed entries evicted, what remains is static or in use. Static entries live
        // in mpStatic and own no unit.
        if (!e->unit) return;
        e->unit->DeleteResolveCallback(kResolveKey);
        // Gives back the cache's own reference only; those of the users stay counted on the unit.
        e->unit->Delete(0);
        // Holders are freed singly because some may come from the heap, which deleting the pool
        // would not return. Pending nodes all come from their pool and go with it.
        while (HolderNode* h = e->holders) {
          e->holders = h->next;
          FreeHolder(h);
        }
      },
      nullptr);
  HashTab_Delete(mpHash);
  delete mpEntryPool;
  delete mpCallbackPool;
  delete mpHolderPool;
  Mem_Free(mpStatic);
  mpHash = nullptr;
  mpEntryPool = mpCallbackPool = mpHolderPool = nullptr;
  mpStatic = nullptr;
  mnStatic = 0;
  mpMostUsed = mpLeastUsed = nullptr;
  ForgetRefusals();
}

void SkelAnimCache::RemoveEntryFromList(Entry* e) {
  // Entries in use are not on the list, and GetAnim calls this without checking.
  if (!IsListed(e)) return;
  (e->prev ? e->prev->next : mpMostUsed) = e->next;
  (e->next ? e->next->prev : mpLeastUsed) = e->prev;
  // IsListed reads these links, so a stale one would make an unlisted entry look listed.
  e->prev = e->next = nullptr;
}

// The entry must be off the list, since its links are overwritten. On an empty list it becomes
// both ends, with null links, and IsListed then knows it by mpMostUsed alone.
void SkelAnimCache::PushMostUsed(Entry* e) {
  e->prev = nullptr;
  e->next = mpMostUsed;
  if (mpMostUsed) mpMostUsed->prev = e;
  mpMostUsed = e;
  if (!mpLeastUsed) mpLeastUsed = e;
}

// Takes streamed entries only. The unit supplies the name for the hash removal, so its reference
// is given up near the end, and the entry's page goes last.
void SkelAnimCache::Evict(Entry* e) {
  OSReport("SkelAnimCache: animation %08x evicted\n", e->unit->Name());
  RemoveEntryFromList(e);
  HashTab_Remove(mpHash, e->unit->Name());
  e->unit->DeleteResolveCallback(kResolveKey);
  FreeCallbacks(mpCallbackPool, e);
  e->unit->Delete(0);
  mpEntryPool->DeletePage(e);
}

// Requests with the same ctx share a record: two accepted ones give a count of 2 and need two
// releases.
bool SkelAnimCache::AddHolder(Entry* e, void* ctx) {
  for (HolderNode* h = e->holders; h; h = h->next) {
    if (h->ctx != ctx) continue;
    h->count++;
    return true;
  }
  bool fromHeap = false;
  // The pool is tried first and the heap after it; fromHeap records the source for FreeHolder.
  void* page = mpHolderPool->AllocDataPage();
  if (!page) {
    page = new (std::nothrow) HolderNode;
    fromHeap = true;
  }
  if (!page) {
    if (!gHoldersFullReported) OSReport("SkelAnimCache: no memory for a holder of animation %08x\n", e->unit->Name());
    gHoldersFullReported = true;
    return false;
  }
  gHoldersFullReported = false;
  e->holders = new (page) HolderNode{ctx, 1, fromHeap, e->holders};
  return true;
}

// The flag sits in the padding after count: the pool's records keep the
// size they had before records could grow.
static_assert(sizeof(SkelAnimCache::HolderNode) == 3 * sizeof(void*));

void SkelAnimCache::FreeHolder(HolderNode* h) {
  if (h->fromHeap)
    delete h;
  else
    mpHolderPool->DeletePage(h);
}

bool SkelAnimCache::DropHolder(Entry* e, void* ctx) {
  // Walking by the address of the link lets the first record be unlinked the same way as a later
  // one.
  for (HolderNode** link = &e->holders; *link; link = &(*link)->next) {
    HolderNode* h = *link;
    if (h->ctx != ctx) continue;
    if (--h->count == 0) {
      *link = h->next;
      FreeHolder(h);
    }
    return true;
  }
  return false;
}

// A ready file that lists crc ends the search, even after a file that is still opening. If file 0
// is opening and file 1 is ready without crc, the answer stays GET_NOT_NOW, as file 0 may yet list
// it.
int SkelAnimCache::HostLocate(u32 crc) {
  if (!StreamMgr::mpMgr) return GET_NEVER;
  int answer = GET_NEVER;
  for (int i = 0; i < StreamMgr::GetNumStreamFiles() && answer != GET_ACCEPTED; i++) {
    StreamFileEntry* f = StreamMgr::GetStreamFile(i);
    if (f->type != SkelAnimStr::kType) continue;
    u32 position = 0, size = 0;
    WiiFile* file = nullptr;
    if (!f->ready)
      answer = GET_NOT_NOW;
    else if (f->FindElement(SkelAnimStr::kType, crc, &position, &size, &file) == 0)
      answer = GET_ACCEPTED;
  }
  return answer;
}

int SkelAnimCache::HostNever(u32 crc) {
  if (FirstNever(crc)) HostNames_ReportLack("animation", crc);
  return GET_NEVER;
}

int SkelAnimCache::GetAnim(int crc, SkelAnimCB_t cb, void* ctx) {
  HostNames_LookedUp("animation", (u32)crc);
  if (!mpHash) return GET_NOT_NOW;
  Entry* e = static_cast<Entry*>(HashTab_Find(mpHash, (u32)crc));
  // Taken off the list before the outcome is known; the refusals below push it back when the
  // cache's reference is the only one left.
  if (e && e->unit) RemoveEntryFromList(e);
  if (!e) {
    // Looked up before anything is evicted for it.
    int where = HostLocate((u32)crc);
    if (where == GET_NEVER) return HostNever((u32)crc);
    if (where == GET_NOT_NOW) return GET_NOT_NOW;
    // Listed entries have no users, so the tail can go. With all 32 entries in use the list is
    // empty, nothing is evicted and the allocation below fails.
    if (mpEntryPool->GetFreeCount() == 0 && mpLeastUsed) Evict(mpLeastUsed);
    Entry* fresh = static_cast<Entry*>(mpEntryPool->AllocDataPage());
    if (!fresh) {
      if (!gFullReported) OSReport("SkelAnimCache: no entry free for animation %08x\n", (u32)crc);
      gFullReported = true;
      return GET_NOT_NOW;
    }
    gFullReported = false;
    memset(fresh, 0, sizeof *fresh);
    // The reference that comes with the unit is kept as the cache's own; callers' references are
    // added by the refs++ further down.
    fresh->unit = SkelAnimStr::Create((u32)crc, 0, 0);
    if (!fresh->unit || !HashTab_Insert(mpHash, (u32)crc, fresh)) {
      // Listed, but no unit or no memory for one now: asked again later.
      if (fresh->unit) fresh->unit->Delete(0);
      mpEntryPool->DeletePage(fresh);
      return GET_NOT_NOW;
    }
    e = fresh;
    // Registered once per entry, not per request: AnimResolveCB answers whoever is pending by
    // then. The key lets Evict and Destroy withdraw it.
    e->unit->AddResolveCallback(AnimResolveCB, e, kResolveKey);
  }
  // Static entries record no holder and no reference, and ReleaseAnim correspondingly ignores
  // them.
  if (!e->unit) {
    if (cb) cb(ctx, e->anim);
    return GET_ACCEPTED;
  }
  // A request without a callback has nothing to wait for, so it takes the path below even while
  // the unit is loading.
  if (cb && !e->unit->TestFlags(SDE_RESOLVED)) {
    CallbackNode* n = static_cast<CallbackNode*>(mpCallbackPool->AllocDataPage());
    // Node and holder are both secured before the reference is counted; if the holder fails, the
    // node goes back, so a refusal leaves nothing behind.
    if (n && !AddHolder(e, ctx)) {
      mpCallbackPool->DeletePage(n);
      n = nullptr;
    }
    if (!n) {
      // No node to answer by: refused, and an entry nobody holds goes back
      // on the list as it was.
      if (e->unit->refs == 1) PushMostUsed(e);
      return GET_NOT_NOW;
    }
    *n = CallbackNode{cb, ctx, e->pending};
    e->pending = n;
    e->unit->refs++;
    return GET_ACCEPTED;
  }
  if (!AddHolder(e, ctx)) {
    if (e->unit->refs == 1) PushMostUsed(e);
    return GET_NOT_NOW;
  }
  // Counted before the call, so a callback that releases the animation at once has a reference to
  // give back. The entry is not touched after the call.
  e->unit->refs++;
  // The callback gets null when the unit resolved but its data failed the checks.
  if (cb) cb(ctx, e->unit->SkelAnim());
  return GET_ACCEPTED;
}

void SkelAnimCache::AnimResolveCB(StreamDataEntry* unit, void* user) {
  Entry* e = static_cast<Entry*>(user);
  SkelAnim* anim = static_cast<SkelAnimStr*>(unit)->SkelAnim();
  while (CallbackNode* n = e->pending) {
    // The node is unlinked, copied and returned to the pool before the call, so the callback can
    // make requests of its own and the loop then reads the new head.
    e->pending = n->next;
    SkelAnimCB_t cb = n->cb;
    void* ctx = n->ctx;
    mpCallbackPool->DeletePage(n);
    cb(ctx, anim);
  }
}

void SkelAnimCache::ReleaseAnim(int crc, SkelAnimCB_t cb, void* ctx, int freeNow) {
  if (!mpHash) return;
  Entry* e = static_cast<Entry*>(HashTab_Find(mpHash, (u32)crc));
  if (!e || !e->unit) return;
  // Only a caller's own references go (its pending callbacks with them).
  if (!DropHolder(e, ctx)) {
    if (!gStrayReleaseReported)
      OSReport("SkelAnimCache::ReleaseAnim - Error, animation %08x released by a caller that holds none\n",
               (u32)crc);
    gStrayReleaseReported = true;
    return;
  }
  if (cb) {
    // One release withdraws one node: after two requests with the same cb and ctx, a single
    // release leaves one pending.
    for (CallbackNode** link = &e->pending; *link; link = &(*link)->next) {
      if ((*link)->cb == cb && (*link)->ctx == ctx) {
        CallbackNode* n = *link;
        *link = n->next;
        mpCallbackPool->DeletePage(n);
        break;
      }
    }
  }
  // The cache's own reference keeps the unit alive here, so refs can still be read on the next
  // line.
  e->unit->Delete(0);
  if (e->unit->refs != 1) return;
  // Reached only when the last user has gone; freeNow has no effect while others hold the
  // animation.
  if (freeNow)
    Evict(e);
  else
    PushMostUsed(e);
}

// Removes the key being visited, so the walk of HashTab_Call has to allow that.
void SkelAnimCache::FlushStaticAnim(HashTab* tab, u32 key, void* value, void*) {
  if (!static_cast<Entry*>(value)->unit) HashTab_Remove(tab, key);
}

int SkelAnimCache::CollectAnimCB(void* item, u32 key, u32, void*) {
  // A key already present is skipped: the first of two items with one key wins, and a streamed
  // entry is not replaced. Items past MAX_STATIC are ignored.
  if (mnStatic >= MAX_STATIC || HashTab_Find(mpHash, key)) return 1;
  Entry* e = &mpStatic[mnStatic];
  memset(e, 0, sizeof *e);
  e->anim = static_cast<SkelAnim*>(item);
  // The slot is used up only if the insert succeeds; otherwise the next item takes it.
  if (HashTab_Insert(mpHash, key, e)) mnStatic++;
  return 1;
}

int SkelAnimCache::CollectAnim() {
  if (!mpHash) return 0;
  mnStatic = 0;
  // Flushing must come before collecting, because the slots are refilled from 0 and an old key
  // would otherwise lead to another animation.
  HashTab_Call(mpHash, FlushStaticAnim, nullptr);
  DB_Callback(DATASET_SLOT_SKELANIM, CollectAnimCB, nullptr);
  return mnStatic;
}

void SkelAnimCache::PrintStaticCB(HashTab*, u32, void* value, void* user) {
  if (!static_cast<Entry*>(value)->unit) static_cast<Stats*>(user)->staticEntries++;
}

void SkelAnimCache::PrintStreamedCB(HashTab*, u32, void* value, void* user) {
  const Entry* e = static_cast<Entry*>(value);
  Stats* s = static_cast<Stats*>(user);
  if (!e->unit) return;
  // A count of 2 means the cache's reference plus one from a user.
  if (e->unit->refs >= 2) {
    s->streamedInUse++;
    s->streamedInUseBytes += e->unit->size;
  } else if (IsListed(e)) {
    s->listed++;
    s->listedBytes += e->unit->size;
  }
}

void SkelAnimCache::GetStats(Stats* out) {
  *out = Stats{};
  // Without a cache the caller still gets zeroed counts.
  if (!mpHash) return;
  HashTab_Call(mpHash, PrintStaticCB, out);
  HashTab_Call(mpHash, PrintStreamedCB, out);
}

void SkelAnimCache::DPrintStats(int, int resultSlot) {
  Stats stats;
  GetStats(&stats);
  VM::ReturnNil(resultSlot);
}
