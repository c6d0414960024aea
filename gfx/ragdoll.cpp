// Rag-doll descs (see ragdoll.h).

#include "gfx/ragdoll.h"

// Empty on purpose: the game registers no rag-doll type.
void RagdollDesc_Register() {}
