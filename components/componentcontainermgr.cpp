// ComponentContainerMgr (see componentcontainermgr.h).

#include "components/componentcontainermgr.h"

#include <new>

#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/containerscript.h"
#include "components/havokphysics.h"
#include "components/physicalservices.h"
#include "core/brixmtx.h"
#include "core/byteorder.h"
#include "core/citymgr.h"
#include "core/hostnames.h"
#include "core/rominstance.h"
#include "core/streamunittypes.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "host/os.h"

namespace {

struct FactoryPair {
  int id;
  ComponentContainerFactory* factory;
};

}  // namespace

// Filled by static initialisers, so plain zero-initialised statics.
static FactoryPair ComponentContainerMgr_aPreRegistered[ComponentContainerMgr::MAX_FACTORIES];
static int ComponentContainerMgr_nPreRegistered;

void ComponentContainerMgr::PreRegisterFactory(int id, ComponentContainerFactory* factory) {
  if (ComponentContainerMgr_nPreRegistered >= MAX_FACTORIES) {
    OSReport("ComponentContainerMgr: no room to register container factory %08x\n", (u32)id);
    return;
  }
  ComponentContainerMgr_aPreRegistered[ComponentContainerMgr_nPreRegistered++] = FactoryPair{id, factory};
}

ComponentContainerFactory* ComponentContainerMgr::FindFactory(int id) {
  for (int i = 0; i < ComponentContainerMgr_nPreRegistered; i++) {
    if (ComponentContainerMgr_aPreRegistered[i].id == id) return ComponentContainerMgr_aPreRegistered[i].factory;
  }
  return nullptr;
}

// ---- The manager ----------------------------------------------------------------

struct ComponentContainerMgr::StreamingContainer {
  Mtx_t local;
  RomInstanceStr* entry;
  CreateCallback callback;
  ComponentContainer* parent;
  u16 deleteWhenUnlocked;
  u16 mayPersist;
  void* context;
};

ComponentContainerMgr* ComponentContainerMgr::mpMgr = nullptr;
ComponentContainerMgr::StreamingContainer ComponentContainerMgr::mStreamingContainers[MAX_STREAMING];
int ComponentContainerMgr::mNumStreamingContainers = 0;

namespace {

const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// A walk over the container list that outlives any deletion its calls make
// (a script releasing the next container, a city cell going): Unlink moves
// the cursor of every walk in progress past the container it removes.
// Walks nest (an update script may flush), innermost first.
struct ContainerWalk {
  ComponentContainer* next;
  ContainerWalk* outer;
};
ContainerWalk* gWalks;

// f(c) for every container in the list when the walk reaches it; f may
// delete c and any other container.
template <class F>
void ForEachContainer(F f) {
  ContainerWalk w{ComponentContainerMgr::GetHead(), gWalks};
  gWalks = &w;
  while (ComponentContainer* c = w.next) {
    w.next = c->mpNext;
    f(c);
  }
  gWalks = w.outer;
}

// The store and key of a persistent container's state.
PersistenceMgr* StoreOf(ComponentContainer* c, unsigned* key) {
  if (c->GetFlags() & CCF_GLOBALSAVE) {
    *key = (unsigned)c->GetName() ^ GameState::GetGlobalSaveID();
    return GameState::GetGamePersistence();
  }
  *key = (unsigned)c->GetName();
  return GameState::GetMissionPersistence();
}

void SaveState(ComponentContainer* c) {
  unsigned size = c->PersistenceSize();
  if (!(c->GetFlags() & CCF_PERSISTENT) || size == 0) return;
  unsigned key;
  if (void* block = StoreOf(c, &key)->Save(key, size)) c->PersistenceSave(block);
}

constexpr const char* kPlaced = "a city's placed object";

// The archetype of that name; one that is not there is named (once), given
// by giver when it is not null.
Archetype* Named(int name, const char* giver) {
  HostNamesGiver given(giver);
  return ArchetypeMgr::Find(name);
}

}  // namespace

bool ComponentContainerMgr::Create() {
  if (mpMgr) return true;
  mpMgr = new (std::nothrow) ComponentContainerMgr();
  if (mpMgr) ContainerScript_CreateMgrGlobal();
  return mpMgr != nullptr;
}

ComponentContainer* ComponentContainerMgr::GetHead() { return mpMgr ? mpMgr->mpHead : nullptr; }

bool ComponentContainerMgr::HostIsListed(const ComponentContainer* c) {
  for (const ComponentContainer* k = GetHead(); k; k = k->mpNext)
    if (k == c) return true;
  return false;
}

