// AiWorldDb stand-in: see aiworlddb.h.

#include "ai/aiworlddb.h"

#include "components/triggermgr.h"

namespace {

// The live entries (as many as the entry pool holds); an entry made past
// them is never found, which only means a script table cannot unlock it.
AiWorldDbEntry* gLive[AiWorldDbEntry::MAX_ENTRIES];

}  // namespace

AiWorldDbEntry::AiWorldDbEntry() {
  for (AiWorldDbEntry*& slot : gLive) {
    if (!slot) {
      slot = this;
      return;
    }
  }
}

AiWorldDbEntry::~AiWorldDbEntry() {
  for (AiWorldDbEntry*& slot : gLive)
    if (slot == this) slot = nullptr;
}

AiWorldDbEntry* AiWorldDbEntry::FromUserdata(void* p) {
  if (!p) return nullptr;
  for (AiWorldDbEntry* e : gLive)
    if (e == p) return e;
  return nullptr;
}

void AiWorldDb::Init(AiNpcVariables* vars) {
  mpVars = vars;
  mpListener = nullptr;
  mnFlags = 0;
}

void AiWorldDb::CreateListener(const V_t*, float, unsigned, unsigned, unsigned) { mnListenersCreated++; }

// Empty on purpose: the stand-in has no vision matrix.
void AiWorldDb::InitVisionMtx() {}

void AiWorldDb::Update() { mnUpdates++; }

void AiWorldDb::Clear() {
  if (mpListener) mpListener->Destroy();
  mpListener = nullptr;
  mnClears++;
}
