// NarrowPhasePhantom (see narrowphasephantom.h).

#include "player/narrowphasephantom.h"

// Refills the phantom's contact points on demand from a closest-point query; each refresh replaces
// the earlier points.
NarrowPhasePhantom::NarrowPhasePhantom(const hkpShape* shape, const hkTransform& transform, unsigned filterInfo)
    : hkpSimpleShapePhantom(shape, transform, filterInfo) {}

NarrowPhasePhantom::~NarrowPhasePhantom() { mCollisionPoints.clearAndDeallocate(); }

int NarrowPhasePhantom::refreshNarrowPhaseCollisions() {
  mCollisionPoints.clear();
  hkpAllCdPointCollector collector;
  hkpCollisionInput touching;
  // With zero tolerance, bodies that are merely near give no point.
  touching.m_tolerance = 0.0f;
  getClosestPoints(collector, &touching);
  for (const hkpRootCdPoint& hit : collector.getHits()) mCollisionPoints.pushBack(hit.m_contact);
  return mCollisionPoints.getSize();
}
