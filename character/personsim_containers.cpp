// PersonSim carried containers, attached objects, head turning and beaming
// (see personsim.h). Placing a container writes its local matrix and marks
// it moved; its components update it later in the same world update.

#include <cmath>

#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "components/component.h"
#include "components/componentcontainer.h"
#include "components/havokphysics.h"
#include "components/meshcomponent.h"
#include "components/physicalcomponent.h"
#include "components/triggercomponent.h"
#include "core/brixmtx.h"
#include "core/brixquat.h"
#include "core/brixvect.h"
#include "gameplay/pointofinterestcomponent.h"
#include "gfx/character.h"
#include "gfx/cs_skelbone.h"
#include "host/mtx.h"
#include "host/os.h"

namespace {

constexpr int kTypeObjectLock = 0x0DAF3E71;
constexpr int kTypePhysicalShape = (int)0xE48E620F;
constexpr int kTypePhysical = (int)0xD7293008;
constexpr u32 kAxisX = 0x8CDC1683;
constexpr u32 kAxisY = 0xFBDB2615;
// Used with both signs in UpdateManipulatedBones: added to the turn limits for the point already
// being looked at, subtracted for a new one.
constexpr float kLimitMargin = 0.0523599f;  // 3 degrees
constexpr int kMarkerBody = 35, kMarkerEyeCenter = 131, kMarkerEyeLeft = 129, kMarkerEyeRight = 130;
constexpr int kMarkerLeftFoot = 65, kMarkerRightFoot = 66, kMarkerLeftHand = 97, kMarkerRightHand = 98;
constexpr int kMarkerBreathBeam = 137;

// marker x mtx, the marker's translation scaled first.
void AtMarker(Mtx_t* out, const Mtx_t* marker, const Mtx_t* mtx, float scale) {
  // Works on a copy, so the model's own marker stays unscaled. Only the offset is scaled, not the
  // rotation: an offset of (0, 1.5, 0) at scale 2 becomes (0, 3, 0) before mtx is applied.
  Mtx_t m = *marker;
  m.m[3][0] *= scale, m.m[3][1] *= scale, m.m[3][2] *= scale;
  PSMTX44Concat(m.m, mtx->m, out->m);
}

// Matrices here use row vectors, so row r of the rotation part is local axis r seen in the outer
// space, and row 3 is the translation.
void Row(const Mtx_t* m, int r, V_t* out) { V_Set(out, m->m[r][0], m->m[r][1], m->m[r][2]); }

// Any value other than the two known hashes selects row 2, the Z axis.
int AxisRow(u32 axis) { return axis == kAxisX ? 0 : axis == kAxisY ? 1 : 2; }

// The pure rotation of a quaternion as a matrix.
void RotMtx(Mtx_t* out, const Q_t* q) { Mtx_Q(out, q); }

// The physics bodies of an attached object, each through fn.
template <class Fn>
void ForObjectBodies(ComponentContainer* c, Fn fn) {
  // Both component types are tried, and a component that has no rigid body yet is passed over
  // without calling fn.
  for (int type : {kTypePhysicalShape, kTypePhysical}) {
    auto* comp = static_cast<PhysicalBaseComponent*>(c->GetComponentByType(type));
    if (hkpRigidBody* body = comp ? comp->GetRigidBody() : nullptr) fn(body);
  }
}

// Marks an attached object's physics bodies as the person's, so that hits
// on it are credited to the person; true when a body was marked.
bool SetBodiesOwner(PersonSim* p, ComponentContainer* c) {
  bool done = false;
  ForObjectBodies(c, [&](hkpRigidBody* body) {
    HavokPhysics::SetObjectProperty(body, HAVOK_PROP_PERSON, p);
    done = true;
  });
  return done;
}

}  // namespace

void PersonSim_UnmarkObjectBodies(PersonSim* p, ComponentContainer* c) {
  // The property is cleared only while it still names this person, so a mark that another person
  // has since put on the same body survives.
  ForObjectBodies(c, [p](hkpRigidBody* body) {
    if (HavokPhysics::GetObjectProperty(body, HAVOK_PROP_PERSON) == p)
      HavokPhysics::SetObjectProperty(body, HAVOK_PROP_PERSON, nullptr);
  });
}

