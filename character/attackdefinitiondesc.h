// The "attackdefinition" desc type. Least stand-in until the attack data is
// built: the type is registered by name and record size (228 bytes) with no
// field table, so it keeps its place among the registered types.
// Main thread only.
#pragma once

// Registers "attackdefinition"; false when the desc manager refuses it.
bool AttackDefinitionDesc_Register();
