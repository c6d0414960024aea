// Queue: see brixqueue.h. The ring lies between start and end; read and
// write wrap at end.

#include "core/brixqueue.h"

#include <cstring>

#include "core/brixheap.h"

// Stores fixed-size entries in a ring that follows its header in the same block, so one free
// releases both. Entries go in at write and come out at read, and each pointer steps on by one
// slot and wraps at end. The two pointers are equal both when the ring is empty and when it is
// full, so count alone tells these apart.
struct Queue {
  int count;
  u8* read;
  u8* write;
  int entrySize;
  int capacity;
  u8* start;
  u8* end;
};

namespace {

// Works on byte offsets and brings a negative remainder back into the ring. With a span of 32 and
// 8-byte entries, two steps from offset 24 give 40, then 8; one step back from 0 gives -8, then
// 24.
u8* Advance(const Queue* q, u8* p, int steps) {
  s64 off = (p - q->start) + (s64)steps * q->entrySize;
  s64 span = q->end - q->start;
  off %= span;
  if (off < 0) off += span;
  return q->start + off;
}

}  // namespace

Queue* Queue_New(int capacity, int entrySize) {
  if (capacity <= 0 || entrySize <= 0) return nullptr;
  s64 ring = (s64)capacity * entrySize;
  // Checked in 64 bits before the size is narrowed to u32, so a large product cannot wrap into a
  // small allocation.
  if (ring > 0x7FFFFFFF - (s64)sizeof(Queue)) return nullptr;
  Queue* q = static_cast<Queue*>(_Mem_Alloc((u32)(sizeof(Queue) + ring)));
  if (!q) return nullptr;
  q->entrySize = entrySize;
  q->capacity = capacity;
  q->start = reinterpret_cast<u8*>(q + 1);
  q->end = q->start + ring;
  Queue_Flush(q);
  return q;
}

void Queue_Delete(Queue* queue) { Mem_Free(queue); }

void Queue_Flush(Queue* queue) {
  queue->count = 0;
  queue->read = queue->start;
  queue->write = queue->start;
}

int Queue_Put(Queue* queue, const void* entry) {
  if (queue->count == queue->capacity) return 0;
  memcpy(queue->write, entry, queue->entrySize);
  queue->write = Advance(queue, queue->write, 1);
  queue->count++;
  return 1;
}

int Queue_Get(Queue* queue, void* entry) {
  if (queue->count == 0) return 0;
  memcpy(entry, queue->read, queue->entrySize);
  queue->read = Advance(queue, queue->read, 1);
  queue->count--;
  return 1;
}

void* Queue_PeekEntry(const Queue* queue, int i) {
  if (i < 0 || i >= queue->count) return nullptr;
  // The result points into the ring itself, so later puts and deletions can change what it shows.
  return Advance(queue, queue->read, i);
}

void Queue_DeleteEntry(Queue* queue, int i) {
  if (i < 0 || i >= queue->count) return;
  // Moves one entry at a time because neighbours may lie on opposite sides of the wrap.
  for (int k = i; k + 1 < queue->count; k++) {
    memcpy(Advance(queue, queue->read, k), Advance(queue, queue->read, k + 1), queue->entrySize);
  }
  queue->write = Advance(queue, queue->write, -1);
  queue->count--;
}

int Queue_Count(const Queue* queue) { return queue->count; }
