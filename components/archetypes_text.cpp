// ArchetypeMgr text reader: .at files in the XML-like form. One archetype,
// one component, one list and one multilist may be open at a time; rows
// that need something that is not open do nothing. Lists never take more
// items (20, or a multilist's numitems x numlists) than their block holds.

#include <cstring>
#include <new>

#include "components/archetypes.h"
#include "components/componentcontainermgr.h"
#include "core/brixheap.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "core/xmlparse.h"
#include "host/os.h"

namespace {

// Turns archetype text into records for ArchetypeMgr, one row at a time. ParseFile matches each
// row against kRows and passes it to a Reader, which holds the archetype, component and list being
// built. The component's registered field table decides how a value is stored. A list row opens a
// block, item rows fill it and its closing row stores it in the setting. The closing archetype row
// hands the record to the manager. Types must be registered, and parents read, before the
// archetypes that use them.
enum Row : u32 {
  R_NONE_ROW = 0,
  R_RENAMING,
  R_END_RENAMING,
  R_ARCHETYPES,
  R_RENAME,
  R_ARCHETYPE,
  R_COMPONENT,
  // The keywords from here to R_TEXTURE are those that set a field. ParseFile tests for them as
  // one range, so a new field row has to go between the two.
  R_FLOAT,
  R_BOOL,
  R_CRC32,
  R_INT,
  R_COLOR,
  R_LIST,
  R_MULTILIST,
  R_MARKPOS,
  R_MARKMTX,
  R_BOUNDBOX,
  R_VECTOR,
  R_STRING32,
  R_TEXTURE,
  R_ITEM,
  R_END_LIST,
  R_MLLIST,
  R_MLITEM,
  R_END_MLLIST,
  R_END_MULTILIST,
  R_END_COMPONENT,
  R_END_ARCHETYPE
};

const XMLKeyword kRows[] = {{R_RENAMING, "renaming"},
                            {R_END_RENAMING, "/renaming"},
                            {R_ARCHETYPES, "archetypes"},
                            {R_RENAME, "rename"},
                            {R_ARCHETYPE, "archetype"},
                            {R_COMPONENT, "component"},
                            {R_FLOAT, "float"},
                            {R_BOOL, "bool"},
                            {R_CRC32, "crc32"},
                            {R_INT, "int"},
                            {R_COLOR, "color"},
                            {R_LIST, "list"},
                            {R_MULTILIST, "multilist"},
                            {R_MARKPOS, "markpos"},
                            {R_MARKMTX, "markmtx"},
                            {R_BOUNDBOX, "boundbox"},
                            {R_VECTOR, "vector"},
                            {R_STRING32, "string32"},
                            {R_TEXTURE, "texture"},
                            {R_ITEM, "item"},
                            {R_END_LIST, "/list"},
                            {R_MLLIST, "mllist"},
                            {R_MLITEM, "mlitem"},
                            {R_END_MLLIST, "/mllist"},
                            {R_END_MULTILIST, "/multilist"},
                            {R_END_COMPONENT, "/component"},
                            {R_END_ARCHETYPE, "/archetype"},
                            {XML_KEYWORD_END, nullptr}};

// MlItem compares these with the hash of an mllist's type, so an installed mpfHostNameHash has to
// give the same values for the two words, or the items are not stored.
constexpr u32 kKindFloat = 0xC9A55E95;  // Keystone::Crc32("float")
constexpr u32 kKindCrc32 = 0xAFABD35E;  // Keystone::Crc32("crc32")

u32 Crc(const char* s) {
  if (ArchetypeMgr::mpfHostNameHash) return ArchetypeMgr::mpfHostNameHash(s);
  const u32 hash = Keystone::Crc32(s).Value();
  HostNames_Remember(hash, s);  // Host: a name that finds nothing is named as written
  return hash;
}

// A row such as <archetype .../> opens and closes its element at once.
bool SelfClosed(const XML* xml) { return xml->opens - xml->closes <= 0; }

struct Reader {
  XML* xml;
  // One buffer serves every Text call, so a value has to be hashed or copied before the next
  // attribute is read.
  char value[XML_VALUE_SIZE];
  char fullName[2 * XML_VALUE_SIZE + 2];
  Archetype* arch = nullptr;
  bool componentOpen = false;
  ArchetypeComponent* comp = nullptr;  // null while the open component is refused
  const ArchetypeMgr::Registration* reg = nullptr;
  // The open list (types 6 and 16) or multilist (type 9).
  ComponentListHeader* list = nullptr;
  const ComponentStructDescEntry* listField = nullptr;
  u32 listCapacity = 0;  // words after the count
  // The open multilist has numlists columns and numitems items; column and item say where the next
  // mlitem goes, and kind is the hash of the current mllist's type.
  u32 columns = 0, items = 0, column = 0, item = 0, kind = 0;

