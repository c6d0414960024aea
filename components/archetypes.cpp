// ArchetypeMgr: registrations, look-up, aliases, shared lists and the life
// of archetype records (the readers are archetypes_text.cpp and
// archetypes_binary.cpp).

#include "components/archetypes.h"

#include <cstdio>
#include <cstring>

#include "components/componentsettings.h"
#include "core/brixhash.h"
#include "core/crc32.h"
#include "core/brixheap.h"
#include "core/dynarray.h"
#include "core/hostnames.h"
#include "host/os.h"

// Holds the one manager through which settings tables, archetypes, aliases and list blocks are
// registered and looked up. Create comes first, and a type must be registered before its settings
// are read, since FindRegistration gives a block its size and field layout. Finished records enter
// through AddArchetype, which files them in mpAll, the owning array, and in the name table that
// Find searches. Settings blocks only point to list blocks, which the shared table owns. Words
// from placed objects' overrides sit in a fixed table outside the manager, so they outlast
// Destroy.
ArchetypeMgr* ArchetypeMgr::mpMgr = nullptr;
u32 (*ArchetypeMgr::mpfHostNameHash)(const char*) = nullptr;

int Archetype_IsPersistent(const Archetype* a) { return a->persistent; }
int Archetype_IsGlobalSave(const Archetype* a) { return a->globalSave; }

bool ArchetypeMgr::Create() {
  if (mpMgr) return false;
  ArchetypeMgr* m = static_cast<ArchetypeMgr*>(_Mem_Alloc(sizeof(ArchetypeMgr)));
  if (!m) return false;
  memset(static_cast<void*>(m), 0, sizeof *m);
  m->mpComponents = HashTab_New(251);
  m->mpArchetypes = HashTab_New(251);
  m->mpAll = DynArray_New(sizeof(Archetype*));
  // mpMgr is set only after all three containers exist, so a failed Create leaves no half-built
  // manager behind and can be tried again.
  if (!m->mpComponents || !m->mpArchetypes || !m->mpAll) {
    HashTab_Delete(m->mpComponents);
    HashTab_Delete(m->mpArchetypes);
    DynArray_Delete(m->mpAll);
    Mem_Free(m);
    return false;
  }
  mpMgr = m;
  return true;
}

// Works on a partly built record too, as the readers raise numComponents only once an entry is in
// place. List blocks are left alone: the shared table owns them, and a parent and its child may
// point to the same one.
void ArchetypeMgr::FreeArchetype(Archetype* a) {
  if (!a) return;
  for (u32 i = 0; i < a->numComponents && i < (u32)MAX_COMPONENTS; i++) {
    ArchetypeComponent* c = a->components[i];
    if (!c) continue;
    Mem_Free(c->settings.get());
    Mem_Free(c);
  }
  Mem_Free(a);
}

void ArchetypeMgr::Destroy() {
  if (!mpMgr) return;
  // Walks mpAll rather than the name table, because an archetype replaced by a later one of the
  // same name is no longer found there and would leak.
  for (int i = 0; i < DynArray_NumElements(mpMgr->mpAll); i++)
    FreeArchetype(*static_cast<Archetype**>(DynArray_Element(mpMgr->mpAll, i)));
  HashTab_Call(
      mpMgr->mpComponents, [](HashTab*, u32, void* v, void*) { Mem_Free(v); }, nullptr);
  for (int i = 0; i < mpMgr->mnSharedLists; i++) Mem_Free(mpMgr->maSharedLists[i]);
  HashTab_Delete(mpMgr->mpComponents);
  HashTab_Delete(mpMgr->mpArchetypes);
  DynArray_Delete(mpMgr->mpAll);
  Mem_Free(mpMgr);
  mpMgr = nullptr;
}

