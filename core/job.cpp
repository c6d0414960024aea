// Jobs: creation, deletion and one job's run. See job.h for the contract.

#include "core/job.h"

#include <cstring>

#include "core/brixheap.h"
#include "host/os.h"

// Creates, runs and deletes jobs, using the active manager's pCurrent as shared state. Job__New
// lays header and user block in one zeroed allocation and hands it to JobMgr_Add. While
// JobLib_ExecuteJob runs an update, pCurrent names that job, so jobs created then become its
// children, and Job_Delete clears it to signal that the running job is gone.
JobMgr* JobLib_pUpdateMgr = nullptr;
JobMgr* JobLib_pRenderMgr = nullptr;
JobMgr* JobLib_pActiveMgr = nullptr;

namespace {

// The user block starts 64 bytes into the allocation, keeping its alignment.
constexpr u32 kHeaderSize = (sizeof(Job) + 63) & ~63u;
static_assert(offsetof(Job, node) == 0, "a job is its list node");

}  // namespace

bool JobLib_EnsureManagers() {
  if (!JobLib_pUpdateMgr) JobLib_pUpdateMgr = JobMgr_New();
  if (!JobLib_pRenderMgr) JobLib_pRenderMgr = JobMgr_New();
  if (!JobLib_pActiveMgr) JobLib_pActiveMgr = JobLib_pUpdateMgr;
  return JobLib_pUpdateMgr && JobLib_pRenderMgr;
}

Job* Job__New(JobFn update, int dataSize) {
  // Keeps header plus data at or below 0x7FFFFFFF, so the sum cannot wrap.
  if (dataSize < 0 || (u32)dataSize > 0x7FFFFFFFu - kHeaderSize) return nullptr;
  if (!JobLib_EnsureManagers()) return nullptr;
  Job* job = static_cast<Job*>(_Mem_AllocAlign(kHeaderSize + (u32)dataSize, 6));
  if (!job) return nullptr;
  memset(job, 0, kHeaderSize + (size_t)dataSize);
  job->pUpdate = update;
  job->pData = dataSize ? reinterpret_cast<u8*>(job) + kHeaderSize : nullptr;
  job->priority = JOB_DEFAULT_PRIORITY;
  List_Init(&job->children);
  JobMgr_Add(JobLib_pActiveMgr, job);
  return job;
}

void Job_Delete(Job* job) {
  if (!job) return;
  if (JobLib_pActiveMgr && JobLib_pActiveMgr->pCurrent == job) JobLib_pActiveMgr->pCurrent = nullptr;
  if (Node_IsLinked(&job->node)) {
    Node_Remove(&job->node);
    job->pParent = nullptr;
  }
  // Runs while the user block and the children still exist; both go afterwards.
  if (job->pClean) job->pClean(job, job->pData);
  for (Job* child = Job_First(&job->children); child;) {
    Job* next = Job_Next(child);
    Job_Delete(child);
    child = next;
  }
  Mem_Free(job);
}

void Job_Sleep(Job* job, float seconds) {
  job->timer = seconds;
  job->flags |= JOB_FLAG_SLEEP;
}

void JobLib_ExecuteJob(Job* job, float dt) {
  if (!JobLib_EnsureManagers()) return;
  JobMgr* mgr = JobLib_pActiveMgr;
  mgr->pCurrent = job;
  // Counts down before the test: sleeping 0.05 s at dt 0.02 skips two updates and runs the third.
  // A timer already at 0 sets TIMEOUT on each run.
  job->timer -= dt;
  job->dt = dt;
  if (job->timer <= 0.0f) {
    job->timer = 0.0f;
    job->flags = (job->flags | JOB_FLAG_TIMEOUT) & ~JOB_FLAG_SLEEP;
  } else {
    job->flags &= ~JOB_FLAG_TIMEOUT;
  }
  OSTick start = OSGetTick();
  bool sleeping = (job->flags & JOB_FLAG_SLEEP) && !(job->flags & JOB_FLAG_TIMEOUT);
  if (!sleeping && job->pUpdate) job->pUpdate(job, job->pData);
  // After a self-delete the job's memory is freed, so ticks, flags and children must not be
  // touched.
  if (!mgr->pCurrent) return;  // the job deleted itself
  job->ticks = OSGetTick() - start;
  mgr->pCurrent = nullptr;
  if (job->flags & JOB_FLAG_NOCHILDREN) return;
  for (Job* child = Job_First(&job->children); child;) {
    Job* next = Job_Next(child);
    OSTick childStart = OSGetTick();
    JobLib_ExecuteJob(child, dt);  // the child may be gone now
    // A child's time covers its own children, so ticks sums the whole subtree.
    job->ticks += OSGetTick() - childStart;
    child = next;
  }
}
