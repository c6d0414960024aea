// PersistenceMgr: saved-state blocks keyed by a 32-bit id (a name hash or an
// object's persistence id), and their flat image for save files.
//
// A block is one allocation: u32 key, u32 size, then size data bytes; its
// size is the one the last Save of its key asked for. Every allocation and release is
// made with the manager's heap pushed (a manager made without a heap uses the
// heap current at each call and makes its table on first use). The image is
// big-endian: u32 count, then per block u32 key, u32 size and the data.
//
// Main thread only.
#pragma once

#include "host/types.h"

struct Heap;
struct HashTab;

class PersistenceMgr {
 public:
  static constexpr u32 NUM_BUCKETS = 123;

  explicit PersistenceMgr(Heap* heap = nullptr);
  ~PersistenceMgr();
  // The data of the block for key, or null.
  void* Load(unsigned key);
  // The data of the block for key, made with size bytes (not cleared) when
  // there is none; an existing block of that size is returned as it is, one
  // of another size is made again at size keeping the bytes both hold (the
  // rest zero). Null, with a report, when memory runs out (the old block
  // stays).
  void* Save(unsigned key, unsigned size);
  // Bytes of the block for key; 0 when there is none.
  unsigned SizeOf(unsigned key);
  // Frees every block.
  void Flush();
  // Bytes of the image: 4 + 8 x count + the sum of the sizes.
  u32 SavegameSizeof();
  // Writes the image (SavegameSizeof bytes) to image.
  void SavegameSave(void* image);
  // Flushes, then rebuilds the blocks from an image of at most capacity
  // bytes. False when the image does not fit capacity (the blocks read up to
  // the bad record stay) or memory runs out; a key met twice keeps its first
  // block.
  bool SavegameLoad(const void* image, u32 capacity);

 private:
  bool Ready();

  Heap* mpHeap;
  u32 mTotal;
  HashTab* mpTable;
};
