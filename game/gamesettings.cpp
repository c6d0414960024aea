// GameSettings_ family: defaults and the record's save-file form.

#include "game/gamesettings.h"

#include "core/byteorder.h"

// Sets up, copies and converts one settings record; Write and Read use the same big-endian
// offsets, so the two must change together.
void GameSettings_Init(GameSettings* s) {
  s->reserved0 = 0.0f;
  s->reserved4 = 0xB8BE94CE;
  s->reserved8 = 0;
  s->inUse = 0;
}

u32 GameSettings_Sizeof() { return GAMESETTINGS_SIZE; }

void GameSettings_Write(const GameSettings* s, u8* out) {
  WriteBEF32(out, s->reserved0);
  WriteBE32(out + 4, s->reserved4);
  WriteBE16(out + 8, (u16)s->reserved8);
  WriteBE16(out + 10, (u16)s->inUse);
}

void GameSettings_Read(GameSettings* s, const u8* in) {
  s->reserved0 = ReadBEF32(in);
  s->reserved4 = ReadBE32(in + 4);
  // Write stores the 16-bit pattern unsigned; the cast gives the sign back, so -1 goes out as FFFF
  // and returns as -1.
  s->reserved8 = (s16)ReadBE16(in + 8);
  s->inUse = (s16)ReadBE16(in + 10);
}

s16 GameSettings_InUse(const GameSettings* s) { return s->inUse; }
void GameSettings_InUseSet(GameSettings* s, s16 v) { s->inUse = v; }

void GameSettings_ApplyChanges(GameSettings* dst, const GameSettings* src) { *dst = *src; }
