// ArchetypeMgr: the templates of world objects. An archetype lists up to 16
// components, each with its type and a full settings block, plus flags for
// persistence, an optional container factory and two optional script
// functions. The manager also keeps the settings tables that component
// factories register, the shared list values that settings blocks point to
// (kept in disc byte order, see componentsettings.h) and up to 32 rename
// aliases. Archetype files (.at) come in a text form (the XML-like reader)
// and a binary form (0x1BADBABE, then blocks of archetype records).
//
// Archetypes live until Destroy; one replaced by a later archetype of the
// same name stays valid (containers may hold it). Allocations come from the
// current heap. Main thread only.
//
// Units: archetypes.cpp (registrations, look-up, aliases, lists),
// archetypes_binary.cpp (the binary reader), archetypes_text.cpp (the text
// reader).
#pragma once

#include "components/componentsettings.h"
#include "core/ptr32.h"
#include "host/types.h"

class ComponentContainerFactory;
struct HashTab;
struct DynArray;

// One component of an archetype.
struct ArchetypeComponent {
  u32 name;
  u32 type;
  Ptr32<void> settings;  // the registered size of the type
};
static_assert(sizeof(ArchetypeComponent) == 12);

struct Archetype {
  u32 name;
  u8 deprecated;
  u8 persistent;
  u8 globalSave;
  u8 pad;
  u32 numComponents;  // 0 to 16
  Ptr32<ArchetypeComponent> components[16];
  Ptr32<ComponentContainerFactory> factory;  // an id in a file
  u32 updateScript;                          // script function CRC, 0 none
  u32 eventScript;
};
static_assert(sizeof(Archetype) == 88, "an archetype record is 88 bytes");

int Archetype_IsPersistent(const Archetype* a);
int Archetype_IsGlobalSave(const Archetype* a);

class ArchetypeMgr {
 public:
  static constexpr u32 FILE_MAGIC = 0x1BADBABE;
  static constexpr int MAX_COMPONENTS = 16;
  static constexpr int MAX_SHARED_LISTS = 288;
  static constexpr int MAX_ALIASES = 32;
  static constexpr int LIST_ITEMS = 20;

  struct Registration {
    u32 size;
    const ComponentStructDescEntry* table;
    int count;
  };

  // False when it exists already or memory runs out.
  static bool Create();
  // Frees every archetype with its entries and blocks, every registration
  // and every shared list.
  static void Destroy();

  // Records the type's settings size and table; a later registration of the
  // type replaces it. Refused (reported) when the table does not fit size.
  static void RegisterComponent(int type, int size, const ComponentStructDescEntry* table, int count);
  static const Registration* FindRegistration(u32 type);
  // Host: the registered component types, at most max of them into out (in
  // table order); returns how many there are.
  static int HostRegisteredTypes(u32* out, int max);

  // The archetype of that name, else the target of its alias (followed to
  // the end of a chain; a loop finds nothing); null when none.
  // A name that finds nothing is named (core/hostnames.h).
  static Archetype* Find(int name);
  // Host: Find that says nothing (an archetype the disc may leave out).
  static Archetype* HostProbeFind(int name);
  // Host: whether a loaded archetype's component of componentType gives
  // value in its word setting of that name hash (a label's list, such as
  // the interest types of the points of interest). A placed object's
  // override of a component of that type given as it is made (first
  // counts) counts too, as the link counts every city's. With columns, the
  // setting is a table (a multilist of columns words a row) and value is
  // matched against its rows' first items (the materials the material
  // tables list); overrides are not noted for tables.
  static bool HostGivesWord(u32 componentType, u32 setting, u32 value, u32 columns = 0);
  // Host: notes the words of a placed object's overrides of a component of
  // componentType (the headers after its component header) for
  // HostGivesWord. Fixed table; words past it are not noted.
  static void HostNoteOverrides(const ComponentHeader* first, u32 componentType);
  static constexpr int HOST_MAX_OVERRIDE_WORDS = 256;

  // The text reader. Rows it cannot use are skipped; an archetype that runs
  // out of memory is dropped with a report.
  static void ParseFile(const char* text, int size);
  // The binary reader. The whole file is checked first (sizes, counts,
  // registered types and sizes, list references); a bad file is refused
  // whole and gives false. False also when memory runs out part way (the
  // archetypes read so far stay).
  static bool LoadFile(const char* data, int size);

  static int NumSharedLists();
  static const ComponentListHeader* SharedList(int i);
  // Appends a list block to the shared table; false when it is full.
  static bool AddSharedList(ComponentListHeader* list);
  // Removes the block from the shared table (the last one moves into its
  // place); the caller frees it.
  static void RemoveSharedList(ComponentListHeader* list);
  // Adds the alias while fewer than 32 exist.
  static void AddAlias(u32 from, u32 to);
  // Enters a finished archetype under its name, replacing an earlier one
  // in look-ups; false (nothing kept) when memory runs out.
  static bool AddArchetype(Archetype* a);
  // Frees an archetype that was never added.
  static void FreeArchetype(Archetype* a);

  // Host: the hash the text reader gives every name and hashed value (the
  // disc builder's alias table); null: Keystone::Crc32 of the lower-cased text.
  static u32 (*mpfHostNameHash)(const char* text);

  static ArchetypeMgr* mpMgr;

 private:
  HashTab* mpComponents;  // type CRC -> Registration*
  HashTab* mpArchetypes;  // name CRC -> Archetype*
  DynArray* mpAll;        // Archetype*, every one ever added
  int mnSharedLists;
  ComponentListHeader* maSharedLists[MAX_SHARED_LISTS];
  int mnAliases;
  u32 maAliases[MAX_ALIASES][2];
};
