// SaveGameHdr: the 64-byte header at the start of every game and table save
// file (big-endian: u32 CRC-32 of the bytes after the header, u32 save-name
// string id, the 36-byte RealClock as nine u32, 12-byte profile name, u32
// description id, u32 in use), and the sizes and checks shared by the save
// files. Any thread; touches only its arguments.
#pragma once

#include "core/realclock.h"
#include "host/types.h"

constexpr u32 SAVEGAMEHDR_SIZE = 64;
constexpr u32 SAVEGAMEHDR_NAME_CHARS = 11;

struct SaveGameHdr {
  u32 crc;
  u32 nameId;
  RealClock clock;
  char profile[12];
  u32 descId;
  u32 inUse;
};
static_assert(sizeof(SaveGameHdr) == SAVEGAMEHDR_SIZE, "the save header is 64 bytes");

// CRC 0, ids 0, 1 November 2004 00:00:00, empty name, not in use.
void SaveGameHdr_Init(SaveGameHdr* h);
u32 SaveGameHdr_Sizeof();
void SaveGameHdr_Write(const SaveGameHdr* h, u8* out);
void SaveGameHdr_Read(SaveGameHdr* h, const u8* in);
// Copies at most 11 characters of name into h's profile, NUL-filled.
void SaveGameHdr_SetProfile(SaveGameHdr* h, const char* name);

// A content of length bytes padded to the next multiple of 32 (a full 32
// bytes when it is already one).
u32 SaveFile_PaddedSize(u32 length);
// The file's CRC-32 (unfolded) over the bytes after the header.
u32 SaveFile_BodyCrc(const u8* file, u32 size);