// Refreshes the hand markers, then places the effect containers and the
// weapons: each at its model marker x mtx (the marker's translation scaled;
// skipped when the model lacks the marker), the head weapon at mtx itself.
template <class Place>
static void PlaceCarried(PersonSim* p, const Mtx_t* mtx, float scale, Place place) {
  // Both hand pointers are refreshed before the table below reads them. They become null when the
  // current model has no such marker, and the hand weapons are then skipped.
  p->mpLeftHandMarker = p->GetMarkerMtx(kMarkerLeftHand);
  p->mpRightHandMarker = p->GetMarkerMtx(kMarkerRightHand);
  struct {
    ComponentContainer* c;
    const Mtx_t* marker;
  } carried[] = {{p->mpBodyEffect, p->GetMarkerMtx(kMarkerBody)},
                 {p->mpEyeCenterEffect, p->GetMarkerMtx(kMarkerEyeCenter)},
                 {p->mpEyeLeftEffect, p->GetMarkerMtx(kMarkerEyeLeft)},
                 {p->mpEyeRightEffect, p->GetMarkerMtx(kMarkerEyeRight)},
                 {p->mapWeapons[WEAPON_LEFTHAND], p->mpLeftHandMarker},
                 {p->mapWeapons[WEAPON_RIGHTHAND], p->mpRightHandMarker},
                 {p->mapWeapons[WEAPON_LEFTFOOT], p->GetMarkerMtx(kMarkerLeftFoot)},
                 {p->mapWeapons[WEAPON_RIGHTFOOT], p->GetMarkerMtx(kMarkerRightFoot)}};
  for (auto& e : carried) {
    if (!e.c || !e.marker) continue;
    Mtx_t m;
    AtMarker(&m, e.marker, mtx, scale);
    place(e.c, &m);
  }
  if (p->mapWeapons[WEAPON_HEAD]) place(p->mapWeapons[WEAPON_HEAD], mtx);
}

// Shared body of the two public update calls. The translation of mtx is taken as the person's
// ground point, and heights above it are added per container.
static void PlaceAll(PersonSim* p, const Mtx_t* mtx, float scale) {
  const PersonSimDesc* d = p->mpDesc;
  V_t at{mtx->m[3][0], mtx->m[3][1], mtx->m[3][2]};
  if (ComponentContainer* hint = p->mpHintContainer.Get()) {
    V_t h{at.x, at.y + p->mfHintHeight * scale, at.z};
    hint->SetPos(&h);
    hint->SetFlags(CCF_MOVABLE);
  }
  if (p->mpPhysicalContainer) {
    p->mpPhysicalContainer->SetPos(&at);
    p->mpPhysicalContainer->SetFlags(CCF_MOVABLE);
  }
  if (p->mpContainer) {
    Mtx_t m = *mtx;
    // Lifts the container from the ground point to the middle of the proxy. At scale 1 with length
    // 1.2 and radius 0.3, a lying proxy is raised by 0.3 and an upright one by 0.6 + 0.3 = 0.9.
    m.m[3][1] += d->horizontalProxy ? d->proxyRadius * scale : 0.5f * d->proxyLength * scale + d->proxyRadius;
    PersonSim_Place(p->mpContainer, &m);
  }
  PlaceCarried(p, mtx, scale, PersonSim_Place);

  for (int i = 0; i < p->mnAttached;) {
    PersonSim::Attached& a = p->maAttached[i];
    ComponentContainer* c = a.container;
    // A slot without a container is kept and stepped over, so the index must advance here by hand.
    if (!c) {
      i++;
      continue;
    }
    Component* lock = c->GetComponentByType(kTypeObjectLock);
    if (lock && lock->IsDead()) {
      // This record, not the first of its marker and archetype: that may be
      // a live twin. The last record moves into slot i, examined next.
      p->RemoveAttachedAt(i);
      continue;
    }
    // A marker takes precedence over a bone. When the named marker or bone is not found, the
    // object is not placed and keeps its last matrix. PERSON_MARKER_SELF uses mVisualMtx directly,
    // without mtx or scale.
    if (a.marker) {
      if (a.marker == PERSON_MARKER_SELF) {
        PersonSim_Place(c, &p->mVisualMtx);
      } else if (const Mtx_t* marker = p->GetMarkerMtx(a.marker)) {
        Mtx_t m;
        AtMarker(&m, marker, mtx, scale);
        PersonSim_Place(c, &m);
      }
    } else if (a.bone && p->mpCharacter) {
      if (const Mtx_t* bone = p->mpCharacter->GetBoneMtx(a.bone)) {
        Mtx_t m;
        AtMarker(&m, bone, mtx, scale);
        PersonSim_Place(c, &m);
        // An object on a bone also gets its component matrix written right away, instead of
        // waiting for a later container update.
        c->SetCompMtx(&m);
      }
    }
    // Marking is retried on each call until it succeeds. An object that has a physics component
    // but no rigid body yet gives neither any nor none, so its flag stays 0; one without physics
    // components is settled at once.
    if (!p->maAttachedOwnerSet[i]) {
      bool any = SetBodiesOwner(p, c);
      bool none = !c->GetComponentByType(kTypePhysicalShape) && !c->GetComponentByType(kTypePhysical);
      if (any || none) p->maAttachedOwnerSet[i] = 1;
    }
    i++;
  }
}

