// AI debug visuals (see aidbgvisual.h).

#include "ai/aidbgvisual.h"

// Empty on purpose: the game ships no AI debug visuals.
void AiDbgVisual_Register() {}
