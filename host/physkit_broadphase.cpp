// Physics kit host layer: the broad phase of boxes that a world offers for
// raw handles (trigger and light worlds). Handles get ids from a free list;
// the overlapping pairs are kept as a sorted list of id pairs and found again
// by sort and sweep on x when boxes move. Main thread only.

#include <algorithm>

#include "host/physkit_local.h"

// Keeps a set of boxes and reports which pairs begin or stop overlapping. A handle's id is its
// slot in entries, and pairs holds the overlaps reported so far, which is the state the next
// change is compared with. Adding and removing edit that list for one handle, while updateAabbs
// stores the new boxes, rebuilds the list and reports the difference.
struct hkpKitBroadPhase {
  struct Entry {
    hkpBroadPhaseHandle* handle;
    hkAabb box;
    // A freed slot keeps its old box, so scans must test this flag first.
    bool used;
  };
  hkArray<Entry> entries;
  hkArray<hkUint32> freeIds;
  hkArray<hkUint64> pairs;  // (low id << 32) | high id, ascending
  int count = 0;
};

namespace {

// The order of arguments does not matter: Key(5, 2) and Key(2, 5) both give 2 in the high half and
// 5 in the low half.
hkUint64 Key(hkUint32 a, hkUint32 b) { return a < b ? ((hkUint64)a << 32) | b : ((hkUint64)b << 32) | a; }

// Both slots must still hold their handles when this is called.
hkpBroadPhaseHandlePair PairOf(const hkpKitBroadPhase* k, hkUint64 key) {
  return hkpBroadPhaseHandlePair{k->entries[(int)(key >> 32)].handle, k->entries[(int)(key & 0xFFFFFFFFu)].handle};
}

void SortedInsert(hkArray<hkUint64>& list, hkUint64 key) {
  hkUint64* at = std::lower_bound(list.begin(), list.end(), key);
  // A key already in the list is left alone, so each pair is stored once.
  if (at != list.end() && *at == key) return;
  list.insertAt((int)(at - list.begin()), key);
}

// Every overlapping pair among the used entries, ascending.
void AllPairs(const hkpKitBroadPhase* k, hkArray<hkUint64>& out) {
  hkArray<hkUint32> order;
  for (int i = 0; i < k->entries.getSize(); ++i)
    if (k->entries[i].used) order.pushBack((hkUint32)i);
  // Sorting by the lower x edge is what allows the early exit in the inner loop.
  std::sort(order.begin(), order.end(),
            [k](hkUint32 a, hkUint32 b) { return k->entries[(int)a].box.m_min(0) < k->entries[(int)b].box.m_min(0); });
  for (int i = 0; i < order.getSize(); ++i) {
    const hkAabb& a = k->entries[(int)order[i]].box;
    for (int j = i + 1; j < order.getSize(); ++j) {
      const hkAabb& b = k->entries[(int)order[j]].box;
      // Later boxes start even further right, so none can reach a. Boxes that just touch in x go
      // on to the full test.
      if (b.m_min(0) > a.m_max(0)) break;
      if (a.overlaps(b)) out.pushBack(Key(order[i], order[j]));
    }
  }
  // The sweep finds pairs in x order, but the merge in updateAabbs needs them in key order.
  std::sort(out.begin(), out.end());
}

}  // namespace

hkpBroadPhase::hkpBroadPhase() : m_kit(KitNew<hkpKitBroadPhase>()) {}

hkpBroadPhase::~hkpBroadPhase() { KitDelete(m_kit); }

int hkpBroadPhase::getNumObjects() const { return m_kit->count; }

void hkpBroadPhase::addObject(hkpBroadPhaseHandle* object, const hkAabb& aabb,
                              hkArray<hkpBroadPhaseHandlePair>& newPairsOut) {
  hkpKitBroadPhase* k = m_kit;
  hkUint32 id;
  if (!k->freeIds.isEmpty()) {
    // The id freed last is reused first, so an id identifies a handle only while that handle is
    // in.
    id = k->freeIds.back();
    k->freeIds.popBack();
  } else {
    id = (hkUint32)k->entries.getSize();
    k->entries.expandOne();
  }
  k->entries[(int)id] = hkpKitBroadPhase::Entry{object, aabb, true};
  object->m_id = id;
  ++k->count;
  // One pass over the slots is enough here, since only pairs with the new box can appear.
  for (int i = 0; i < k->entries.getSize(); ++i) {
    if (i == (int)id || !k->entries[i].used || !k->entries[i].box.overlaps(aabb)) continue;
    hkUint64 key = Key(id, (hkUint32)i);
    SortedInsert(k->pairs, key);
    newPairsOut.pushBack(PairOf(k, key));
  }
}

void hkpBroadPhase::removeObject(hkpBroadPhaseHandle* object, hkArray<hkpBroadPhaseHandlePair>& delPairsOut) {
  hkpKitBroadPhase* k = m_kit;
  hkUint32 id = object->m_id;
  // Comparing the handle as well catches an id that has since passed to another object.
  if ((int)id >= k->entries.getSize() || !k->entries[(int)id].used || k->entries[(int)id].handle != object) {
    KitReport("hkpBroadPhase::removeObject: the handle is not in this broad phase");
    return;
  }
  // Must run before the slot is cleared, because PairOf reads the handle. Going backwards keeps
  // each removal from shifting entries not yet visited.
  for (int i = k->pairs.getSize() - 1; i >= 0; --i) {
    hkUint64 key = k->pairs[i];
    if ((key >> 32) != id && (key & 0xFFFFFFFFu) != id) continue;
    delPairsOut.pushBack(PairOf(k, key));
    k->pairs.removeAtAndCopy(i);
  }
  k->entries[(int)id].used = false;
  k->entries[(int)id].handle = nullptr;
  k->freeIds.pushBack(id);
  --k->count;
}

void hkpBroadPhase::updateAabbs(hkpBroadPhaseHandle* objects[], const hkAabb* aabbs, int numObjects,
                                hkArray<hkpBroadPhaseHandlePair>& addedPairs,
                                hkArray<hkpBroadPhaseHandlePair>& removedPairs) {
  hkpKitBroadPhase* k = m_kit;
  for (int i = 0; i < numObjects; ++i) {
    hkUint32 id = objects[i]->m_id;
    // Handles that do not match their slot are skipped without a report.
    if ((int)id < k->entries.getSize() && k->entries[(int)id].handle == objects[i]) k->entries[(int)id].box = aabbs[i];
  }
  hkArray<hkUint64> now;
  // Runs after all boxes are stored, so a pair that moved together is judged by its final places.
  AllPairs(k, now);
  int i = 0, j = 0;
  while (i < k->pairs.getSize() || j < now.getSize()) {
    // Both lists ascend, so one walk finds the difference. With old keys {3, 8} and new keys {8,
    // 9}, 3 is removed, 8 is kept without a report and 9 is added.
    if (j == now.getSize() || (i < k->pairs.getSize() && k->pairs[i] < now[j])) {
      removedPairs.pushBack(PairOf(k, k->pairs[i++]));
    } else if (i == k->pairs.getSize() || now[j] < k->pairs[i]) {
      addedPairs.pushBack(PairOf(k, now[j++]));
    } else {
      ++i, ++j;
    }
  }
  // The new list becomes the base for the next comparison; without this the same changes would be
  // reported again.
  k->pairs = now;
}
