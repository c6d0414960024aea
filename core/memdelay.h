// Delayed free: blocks that the frame may still use (queued draws, buffers
// read by the render pass) are handed to MemDelay_Free and freed by the
// delayed-free job on its second run after the hand-over, so a block queued
// during frame N stays valid through frame N + 1. Main thread only.
#pragma once

#include "core/job.h"

// The delayed-free job's first update (Job__New(MemDelay_New, 0)): makes the
// state and installs MemDelay_Run and MemDelay_Clean. If the state cannot be
// allocated it stays the update and tries again next frame.
void MemDelay_New(Job* job, void* data);
// Frees the blocks queued two runs ago.
void MemDelay_Run(Job* job, void* data);
// Frees every queued block and the state.
void MemDelay_Clean(Job* job, void* data);
// Queues the block (nothing for null). Without a delayed-free job the block
// is freed at once; when the queue cannot grow it is kept (reported).
void MemDelay_Free(void* p);
