// The character model's desc types, "character" (384 bytes) and
// "characterpalette" (100 bytes). Least stand-in until the character model
// is built: both are registered by name and record size with no parser or
// field table, so they keep their places among the registered types.
// Main thread only.
#pragma once

// Registers "character", then "characterpalette"; false when the desc
// manager refuses one.
bool CharacterDesc_Register();
