// CDVD: the table of 20 open-file slots through which the file database and
// the streaming code track a file's read progress. Main thread.
#pragma once

#include "core/file_wii.h"
#include "host/types.h"

constexpr int CDVD_MAX_FILES = 20;

// Slot states.
constexpr u32 CDVD_FREE = 0;
constexpr u32 CDVD_OPEN = 1;
constexpr u32 CDVD_READING = 2;
constexpr u32 CDVD_COMPLETE = 3;

struct CDVD {
  u32 state;  // CDVD_*
  WiiFile* file;
  u32 length;  // bytes
  u32 bytesRead;
  void* destination;
};

extern CDVD CDVD_aFiles[CDVD_MAX_FILES];
// Open slots; -1 until CDVD_Create runs.
extern int CDVD_nOpen;

// Only the first call acts: starts the stream threads and clears the slots.
void CDVD_Create(int useCdrom, int);
// The slot of the opened file, or null (no free slot, or the open failed).
CDVD* CDVD_Open(const char* name, u32 mode);
// Closes the slot's file and frees the slot; nothing for a free slot.
void CDVD_Close(CDVD* slot);
int CDVD_isDone(CDVD* slot);
u32 CDVD_Pos(CDVD* slot);
u32 CDVD_Length(CDVD* slot);
WiiFile* CDVD_GetFileP(CDVD* slot);
