// CDVD slots (see core/cdvd.h). The slot fields other than the file are
// kept by the file database as it reads.

#include "core/cdvd.h"

#include <cstring>

#include "core/iopstreamer.h"

// Keeps a fixed table of file slots on top of the shared CFile instance. CDVD_Create comes first
// and clears the table, CDVD_Open claims the first free slot and fills it, and CDVD_Close clears
// it for reuse. The open count moves with the slots, so each path that claims or frees one adjusts
// both.
CDVD CDVD_aFiles[CDVD_MAX_FILES];
int CDVD_nOpen = -1;

namespace {

int gUseCdrom = 0;

}  // namespace

void CDVD_Create(int useCdrom, int x) {
  if (CDVD_nOpen != -1) return;
  streamCreateEx(400, 16, (unsigned)useCdrom, x);
  gUseCdrom = useCdrom;
  CDVD_nOpen = 0;
  memset(CDVD_aFiles, 0, sizeof CDVD_aFiles);
}

CDVD* CDVD_Open(const char* name, u32 mode) {
  CFile* files = CFile::GetInstance();
  if (!files) return nullptr;
  for (CDVD& slot : CDVD_aFiles) {
    if (slot.state != CDVD_FREE) continue;
    CDVD_nOpen++;
    slot.file = files->OpenFile(name, mode);
    if (!slot.file) {
      // Zeroing also puts the state back to CDVD_FREE, which is 0, so the slot can be claimed
      // again.
      memset(&slot, 0, sizeof slot);
      CDVD_nOpen--;
      return nullptr;
    }
    slot.bytesRead = 0;
    slot.length = files->Length(slot.file);
    slot.destination = nullptr;
    slot.state = CDVD_OPEN;
    return &slot;
  }
  return nullptr;
}

void CDVD_Close(CDVD* slot) {
  if (!slot || slot->state == CDVD_FREE) return;
  if (CFile::GetInstance()) CFile::GetInstance()->CloseFile(slot->file);
  CDVD_nOpen--;
  memset(slot, 0, sizeof *slot);
}

int CDVD_isDone(CDVD* slot) { return slot->state == CDVD_COMPLETE; }

u32 CDVD_Pos(CDVD* slot) { return slot->bytesRead; }

u32 CDVD_Length(CDVD* slot) { return slot->length; }

WiiFile* CDVD_GetFileP(CDVD* slot) { return slot->file; }
