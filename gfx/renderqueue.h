// The frame queue of the buffer swap: a ring of 7 items. Misuse (overflow,
// underflow, the front of an empty ring) means the swap chain is broken and
// stops the program. Callers guard it against the retrace and breakpoint
// callbacks with interrupts disabled.
#pragma once

#include "host/types.h"

struct QItem {
  u32 breakpoint;  // FIFO write position of the frame's end
  u32 reserved;
  u32 xfb;  // address of the external frame buffer
};

constexpr u16 QUEUE_SIZE = 7;

struct Queue {
  QItem items[QUEUE_SIZE];
  u16 last;  // QUEUE_SIZE when empty
  u16 first;
};

void init_queue(Queue* q);
void enqueue(Queue* q, const QItem* item);
QItem dequeue(Queue* q);
QItem queue_front(const Queue* q);
bool queue_empty(const Queue* q);
u32 queue_length(const Queue* q);