void PersonSim::UpdateContainers(const Mtx_t* mtx) { PlaceAll(this, mtx, 1.0f); }

void PersonSim::UpdateAndScaleContainers(const Mtx_t* mtx, float scale) { PlaceAll(this, mtx, scale); }

void PersonSim::UpdateAccessories(float dt) {
  for (int i = 0; i < mnAttached; i++)
    if (maAttached[i].container) UpdateAttachedObjectComponent(maAttached[i].container, dt);
}

void PersonSim::UpdateAttachedObjectComponent(ComponentContainer* container, float dt) {
  container->Update(dt);
  // The component matrix is rebuilt only when flagged invalid: local matrix times the parent's
  // component matrix, or the local matrix alone at a root. This must come before the recursion
  // below, because children multiply by this container's result.
  if (!(container->GetFlags() & CCF_COMPMTXVALID)) {
    if (ComponentContainer* parent = container->GetParent()) {
      container->MulCompMtx(container->GetMtx(), parent->GetCompMtx());
    } else {
      container->SetCompMtx(container->GetMtx());
    }
    container->SetFlags(CCF_COMPMTXVALID);
  }
  for (unsigned i = 0; i < container->GetNumComponents(); i++) {
    container->GetComponent(i)->Update(dt);
    for (ComponentContainer* child = container->GetChild(); child; child = child->GetSibling())
      UpdateAttachedObjectComponent(child, dt);
  }
}

// ---- Head turning -------------------------------------------------------------

static const PointOfInterestComponent* InterestOf(TriggerComponent* t) {
  ComponentContainer* c = t ? t->GetParent() : nullptr;
  return c ? static_cast<const PointOfInterestComponent*>(c->GetComponentByType(PointOfInterestComponent::TYPE))
           : nullptr;
}

static void InterestPoint(const Component* ic, V_t* out) {
  const auto* poi = static_cast<const PointOfInterestComponent*>(ic);
  // The point is stored relative to its container, so the component matrix turns it into a world
  // position.
  Mtx_MulV(ic->GetParent()->GetCompMtx(), &poi->mSettings.point, out);
}

