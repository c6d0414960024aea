// AiVoManager stand-in: see aivomanager.h.

#include "ai/aivomanager.h"

int AiVoManager::snPlays;
int AiVoManager::snStops;
int AiVoManager::snRemoves;
u32 AiVoManager::sLastTag;

int AiVoManager::Play(const V_t*, ZephyrObject*, VM::VMObject*, Keystone::Crc32 tag, VM::VMObject*, int) {
  snPlays++;
  sLastTag = tag.Value();
  return 0;
}

void AiVoManager::Stop(const V_t*) { snStops++; }

void AiVoManager::Remove(const V_t*) { snRemoves++; }
int AiVoManager::IsVoPlaying(const V_t*) { return 0; }
