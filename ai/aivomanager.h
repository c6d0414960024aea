// AiVoManager: schedules the spoken lines of speakers. Up to 10 speakers at
// a time, each with the line it is saying, a queue of up to 8 more, a
// script callback run when its last line ends, a positional sound that
// follows the speaker and the line's subtitle. A speaker is the address of
// its position vector, read while its line plays; the speaker's lookup
// function turns a line name into a sound.
// Main thread only. Created, updated, flushed and destroyed by AiManager.
#pragma once

#include "core/brixmath.h"
#include "core/crc32.h"
#include "script/scriptfunctionref.h"
#include "script/vm.h"

class ZephyrObject;
namespace FMOD {
class Channel;
}

class AiVoManager {
 public:
  static constexpr int NUM_SLOTS = 10;
  static constexpr int QUEUE_SIZE = 8;
  static constexpr u32 IGNORED = 0xD6D4414E;  // "ignored": the lookup's "no line"

  struct SoundRef {
    int sound;
    int n;
  };

  struct VOInfo {
    VOInfo();
    ~VOInfo();
    VOInfo(const VOInfo&) = delete;
    VOInfo& operator=(const VOInfo&) = delete;

    const V_t* speaker = nullptr;  // null: the slot is free
    FMOD::Channel* channel = nullptr;
    u8 inactive = 1;
    u8 stopRequest = 0;
    HostScriptFunctionRef finish;  // locked while held
    SoundRef queue[QUEUE_SIZE] = {};
    s32 queueCount = 0;
    // A line was started and has not been seen to end (the sound layer
    // writes the channel a frame or more after the start).
    u8 sounding = 0;
    // Host: the sound of a started line until its channel is seen (0:
    // none), so that the log says "started" only for a line heard.
    s32 hostAwaited = 0;
  };

  // Makes the manager once; returns it (null when out of memory).
  static AiVoManager* Create();
  // Stops every line and releases every held callback without calling it.
  static void Destroy();
  // Mission end: every slot stopped, emptied and freed; callbacks released
  // without being called.
  static void Flush();
  static void Update(float dt);

  // Says the line now, interrupting the speaker's current line (whose
  // finish callback runs first); the queue is kept. 1 when handled (also
  // when the lookup gives no line), 0 without a lookup or a free slot.
  static int Play(const V_t* speakerPos, ZephyrObject* speaker, VM::VMObject* lookupTable, Keystone::Crc32 tag,
                  VM::VMObject* doneCB, int n);
  // Says the line now when the speaker is silent (dropping a held callback
  // uncalled), else queues it (a full queue drops it). 1 when started or
  // queued or dropped; 0 without a slot or a line.
  static int QueuePlay(const V_t* speakerPos, ZephyrObject* speaker, VM::VMObject* lookupTable, Keystone::Crc32 tag,
                       int flag);
  // Drops the lines queued for the speaker.
  static void FlushQueue(const V_t* speakerPos);
  // Ends the speaker's current line; its callback is released uncalled; the
  // queue goes on at the next update.
  static void Stop(const V_t* speakerPos);
  // Whether a line of the speaker is playing, or started and waiting for
  // its channel (the sound layer opens it a frame or more later).
  static bool IsVoPlaying(const V_t* speakerPos);
  // Forgets the speaker: everything stopped, its finish callback queued
  // (DScriptMgr::DelayedCall), never run inside the call: an agent's removal
  // calls this while the spatial manager changes its lists.
  static void Remove(const V_t* speakerPos);

  // Inspection (tests).
  static const VOInfo* GetSlot(int i);
  static const V_t* GetSubtitleOwner();

  static AiVoManager* spInstance;

  // Request counters (tests): every call, with or without a manager.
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

 private:
  VOInfo* FindInfo(const V_t* speaker);
  VOInfo* AddInfo(const V_t* speaker, int inactive);
  VOInfo* Claim(const V_t* speaker);
  // queued: the finish callback is queued rather than run.
  void RemoveSlot(VOInfo& slot, bool queued);
  static SoundRef GetSoundInfo(VM::VMObject* lookup, VM::VMObject* speakerTable, Keystone::Crc32 line, int n);
  void StartLine(VOInfo& slot, int sound);
  void EndSubtitle(const VOInfo& slot);
  static bool Busy(VOInfo& slot);
  static bool Sounding(VOInfo& slot);
  static void Clear(VOInfo& slot);

  VOInfo maInfo[NUM_SLOTS];
  const V_t* mpSubtitleOwner = nullptr;
};
