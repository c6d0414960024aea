// IcsStr, the streamed collision-shape unit (see core/streamunittypes.h).
// Main thread only; units must go before the physics world does.

#include "components/havokphysics.h"
#include "core/streamunittypes.h"
#include "host/os.h"

IcsStr::~IcsStr() {
  if (mpShape) mpShape->removeReference();
}

void IcsStr::Resolve(int reload) {
  if (reload) return;
  flags |= SDE_RESOLVED | SDE_RELOCATED;
  hkVector4 centre;
  hkMatrix3 inertia;
  mpShape = data ? HavokPhysics::CreateShapeFromStream(data, size, &centre, &inertia) : nullptr;
  if (!mpShape) {
    OSReport("IcsStr - Error, collision data %08x refused\n", id);
    return;
  }
  mCentre = V_HavokV(centre);
  mInertia = V_t{inertia(0, 0), inertia(1, 1), inertia(2, 2)};
}
