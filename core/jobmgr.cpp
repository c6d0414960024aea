// Job managers: the update and render lists and their per-frame walks.
// Main thread only.

#include "core/brixheap.h"
#include "core/job.h"

namespace {

// Walks a manager's top-level jobs and keeps its list in priority order. Each pass makes its
// manager active before running jobs, and it stays active afterwards, so jobs created between
// passes join the list that ran last.
void ExecuteList(JobMgr* mgr, float dt) {
  JobLib_pActiveMgr = mgr;
  // Take each successor first: a job may delete itself during its update.
  for (Job* job = Job_First(&mgr->jobs); job;) {
    Job* next = Job_Next(job);
    JobLib_ExecuteJob(job, dt);
    job = next;
  }
}

}  // namespace

JobMgr* JobMgr_New() {
  JobMgr* mgr = static_cast<JobMgr*>(_Mem_Alloc(sizeof(JobMgr)));
  if (!mgr) return nullptr;
  mgr->pCurrent = nullptr;
  List_Init(&mgr->jobs);
  return mgr;
}

void JobMgr_Delete(JobMgr* mgr) {
  if (!mgr) return;
  for (Job* job = Job_First(&mgr->jobs); job;) {
    Job* next = Job_Next(job);
    Job_Delete(job);
    job = next;
  }
  Mem_Free(mgr);
}

void JobMgr_Add(JobMgr* mgr, Job* job) {
  List_t* list = &mgr->jobs;
  job->pParent = mgr->pCurrent;
  if (mgr->pCurrent) list = &mgr->pCurrent->children;
  // Stops at the first job whose priority is not lower: adding 2000 to 1000, 2000, 3000 puts it
  // ahead of the old 2000. With no such job it goes in at the tail.
  Job* at = Job_First(list);
  while (at && at->priority < job->priority) at = Job_Next(at);
  Node_InsertBefore(at ? &at->node : List_Tail(list), &job->node);
}

List_t* JobMgr_Jobs(JobMgr* mgr) { return &mgr->jobs; }

Job* JobMgr_Current(JobMgr* mgr) { return mgr->pCurrent; }

void JobMgr_SetCurrent(JobMgr* mgr, Job* job) { mgr->pCurrent = job; }

void JobLib_ExecuteUpdateJobs(float dt) {
  if (JobLib_EnsureManagers()) ExecuteList(JobLib_pUpdateMgr, dt);
}

void JobLib_ExecuteRenderJobs(float dt) {
  if (JobLib_EnsureManagers()) ExecuteList(JobLib_pRenderMgr, dt);
}

void JobLib_Flush() {
  // The globals are cleared before deletion, so a clean function that creates a job gets new
  // managers instead of adding to a list being torn down.
  JobMgr* update = JobLib_pUpdateMgr;
  JobMgr* render = JobLib_pRenderMgr;
  JobLib_pUpdateMgr = nullptr;
  JobLib_pRenderMgr = nullptr;
  JobLib_pActiveMgr = nullptr;
  JobMgr_Delete(update);
  JobMgr_Delete(render);
}
