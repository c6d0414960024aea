// Jobs and the delayed free: run order, children, self-deletion, sleeping,
// deletion of whole trees; MemDelay's two-run delay; and an allocation
// failure sweep over heaps, pools and jobs. Every test runs with a private
// heap pushed and ends with no job and nothing left in that heap.

#include "core/job.h"

#include <string>
#include <vector>

#include "core/memdelay.h"
#include "core/mempool.h"
#include "tests/core/heaptest.h"
#include "tests/support/allocsweep.h"

namespace {

// The run log: static names only, so that logging allocates nothing in the
// heap whose leaks the tests count.
const char* gLog[64];
// Names past the 64th are dropped without notice, so a test that logs more in one frame would
// compare a cut-off list.
int gLogCount = 0;

void Log(const char* name) {
  if (gLogCount < 64) gLog[gLogCount++] = name;
}

using Names = std::vector<std::string>;

Names Logged() { return Names(gLog, gLog + gLogCount); }

// Lives inside the job's own data block, where NewTagged builds it with placement new. No
// destructor call matches that, so keep the members plain values.
struct Tag {
  const char* name;
  Job* spawn = nullptr;  // a child made on the first run
  int runs = 0;
};

void LogRun(Job* job, void*) {
  Tag* tag = static_cast<Tag*>(job->pData);
  Log(tag->name);
  tag->runs++;
}

// Adds two entries per deleted job, "clean" and then its name, which is why the expected lists
// hold them in pairs.
void LogClean(Job* job, void*) {
  Log("clean");
  Log(static_cast<Tag*>(job->pData)->name);
}

Job* NewTagged(const char* name, JobFn update = LogRun, JobFn clean = LogClean) {
  Job* job = Job__New(update, sizeof(Tag));
  if (!job) return nullptr;
  new (job->pData) Tag{name};
  job->pClean = clean;
  return job;
}

class JobTest : public HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    Mem_SetHeap(heap);
    gLogCount = 0;
  }
  // The flush comes before the leak check because jobs still alive hold memory from the heap and
  // would count as leaked.
  void TearDown() override {
    JobLib_Flush();
    Mem_SetHeap(nullptr);
    EXPECT_EQ(Heap_Avail(heap, 0), kSize) << "leak";
    HeapTest::TearDown();
  }
  // Clears the log first, so the result holds just this frame's names, update jobs ahead of render
  // jobs. The render walk comes last and leaves its manager active for jobs made afterwards.
  Names Frame(float dt = 1.0f / 60) {
    gLogCount = 0;
    JobLib_ExecuteUpdateJobs(dt);
    JobLib_ExecuteRenderJobs(0.0f);
    return Logged();
  }
};

TEST_F(JobTest, NewJobsRunAheadOfEqualPriorityAndLowerPriorityFirst) {
  Job* a = NewTagged("a");
  NewTagged("b");
  EXPECT_EQ(a->priority, 2000);
  EXPECT_EQ(Frame(), (Names{"b", "a"}));
  Job* late = NewTagged("late");
  // The new job is already linked into a list at its default priority, so it is unlinked before
  // being given a new one and added to the update manager.
  Node_Remove(&late->node);
  late->priority = 3000;
  JobMgr_Add(JobLib_pUpdateMgr, late);
  Job* early = NewTagged("early");
  Node_Remove(&early->node);
  early->priority = 10;
  JobMgr_Add(JobLib_pUpdateMgr, early);
  EXPECT_EQ(Frame(), (Names{"early", "b", "a", "late"}));
  EXPECT_EQ(a->dt, 1.0f / 60);
}

// LogRun has already raised the count, so 1 means the first run. Later runs make no more children.
void Spawner(Job* job, void* data) {
  LogRun(job, data);
  Tag* tag = static_cast<Tag*>(data);
  if (tag->runs == 1) {
    NewTagged("child1");
    tag->spawn = NewTagged("child2");
  }
}