// Keeps the interest records in step with the triggers, picks the point to look at and installs or
// removes the ManipulateBone callback, which does the actual turning. mpInterestTarget carries the
// choice from here to the callback.
void PersonSim::UpdateManipulatedBones(float dt) {
  BoneManipulator& m = maBoneManipulators[0];
  const PersonSimBoneManipulatorDesc& md = mpDesc->boneManipulators[0];
  // The index names a bone of the current model, or head turning waits.
  const Mtx_t* bone = mpCharacter ? mpCharacter->GetBoneMtx(m.bone) : nullptr;
  // Heads turn only on screen and at the most detailed LOD. Otherwise the callback is taken off
  // once, guarded by the flag, and the early return also freezes the look and cooldown timers.
  if (!mpCharacter || mpCharacter->mnCurrentLod != 0 || TstFlag(LO_OFFSCREEN)) {
    if (TstFlag(HI_MANIPULATORS)) {
      ClrFlag(HI_MANIPULATORS);
      if (bone) mpCharacter->SetBoneManipulatorCB((u32)m.bone, nullptr, nullptr);
    }
    return;
  }
  if (!bone) return;
  if (!TstFlag(HI_MANIPULATORS)) {
    mpCharacter->SetBoneManipulatorCB((u32)m.bone, ManipulateBone, this);
    SetFlag(HI_MANIPULATORS);
  }

  // Interest records follow the triggers the listener is inside.
  for (int t = 0; t < mnPOITriggers; t++) {
    const PointOfInterestComponent* ic = InterestOf(mapPOITriggers[t]);
    if (!ic) continue;
    bool listed = false;
    for (int i = 0; i < mnInterests; i++) listed |= maInterests[i].component.Is(ic);
    // Two triggers that lead to the same component share one record. When the table is full the
    // point is ignored for now and tried again on the next call.
    if (listed || mnInterests >= MAX_INTERESTS) continue;
    maInterests[mnInterests++] = Interest{HostRef<Component>(const_cast<PointOfInterestComponent*>(ic)), 1, 0.0f};
    ic->HostActed();  // a person keeps a record of it
  }
  // A record whose point is gone is dropped with it.
  const Component* target = mpInterestTarget ? mpInterestTarget->component.Get() : nullptr;
  for (int i = 0; i < mnInterests;) {
    const Component* ic = maInterests[i].component.Get();
    bool present = false;
    for (int t = 0; t < mnPOITriggers && ic; t++) present |= InterestOf(mapPOITriggers[t]) == ic;
    if (present) {
      i++;
      continue;
    }
    for (int k = i; k + 1 < mnInterests; k++) maInterests[k] = maInterests[k + 1];
    mnInterests--;
  }
  mpInterestTarget = nullptr;
  for (int i = 0; i < mnInterests; i++)
    if (maInterests[i].component.Is(target)) mpInterestTarget = &maInterests[i];
  for (int i = 0; i < mnInterests; i++) {
    Interest& r = maInterests[i];
    const auto* poi = static_cast<const PointOfInterestComponent*>(r.component.Get());
    // The timer has two meanings: look time left for the current target, cooldown left for an
    // unavailable record. With lookTime 2 and cooldown 5, a point is watched for up to 2 seconds,
    // then ignored for 5. A negative cooldown keeps it unavailable for as long as the record
    // exists.
    if (&r == mpInterestTarget) {
      r.timer -= dt;
      if (r.timer <= 0) {
        r.available = 0;
        r.timer = poi->mSettings.cooldown;
        mpInterestTarget = nullptr;
      }
    } else if (!r.available && poi->mSettings.cooldown >= 0) {
      r.timer -= dt;
      if (r.timer <= 0) r.available = 1;
    }
  }

  // The bone's world position and forward axes.
  const Mtx_t* parent = mpCharacter->GetBoneMtx(m.parent);
  const Mtx_t* unmodified = mpCharacter->GetUnModifiedBoneMtx(m.bone);
  int row = AxisRow(md.forwardAxis);
  // Bone matrices are relative to the model, so mVisualMtx is applied to get the world position p
  // and the direction f.
  V_t local{bone->m[3][0], bone->m[3][1], bone->m[3][2]}, p;
  Mtx_MulV(&mVisualMtx, &local, &p);
  V_t f, f0;
  Row(bone, row, &f);
  Mtx_MulV3(&mVisualMtx, &f, &f);
  V_Norm(&f);
  Mtx_t parentWorld = mVisualMtx;
  if (parent) PSMTX44Concat(parent->m, mVisualMtx.m, parentWorld.m);
  // f is where the bone points now and f0 where it would point without the manipulator. Without an
  // unmodified matrix both are equal, so the turn back counts as finished at once.
  if (parent && unmodified) {
    Row(unmodified, row, &f0);
    Mtx_MulV3(&parentWorld, &f0, &f0);
    V_Norm(&f0);
  } else {
    f0 = f;
  }
  Mtx_t rest;
  // The bind pose under the current parent gives the neutral axes. Angle limits are measured from
  // these and not from the turned head, so the limits don't move along with the head.
  PSMTX44Concat(m.bind.m, parentWorld.m, rest.m);
  V_t R[3];
  for (int r = 0; r < 3; r++) Row(&rest, r, &R[r]);

  // Candidates of a listed interest type, within range, by priority then distance.
  struct Candidate {
    Interest* record;
    int priority;
    float dist2;
    V_t d;
  } cands[MAX_INTERESTS];
  int n = 0;
  if (mnInterests && !mbHostInterestTypesLookedUp) {
    mbHostInterestTypesLookedUp = true;
    HostLookUpInterests(md.interestListName, true);
  }
  for (int i = 0; i < mnInterests; i++) {
    Interest& r = maInterests[i];
    const auto* poi = static_cast<const PointOfInterestComponent*>(r.component.Get());
    bool typeOk = false;
    // The type must appear under this manipulator's list name. The loop is bounded by the array
    // size as well as by the stored count.
    for (u32 l = 0; l < mpDesc->numInterestLists && l < PERSONSIMDESC_MAX_INTEREST_LISTS; l++)
      typeOk |= mpDesc->interestLists[l].name == md.interestListName &&
                mpDesc->interestLists[l].interestType == (u32)poi->mSettings.interestType;
    if (!typeOk || !r.available) continue;
    const Mtx_t* at = poi->GetParent()->GetCompMtx();
    V_t pos{at->m[3][0], at->m[3][1], at->m[3][2]};
    V_t rel;
    V_SubV(&rel, &pos, &p);
    float d2 = V_Dot(&rel, &rel);
    // Range is tested with squares, so a range of 5 admits d2 up to 25. It is measured to the
    // container's origin, while the look direction kept for the angle test goes to the interest
    // point itself.
    if (d2 > poi->mSettings.range * poi->mSettings.range) continue;
    V_t look;
    InterestPoint(poi, &look);
    V_SubV(&look, &look, &p);
    cands[n++] = Candidate{&r, poi->mSettings.priority, d2, look};
  }
  // Priority first (highest), then distance (nearest); at most 8, so insertion.
  for (int i = 1; i < n; i++) {
    Candidate c = cands[i];
    int k = i;
    // Priorities 1, 3, 3 with squared distances 4, 9, 1 end up as 3/1, 3/9, 1/4. Full ties keep
    // their record order.
    for (; k > 0 && (cands[k - 1].priority < c.priority ||
                     (cands[k - 1].priority == c.priority && cands[k - 1].dist2 > c.dist2));
         k--)
      cands[k] = cands[k - 1];
    cands[k] = c;
  }
  Interest* chosen = nullptr;
  // With head turning switched off nothing is chosen, and the code falls through to the release
  // path, which lets the head turn back.
  if (TstFlag(HI_HEADTURN)) {
    int a = row, b = (row + 1) % 3, c = (row + 2) % 3;
    // The first candidate within the limits wins, so a point of high priority that is out of reach
    // gives way to a lower one that can be looked at.
    for (int i = 0; i < n && !chosen; i++) {
      const V_t& d = cands[i].d;
      float horiz = atan2f(V_Dot(&d, &R[b]), V_Dot(&d, &R[a]));
      float vert = atan2f(V_Dot(&d, &R[c]), V_Dot(&d, &R[a]));
      // The two margins stop the head from flickering at the limit. With a 60 degree limit, a new
      // point is accepted up to 57 degrees and the current one is held up to 63.
      float margin = cands[i].record == mpInterestTarget ? kLimitMargin : -kLimitMargin;
      if (fabsf(horiz) <= md.maxHorizAngle + margin && fabsf(vert) <= md.maxVertAngle + margin)
        chosen = cands[i].record;
    }
  }
  if (chosen) {
    // The look timer is started only when the target changes; restarting it for the same target
    // would keep it from ever running out.
    if (chosen != mpInterestTarget) {
      const Component* ic = chosen->component.Get();
      ic->HostActed();  // a head turns to it
      chosen->timer = static_cast<const PointOfInterestComponent*>(ic)->mSettings.lookTime;
      // Host: the log names each new look (person and point container).
      const ComponentContainer* at = ic->GetParent();
      OSReport("PersonSim: %08x turns its head to %08x\n", (u32)mnName, (u32)(at ? at->GetName() : 0));
    }
    mpInterestTarget = chosen;
    if (m.state == 0) {
      m.state = 1;
      mpCharacter->SetBoneManipulatorCB((u32)m.bone, ManipulateBone, this);
    }
    return;
  }
  mpInterestTarget = nullptr;
  // The callback stays installed after the target is lost until the head has eased back. A dot
  // product above 0.999 means the two directions are within about 2.6 degrees, close enough to
  // hand the bone back to the animation.
  if (m.state == 0 || V_Dot(&f, &f0) > 0.999f) {
    m.state = 0;
    mpCharacter->SetBoneManipulatorCB((u32)m.bone, nullptr, nullptr);
    ClrFlag(HI_MANIPULATORS);
  }
}

