// AiNpc stand-in: see ainpc.h.

#include "ai/ainpc.h"

void AiNpc::AddMission(PersonSim*, Mission*) {}