// Only the pointer to the field table is kept, not its entries, so the table must live as long as
// the manager.
void ArchetypeMgr::RegisterComponent(int type, int size, const ComponentStructDescEntry* table, int count) {
  if (!mpMgr || size < 0 || count < 0) return;
  if (!Component_TableFits(table, (unsigned)count, (u32)size)) {
    OSReport("ArchetypeMgr: settings table of %08x does not fit its %d bytes\n", (u32)type, size);
    return;
  }
  Registration* r = static_cast<Registration*>(_Mem_Alloc(sizeof(Registration)));
  if (!r) return;
  *r = Registration{(u32)size, table, count};
  // The old record is freed only after the new one is in the table, so a failed insert never
  // leaves the type with a freed registration. Pointers got from FindRegistration before a
  // replacement are dead after it.
  Registration* old = static_cast<Registration*>(HashTab_Find(mpMgr->mpComponents, (u32)type));
  if (!HashTab_Insert(mpMgr->mpComponents, (u32)type, r)) {
    Mem_Free(r);
    return;
  }
  Mem_Free(old);
}

const ArchetypeMgr::Registration* ArchetypeMgr::FindRegistration(u32 type) {
  return mpMgr ? static_cast<const Registration*>(HashTab_Find(mpMgr->mpComponents, type)) : nullptr;
}

int ArchetypeMgr::HostRegisteredTypes(u32* out, int max) {
  struct Into {
    u32* out;
    int max, n;
  } into{out, max, 0};
  if (mpMgr)
    HashTab_Call(
        mpMgr->mpComponents,
        [](HashTab*, u32 key, void*, void* user) {
          Into* i = static_cast<Into*>(user);
          if (i->out && i->n < i->max) i->out[i->n] = key;
          // Counts past max too, so a caller can pass a null out to learn the number, then ask
          // again with enough room.
          i->n++;
        },
        &into);
  return into.n;
}

Archetype* ArchetypeMgr::Find(int name) {
  Archetype* a = HostProbeFind(name);
  if (!a && name && mpMgr) HostNames_ReportLack("archetype", (u32)name);
  return a;
}

Archetype* ArchetypeMgr::HostProbeFind(int name) {
  HostNames_LookedUp("archetype", (u32)name);
  if (!mpMgr) return nullptr;
  u32 n = (u32)name;
  // A chain visits each alias at most once; more steps mean a loop.
  for (int step = 0; step <= MAX_ALIASES; step++) {
    // A loaded archetype wins over an alias at every step. With aliases A to B and B to C and only
    // C loaded, steps 0 and 1 miss and step 2 returns C. A to B with B to A gives up after 33
    // steps.
    if (Archetype* a = static_cast<Archetype*>(HashTab_Find(mpMgr->mpArchetypes, n))) return a;
    int i = 0;
    while (i < mpMgr->mnAliases && mpMgr->maAliases[i][0] != n) i++;
    if (i == mpMgr->mnAliases) return nullptr;
    n = mpMgr->maAliases[i][1];
  }
  return nullptr;
}

namespace {
struct OverrideWord {
  u32 type, setting, value;
};
OverrideWord gOverrideWords[ArchetypeMgr::HOST_MAX_OVERRIDE_WORDS];
int gNumOverrideWords = 0;
}  // namespace

void ArchetypeMgr::HostNoteOverrides(const ComponentHeader* first, u32 componentType) {
  const Registration* r = FindRegistration(componentType);
  if (!r) return;
  for (const ComponentHeader* h = first; h && !ComponentHeader_IsComponent(h); h = ComponentHeader_Next(h)) {
    const ComponentStructDescEntry* e = Component_FindField(r->table, (unsigned)r->count, ComponentHeader_Name(h));
    if (!e || (e->type != CSD_WORD && e->type != CSD_INT) || ComponentHeader_DataSize(h) < 4) continue;
    const OverrideWord w{componentType, ComponentHeader_Name(h), ReadBE32(ComponentHeader_Data(h))};
    // The search for the same triple keeps repeats, such as many placed objects with one setting,
    // from using up the fixed table.
    int i = 0;
    while (i < gNumOverrideWords && (gOverrideWords[i].type != w.type || gOverrideWords[i].setting != w.setting ||
                                     gOverrideWords[i].value != w.value))
      i++;
    if (i == gNumOverrideWords && i < HOST_MAX_OVERRIDE_WORDS) gOverrideWords[gNumOverrideWords++] = w;
  }
}

