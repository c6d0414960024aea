// The credits file-type handler (see ui/datahandlers.h).

#include "ui/datahandlers.h"

#include "core/brixheap.h"
#include "core/db.h"
#include "ui/scrollcredits.h"

// Hooks credits files into the file database; the handler frees the entry's data only after
// LoadCredits has read from it.
bool Ui_RegisterDataHandlers() { return DB_RegisterExtension(".cre", Dataset_ExtensionCB_cre, nullptr); }

void Dataset_ExtensionCB_cre(const DBFileQEntry* e, const char*, void*) {
  ScrollCredits::LoadCredits(static_cast<const char*>(e->data), e->size);
  Mem_Free(e->data);
}
