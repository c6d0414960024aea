// libFuzzer target: the descriptor and archetype readers, text and binary,
// over arbitrary bytes. A registered desc type and component type with
// every field kind give the readers something to fill; every input must be
// read or refused without touching memory outside its buffers.

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "components/archetypes.h"
#include "components/descmgr.h"
#include "core/crc32.h"
#include "host/os.h"

namespace {

struct Comp {
  f32 f[8];
  Ptr32<const ComponentListHeader> list;
  Ptr32<const ComponentListHeader> multi;
  u32 conv;
  u32 bits;
  char text[CSD_STRING_SIZE];
};

u32 Conv(const ComponentListHeader* l) { return ComponentList_Count(l); }

const ComponentStructDescEntry kTable[] = {
    {0x8C736521u, CSD_POSQUAT, 0, 0, nullptr, 0},
    {0x1u, CSD_RGBA, 4, 0, nullptr, 0},
    {Keystone::Crc32("list").Value(), CSD_LIST, offsetof(Comp, list), 0, nullptr, 0},
    {Keystone::Crc32("multi").Value(), CSD_MULTILIST, offsetof(Comp, multi), 0, nullptr, 8},
    {Keystone::Crc32("conv").Value(), CSD_CONVERTEDLIST, offsetof(Comp, conv), 0, Conv, 0},
    {Keystone::Crc32("bit").Value(), CSD_BITMASK, offsetof(Comp, bits), 4, nullptr, 0},
    {Keystone::Crc32("text").Value(), CSD_STRING, offsetof(Comp, text), 0, nullptr, 0},
};

struct Desc {
  f32 f;
  s32 i;
  u32 lods[2];
  char text[8];
  u32 count;
  f32 slots[3];
};

const char* const kNames[] = {"a", "b"};

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  OSHostSetReportEnabled(false);
  static DescriptorEntry fields[] = {
      DescEntry_Group("g", 0),
      DescEntry_Float(DESC_FLOAT, "f", offsetof(Desc, f), 1),
      DescEntry_Names(DESC_ENUM, "i", offsetof(Desc, i), kNames, 2, 0),
      DescEntry_Sized(DESC_LODCRC, "l", offsetof(Desc, lods), 2),
      DescEntry_Sized(DESC_TEXT, "t", offsetof(Desc, text), 8),
      DescEntry_Group("s", offsetof(Desc, slots), 3, 4, offsetof(Desc, count)),
      DescEntry_Float(DESC_COSANGLE, "v", 0, 0),
  };
  DescMgr::Create(0x40000);
  DescMgr::RegisterType(0x10, "d", nullptr, nullptr, sizeof(Desc), fields, 7, nullptr);
  ArchetypeMgr::Create();
  ArchetypeMgr::RegisterComponent((int)Keystone::Crc32("c").Value(), sizeof(Comp), kTable, 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  Setup();
  if (size == 0) return 0;
  // An exact-size copy, so a read past the end is caught.
  char* copy = static_cast<char*>(malloc(size - 1 + 1));
  memcpy(copy, data + 1, size - 1);
  int n = (int)(size - 1);
  switch (data[0] & 3) {
    case 0: DescMgr::AddXML(copy, n, 1); break;
    case 1: DescMgr::LoadFile(copy, n); break;
    case 2: ArchetypeMgr::ParseFile(copy, n); break;
    default: ArchetypeMgr::LoadFile(copy, n); break;
  }
  DescMgr::Flush(1);
  // Archetypes accumulate; start again now and then so memory stays bounded.
  static int runs = 0;
  if (++runs % 256 == 0) {
    ArchetypeMgr::Destroy();
    ArchetypeMgr::Create();
    ArchetypeMgr::RegisterComponent((int)Keystone::Crc32("c").Value(), sizeof(Comp), kTable, 7);
  }
  free(copy);
  return 0;
}