bool ArchetypeMgr::HostGivesWord(u32 componentType, u32 setting, u32 value, u32 columns) {
  for (int i = 0; !columns && i < gNumOverrideWords; i++)
    if (gOverrideWords[i].type == componentType && gOverrideWords[i].setting == setting &&
        gOverrideWords[i].value == value)
      return true;
  if (!mpMgr) return false;
  struct Ask {
    u32 type, setting, value, columns;
    bool given;
  } ask{componentType, setting, value, columns, false};
  HashTab_Call(
      mpMgr->mpArchetypes,
      [](HashTab*, u32, void* item, void* user) {
        Ask& q = *static_cast<Ask*>(user);
        const Archetype* a = static_cast<const Archetype*>(item);
        for (u32 c = 0; !q.given && a && c < a->numComponents && c < 16; c++) {
          const ArchetypeComponent* comp = a->components[c].get();
          const Registration* r = comp && comp->type == q.type ? FindRegistration(comp->type) : nullptr;
          const u8* block = r ? static_cast<const u8*>(comp->settings.get()) : nullptr;
          for (int i = 0; block && i < r->count; i++) {
            const ComponentStructDescEntry& e = r->table[i];
            if (e.name != q.setting || e.offset + 4 > r->size) continue;
            if (q.columns && e.type == CSD_MULTILIST) {
              // (A table never given holds the fill pattern, as the material table's reader knows.)
              const auto* rows = reinterpret_cast<const Ptr32<const ComponentListHeader>*>(block + e.offset);
              const ComponentListHeader* l = rows->raw == 0xCDCDCDCDu ? nullptr : rows->get();
              // Rows lie end to end, so with columns 4 the first items of rows 0, 1 and 2 are
              // words 0, 4 and 8.
              for (u32 row = 0, n = l ? ComponentList_Count(l) : 0; row < n && !q.given; row++)
                q.given = ComponentList_Word(l, row * q.columns) == q.value;
            } else if (!q.columns && (e.type == CSD_WORD || e.type == CSD_INT)) {
              u32 w;
              memcpy(&w, block + e.offset, 4);
              q.given = q.given || w == q.value;
            }
          }
        }
      },
      &ask);
  return ask.given;
}

// Once the table is full a further alias is dropped without a report. Of two aliases from one
// name, look-up takes the one added first.
void ArchetypeMgr::AddAlias(u32 from, u32 to) {
  if (mpMgr && mpMgr->mnAliases < MAX_ALIASES) {
    mpMgr->maAliases[mpMgr->mnAliases][0] = from;
    mpMgr->maAliases[mpMgr->mnAliases][1] = to;
    mpMgr->mnAliases++;
  }
}

int ArchetypeMgr::NumSharedLists() { return mpMgr ? mpMgr->mnSharedLists : 0; }

const ComponentListHeader* ArchetypeMgr::SharedList(int i) {
  return (mpMgr && i >= 0 && i < mpMgr->mnSharedLists) ? mpMgr->maSharedLists[i] : nullptr;
}

// On success the manager owns the block and frees it in Destroy; on false it stays with the
// caller. The manager must exist.
bool ArchetypeMgr::AddSharedList(ComponentListHeader* list) {
  if (mpMgr->mnSharedLists >= MAX_SHARED_LISTS) {
    OSReport("ArchetypeMgr: the shared-list table is full\n");
    return false;
  }
  mpMgr->maSharedLists[mpMgr->mnSharedLists++] = list;
  return true;
}

void ArchetypeMgr::RemoveSharedList(ComponentListHeader* list) {
  for (int i = 0; i < mpMgr->mnSharedLists; i++) {
    if (mpMgr->maSharedLists[i] == list) {
      // This changes the index of the last block: with 5 lists, removing index 1 puts the list of
      // index 4 there and leaves 4 lists.
      mpMgr->maSharedLists[i] = mpMgr->maSharedLists[--mpMgr->mnSharedLists];
      return;
    }
  }
}

