// The descriptor and archetype file-type handlers (see components/datahandlers.h).

#include "components/datahandlers.h"

#include "components/archetypes.h"
#include "components/descmgr.h"
#include "components/ics_fix.h"
#include "components/namedrecords.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/dataset.h"
#include "core/db.h"
#include "core/db_fix.h"
#include "core/dvdcontentmgr.h"
#include "core/hostnames.h"
#include "core/xmlparse.h"
#include "host/os.h"

namespace {

constexpr u32 kFileMagic = 0x1BADBABE;

bool IsBinary(const DBFileQEntry* e) { return e->size >= 4 && ReadBE32(e->data) == kFileMagic; }

// A file that is neither the binary form nor text is damaged in its first
// bytes: reported, never read as an empty text.
bool IsText(const DBFileQEntry* e, const char* handler) {
  HostTextFault f;
  if (XML_HostCheckText(static_cast<const char*>(e->data), (int)e->size, &f)) return true;
  OSReport("%s - Error, %s is neither the binary form nor text: %s at offset %u (line %u)\n", handler, e->name, f.what,
           f.offset, f.line);
  return false;
}

}  // namespace

void Components_RegisterFixTypes() { Dataset_RegisterFixType(DATASET_SLOT_ICS, Dataset_FixICS, nullptr); }

bool Components_RegisterDataHandlers() {
  return DB_RegisterExtension(".ddf", Dataset_ExtensionCB_ddf, nullptr) &&
         DB_RegisterExtension(".at", Dataset_ExtensionCB_at, nullptr);
}

void Dataset_ExtensionCB_ddf(const DBFileQEntry* e, const char*, void*) {
  const char* data = static_cast<const char*>(e->data);
  bool loaded;
  HostNamesSource source(e->name);
  if (IsBinary(e)) {
    loaded = DescMgr::LoadFile(data, (int)e->size);
  } else if (!IsText(e, "Dataset_ExtensionCB_ddf")) {
    loaded = false;
  } else if (!(loaded = DescMgr::AddXML(data, (int)e->size, e->group))) {
    char where[256] = "";
    HostXMLUnclosed fault;
    if (XML_HostFindUnclosed(data, (int)e->size, &fault)) {
      where[0] = ':', where[1] = ' ';
      XML_HostDescribeUnclosed(fault, where + 2, sizeof where - 2);
    }
    OSReport("Dataset_ExtensionCB_ddf - Error, %s was not read to its </descriptors>%s\n", e->name, where);
  }
  // Host: what found no room is named once, with the file that brought it.
  const DescMgr::HostDropped dropped = DescMgr::HostTakeDropped();
  if (dropped.count) {
    char first[16], last[16];
    OSReport("Dataset_ExtensionCB_ddf - Error, %s has %u descriptors past the game's room, dropped ('%s' to '%s')\n",
             e->name, dropped.count, HostNames_Written(dropped.first, first, sizeof first),
             HostNames_Written(dropped.last, last, sizeof last));
  }
  // A desc file on the disc that its reader refuses is a damaged disc; so
  // is one without a record the engine needs by name.
  if (!loaded)
    ContentMgr::HostReportBadFile(e->name);
  else
    NamedRecords_CheckFile(e->name);
  Mem_Free(e->data);
}

void Dataset_ExtensionCB_at(const DBFileQEntry* e, const char*, void*) {
  const char* data = static_cast<const char*>(e->data);
  HostNamesSource source(e->name);
  if (IsBinary(e)) {
    // An archetype file on the disc that its reader refuses is a damaged disc.
    if (!ArchetypeMgr::LoadFile(data, (int)e->size) && ArchetypeMgr::mpMgr) ContentMgr::HostReportBadFile(e->name);
  } else if (!IsText(e, "Dataset_ExtensionCB_at")) {
    if (ArchetypeMgr::mpMgr) ContentMgr::HostReportBadFile(e->name);
  } else {
    ArchetypeMgr::ParseFile(data, (int)e->size);
  }
  Mem_Free(e->data);
}
