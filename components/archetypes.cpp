// ArchetypeMgr: registrations, look-up, aliases, shared lists and the life
// of archetype records (the readers are archetypes_text.cpp and
// archetypes_binary.cpp).

#include "components/archetypes.h"

#include <cstring>

#include "core/brixhash.h"
#include "core/brixheap.h"
#include "core/dynarray.h"
#include "core/hostnames.h"
#include "host/os.h"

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

void ArchetypeMgr::RegisterComponent(int type, int size, const ComponentStructDescEntry* table, int count) {
  if (!mpMgr || size < 0 || count < 0) return;
  if (!Component_TableFits(table, (unsigned)count, (u32)size)) {
    OSReport("ArchetypeMgr: settings table of %08x does not fit its %d bytes\n", (u32)type, size);
    return;
  }
  Registration* r = static_cast<Registration*>(_Mem_Alloc(sizeof(Registration)));
  if (!r) return;
  *r = Registration{(u32)size, table, count};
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
  if (!mpMgr) return nullptr;
  u32 n = (u32)name;
  // A chain visits each alias at most once; more steps mean a loop.
  for (int step = 0; step <= MAX_ALIASES; step++) {
    if (Archetype* a = static_cast<Archetype*>(HashTab_Find(mpMgr->mpArchetypes, n))) return a;
    int i = 0;
    while (i < mpMgr->mnAliases && mpMgr->maAliases[i][0] != n) i++;
    if (i == mpMgr->mnAliases) return nullptr;
    n = mpMgr->maAliases[i][1];
  }
  return nullptr;
}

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
      mpMgr->maSharedLists[i] = mpMgr->maSharedLists[--mpMgr->mnSharedLists];
      return;
    }
  }
}

bool ArchetypeMgr::AddArchetype(Archetype* a) {
  if (!DynArray_Add(mpMgr->mpAll, &a)) return false;
  if (!HashTab_Insert(mpMgr->mpArchetypes, a->name, a)) {
    DynArray_Remove(mpMgr->mpAll, DynArray_NumElements(mpMgr->mpAll) - 1);
    return false;
  }
  return true;
}