namespace {

constexpr u32 kMaterialTable = 0xF2C18A3A;  // "materialproperties"

// Host: tells the record of places (core/hostnames.h) every word, text and
// list item a's settings hand over, each from its component type and
// setting, and its scripts from the archetype's own attributes.
void HandNames(const Archetype* a) {
  HostNames_Handed(a->updateScript, HOSTNAMES_SETTING, "archetype", "updatescript");
  HostNames_Handed(a->eventScript, HOSTNAMES_SETTING, "archetype", "eventscript");
  for (u32 c = 0; c < a->numComponents && c < 16; c++) {
    const ArchetypeComponent* comp = a->components[c].get();
    const ArchetypeMgr::Registration* r = comp ? ArchetypeMgr::FindRegistration(comp->type) : nullptr;
    const u8* block = comp ? static_cast<const u8*>(comp->settings.get()) : nullptr;
    if (!r || !block) continue;
    char owner[96], name[96], buf[16];
    // The same buf is passed again for each field below, so the component's name is copied out
    // first.
    snprintf(owner, sizeof owner, "%s", HostNames_Written(comp->type, buf, sizeof buf));
    for (int i = 0; i < r->count; i++) {
      const ComponentStructDescEntry& e = r->table[i];
      if (e.offset + Component_FieldSize(e.type) > r->size) continue;
      snprintf(name, sizeof name, "%s", HostNames_Written(e.name, buf, sizeof buf));
      const u8* at = block + e.offset;
      u32 w;
      switch (e.type) {
        case CSD_WORD:
        case CSD_INT:  // a name's hash, as the archetype files write one in an int field
        case CSD_WORD4:
          for (u32 k = 0; k < (e.type == CSD_WORD4 ? 4u : 1u); k++) {
            memcpy(&w, at + 4 * k, 4);
            HostNames_Handed(w, HOSTNAMES_SETTING, owner, name);
          }
          break;
        case CSD_STRING: {
          char text[CSD_STRING_SIZE + 1];
          // The precision stops the read at the field's end, so a text that fills the field
          // without a terminating zero is still read correctly.
          snprintf(text, sizeof text, "%.*s", (int)CSD_STRING_SIZE, reinterpret_cast<const char*>(at));
          if (text[0]) HostNames_Handed(Keystone::Crc32(text).Value(), HOSTNAMES_SETTING, owner, name);
          break;
        }
        case CSD_LIST:
        case CSD_MULTILIST: {
          Ptr32<const ComponentListHeader> list;
          memcpy(&list, at, 4);
          const ComponentListHeader* l = list.get();
          if (!l) break;
          // A multilist counts records, so 3 records of 16 bytes give 3 * 4 = 12 words. A plain
          // list, or an elementSize of 0, counts one word per item.
          const u32 n = ComponentList_Count(l) * (e.type == CSD_MULTILIST && e.elementSize ? e.elementSize / 4 : 1);
          // A material table's rows (material, property, threshold, value):
          // each value from its property, "SETTING.PROPERTY".
          if (comp->type == kMaterialTable && e.type == CSD_MULTILIST && e.elementSize == 16) {
            char place[208];
            // Only whole rows of four words are taken. For k = 4, the second row, word 5 is the
            // property and word 7 the value.
            for (u32 k = 0; k + 3 < n && k < 4096; k += 4) {
              snprintf(place, sizeof place, "%s.%s", name, HostNames_Written(ComponentList_Word(l, k + 1), buf, sizeof buf));
              HostNames_Handed(ComponentList_Word(l, k + 3), HOSTNAMES_SETTING, owner, place);
            }
            break;
          }
          for (u32 k = 0; k < n && k < 4096; k++) HostNames_Handed(ComponentList_Word(l, k), HOSTNAMES_SETTING, owner, name);
          break;
        }
        default: break;
      }
    }
  }
}

}  // namespace

// The name must be set before the call, as it is the key. Unless this returns true the caller
// still owns the record and has to free it.
bool ArchetypeMgr::AddArchetype(Archetype* a) {
  if (!DynArray_Add(mpMgr->mpAll, &a)) return false;
  if (!HashTab_Insert(mpMgr->mpArchetypes, a->name, a)) {
    // The record was just appended, so it is the last element. Taking it out again keeps Destroy
    // from freeing what the caller will free.
    DynArray_Remove(mpMgr->mpAll, DynArray_NumElements(mpMgr->mpAll) - 1);
    return false;
  }
  if (gHostNamesRecording) HandNames(a);
  return true;
}
