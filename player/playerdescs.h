// The desc types of the player, the player manager and the follow camera,
// and the rail camera's register (built in camerarail.cpp). Least stand-in
// for the first three until those are built: each register adds its types
// by name and record size with no field table, so the registration order (the types' keyword numbers)
// holds. Each moves into its owner's unit when that is built.
// Main thread only.
#pragma once

// Each returns false when the desc manager refuses a type.
bool PlayerDesc_Register();         // "player" (212), "strugglegraphic" (40)
bool RailCamDesc_Register();        // "railcamera" (16, 5 entries; camerarail.cpp)
bool BallNChainCamDesc_Register();  // "ballnchaincamera" (48, 13 entries; ballnchaincamera.cpp)
