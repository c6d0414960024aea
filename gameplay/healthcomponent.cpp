// HealthComponent stand-in: see healthcomponent.h.

#include "gameplay/healthcomponent.h"

void HealthComponent::DestroyZephyrClass() {}
