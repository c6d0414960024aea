// AiWorldDb stand-in: see aiworlddb.h.

#include "ai/aiworlddb.h"

#include "components/triggermgr.h"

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
