// Queue: a bounded ring of fixed-size entries in one allocation from the
// current heap (the header directly followed by capacity x entrySize bytes).
// Not locked: the owner's thread only.
#pragma once

#include "host/types.h"

struct Queue;

// Null when the allocation fails or a size is not positive.
Queue* Queue_New(int capacity, int entrySize);
// Frees the queue; nothing for null.
void Queue_Delete(Queue* queue);
// Empties the queue.
void Queue_Flush(Queue* queue);
// Copies the entry in at the write side: 1, or 0 when the queue is full.
int Queue_Put(Queue* queue, const void* entry);
// Copies the oldest entry out: 1, or 0 when the queue is empty.
int Queue_Get(Queue* queue, void* entry);
// The i-th entry from the read side, null when i is not below the count.
void* Queue_PeekEntry(const Queue* queue, int i);
// Removes the i-th entry; the later ones move one place toward the read side.
// Nothing when i is not below the count.
void Queue_DeleteEntry(Queue* queue, int i);
int Queue_Count(const Queue* queue);
