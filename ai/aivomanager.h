// AiVoManager: plays the voice lines of speakers. Least stand-in until the
// AI is built: it remembers the last request and plays nothing; a play
// without a lookup table is no request.
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "core/crc32.h"
#include "script/vm.h"

class ZephyrObject;

class AiVoManager {
 public:
  // The line the speaker's lookup table gives for the tag; nothing happens
  // without a lookup table. The stand-in returns 0.
  static int Play(const V_t* speakerPos, ZephyrObject* speaker, VM::VMObject* lookupTable, Keystone::Crc32 tag,
                  VM::VMObject* doneCB, int);
  // Queues the line behind the speaker's current one; the stand-in counts
  // the request as a play.
  static int QueuePlay(const V_t* speakerPos, ZephyrObject* speaker, VM::VMObject* lookupTable, Keystone::Crc32 tag,
                       int flag);
  // Drops the lines queued for the speaker at that position.
  static void FlushQueue(const V_t* speakerPos);
  // Stops the line of the speaker at that position.
  static void Stop(const V_t* speakerPos);
  // Whether a line of the speaker at that position is playing; the
  // stand-in plays nothing.
  static bool IsVoPlaying(const V_t* speakerPos);
  // Forgets the speaker at that position (an agent being removed).
  static void Remove(const V_t* speakerPos);

  static int snPlays;
  static int snStops;
  static int snRemoves;
  static int snQueued;
  static int snFlushes;
  static u32 sLastTag;
  // The last play's speaker, lookup table and flag; the last stop's speaker.
  static const V_t* spLastPlayPos;
  static VM::VMObject* spLastLookup;
  static int sLastFlag;
  static const V_t* spLastStopPos;
};
