// The desc types of the player, its input, the player manager, lock-on and
// the cameras. Least stand-in until the player, its input and the cameras
// are built: each register adds its types by name and record size with no
// field table, so the registration order (the types' keyword numbers)
// holds. Each moves into its owner's unit when that is built.
// Main thread only.
#pragma once

// Each returns false when the desc manager refuses a type.
bool PlayerInputDesc_Register();      // "PlayerInput" (36)
bool PlayerDesc_Register();           // "player" (212), "strugglegraphic" (40)
bool PlayerMgrDesc_Register();        // "playermgr" (68)
bool LockOnMgrDesc_Register();        // "lockonmgr" (12)
bool BaseCamDesc_Register();          // "basecamera" (8)
bool RailCamDesc_Register();          // "railcamera" (16)
bool FixedCamDesc_Register();         // "fixedcamera" (28)
bool CamFPSDesc_Register();           // "camerafps" (20)
bool CamAimDesc_Register();           // "cameraaim" (48)
bool BallNChainCamDesc_Register();    // "ballnchaincamera" (48)
bool Camera3rdPersonDesc_Register();  // "camera3rdperson" (52)
