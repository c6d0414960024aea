// SkelAnimCache: hands out skeletal animations by name CRC. Animations of
// the loaded data sets (table 13) are static entries; all others stream on
// demand as SkelAnimStr units and are kept after their last user releases
// them, on a recently-used list, until the 32-entry pool is full and the
// entry released longest ago is evicted. Requests for an animation still
// loading are answered by callback once it resolves (latest request first).
//
// Invariants: a streamed entry holds one reference of its unit (the
// cache's own); it is on the list exactly when no user holds one (the
// unit's count is 1). Entries in use are never evicted. Host: a streamed
// entry also records who holds its references (by the ctx of the accepted
// requests, with a count each), and the unit's count is 1 plus the sum of
// those counts: a caller gives back only what it was given. Main thread only.
#pragma once

#include "host/types.h"

struct SkelAnim;
struct HashTab;
class MemPool;
class SkelAnimStr;
class StreamDataEntry;

typedef void (*SkelAnimCB_t)(void* ctx, SkelAnim* anim);

class SkelAnimCache {
 public:
  static constexpr int MAX_ENTRIES = 32;
  static constexpr int MAX_CALLBACKS = 32;
  static constexpr int MAX_STATIC = 192;
  static constexpr int HASH_BUCKETS = 251;
  // Host: (entry, holder) pairs in the pool; records past them come from
  // the current heap, so any number of callers may hold an animation.
  static constexpr int MAX_HOLDERS = 256;

  struct CallbackNode {
    SkelAnimCB_t cb;
    void* ctx;
    CallbackNode* next;
  };
  // Host: one caller's references to one entry.
  struct HolderNode {
    void* ctx;
    int count;
    bool fromHeap;  // made past the pool
    HolderNode* next;
  };
  struct Entry {
    SkelAnimStr* unit;  // null for a static entry
    SkelAnim* anim;     // static entries only
    Entry* prev;        // towards the most-used end
    Entry* next;        // towards the least-used end
    CallbackNode* pending;
    HolderNode* holders;  // Host: streamed entries only
  };
  struct Stats {
    int staticEntries;
    int streamedInUse;  // unit count 2 or more
    u32 streamedInUseBytes;
    int listed;
    u32 listedBytes;
  };

  // Pools, hash and the static entries, and "skelanimcache_printstats"
  // when the script manager exists. False (nothing made) when memory runs
  // out or the cache exists.
  static bool Create();
  // Evicts every listed entry and withdraws every entry's resolve callback
  // and the cache's own references, then frees the pools and the hash.
  static void Destroy();
  static bool IsCreated() { return mpHash != nullptr; }

  // GetAnim's answers. Refused requests keep no reference and get no call.
  // The ctx of an accepted request names its holder (null is a holder too).
  static constexpr int GET_ACCEPTED = 1;
  // Not now: a full pool with nothing to evict, no memory for the unit or
  // a holder record, no callback node free, or a stream file whose index is
  // still loading. Ask again later.
  static constexpr int GET_NOT_NOW = 0;
  // Never: no loaded data set holds it and no stream file lists it (or
  // nothing streams). Reported once per id; asking again is pointless.
  static constexpr int GET_NEVER = -1;

  // One more reference; cb (may be null) gets the animation at once when it
  // is available, else when it resolves. GET_ACCEPTED, or a refusal above.
  static int GetAnim(int crc, SkelAnimCB_t cb, void* ctx);
  // Withdraws the first pending (cb, ctx) and drops one reference of ctx;
  // the entry's last user puts it on the list, or with freeNow evicts it.
  // A ctx holding no reference of crc is refused (reported once) and
  // changes nothing.
  static void ReleaseAnim(int crc, SkelAnimCB_t cb, void* ctx, int freeNow);
  // Re-collects the static entries from the loaded data sets; their number.
  static int CollectAnim();
  static void GetStats(Stats* out);

  static int CollectAnimCB(void* item, u32 key, u32 aux, void* user);
  static void AnimResolveCB(StreamDataEntry* unit, void* entry);
  static void FlushStaticAnim(HashTab* tab, u32 key, void* value, void* user);
  static void RemoveEntryFromList(Entry* e);
  static void PrintStaticCB(HashTab* tab, u32 key, void* value, void* user);
  static void PrintStreamedCB(HashTab* tab, u32 key, void* value, void* user);
  // "skelanimcache_printstats": counts, prints nothing, returns nil.
  static void DPrintStats(int nArgs, int resultSlot);

 private:
  static void Evict(Entry* e);
  static void PushMostUsed(Entry* e);
  // Host: one more reference of ctx on a streamed entry; false (nothing
  // changed) when no memory is left for a holder record.
  static bool AddHolder(Entry* e, void* ctx);
  // Host: one reference of ctx fewer; false (nothing changed) when ctx holds none.
  static bool DropHolder(Entry* e, void* ctx);
  static void FreeHolder(HolderNode* h);
  static bool IsListed(const Entry* e) { return e->prev || e->next || mpMostUsed == e; }
  // Host: where a streamed animation would come from. GET_ACCEPTED when a
  // ready stream file lists crc, GET_NOT_NOW while a file of animations is
  // still opening, else GET_NEVER.
  static int HostLocate(u32 crc);
  // Host: reports crc once and answers GET_NEVER.
  static int HostNever(u32 crc);

  static HashTab* mpHash;
  static MemPool* mpEntryPool;
  static MemPool* mpCallbackPool;
  static MemPool* mpHolderPool;  // Host
  static Entry* mpStatic;  // MAX_STATIC
  static int mnStatic;
  static Entry* mpMostUsed;
  static Entry* mpLeastUsed;
};
