// AiPlan and the step pool: see aiplan.h.

#include "ai/aiplan.h"

#include <cctype>
#include <typeinfo>

#include "ai/actionpages.h"
#include "core/debugassert.h"
#include "core/inplay.h"
#include "host/os.h"

MemPool ActionMemPool::mActionMem;

void ActionMemPool::Initialize() {
  if (mActionMem.GetData()) return;
  mActionMem.Init(PAGE_COUNT, PageSize());
}

void ActionMemPool::Destroy() {
  if (mActionMem.GetData() && mActionMem.GetFreeCount() != mActionMem.GetCount())
    OSReport("ActionMemPool::Destroy -> ERROR: %d steps still in use\n",
             mActionMem.GetCount() - mActionMem.GetFreeCount());
  mActionMem.Destroy();
}

int ActionMemPool::PageSize() { return ACTION_PAGE_SIZE; }

void* ActionMemPool::AllocPage() { return mActionMem.AllocDataPage(); }

void ActionMemPool::DeleteAction(ActionBase* step) {
  if (!step) return;
  step->~ActionBase();
  mActionMem.DeletePage(step);
}

namespace {

// Host: the first switch to a step of each class is logged once a run, by
// the class's own name (its type name without the length prefix).
constexpr int kLoggedStepClasses = 64;
const std::type_info* gaLoggedClasses[kLoggedStepClasses];
int gnLoggedClasses = 0;

void HostLogFirstSwitch(const ActionBase* step) {
  const std::type_info& t = typeid(*step);
  for (int i = 0; i < gnLoggedClasses; i++)
    if (*gaLoggedClasses[i] == t) return;
  if (gnLoggedClasses == kLoggedStepClasses) return;
  gaLoggedClasses[gnLoggedClasses++] = &t;
  const char* name = t.name();
  while (isdigit((unsigned char)*name)) name++;
  OSReport("AiPlan: first switch to a step of class %s\n", name);
}

void SwitchToStep(ActionBase* step, const AiPlanSharedData* shared) {
  HostLogFirstSwitch(step);
  step->SwitchTo(shared);
}

}  // namespace

// ---- Plan ---------------------------------------------------------------------------

AiPlan::~AiPlan() { DeleteAll(); }

void AiPlan::DeleteAll() {
  ActionBase* s = mpFirst;
  while (s) {
    ActionBase* next = s->mpNext;
    ActionMemPool::DeleteAction(s);
    s = next;
  }
  mpFirst = mpCurrent = mpLast = nullptr;
}

void AiPlan::AddAction(ActionBase* step) {
  if (!step) return;
  if (mpLast) {
    mpLast->mpNext = step;
    step->mpPrev = mpLast;
  } else {
    mpFirst = step;
  }
  mpLast = step;
}

namespace {

// The step classes the step functions make (aiplansteps.h and the step
// units), listed in the in-play report by class name; a class missing here
// still counts, under its key in hex.
[[maybe_unused]] const bool kStepsListed = [] {
  static const char* const kSteps[] = {
      "ActAttackMelee",      "ActThrowAt",         "ActionDirectMoveTo", "ActionFaceFront",   "ActionLookAround",
      "ActionPlayAnimation", "ActionRestartPlan",  "ActionSetPosHome",   "ActionWait",        "GenFace",
      "GenIgnoreAvoidance",  "GenPlayVO",          "GenReevaluateGoals", "GenScriptCall",     "MacroMoveToFace",
      "MovAround",           "MovInteract",        "MovMoveTo",          "MovMoveToFlexible", "MovSetPos",
      "MovSetPosBackOff",    "MovSetPosClosest",   "MovSetPosInteract"};
  for (const char* s : kSteps) InPlay_Register(INPLAY_PLANSTEP, InPlay_NameKey(s), s);
  return true;
}();

// One switch to the step, by its class, in the in-play report.
void HostCountSwitch(ActionBase* step) {
  char name[INPLAY_NAME_LEN];
  InPlay_Count(INPLAY_PLANSTEP, InPlay_NameKey(InPlay_TypeName(typeid(*step), name, sizeof name)));
}

}  // namespace

int AiPlan::Update() {
  if (!mpFirst) return PLAN_RUNNING;
  if (!mpCurrent) {
    mpCurrent = mpFirst;
    HostCountSwitch(mpCurrent);
    SwitchToStep(mpCurrent, &mShared);
  }
  switch (mpCurrent->Update()) {
    case ACTION_DONE:
    case ACTION_DONE2:
      mpCurrent->SwitchFrom(&mShared);
      if (!mpCurrent->mpNext) return PLAN_FINISHED;
      mpCurrent = mpCurrent->mpNext;
      HostCountSwitch(mpCurrent);
      SwitchToStep(mpCurrent, &mShared);
      return PLAN_RUNNING;
    case ACTION_FAILED: return PLAN_FAILED;
    case ACTION_BLOCKED: return PLAN_BLOCKED;
    case ACTION_RESTART: mpCurrent = nullptr; return PLAN_RUNNING;
    default: return PLAN_RUNNING;
  }
}

void AiPlan::Init() {
  if (ActionBase* cur = mpCurrent) {
    cur->SwitchFrom(&mShared);
    // Interrupted before the last step: earlier steps take back their effects.
    if (cur->mpNext)
      for (ActionBase* s = cur->mpPrev; s; s = s->mpPrev) s->Undo();
  }
  DeleteAll();
}
