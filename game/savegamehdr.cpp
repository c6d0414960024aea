// SaveGameHdr: initial values and the header's big-endian form.

#include "game/savegamehdr.h"

#include <cstring>

#include "core/byteorder.h"
#include "core/crc32.h"

// Fills a save header with defaults and converts it field by field to and from 64 big-endian
// bytes, so the file form does not depend on the host's byte order. Write and Read use the same
// fixed offsets and list the nine clock fields in the same order, so a change to one must be made
// in the other. The CRC is only carried here; SaveFile_BodyCrc computes one from a whole file.
void SaveGameHdr_Init(SaveGameHdr* h) {
  memset(h, 0, sizeof *h);
  RealClock_Set(&h->clock, 2004, 11, 1, 0, 0, 0);
}

u32 SaveGameHdr_Sizeof() { return SAVEGAMEHDR_SIZE; }

void SaveGameHdr_Write(const SaveGameHdr* h, u8* out) {
  WriteBE32(out, h->crc);
  WriteBE32(out + 4, h->nameId);
  const int clock[9] = {h->clock.second, h->clock.minute,    h->clock.hour,      h->clock.day,  h->clock.month,
                        h->clock.year,   h->clock.dayOfWeek, h->clock.dayOfYear, h->clock.ticks};
  for (int i = 0; i < 9; i++) WriteBE32(out + 8 + 4 * i, (u32)clock[i]);
  memcpy(out + 44, h->profile, sizeof h->profile);
  WriteBE32(out + 56, h->descId);
  WriteBE32(out + 60, h->inUse);
}

void SaveGameHdr_Read(SaveGameHdr* h, const u8* in) {
  h->crc = ReadBE32(in);
  h->nameId = ReadBE32(in + 4);
  int* clock[9] = {&h->clock.second, &h->clock.minute,    &h->clock.hour,      &h->clock.day,  &h->clock.month,
                   &h->clock.year,   &h->clock.dayOfWeek, &h->clock.dayOfYear, &h->clock.ticks};
  for (int i = 0; i < 9; i++) *clock[i] = (int)ReadBE32(in + 8 + 4 * i);
  memcpy(h->profile, in + 44, sizeof h->profile);
  h->profile[sizeof h->profile - 1] = 0;  // a name from a file always ends
  h->descId = ReadBE32(in + 56);
  h->inUse = ReadBE32(in + 60);
}

void SaveGameHdr_SetProfile(SaveGameHdr* h, const char* name) {
  memset(h->profile, 0, sizeof h->profile);
  // At most 11 characters are copied over the cleared 12 bytes, so the last byte stays 0; a null
  // name leaves the profile empty.
  if (name) strncpy(h->profile, name, SAVEGAMEHDR_NAME_CHARS);
}

// For 100 the remainder is 4, which gives 128; for 64 it is 0, which gives 96.
u32 SaveFile_PaddedSize(u32 length) { return length + 32 - (length % 32); }

// A size of 64 or less has no body and gives 0, which also keeps the subtraction from wrapping.
u32 SaveFile_BodyCrc(const u8* file, u32 size) {
  return size > SAVEGAMEHDR_SIZE ? Keystone::Crc32::Compute(file + SAVEGAMEHDR_SIZE, size - SAVEGAMEHDR_SIZE, false)
                                 : 0;
}
