// McMgr_Wii: the NAND save-file manager. Least stand-in until the save
// subsystem is built: only the return-to-menu hook that start-up installs
// and that the manager calls when the player quits to the console's data
// manager. Main thread only.
#pragma once

class McMgr_Wii {
 public:
  // Set by start-up to ReturnToMenuCallback; null until then.
  static void (*mpfReturnToMenu)();
};