void ComponentContainerMgr::LoadState(ComponentContainer* c) {
  if (c->GetFlags() & CCF_PERSISTENT) {
    unsigned key;
    PersistenceMgr* store = StoreOf(c, &key);
    void* block = store->Load(key);
    // A block of another size was saved by another image of the container
    // (or carried by an edited save): reading it would leave the block.
    unsigned size = c->PersistenceSize();
    if (block && size != 0 && store->SizeOf(key) == size) {
      c->PersistenceLoad(block);
      return;
    }
  }
  c->PersistenceReset();
}

ComponentContainer* ComponentContainerMgr::Build(const Mtx_t* local, Archetype* a, RomInstanceStr* entry,
                                                 CityGridInstance* instance, int id, ComponentContainer* parent,
                                                 int deleteWhenUnlocked, int mayPersist, unsigned context,
                                                 bool cityLocks) {
  if (!mpMgr || !a) return nullptr;
  int persistent = mayPersist && Archetype_IsPersistent(a);
  int globalSave = Archetype_IsGlobalSave(a);
  const ComponentHeader* headers =
      entry && entry->RomInstance() ? RomInstance_Components(entry->RomInstance()) : nullptr;
  ComponentContainerFactory* f = a->factory.get();
  ComponentContainer* c = nullptr;
  if (f && (!entry || f->IsModificationAllowed() || !headers)) {
    c = f->Create(local, a, entry, instance, id, parent, deleteWhenUnlocked, persistent, globalSave, context);
  } else {
    ComponentContainerGeneral* g = new (std::nothrow) ComponentContainerGeneral(
        local, a, entry, instance, id, parent, deleteWhenUnlocked, persistent, globalSave, context);
    if (g && !g->Init(headers)) {
      delete g;
      g = nullptr;
    }
    c = g;
  }
  if (!c) {
    OSReport("ComponentContainerMgr: could not create a container of archetype %08x\n", a->name);
    return nullptr;
  }
  if (cityLocks) {
    c->Lock();
  } else {
    c->AddLock();  // the city manager keeps its own locks on the cell
  }
  LoadState(c);
  c->mpPrev = nullptr;
  c->mpNext = mpMgr->mpHead;
  if (mpMgr->mpHead) mpMgr->mpHead->mpPrev = c;
  mpMgr->mpHead = c;
  if (c->GetFlags() & CCF_CREATECHILDRENATSTART) c->CreateChildren();
  return c;
}

ComponentContainer* ComponentContainerMgr::CreateContainer(const Mtx_t* local, int archetype, int deleteWhenUnlocked,
                                                           int id, int mayPersist, ComponentContainer* parent) {
  return Build(local, Named(archetype, nullptr), nullptr, nullptr, id, parent,
               deleteWhenUnlocked, mayPersist && id != 0, 0, true);
}

ComponentContainer* ComponentContainerMgr::CreateContainer(const Mtx_t* local, RomInstanceStr* entry,
                                                           int deleteWhenUnlocked, int mayPersist,
                                                           ComponentContainer* parent) {
  const RomInstance* inst = entry ? entry->RomInstance() : nullptr;
  if (!inst) return nullptr;  // the container needs the resident record
  const u8* rec = reinterpret_cast<const u8*>(inst);
  return Build(local, Named((int)ReadBE32(rec + 24), kPlaced), entry, nullptr, (int)ReadBE32(rec), parent,
               deleteWhenUnlocked, mayPersist, 0, true);
}

ComponentContainer* ComponentContainerMgr::CreateContainer(RomInstanceStr* entry, CityGridInstance* instance,
                                                           int deleteWhenUnlocked, int mayPersist,
                                                           ComponentContainer* parent, unsigned context,
                                                           int archetype) {
  const RomInstance* inst = entry ? entry->RomInstance() : nullptr;
  if (!inst) return nullptr;
  const u8* rec = reinterpret_cast<const u8*>(inst);
  Q_t q{ReadBEF32(rec + 40), ReadBEF32(rec + 44), ReadBEF32(rec + 48), ReadBEF32(rec + 52)};
  V_t p{ReadBEF32(rec + 28), ReadBEF32(rec + 32), ReadBEF32(rec + 36)};
  Mtx_t local;
  Mtx_QV(&local, &q, &p);
  int name = archetype ? archetype : (int)ReadBE32(rec + 24);
  // Host: the city's item names it (a placed light, else a placed object),
  // and gives the container its own name, by which it is found. The
  // archetype's look-up comes from that item alone (a script may hand the
  // same name).
  HostNamesKept kept;
  if (!archetype && gHostNamesRecording) {
    const char* item = RomInstance_Light(inst) ? "light" : "object";
    const u32 place = HostNames_PlaceAt(HOSTNAMES_ITEM, "city", item, 2, 0);
    HostNames_HandedFrom((u32)name, place);
    HostNames_Handed(ReadBE32(rec), HOSTNAMES_ITEM, "city", item, 1);
    kept.Keep((u32)name, place, "archetype");
  }
  Archetype* a;
  {
    HostNamesHandAgain again(kept);
    a = Named(name, kPlaced);
  }
  return Build(&local, a, entry, instance, (int)ReadBE32(rec), parent, deleteWhenUnlocked, mayPersist, context,
               false);
}