// Computes the bone's world rotation now and its goal, moves part of the way between them, and
// writes the result back relative to the parent. Another bone's call, or a missing bone, leaves
// out untouched.
void PersonSim::ManipulateBone(int bone, void* person, const Q_t* parentRotation, const Q_t* boneRotation,
                               SkelBone* out) {
  PersonSim* p = static_cast<PersonSim*>(person);
  const BoneManipulator& m = p->maBoneManipulators[0];
  const Mtx_t* b = p->mpCharacter ? p->mpCharacter->GetBoneMtx(bone) : nullptr;
  if (bone != m.bone || !b) return;
  const PersonSimBoneManipulatorDesc& md = p->mpDesc->boneManipulators[0];
  Mtx_t P, rot;
  RotMtx(&rot, parentRotation);
  PSMTX44Concat(rot.m, p->mVisualMtx.m, P.m);
  // Only rotations are combined here; the person's position would otherwise leak into the products
  // and the inverse below.
  P.m[3][0] = P.m[3][1] = P.m[3][2] = 0;
  Mtx_t G;
  // The point may go between the bones' update and this callback.
  const Component* target = p->mpInterestTarget ? p->mpInterestTarget->component.Get() : nullptr;
  if (target) {
    V_t look;
    InterestPoint(target, &look);
    V_t local{b->m[3][0], b->m[3][1], b->m[3][2]}, at;
    Mtx_MulV(&p->mVisualMtx, &local, &at);
    V_t d, side, up, yAxis{0, 1, 0};
    V_SubV(&d, &look, &at);
    // Builds three perpendicular axes around the look direction, using world Y to keep the head
    // upright.
    V_Cross(&side, &yAxis, &d);
    V_Cross(&up, &d, &side);
    V_Norm(&d);
    V_Norm(&side);
    V_Norm(&up);
    const V_t* rows[3];
    // The look direction goes into the row of the bone's forward axis. The three cases are cyclic
    // shifts of d, side, up, so the handedness stays the same.
    switch (AxisRow(md.forwardAxis)) {
      case 0: rows[0] = &d, rows[1] = &side, rows[2] = &up; break;
      case 1: rows[0] = &up, rows[1] = &d, rows[2] = &side; break;
      default: rows[0] = &side, rows[1] = &up, rows[2] = &d; break;
    }
    PSMTX44Identity(G.m);
    for (int r = 0; r < 3; r++) G.m[r][0] = rows[r]->x, G.m[r][1] = rows[r]->y, G.m[r][2] = rows[r]->z;
  } else {
    // With no target the goal is the rotation already in out, taken to world space, so the head
    // eases back to it. It must be read before the last line overwrites it.
    RotMtx(&rot, &out->rotation);
    PSMTX44Concat(rot.m, P.m, G.m);
  }
  Mtx_t C;
  RotMtx(&rot, boneRotation);
  PSMTX44Concat(rot.m, p->mVisualMtx.m, C.m);
  C.m[3][0] = C.m[3][1] = C.m[3][2] = 0;
  // The share of the way covered this frame: 0.02 seconds at a turn speed of 5 moves each axis a
  // tenth of the way to its goal.
  float t = p->mfFrameTime * md.turnSpeed;
  for (int r = 0; r < 3; r++) {
    V_t a, b, o;
    Row(&C, r, &a);
    Row(&G, r, &b);
    V_Slerp(&o, &a, &b, t);
    V_Norm(&o);
    C.m[r][0] = o.x, C.m[r][1] = o.y, C.m[r][2] = o.z;
  }
  Mtx_t invP, result;
  Mtx_FastInverse(&invP, &P);
  // World rotation is local times parent, so multiplying by the parent's inverse leaves the local
  // rotation that out expects.
  PSMTX44Concat(C.m, invP.m, result.m);
  Q_Mtx(&out->rotation, &result);
}

