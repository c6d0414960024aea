// PersistenceMgr: a store of saved-state blocks keyed by a 32-bit id (the
// mission store and the game store of GameState). Least stand-in until the
// game-flow subsystem is built: blocks live in the engine heap current at
// their first save and are kept until Flush.
//
// Main thread only.
#pragma once

#include "host/types.h"

struct HashTab;

class PersistenceMgr {
 public:
  PersistenceMgr();
  ~PersistenceMgr();
  // The block stored under key, or null.
  void* Load(unsigned key);
  // The block stored under key, made with size bytes the first time the key
  // is saved; null when memory runs out.
  void* Save(unsigned key, unsigned size);
  // Forgets every block.
  void Flush();

 private:
  HashTab* mpBlocks;
};
