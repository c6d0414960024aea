// Least stand-in of the collision-shape stream units (see physicalservices.h).

#include "components/physicalservices.h"

#include <new>

#include "components/havokphysics.h"
#include "host/os.h"

class IcsStr {
 public:
  u32 name = 0;
  int refs = 1;
  bool resolved = false;
  hkpShape* shape = nullptr;
  V_t centre{0, 0, 0};
  V_t inertia{0, 0, 0};
  IcsStr* next = nullptr;
};

namespace {

constexpr int kMaxBlobs = 64;

struct Blob {
  u32 name;
  const void* data;
  u32 size;
};

Blob gBlobs[kMaxBlobs];
int gNumBlobs;
IcsStr* gUnits;

const Blob* FindBlob(u32 name) {
  for (int i = 0; i < gNumBlobs; i++)
    if (gBlobs[i].name == name) return &gBlobs[i];
  return nullptr;
}

void Resolve(IcsStr* u, const Blob* b) {
  hkVector4 centre;
  hkMatrix3 inertia;
  u->resolved = true;
  u->shape = HavokPhysics::CreateShapeFromStream(b->data, b->size, &centre, &inertia);
  if (!u->shape) {
    OSReport("IcsStr: collision data %08x refused\n", u->name);
    return;
  }
  u->centre = V_HavokV(centre);
  u->inertia = V_t{inertia(0, 0), inertia(1, 1), inertia(2, 2)};
}

}  // namespace

IcsStr* PhysSvc_IcsCreate(u32 name) {
  if (!name) return nullptr;
  for (IcsStr* u = gUnits; u; u = u->next) {
    if (u->name == name) {
      u->refs++;
      return u;
    }
  }
  IcsStr* u = new (std::nothrow) IcsStr();
  if (!u) return nullptr;
  u->name = name;
  u->next = gUnits;
  gUnits = u;
  if (const Blob* b = FindBlob(name)) Resolve(u, b);
  return u;
}

void PhysSvc_IcsRelease(IcsStr* unit) {
  if (!unit || --unit->refs > 0) return;
  for (IcsStr** p = &gUnits; *p; p = &(*p)->next) {
    if (*p == unit) {
      *p = unit->next;
      break;
    }
  }
  if (unit->shape) unit->shape->removeReference();
  delete unit;
}

hkpShape* PhysSvc_IcsShape(const IcsStr* unit) { return unit ? unit->shape : nullptr; }
V_t PhysSvc_IcsCentre(const IcsStr* unit) { return unit ? unit->centre : V_t{0, 0, 0}; }
V_t PhysSvc_IcsInertia(const IcsStr* unit) { return unit ? unit->inertia : V_t{0, 0, 0}; }
u32 PhysSvc_IcsName(const RomInstance*) { return 0; }

void PhysSvc_IcsProvide(u32 name, const void* blob, u32 size) {
  for (int i = 0; i < gNumBlobs; i++) {
    if (gBlobs[i].name == name) gBlobs[i] = gBlobs[--gNumBlobs];
  }
  if (!blob) return;
  if (gNumBlobs >= kMaxBlobs) {
    OSReport("IcsStr: no room for collision data %08x\n", name);
    return;
  }
  gBlobs[gNumBlobs++] = Blob{name, blob, size};
  for (IcsStr* u = gUnits; u; u = u->next)
    if (u->name == name && !u->resolved) Resolve(u, &gBlobs[gNumBlobs - 1]);
}

int PhysSvc_IcsCount() {
  int n = 0;
  for (IcsStr* u = gUnits; u; u = u->next) n++;
  return n;
}
