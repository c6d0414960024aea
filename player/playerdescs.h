// The desc registers of the player (the "player" and "strugglegraphic"
// types, registered here) and of the rail and follow cameras (built in
// camerarail.cpp and ballnchaincamera.cpp). Main thread only.
#pragma once

// Each returns false when the desc manager refuses a type.
bool PlayerDesc_Register();         // "player" (212), "strugglegraphic" (40)
bool RailCamDesc_Register();        // "railcamera" (16, 5 entries; camerarail.cpp)
bool BallNChainCamDesc_Register();  // "ballnchaincamera" (48, 13 entries; ballnchaincamera.cpp)