TEST_F(JobTest, JobsMadeDuringAnUpdateAreChildrenThatRunAfterTheParent) {
  Job* parent = NewTagged("parent", Spawner);
  NewTagged("other");
  // The children run in the same frame that makes them, and child2 leads because it is the newer
  // of two equal priorities.
  EXPECT_EQ(Frame(), (Names{"other", "parent", "child2", "child1"}));
  Job* child = static_cast<Tag*>(parent->pData)->spawn;
  EXPECT_EQ(child->pParent, parent);
  EXPECT_EQ(Job_First(&parent->children), child);
  EXPECT_EQ(Frame(), (Names{"other", "parent", "child2", "child1"}));
  parent->flags |= JOB_FLAG_NOCHILDREN;
  EXPECT_EQ(Frame(), (Names{"other", "parent"}));
}

void DeleteSelf(Job* job, void* data) {
  LogRun(job, data);
  if (static_cast<Tag*>(data)->runs == 2) Job_Delete(job);
}

TEST_F(JobTest, AJobMayDeleteItselfDuringItsUpdate) {
  NewTagged("after");
  Job* doomed = NewTagged("doomed", DeleteSelf);
  NewTagged("before");
  // A job made while pCurrent is set becomes that job's child. It must go back to null, or later
  // jobs would join the same parent.
  JobLib_pUpdateMgr->pCurrent = doomed;  // its children are made while it runs
  NewTagged("kid");
  JobLib_pUpdateMgr->pCurrent = nullptr;
  EXPECT_EQ(Frame(), (Names{"before", "doomed", "kid", "after"}));
  // The first "doomed" is its second run, and the pairs after it come from the clean functions.
  // The kid is cleaned without running again, and the walk still reaches "after".
  EXPECT_EQ(Frame(), (Names{"before", "doomed", "clean", "doomed", "clean", "kid", "after"}));
  EXPECT_EQ(Frame(), (Names{"before", "after"}));
}

void Second(Job* job, void* data) {
  Log("second");
  (void)job, (void)data;
}

// The replacement takes effect on the next frame; it does not also run in this one.
void First(Job* job, void*) {
  Log("first");
  job->pUpdate = Second;
}

TEST_F(JobTest, AJobMovesOnByReplacingItsUpdate) {
  Job__New(First, 0);
  EXPECT_EQ(Frame(), (Names{"first"}));
  EXPECT_EQ(Frame(), (Names{"second"}));
}

TEST_F(JobTest, SleepingJobsWakeOnTheirTimer) {
  Job* job = NewTagged("sleeper");
  NewTagged("child-of-nobody");
  Job_Sleep(job, 0.5f);
  // Three steps of 0.2 add up to 0.2, 0.4 and 0.6, so the 0.5 sleep ends in the third frame and
  // the job runs in that same frame.
  EXPECT_EQ(Frame(0.2f), (Names{"child-of-nobody"}));
  EXPECT_FALSE(job->flags & JOB_FLAG_TIMEOUT);
  EXPECT_EQ(Frame(0.2f), (Names{"child-of-nobody"}));
  EXPECT_EQ(Frame(0.2f), (Names{"child-of-nobody", "sleeper"}));
  EXPECT_TRUE(job->flags & JOB_FLAG_TIMEOUT);
  EXPECT_FALSE(job->flags & JOB_FLAG_SLEEP);
  EXPECT_EQ(job->timer, 0.0f);
  EXPECT_EQ(Frame(0.2f), (Names{"child-of-nobody", "sleeper"}));
}

TEST_F(JobTest, DeletingAJobDeletesItsDescendantsAfterTheirCleanFunctions) {
  Job* root = NewTagged("root");
  JobLib_pUpdateMgr->pCurrent = root;
  Job* a = NewTagged("a");
  Job* b = NewTagged("b");
  JobLib_pUpdateMgr->pCurrent = b;
  NewTagged("b1");
  JobLib_pUpdateMgr->pCurrent = a;
  NewTagged("a1");
  JobLib_pUpdateMgr->pCurrent = nullptr;
  gLogCount = 0;
  Job_Delete(root);
  // Parents are cleaned before their children, newest child first, and each branch is finished
  // before the next: b and b1, then a and a1.
  EXPECT_EQ(Logged(), (Names{"clean", "root", "clean", "b", "clean", "b1", "clean", "a", "clean", "a1"}));
  EXPECT_EQ(Frame(), Names{});
}

