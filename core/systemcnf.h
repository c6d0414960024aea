// SYSTEM.CNF: the disc's product code and video mode, read from the small
// "system.cnf" text at start-up. Main thread.
#pragma once

#include "host/types.h"

struct SystemCnf {
  int code;              // five-digit product number
  char digits[6];        // the number as five characters
  char prefix[5];        // four lower-case letters, e.g. "slus"
  char productName[13];  // e.g. "BASLUS-12345"
  char videoMode[5];     // "ntsc" or "pal"
};

// Defaults: code 99999, prefix "slps", product "BISLPS-99999", mode "ntsc".
void SystemCnf_Init(SystemCnf* cnf);
// Reads the boot file name and the video mode from the text, lower-casing it
// in place. Only the length bytes (up to the first zero) are read or written;
// fields whose key is missing or cut short keep their values.
void SystemCnf_Parse(SystemCnf* cnf, char* text, u32 length);