void ComponentContainerMgr::CreateContainer(int romInstanceId, const Mtx_t* local, int deleteWhenUnlocked,
                                            CreateCallback callback, void* context, int mayPersist,
                                            ComponentContainer* parent) {
  if (mNumStreamingContainers >= MAX_STREAMING) {
    OSReport("ComponentContainerMgr: streamed creation of %08x dropped, table full\n", (u32)romInstanceId);
    if (callback) callback(context, nullptr);
    return;
  }
  RomInstanceStr* entry = RomInstanceStr::Create((u32)romInstanceId, 0, 0);
  if (!entry) {
    OSReport("ComponentContainerMgr: streamed creation of %08x dropped, no such placed object\n", (u32)romInstanceId);
    if (callback) callback(context, nullptr);
    return;
  }
  mStreamingContainers[mNumStreamingContainers++] = StreamingContainer{
      *local, entry, callback, parent, (u16)(deleteWhenUnlocked != 0), (u16)(mayPersist != 0), context};
}

void ComponentContainerMgr::UpdateInternalForCreateContainer() {
  for (int i = 0; i < mNumStreamingContainers;) {
    StreamingContainer r = mStreamingContainers[i];
    if (!r.entry->isReady()) {
      i++;
      continue;
    }
    mStreamingContainers[i] = mStreamingContainers[--mNumStreamingContainers];
    ComponentContainer* c = CreateContainer(&r.local, r.entry, r.deleteWhenUnlocked, r.mayPersist, r.parent);
    r.entry->Delete(0);
    if (r.callback) {
      r.callback(r.context, c);
    } else if (c) {
      c->SendMsg(MSG_START, 1);
      c->Release();
    }
  }
}

void ComponentContainerMgr::CancelStreamingContainer(void* context, CreateCallback callback) {
  for (int i = 0; i < mNumStreamingContainers;) {
    StreamingContainer& r = mStreamingContainers[i];
    if (r.callback == callback && r.context == context) {
      r.entry->Delete(0);
      r = mStreamingContainers[--mNumStreamingContainers];  // examined again
    } else {
      i++;
    }
  }
}

void ComponentContainerMgr::Unlink(ComponentContainer* c) {
  for (ContainerWalk* w = gWalks; w; w = w->outer) {
    if (w->next == c) w->next = c->mpNext;
  }
  if (c->mpPrev) {
    c->mpPrev->mpNext = c->mpNext;
  } else if (mpMgr && mpMgr->mpHead == c) {
    mpMgr->mpHead = c->mpNext;
  }
  if (c->mpNext) c->mpNext->mpPrev = c->mpPrev;
  c->mpPrev = nullptr;  // mpNext stays readable for a walk that is deleting c
}

void ComponentContainerMgr::PreDeleteContainer(ComponentContainer* c) {
  SaveState(c);
  c->HostRetireHandles();
  c->DeleteChildren();
  c->PreDelete();
  Unlink(c);
}

ComponentContainer* ComponentContainerMgr::FindContainer(int id) { return FindContainer(id, "placed object"); }

ComponentContainer* ComponentContainerMgr::FindContainer(int id, const char* kind) {
  HostNames_LookedUp(kind, (u32)id);
  ComponentContainer* c = HostProbeFindContainer(id);
  // Host: a name that no placed object of the disc holds is named (one
  // placed but not streamed in yet is no lack).
  if (!c && id && StreamMgr::mpMgr && !StreamMgr::HostHolds((u32)id, RomInstanceStr::kType))
    HostNames_ReportLack(kind, (u32)id);
  return c;
}

