// SYSTEM.CNF files the game takes, whatever their bytes (a control byte, a
// binary file), each with what its reader makes of it:
// shared by the start-up check's, the baker's and the boot's tests, which
// all take every row. The product fields keep their defaults (99999,
// "slps", "BISLPS-99999") without a boot file name, and the video mode is
// "ntsc" unless VMODE's value starts with "pal".
#pragma once

struct SystemCnfRow {
  const char* what;
  const char* text;
  int code;
  const char* prefix;
  const char* productName;
  const char* videoMode;
};

// clang-format off
inline const SystemCnfRow kSystemCnfRows[] = {
    {"two lines",             "BOOT2 = cdrom0:\\SLUS_123.45;1\nVMODE = PAL\n", 12345, "slus", "BASLUS-12345", "pal"},
    {"vmode=ntsc",            "BOOT2 = cdrom0:\\SLES_543.21;1\nvmode=ntsc\n",  54321, "sles", "BESLES-54321", "ntsc"},
    {"vmode = anything",      "BOOT2 = cdrom0:\\SLPM_000.07;1\nvmode = anything\n", 7, "slpm", "BISLPM-00007", "ntsc"},
    {"no boot file name",     "VMODE = PAL\n",                                 99999, "slps", "BISLPS-99999", "pal"},
    {"an unknown prefix",     "BOOT2 = cdrom0:\\ABCD_123.45;1\nVMODE = PAL\n", 12345, "abcd", "BISLPS-99999", "pal"},
    {"no vmode",              "BOOT2 = cdrom0:\\SLUS_123.45;1\n",              12345, "slus", "BASLUS-12345", "ntsc"},
    {"no '=', no line end",   "boot2 cdrom0:\\slus_123.45\r\nVMODE\tPAL",       12345, "slus", "BASLUS-12345", "pal"},
    {"any other text",        "# a note\nhello there\n",                       99999, "slps", "BISLPS-99999", "ntsc"},
    {"an end-of-file 0x1A",   "BOOT2 = cdrom0:\\SLUS_123.45;1\r\nVMODE = NTSC\r\n\x1A", 12345, "slus", "BASLUS-12345", "ntsc"},
    {"control bytes",         "\x01\x02" "BOOT2 = cdrom0:\\SLUS_123.45;1\x7F\nVMODE = PAL\x1B\n", 12345, "slus", "BASLUS-12345", "pal"},
    {"a binary file",         "\x7f" "ELF\x02\x01\x01",                      99999, "slps", "BISLPS-99999", "ntsc"},
};
// clang-format on
