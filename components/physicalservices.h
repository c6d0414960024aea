// What the physical components need of the core's collision-shape stream
// units (IcsStr) and ROM instances, in one place. While a streaming manager
// exists a handle is the streamed IcsStr itself. Without one (tools and
// tests that run physics alone) units are kept in a list, one per collision
// name with a reference count, and resolved when the blob of their name is
// provided (PhysSvc_IcsProvide). A resolved unit holds the shape made by
// HavokPhysics::CreateShapeFromStream, the centre of mass and the diagonal
// of the unit-mass inertia; a refused blob resolves to no shape.
//
// Main thread only; units must be released before HavokPhysics::Quit.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

class IcsStr;
class hkpShape;
struct RomInstance;

// IcsStr::Create(name, 0, 0): one more reference on the unit of the name;
// null when no unit can be made (name 0, or out of memory).
IcsStr* PhysSvc_IcsCreate(u32 name);
// PhysSvc_IcsCreate of a shape a body's setting names in place of its
// object's own: a name from data, so one no city of the disc holds is said
// once ("collision shape").
IcsStr* PhysSvc_IcsCreateNamed(u32 name);
// StreamDataEntry::Delete(0): drops one reference; the last frees the unit
// and its shape. Nothing for null.
void PhysSvc_IcsRelease(IcsStr* unit);
// The unit's shape once resolved, else null; its centre of mass and inertia
// diagonal (zeros before).
hkpShape* PhysSvc_IcsShape(const IcsStr* unit);
V_t PhysSvc_IcsCentre(const IcsStr* unit);
V_t PhysSvc_IcsInertia(const IcsStr* unit);
// RomInstance_IcsName: the collision name of a ROM instance, 0 when none.
u32 PhysSvc_IcsName(const RomInstance* instance);

// The blob of a collision name (kept by the caller while units live),
// resolving its waiting units at once; a null blob withdraws the name.
void PhysSvc_IcsProvide(u32 name, const void* blob, u32 size);
// Units alive (for leak checks).
int PhysSvc_IcsCount();