ComponentContainer* ComponentContainerMgr::HostProbeFindContainer(int id) {
  for (ComponentContainer* c = GetHead(); c; c = c->mpNext) {
    if (c->GetName() == id) return c;
  }
  return nullptr;
}

ComponentContainer* ComponentContainerMgr::GetSingleInstance(int archetype) {
  if (!mpMgr) return nullptr;
  for (int i = 0; i < mpMgr->mnSingle; i++) {
    if (mpMgr->maSingle[i].archetype == archetype) return mpMgr->maSingle[i].container;
  }
  // Used only when the disc has it (the default surface): a lack is no error.
  ComponentContainer* c = Build(&kIdentity, ArchetypeMgr::HostProbeFind(archetype), nullptr, nullptr, 0, nullptr, 1, 0, 0, true);
  if (mpMgr->mnSingle < MAX_SINGLE_INSTANCES) {
    mpMgr->maSingle[mpMgr->mnSingle++] = Single{c, archetype};
  } else {
    OSReport("ComponentContainerMgr: single-instance table full\n");
  }
  return c;
}

// Hands every container whose city-grid slot no cell counts any more back to
// the city manager, which unlocks it; 1 when any was.
static int DestroyUncountedCityInstances() {
  CityMgrPub* city = CityMgrPub_GetCityMgr();
  if (!city) return 0;
  int any = 0;
  ForEachContainer([&](ComponentContainer* c) {
    CityGridInstance* slot = c->GetCityInstance();
    if (!slot || slot->refs != 0 || slot->container.get() != c) return;
    city->DestroyCityInstance(slot);
    any = 1;
  });
  return any;
}

void ComponentContainerMgr::Update(float dt) {
  UpdateInternalForCreateContainer();
  ForEachContainer([dt](ComponentContainer* c) {
    c->Update(dt);  // busy: whatever its script releases, c itself stays
    if (c->GetLockCount() == 0 && ((c->GetFlags() & CCF_DELETEWHENUNLOCKED) || c->IsDead())) {
      PreDeleteContainer(c);
      delete c;
    }
  });
  DestroyUncountedCityInstances();
}

void ComponentContainerMgr::Render() {
  for (ComponentContainer* c = GetHead(); c; c = c->mpNext) {
    if (!c->GetCityInstance() && !c->GetParent() && (c->GetFlags() & CCF_RENDERING)) c->Render(1);
  }
}

void ComponentContainerMgr::Flush() {
  for (bool deleted = true; deleted;) {
    deleted = DestroyUncountedCityInstances() != 0;
    ForEachContainer([&](ComponentContainer* c) {
      if (c->GetLockCount() != 0 || c->IsBusy()) return;
      PreDeleteContainer(c);
      delete c;
      deleted = true;
    });
  }
  // Every request still waiting is told it failed, after the table is
  // empty: a callback may queue again.
  StreamingContainer waiting[MAX_STREAMING];
  const int n = mNumStreamingContainers;
  for (int i = 0; i < n; i++) {
    waiting[i] = mStreamingContainers[i];
    waiting[i].entry->Delete(0);
  }
  mNumStreamingContainers = 0;
  for (int i = 0; i < n; i++)
    if (waiting[i].callback) waiting[i].callback(waiting[i].context, nullptr);
}

void ComponentContainerMgr::ForcePersistenceLoad() {
  ForEachContainer([](ComponentContainer* c) { LoadState(c); });
}

void ComponentContainerMgr::ForcePersistenceSave() {
  ForEachContainer([](ComponentContainer* c) { SaveState(c); });
}

void ComponentContainerMgr::Destroy() {
  if (!mpMgr) return;
  for (int i = 0; i < mpMgr->mnSingle; i++) {
    if (ComponentContainer* c = mpMgr->maSingle[i].container) c->Release();
  }
  mpMgr->mnSingle = 0;
  while (ComponentContainer* c = mpMgr->mpHead) {
    PreDeleteContainer(c);
    delete c;
  }
  for (int i = 0; i < mNumStreamingContainers; i++) mStreamingContainers[i].entry->Delete(0);
  mNumStreamingContainers = 0;
  delete mpMgr;
  mpMgr = nullptr;
  ContainerScript_Destroy();
}

void ComponentContainerMgr::DeletePhysical(hkpRigidBody* body, IcsStr* icsEntry, int removeFromWorld) {
  if (body) {
    if (removeFromWorld && body->getWorld()) body->getWorld()->removeEntity(body);
    body->removeReference();
  }
  PhysSvc_IcsRelease(icsEntry);
}
