// AiVoManager stand-in: see aivomanager.h.

#include "ai/aivomanager.h"

int AiVoManager::snPlays;
int AiVoManager::snStops;
int AiVoManager::snRemoves;
int AiVoManager::snQueued;
int AiVoManager::snFlushes;
u32 AiVoManager::sLastTag;
const V_t* AiVoManager::spLastPlayPos;
VM::VMObject* AiVoManager::spLastLookup;
int AiVoManager::sLastFlag;
const V_t* AiVoManager::spLastStopPos;

int AiVoManager::Play(const V_t* speakerPos, ZephyrObject*, VM::VMObject* lookupTable, Keystone::Crc32 tag,
                      VM::VMObject*, int flag) {
  if (!lookupTable) return 0;
  snPlays++;
  sLastTag = tag.Value();
  spLastPlayPos = speakerPos;
  spLastLookup = lookupTable;
  sLastFlag = flag;
  return 0;
}

void AiVoManager::Stop(const V_t* speakerPos) {
  snStops++;
  spLastStopPos = speakerPos;
}

bool AiVoManager::IsVoPlaying(const V_t*) { return false; }

void AiVoManager::Remove(const V_t*) { snRemoves++; }

int AiVoManager::QueuePlay(const V_t* speakerPos, ZephyrObject* speaker, VM::VMObject* lookupTable, Keystone::Crc32 tag,
                           int flag) {
  if (!lookupTable) return 0;
  snQueued++;
  return Play(speakerPos, speaker, lookupTable, tag, nullptr, flag);
}

void AiVoManager::FlushQueue(const V_t*) { snFlushes++; }