  const char* Text(const char* name) {
    XML_Tag1z(xml, name, value, sizeof value, true);
    return value;
  }
  u8* Settings() { return static_cast<u8*>(comp->settings.get()); }

  void DropArchetype() {
    // The list goes first, because CloseList reads the open component's settings pointer, which
    // FreeArchetype frees. Lists already closed with keep stay in the shared table until Destroy.
    CloseList(false);
    ArchetypeMgr::FreeArchetype(arch);
    arch = nullptr;
    componentOpen = false;
    comp = nullptr;
  }
  void OutOfMemory() {
    OSReport("ArchetypeMgr: out of memory, archetype '%s' dropped\n", fullName);
    DropArchetype();
  }

  void OpenArchetype();
  void CompleteArchetype();
  void OpenComponent();
  void CloseComponent() {
    CloseList(false);
    componentOpen = false;
    comp = nullptr;
  }
  void FieldRow(u32 row);
  bool OpenList(const ComponentStructDescEntry* e, u32 words, u32 count);
  void CloseList(bool keep);
  void Item();
  void MlItem();
};

// List settings are copied as pointers, so a child shares its parent's list blocks until a list
// row of its own replaces the pointer. Null settings in the source give a zero-filled block, which
// is how a new component starts.
ArchetypeComponent* CopyComponent(const ArchetypeComponent* from, u32 size) {
  ArchetypeComponent* c = static_cast<ArchetypeComponent*>(_Mem_Alloc(sizeof(ArchetypeComponent)));
  void* block = _Mem_Alloc(size ? size : 4);
  if (!c || !block) {
    Mem_Free(c);
    Mem_Free(block);
    return nullptr;
  }
  c->name = from->name;
  c->type = from->type;
  if (from->settings) {
    memcpy(block, from->settings.get(), size);
  } else {
    memset(block, 0, size);
  }
  c->settings.set(block);
  return c;
}

void Reader::OpenArchetype() {
  char name[XML_VALUE_SIZE];
  // The name gets its own buffer because value must hold the parent, which is read next and used
  // twice below.
  XML_Tag1z(xml, "name", name, sizeof name, true);
  Text("parent");
  if (value[0]) {
    // A parent "lamp" and a name "red" give "lamp|red", and a child of that one must give the
    // whole "lamp|red" as its parent.
    snprintf(fullName, sizeof fullName, "%s|%s", value, name);
  } else {
    snprintf(fullName, sizeof fullName, "%s", name);
  }
  arch = static_cast<Archetype*>(_Mem_Alloc(sizeof(Archetype)));
  if (!arch) return OutOfMemory();
  memset(arch, 0, sizeof *arch);
  arch->persistent = 1;
  // Without a loaded parent the archetype simply starts from the defaults. The factory is not
  // among the values copied. This must stay above the factory attribute, which overwrites value.
  if (const Archetype* parent = value[0] ? ArchetypeMgr::HostProbeFind((int)Crc(value)) : nullptr) {
    arch->deprecated = parent->deprecated;
    arch->persistent = parent->persistent;
    arch->globalSave = parent->globalSave;
    arch->updateScript = parent->updateScript;
    arch->eventScript = parent->eventScript;
    for (u32 i = 0; i < parent->numComponents; i++) {
      const ArchetypeComponent* pc = parent->components[i];
      const ArchetypeMgr::Registration* r = ArchetypeMgr::FindRegistration(pc->type);
      ArchetypeComponent* c = CopyComponent(pc, r ? r->size : 0);
      if (!c) return OutOfMemory();
      arch->components[arch->numComponents++].set(c);
    }
  }
  int b;
  // The row's own attributes are read after the copy, so that they override what the parent gave.
  if (XML_Tag1b(xml, "deprecated", &b)) arch->deprecated = (u8)b;
  if (XML_Tag1b(xml, "persistent", &b)) arch->persistent = (u8)b;
  if (XML_Tag1b(xml, "globalsave", &b)) arch->globalSave = (u8)b;
  if (XML_Tag1z(xml, "factory", value, sizeof value, true)) {
    u32 id = Crc(value);
    arch->factory.set(id ? ComponentContainerMgr::FindFactory((int)id) : nullptr);
  }
  if (XML_Tag1z(xml, "updatescript", value, sizeof value, true)) arch->updateScript = Crc(value);
  if (XML_Tag1z(xml, "eventscript", value, sizeof value, true)) arch->eventScript = Crc(value);
}

void Reader::CompleteArchetype() {
  if (!arch) return;
  CloseList(false);
  arch->name = Crc(fullName);
  // On failure the record is still the reader's and OutOfMemory frees it. On success the manager
  // owns it, so arch is cleared without freeing, or a later DropArchetype would free it again.
  if (!ArchetypeMgr::AddArchetype(arch)) return OutOfMemory();
  arch = nullptr;
  componentOpen = false;
  comp = nullptr;
}

void Reader::OpenComponent() {
  // Set even if the component is then refused: comp stays null, so its field rows do nothing until
  // the closing row.
  componentOpen = true;
  comp = nullptr;
  u32 name = Crc(Text("name"));
  u32 type = Crc(Text("type"));
  reg = ArchetypeMgr::FindRegistration(type);
  if (!reg) return;
  // Matching by name lets a child's component row edit the entry copied from its parent, changing
  // only the fields it names. The copy is the child's own, so the parent's settings block stays as
  // it was.
  for (u32 i = 0; i < arch->numComponents; i++) {
    if (arch->components[i]->name == name) {
      // An inherited entry of another type cannot take these rows.
      if (arch->components[i]->type == type) comp = arch->components[i];
      return;
    }
  }
  if (arch->numComponents >= (u32)ArchetypeMgr::MAX_COMPONENTS) {
    OSReport("ArchetypeMgr: archetype '%s' has more than 16 components\n", fullName);
    return;
  }
  ArchetypeComponent blank{name, type, {}};
  comp = CopyComponent(&blank, reg->size);
  if (!comp) return OutOfMemory();
  arch->components[arch->numComponents++].set(comp);
}

// False when no list was opened: one is open already (a list inside a list),
// or there was no memory for it.
bool Reader::OpenList(const ComponentStructDescEntry* e, u32 words, u32 count) {
  if (list) return false;
  ComponentListHeader* l = static_cast<ComponentListHeader*>(_Mem_Alloc(4 + 4 * words));
  if (!l) {
    OutOfMemory();
    return false;
  }
  // Zero fill gives every multilist cell a value even if no row supplies one. A multilist gets its
  // full count at once, while a plain list starts at 0 and grows.
  memset(l, 0, 4 + 4 * words);
  WriteBE32(l->count, count);
  if (!ArchetypeMgr::AddSharedList(l)) {
    Mem_Free(l);
    return false;
  }
  list = l;
  listField = e;
  listCapacity = words;
  return true;
}

// With keep, the setting gets a pointer to the block, which stays in the shared table. A converted
// list's block is only scratch: the setting takes the converter's word, 0 without a converter, and
// the block is freed. Without keep the setting is untouched.
void Reader::CloseList(bool keep) {
  if (!list) return;
  u8* field = comp ? Settings() + listField->offset : nullptr;
  if (keep && field && listField->type == CSD_CONVERTEDLIST) {
    u32 v = listField->converter ? listField->converter(list) : 0;
    memcpy(field, &v, 4);
  } else if (keep && field) {
    Ptr32<ComponentListHeader> p;
    p.set(list);
    memcpy(field, &p, 4);
  }
  if (!keep || listField->type == CSD_CONVERTEDLIST) {
    // The block must leave the table before it is freed, or Destroy would free it again.
    ArchetypeMgr::RemoveSharedList(list);
    Mem_Free(list);
  }
  list = nullptr;
  listField = nullptr;
}

void Reader::Item() {
  if (!list || listField->type == CSD_MULTILIST) return;
  u32 n = ComponentList_Count(list);
  if (n >= listCapacity) {
    OSReport("ArchetypeMgr: a list of '%s' has more than 20 items\n", fullName);
    return;
  }
  // With two items present n is 2, so the third goes to byte 4 + 4 * 2 = 12 and the count becomes
  // 3.
  WriteBE32(reinterpret_cast<u8*>(list) + 4 + 4 * n, Crc(Text("value")));
  WriteBE32(list->count, n + 1);
}

void Reader::MlItem() {
  if (!list || listField->type != CSD_MULTILIST) return;
  if (item < items && column < columns && (kind == kKindFloat || kind == kKindCrc32)) {
    // The text gives one column after another, while the block holds rows. With 4 columns, item 1
    // of column 2 is word 1 * 4 + 2 = 6, at byte 4 + 24 = 28.
    u8* at = reinterpret_cast<u8*>(list) + 4 + 4 * (item * columns + column);
    if (kind == kKindFloat) {
      f32 f;
      XML_Tag1f(xml, "value", &f);
      WriteBEF32(at, f);
    } else {
      WriteBE32(at, Crc(Text("value")));
    }
  }
  item++;
}

void Reader::FieldRow(u32 row) {
  if (!comp) return;
  const ComponentStructDescEntry* e = Component_FindField(reg->table, (unsigned)reg->count, Crc(Text("name")));
  if (!e) return;
  u8* dst = Settings() + e->offset;
  f32 f[7] = {};
  int n[4] = {};
  switch (e->type) {
    case CSD_INT:
      if (row == R_CRC32 || row == R_TEXTURE) {
        u32 v = Crc(Text("value"));
        memcpy(dst, &v, 4);
      } else if (row == R_INT) {
        XML_Tag1i(xml, "value", &n[0]);
        memcpy(dst, &n[0], 4);
      } else if (row == R_COLOR) {
        XML_Tag4i(xml, "value", &n[0], &n[1], &n[2], &n[3]);
        // The first value takes the lowest byte: 16, 32, 48, 255 give 0xFF302010.
        u32 v = (u32)n[0] + ((u32)n[1] << 8) + ((u32)n[2] << 16) + ((u32)n[3] << 24);
        memcpy(dst, &v, 4);
      } else {
        // Every keyword but the four above, bool included, ends here and fills a whole word.
        XML_Tag1b(xml, "value", &n[0]);
        memcpy(dst, &n[0], 4);
      }
      break;
    case CSD_VECTOR:
      XML_Tag3f(xml, "value", &f[0], &f[1], &f[2]);
      memcpy(dst, f, 12);
      break;
    case CSD_STRING: XML_Tag1z(xml, "value", reinterpret_cast<char*>(dst), CSD_STRING_SIZE, true); break;
    case CSD_LIST:
    case CSD_CONVERTEDLIST: OpenList(e, ArchetypeMgr::LIST_ITEMS, 0); break;
    case CSD_POSQUAT:
      XML_Tag3f(xml, "pos", &f[0], &f[1], &f[2]);
      XML_Tag4f(xml, "quat", &f[3], &f[4], &f[5], &f[6]);
      memcpy(dst, f, 28);
      break;
    case CSD_BOUNDBOX:
      XML_Tag3f(xml, "min", &f[0], &f[1], &f[2]);
      XML_Tag3f(xml, "max", &f[3], &f[4], &f[5]);
      memcpy(dst, f, 24);
      break;
    case CSD_MULTILIST: {
      XML_Tag1i(xml, "numlists", &n[0]);
      XML_Tag1i(xml, "numitems", &n[1]);
      // The product is taken in 64 bits so that two large counts cannot wrap round to a small one
      // and pass the limit. With numlists 4, a field's elementSize must be 16 or unset.
      u64 words = (u64)(u32)n[0] * (u32)n[1];
      // Records must be as wide as the table says components read them.
      if (n[0] <= 0 || n[1] < 0 || words > 0x10000 || (e->elementSize && e->elementSize != 4u * (u32)n[0])) {
        OSReport("ArchetypeMgr: multilist of '%s' refused\n", fullName);
        break;
      }
      // The open list keeps its own shape.
      if (!OpenList(e, (u32)words, (u32)n[1])) break;
      columns = (u32)n[0];
      items = (u32)n[1];
      column = item = kind = 0;
      break;
    }
    case CSD_BITMASK: {
      XML_Tag1b(xml, "value", &n[0]);
      u32 w;
      memcpy(&w, dst, 4);
      // Only the masked bits change, so other settings can share the word: with mask 4, a word of
      // 3 becomes 7 when on and 3 again when off.
      w = n[0] ? (w | e->mask) : (w & ~e->mask);
      memcpy(dst, &w, 4);
      break;
    }
    case CSD_ANGLE:
    case CSD_COSANGLE:
    case CSD_COSHALFANGLE:
      XML_Tag1f(xml, "value", &f[0]);
      Component_StoreAngle(dst, e->type, f[0]);
      break;
    case CSD_RGB:
    case CSD_RGBA: {
      XML_Tag4i(xml, "value", &n[0], &n[1], &n[2], &n[3]);
      u32 packed = 0;
      // The mask keeps a value above 255 from spilling into the next byte; 255, 128, 0, 64 pack to
      // 0x400080FF.
      for (int i = 0; i < 4; i++) packed |= ((u32)n[i] & 0xFF) << (8 * i);
      Component_StoreColour(dst, e->type, packed);
      break;
    }
    default:  // 0, 1, 4 and above 16: a float
      XML_Tag1f(xml, "value", &f[0]);
      memcpy(dst, &f[0], 4);
      break;
  }
}

}  // namespace

