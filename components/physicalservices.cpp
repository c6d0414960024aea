// The physical components' access to collision-shape units (see
// physicalservices.h): the streamed IcsStr while a streaming manager
// exists, otherwise a unit fed by PhysSvc_IcsProvide.

#include "components/physicalservices.h"

#include <new>

#include "components/havokphysics.h"
#include "core/hostnames.h"
#include "core/rominstance.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "host/os.h"

// A unit made without a streaming manager.
class ProvidedIcs {
 public:
  u32 name = 0;
  // Starts at the creator's reference, so PhysSvc_IcsCreate adds one only when it finds an
  // existing unit.
  int refs = 1;
  // Means a blob has been tried, not that a shape exists: a refused blob sets it too.
  bool resolved = false;
  hkpShape* shape = nullptr;
  V_t centre{0, 0, 0};
  V_t inertia{0, 0, 0};
  ProvidedIcs* next = nullptr;
};

namespace {

constexpr int kMaxBlobs = 64;

struct Blob {
  u32 name;
  // Only the pointer is stored, so the caller's memory must outlast the entry.
  const void* data;
  u32 size;
};

Blob gBlobs[kMaxBlobs];
int gNumBlobs;
ProvidedIcs* gUnits;

const Blob* FindBlob(u32 name) {
  for (int i = 0; i < gNumBlobs; i++)
    if (gBlobs[i].name == name) return &gBlobs[i];
  return nullptr;
}

void Resolve(ProvidedIcs* u, const Blob* b) {
  hkVector4 centre;
  hkMatrix3 inertia;
  // Set before the attempt, so a refused blob is not tried again on this unit when its name is
  // provided once more.
  u->resolved = true;
  u->shape = HavokPhysics::CreateShapeFromStream(b->data, b->size, &centre, &inertia);
  if (!u->shape) {
    OSReport("IcsStr: collision data %08x refused\n", u->name);
    return;
  }
  u->centre = V_HavokV(centre);
  // Only the diagonal is kept; the off-diagonal terms are dropped.
  u->inertia = V_t{inertia(0, 0), inertia(1, 1), inertia(2, 2)};
}

}  // namespace

// The provided unit behind a handle, or null for a streamed unit.
static ProvidedIcs* Provided(const IcsStr* unit) {
  // Compares addresses without reading through the handle, since it may point to a real IcsStr
  // instead of a ProvidedIcs.
  for (ProvidedIcs* u = gUnits; u; u = u->next)
    if (reinterpret_cast<const void*>(u) == reinterpret_cast<const void*>(unit)) return u;
  return nullptr;
}

IcsStr* PhysSvc_IcsCreate(u32 name) {
  if (!name) return nullptr;
  if (StreamMgr::mpMgr) return IcsStr::Create(name, 0, 0);
  for (ProvidedIcs* u = gUnits; u; u = u->next) {
    if (u->name == name) {
      u->refs++;
      return reinterpret_cast<IcsStr*>(u);
    }
  }
  ProvidedIcs* u = new (std::nothrow) ProvidedIcs();
  if (!u) return nullptr;
  u->name = name;
  u->next = gUnits;
  gUnits = u;
  // Without a blob the unit still goes out, with a null shape, and waits in the list for
  // PhysSvc_IcsProvide.
  if (const Blob* b = FindBlob(name)) Resolve(u, b);
  return reinterpret_cast<IcsStr*>(u);
}

IcsStr* PhysSvc_IcsCreateNamed(u32 name) {
  HostNames_LookedUp("collision shape", name);
  // Without a streaming manager there is nothing to ask, so no lack is reported.
  if (name && StreamMgr::mpMgr && !StreamMgr::HostHolds(name, IcsStr::kType))
    HostNames_ReportLack("collision shape", name);
  return PhysSvc_IcsCreate(name);
}

void PhysSvc_IcsRelease(IcsStr* unit) {
  if (!unit) return;
  // List membership decides, not whether a manager exists now, so a unit made before the manager
  // appeared is still released the right way.
  ProvidedIcs* p = Provided(unit);
  if (!p) {
    unit->Delete(0);
    return;
  }
  if (--p->refs > 0) return;
  // Walks the links themselves, so the first unit is unlinked like any other, without a special
  // case.
  for (ProvidedIcs** q = &gUnits; *q; q = &(*q)->next) {
    if (*q == p) {
      *q = p->next;
      break;
    }
  }
  if (p->shape) p->shape->removeReference();
  delete p;
}

hkpShape* PhysSvc_IcsShape(const IcsStr* unit) {
  if (!unit) return nullptr;
  const ProvidedIcs* p = Provided(unit);
  return p ? p->shape : unit->GetShape();
}
V_t PhysSvc_IcsCentre(const IcsStr* unit) {
  if (!unit) return V_t{0, 0, 0};
  const ProvidedIcs* p = Provided(unit);
  return p ? p->centre : unit->GetCenterOfMass();
}
V_t PhysSvc_IcsInertia(const IcsStr* unit) {
  if (!unit) return V_t{0, 0, 0};
  const ProvidedIcs* p = Provided(unit);
  return p ? p->inertia : unit->GetInertia();
}
u32 PhysSvc_IcsName(const RomInstance* instance) { return instance ? RomInstance_IcsName(instance) : 0; }

void PhysSvc_IcsProvide(u32 name, const void* blob, u32 size) {
  for (int i = 0; i < gNumBlobs; i++) {
    // Fills the gap with the last entry: with three blobs, removing index 0 moves index 2 there
    // and leaves two. Order is lost, but a name is held at most once, so the moved entry needs no
    // second look.
    if (gBlobs[i].name == name) gBlobs[i] = gBlobs[--gNumBlobs];
  }
  // Units already resolved keep their shape after a withdrawal.
  if (!blob) return;
  if (gNumBlobs >= kMaxBlobs) {
    OSReport("IcsStr: no room for collision data %08x\n", name);
    return;
  }
  gBlobs[gNumBlobs++] = Blob{name, blob, size};
  // Only units that were still waiting take the new blob; a resolved one keeps its old shape until
  // it is released and created again.
  for (ProvidedIcs* u = gUnits; u; u = u->next)
    if (u->name == name && !u->resolved) Resolve(u, &gBlobs[gNumBlobs - 1]);
}

int PhysSvc_IcsCount() {
  int n = 0;
  for (ProvidedIcs* u = gUnits; u; u = u->next) n++;
  return n;
}
