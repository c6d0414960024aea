// The swap chain's ring of 7 frame items. Misuse means the swap chain is
// broken, so it stops the program with the platform's fatal report.

#include "gfx/renderqueue.h"

#include "host/os.h"

void init_queue(Queue* q) {
  q->last = QUEUE_SIZE;
  q->first = 0;
}

bool queue_empty(const Queue* q) { return q->last == QUEUE_SIZE; }

void enqueue(Queue* q, const QItem* item) {
  if (queue_empty(q)) {
    q->first = q->last = 0;
  } else {
    u16 next = (u16)((q->last + 1) % QUEUE_SIZE);
    if (next == q->first) OSPanic("renderqueue", __LINE__, "queue overflow");
    q->last = next;
  }
  q->items[q->last] = *item;
}

QItem dequeue(Queue* q) {
  if (queue_empty(q)) OSPanic("renderqueue", __LINE__, "queue underflow");
  QItem item = q->items[q->first];
  if (q->first == q->last)
    init_queue(q);
  else
    q->first = (u16)((q->first + 1) % QUEUE_SIZE);
  return item;
}

QItem queue_front(const Queue* q) {
  if (queue_empty(q)) OSPanic("renderqueue", __LINE__, "queue_top: queue empty");
  return q->items[q->first];
}

u32 queue_length(const Queue* q) {
  if (queue_empty(q)) return 0;
  if (q->last >= q->first) return (u32)(q->last - q->first + 1);
  return (u32)(q->last + QUEUE_SIZE - q->first + 1);
}
