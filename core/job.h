// Jobs: cooperative tasks run once per frame on the main thread. A job is an
// update function and a clean function over a user block that follows the
// job header in the same 64-byte aligned allocation, with a priority (lower
// runs first), a sleep timer and child jobs that run after it. Two managers
// hold the top-level jobs: the update list (JobLib_ExecuteUpdateJobs) and
// the render list (JobLib_ExecuteRenderJobs); new jobs join the active one,
// or become children of the job whose update is running.
//
// During its update a job may replace its own update or clean function,
// create jobs (its children), delete itself, or delete jobs that are not
// being walked past (its own children are walked only after its update).
// Main thread only.
#pragma once

#include "core/brixlist.h"
#include "host/types.h"

struct Job;
typedef void (*JobFn)(Job* job, void* data);

constexpr u32 JOB_FLAG_SLEEP = 0x10000;       // sleeping while the timer runs
constexpr u32 JOB_FLAG_TIMEOUT = 0x20000;     // the timer ran out this run (library's)
constexpr u32 JOB_FLAG_NOCHILDREN = 0x40000;  // children are not run
constexpr int JOB_DEFAULT_PRIORITY = 2000;

struct Job {
  Node_t node;    // links in the list that holds the job; null when unlinked
  JobFn pUpdate;  // may be null
  JobFn pClean;   // may be null
  Job* pParent;   // the job that was running when this one was added
  void* pData;    // the user block, null when its size is 0
  int priority;
  float dt;         // frame time of the last run
  float timer;      // seconds left to sleep
  u32 flags;        // JOB_FLAG_*; other bits belong to the job's owner
  List_t children;  // child jobs in priority order
  u32 ticks;        // OS ticks of the last run, children included
};

struct JobMgr {
  Job* pCurrent;  // the job whose update is running, else null
  List_t jobs;
};

extern JobMgr* JobLib_pUpdateMgr;
extern JobMgr* JobLib_pRenderMgr;
extern JobMgr* JobLib_pActiveMgr;

// A new job with a dataSize-byte user block (zeroed), added to the active
// manager. Null when the allocation fails or dataSize is negative.
Job* Job__New(JobFn update, int dataSize);
// Unlinks the job, calls its clean function, deletes its children depth
// first and frees it; nothing for null.
void Job_Delete(Job* job);
// Puts the job to sleep for the given seconds (its update is skipped until
// the frame in which the timer runs out).
void Job_Sleep(Job* job, float seconds);

// Make that manager active and run its top-level jobs in list order. Nothing
// runs when the manager cannot be created.
void JobLib_ExecuteUpdateJobs(float dt);
void JobLib_ExecuteRenderJobs(float dt);
// Runs the job's update (unless it sleeps) and then its children.
void JobLib_ExecuteJob(Job* job, float dt);
// Deletes both managers and their jobs.
void JobLib_Flush();
// Creates whichever manager does not exist yet (the update manager becomes
// active if none is); false when one cannot be created.
bool JobLib_EnsureManagers();

// An empty manager; null when the allocation fails.
JobMgr* JobMgr_New();
// Deletes every job of the manager, then the manager; nothing for null.
void JobMgr_Delete(JobMgr* mgr);
// Adds the job in priority order (ahead of jobs of equal priority) to the
// manager's list, or to the current job's children.
void JobMgr_Add(JobMgr* mgr, Job* job);
List_t* JobMgr_Jobs(JobMgr* mgr);
Job* JobMgr_Current(JobMgr* mgr);
void JobMgr_SetCurrent(JobMgr* mgr, Job* job);

// The job after (or first of) a list of jobs, null at the end.
inline Job* Job_First(List_t* list) { return reinterpret_cast<Job*>(List_First(list)); }
inline Job* Job_Next(Job* job) { return reinterpret_cast<Job*>(Node_Next(&job->node)); }