void ArchetypeMgr::ParseFile(const char* text, int size) {
  if (!mpMgr) return;
  Reader* r = new (std::nothrow) Reader();
  XML* xml = static_cast<XML*>(_Mem_Alloc(sizeof(XML)));
  if (!r || !xml) {
    delete r;
    Mem_Free(xml);
    OSReport("ArchetypeMgr: no memory to read an archetype file\n");
    return;
  }
  r->xml = xml;
  XML_Init(xml, 1.0f, text, size);
  while (!xml->end) {
    XML_GetRow(xml, kRows);
    u32 row = xml->keyword;
    switch (row) {
      case R_RENAMING:
      case R_END_RENAMING:
      case R_ARCHETYPES: break;
      case R_RENAME: {
        char from[XML_VALUE_SIZE];
        XML_Tag1z(xml, "from", from, sizeof from, true);
        AddAlias(Crc(from), Crc(r->Text("to")));
        break;
      }
      case R_ARCHETYPE:
        if (!r->arch) {
          r->OpenArchetype();
          if (SelfClosed(xml)) r->CompleteArchetype();
        }
        break;
      case R_COMPONENT:
        if (r->arch && !r->componentOpen) {
          r->OpenComponent();
          if (SelfClosed(xml)) r->CloseComponent();
        }
        break;
      case R_ITEM: r->Item(); break;
      case R_END_LIST:
        if (r->list && r->listField->type != CSD_MULTILIST) r->CloseList(true);
        break;
      case R_MLLIST:
        // Each mllist starts again at item 0. The column moves on only at its closing row, and
        // MlItem stores nothing past the last column.
        r->item = 0;
        r->kind = Crc(r->Text("type"));
        break;
      case R_MLITEM: r->MlItem(); break;
      case R_END_MLLIST: r->column++; break;
      case R_END_MULTILIST:
        if (r->list && r->listField->type == CSD_MULTILIST) r->CloseList(true);
        break;
      case R_END_COMPONENT: r->CloseComponent(); break;
      case R_END_ARCHETYPE: r->CompleteArchetype(); break;
      default:
        if (row >= R_FLOAT && row <= R_TEXTURE) {
          // Only a list opened by this very row may be closed here; a self-closed field row inside
          // an open list must not end that list.
          bool hadList = r->list != nullptr;
          r->FieldRow(row);
          if (!hadList && r->list && SelfClosed(xml)) r->CloseList(true);  // <list .../>: empty
        } else {
          XML_SkipSection(xml);
        }
        break;
    }
  }
  // This must come before the delete, as Reader has no destructor that would free an unfinished
  // archetype and its open list.
  r->DropArchetype();  // one left open at the end of the text
  Mem_Free(xml);
  delete r;
}
