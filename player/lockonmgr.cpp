// LockOnMgr (see lockonmgr.h).

#include "player/lockonmgr.h"

#include <cstddef>
#include <new>

#include "components/namedrecords.h"
#include "host/os.h"
#include "player/descrows.h"

// Keeps a packed list of lock-on targets in one shared manager, which Create makes and Destroy
// frees, and registers the desc type that holds its timings. Adding appends at count and removing
// fills the gap from the end, so entries below count are the live ones.
LockOnMgr* LockOnMgr::mpMgr = nullptr;

namespace {

const DescRow kRows[] = {
    {DESC_FLOAT,
     "timetoleavewithoutlockon",
     offsetof(LockOnMgrDesc, timeToLeaveWithoutLockon),
     {0.5f},
     0.0f,
     5.0f,
     0.01f},
    {DESC_FLOAT,
     "timetowaitforplayerinput",
     offsetof(LockOnMgrDesc, timeToWaitForPlayerInput),
     {0.2f},
     0.0f,
     5.0f,
     0.01f},
    {DESC_FLOAT, "timetomovetotarget", offsetof(LockOnMgrDesc, timeToMoveToTarget), {0.2f}, 0.0f, 5.0f, 0.01f},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
DescriptorEntry gFields[kRowCount + 1];

}  // namespace

void LockOnMgrDesc_Register() {
  const int n = DescRows_Build(kRows, kRowCount, gFields);
  DescMgr::RegisterType((int)LOCKONMGR_DESC_TYPE, "lockonmgr", nullptr, nullptr, sizeof(LockOnMgrDesc), gFields, n,
                        nullptr);
}

// A second call keeps the existing manager and its targets.
bool LockOnMgr::Create() {
  if (mpMgr) return true;
  LockOnMgr* m = new (std::nothrow) LockOnMgr;
  if (!m) return false;
  m->count = 0;
  for (LockonComponent*& t : m->targets) t = nullptr;
  m->desc = static_cast<const LockOnMgrDesc*>(NamedRecord_Find(NamedRecordId::LOCKON_MGR));
  mpMgr = m;
  return true;
}

void LockOnMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

int LockOnMgr::AddLockonTarget(LockonComponent* c) {
  LockOnMgr* m = mpMgr;
  if (!m || m->count >= MAX_TARGETS) {
    OSReport("LockOnMgr::AddLockonTarget - Error, %s\n", m ? "no room for another target (max = 20)" : "no manager");
    return -1;
  }
  m->targets[m->count] = c;
  // The returned index is the slot just filled. It may go stale, since a removal can move the last
  // target to another slot.
  return (int)m->count++;
}

void LockOnMgr::RemoveLockonTarget(LockonComponent* c) {
  LockOnMgr* m = mpMgr;
  if (!m) return;
  for (u32 i = 0; i < m->count; i++) {
    if (m->targets[i] != c) continue;
    // The last target takes the freed slot, so order isn't kept: removing A from A, B, C leaves C,
    // B.
    const u32 last = --m->count;
    m->targets[i] = m->targets[last];
    m->targets[last] = nullptr;
    return;
  }
}