TEST_F(JobTest, RenderJobsRunOnTheRenderList) {
  JobLib_ExecuteRenderJobs(0.0f);  // makes the render manager active
  NewTagged("drawn");
  // New jobs go to the active manager's list, so this switch puts "updated" on the update list
  // while "drawn" stays on the render list.
  JobLib_pActiveMgr = JobLib_pUpdateMgr;
  NewTagged("updated");
  EXPECT_EQ(Frame(), (Names{"updated", "drawn"}));
  EXPECT_EQ(JobLib_pActiveMgr, JobLib_pRenderMgr) << "stays as the last walk set it";
}

// ---- Delayed free ----------------------------------------------------------

TEST_F(JobTest, DelayedFreeWaitsForTheSecondRunAfterTheHandOver) {
  Job__New(MemDelay_New, 0);
  Frame();  // installs the real update
  // Measured after the first run, so that whatever the job set up there is not counted against the
  // block.
  u32 before = Heap_Avail(heap, 0);
  void* p = _Mem_Alloc(100);
  MemDelay_Free(p);  // handed over during this frame
  MemDelay_Free(nullptr);
  Frame();
  EXPECT_LT(Heap_Avail(heap, 0), before) << "still valid through the next frame";
  Frame();
  EXPECT_EQ(Heap_Avail(heap, 0), before) << "freed on the second run";
  MemDelay_Free(_Mem_Alloc(64));
  MemDelay_Free(_Mem_Alloc(64));
  // Deleting the job frees what is still queued.
}

TEST_F(JobTest, DelayedFreeWithoutItsJobFreesAtOnce) {
  Frame();  // makes the job managers
  u32 before = Heap_Avail(heap, 0);
  MemDelay_Free(_Mem_Alloc(100));
  EXPECT_EQ(Heap_Avail(heap, 0), before);
  Job* job = Job__New(MemDelay_New, 0);
  Frame();
  Job_Delete(job);  // the clean function forgets the state
  MemDelay_Free(_Mem_Alloc(100));
  // The level was read before the job existed, so this also shows that the job's own memory came
  // back.
  EXPECT_EQ(Heap_Avail(heap, 0), before);
}

// ---- Allocation failure sweep ------------------------------------------------

void SweepChild(Job*, void*) {}

// Makes a child whenever there is none, so a failed allocation is tried again on the next frame.
void SweepParent(Job* job, void*) {
  if (Job_First(&job->children)) return;
  Job* child = Job__New(SweepChild, 16);
  if (child) child->pClean = SweepChild;
}

TEST_F(JobTest, FailingAnyAllocationLeavesNoLeakAndASoundHeap) {
  OSHostSetReportEnabled(false);
  int n = Test_AllocSweep(
      [&] {
        Heap* sub = Heap_NewInMem1(4096, "sweep", 3);
        void* block = sub ? Heap_AllocAlign(sub, 100, 4) : nullptr;
        {
          MemPool pool(8, 16);
          pool.AllocDataPage();
          Job* job = Job__New(SweepParent, 32);
          Job__New(MemDelay_New, 0);
          // With the delay job running, the block from frame 0 is freed in frame 2. The later two
          // are still queued when the flush deletes that job.
          for (int frame = 0; frame < 3; frame++) {
            JobLib_ExecuteUpdateJobs(0.1f);
            MemDelay_Free(_Mem_Alloc(24));
          }
          // The pointer is null in the run where this job's allocation failed, so the call also
          // covers deleting null.
          Job_Delete(job);
          JobLib_Flush();
        }
        // The block goes back before the heap that holds it is deleted. Both are null if the heap
        // could not be made.
        if (block) Heap_Free(block);
        Heap_Delete(sub);
      },
      [](int, bool) {}, {.heap = heap});
  EXPECT_GT(n, 8) << "every allocation of the task was failed once";
}

}  // namespace