// ---- Beaming ----------------------------------------------------------------

int PersonSim::Beam(const V_t* pos, float angle, int toIdle) {
  if (mnMode == PM_DEAD) return 0;
  TriggerComponent* trigger =
      mpContainer ? static_cast<TriggerComponent*>(mpContainer->GetComponentByType(TriggerComponent::TYPE)) : nullptr;
  // The trigger stays off while position, matrices and containers change, and is turned on again
  // as the last step, when everything is in place.
  if (trigger) trigger->TurnOff();
  mvPos = *pos;
  if (mpKeyframedBody) mpKeyframedBody->setPosition(hkVector4(pos->x, pos->y + 0.4f, pos->z));
  if (mpPhysicalContainer) {
    mpPhysicalContainer->SetPos(pos);
    mpPhysicalContainer->SetFlags(CCF_MOVABLE);
  }
  if (TstFlag(LO_INWORLD) && mpLocoMotion) {
    V_t raised{pos->x, pos->y + mpDesc->proxyRadius, pos->z};
    mpLocoMotion->Beam(&raised);
  }
  mfAngle = mfAngle2 = angle;
  mfGroundY = mfGroundY2 = pos->y;
  // Position, angle and ground height must be set before this call, and the container placement
  // below relies on the matrices.
  CalcPlayerMtx();
  if (mpCharacter) mpCharacter->PlayAnim(mpCharacter->GetAnimFromTable(1, 0), mnMood, 0.0f, nullptr, nullptr);

  // Passed to PlaceCarried in place of PersonSim_Place, so that effects and weapons are beamed
  // rather than moved.
  auto beamTo = [](ComponentContainer* c, const Mtx_t* m) {
    if (c) c->Beam(m);
  };
  if (mpBreathContainer) {
    if (const Mtx_t* marker = GetMarkerMtx(kMarkerBreathBeam)) {
      Mtx_t m;
      PSMTX44Concat(marker->m, mMtx.m, m.m);
      beamTo(mpBreathContainer, &m);
    }
  }
  if (ComponentContainer* hint = mpHintContainer.Get()) {
    // Starts from the hint's present matrix, so only its position changes and its rotation is
    // kept.
    Mtx_t m = *hint->GetMtx();
    m.m[3][0] = pos->x, m.m[3][1] = pos->y + mfHintHeight, m.m[3][2] = pos->z;
    beamTo(hint, &m);
  }
  if (mpContainer) {
    Mtx_t m = mMtx;
    // Half the length plus the radius raises the container to the proxy's middle: length 1.2 and
    // radius 0.3 give 0.9 above the ground.
    m.m[3][1] += 0.5f * mpDesc->proxyLength + mpDesc->proxyRadius;
    beamTo(mpContainer, &m);
  }
  PlaceCarried(this, &mVisualMtx, 1.0f, beamTo);

  if (toIdle) {
    if (mpCharacter) mpCharacter->PlayAnim(mpCharacter->GetAnimFromTable(1, 0), mnMood, 0.0f, nullptr, nullptr);
    SwitchMode(PM_IDLE);
  }
  if (trigger) trigger->TurnOn();
  return 1;
}

// Callback that receives the person as an untyped pointer and stores the effect's container in it.
void PersonSim::StunnedEffectCB(void* person, ComponentContainer* container) {
  static_cast<PersonSim*>(person)->mpStunEffect = container;
}
