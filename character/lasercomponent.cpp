// LaserComponent and its factory (see lasercomponent.h).

#include "character/lasercomponent.h"

#include <cmath>
#include <new>

#include "character/personsim.h"
#include "character/personsimmgr.h"
#include "components/componentcontainermgr.h"
#include "components/havokphysics.h"
#include "components/physicalcomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "core/brixfrustum.h"
#include "core/brixisect.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "core/db.h"
#include "gameplay/attacklistenercomponent.h"
#include "gfx/decalmgr.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/texobj.h"
#include "host/os.h"

// Offsets are byte positions in LaserSettings and must move with its fields. The step from 52 to
// 60 passes over the unused word at 56, so the 16 entries here match NUM_FIELDS while the struct
// holds 17 words.
const ComponentStructDescEntry LaserComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     // on at start
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},     // on message
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},     // off message
    {0x4C4391A4, CSD_INT, 12, 0, nullptr, 0},    // beam mesh
    {0x9884E60E, CSD_INT, 16, 0, nullptr, 0},    // decal
    {0x8C3D8164, CSD_FLOAT, 20, 0, nullptr, 0},  // decal size
    {0xFA8175F9, CSD_FLOAT, 24, 0, nullptr, 0},  // decal spacing
    {0xCC55397A, CSD_INT, 28, 0, nullptr, 0},    // "particles"
    {0x4EC40395, CSD_INT, 32, 0, nullptr, 0},    // glow texture
    {0xA45759F1, CSD_FLOAT, 36, 0, nullptr, 0},  // glow least half-size
    {0x685A22FE, CSD_FLOAT, 40, 0, nullptr, 0},  // glow greatest half-size
    {0x24D9B7CE, CSD_FLOAT, 44, 0, nullptr, 0},  // glow length
    {0x93875A49, CSD_FLOAT, 48, 0, nullptr, 0},  // "range"
    {0x11C8546C, CSD_FLOAT, 52, 0, nullptr, 0},  // "damage"
    {0xD2B16B66, CSD_INT, 60, 0, nullptr, 0},    // hit message
    {0xB823FE47, CSD_INT, 64, 0, nullptr, 0}};   // attack type

namespace {

ComponentFactoryOf<LaserComponent> gLaserFact;

constexpr int kMsgStop = (int)0xB95616B6;  // "stop"
constexpr float kGlowLift = 0.02f;         // the glow sits this far off the surface

int HitPersonDefault(PersonSim* person, const V_t* dir, float amount, AttackAttributesTable* attributes, int type) {
  return person->HitByAttack(dir, amount, attributes, type, LaserComponent::HIT_ANIM, 0);
}

void DrawCB(void* laser) { LaserComponent::RenderCallBack(static_cast<LaserComponent*>(laser)); }

// Takes its vector by value, so the caller's own copy stays as it was.
V_t Normalised(V_t v) {
  V_NormNew(&v);
  return v;
}

V_t Cross(const V_t& a, const V_t& b) {
  V_t out;
  V_Cross(&out, &a, &b);
  return out;
}

// The factor k is a distance only while dir has unit length; the beam's lengths rely on that for
// row 2 of the matrix.
V_t Along(const V_t& origin, const V_t& dir, float k) {
  V_t out;
  V_AddVK(&out, &origin, &dir, k);
  return out;
}

}  // namespace

// Both hooks are static, so replacing one changes every laser at once, reflected children
// included. Pass checks them for null: without a cast nothing is hit, and without a person hook
// the hit counts as taken.
LaserComponent::RayCastFn LaserComponent::mpfRayCast = PersonSimMgr::DoRayCastList;
LaserComponent::HitPersonFn LaserComponent::mpfHitPerson = HitPersonDefault;

// Empty on purpose: a call to it from elsewhere makes the linker keep this unit, and with it the
// static factory object above.
void LaserComponentFactoryForceLink() {}

LaserComponent::LaserComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults) {
  // With a container the laser points at the container's own matrix, so the beam follows it
  // without copying. Without one, as for a reflected child, it makes its own matrix, which Reflect
  // fills in. That allocation may fail, so mpMatrix can be null and its users test for it.
  if (owner) {
    mpMatrix = const_cast<Mtx_t*>(owner->GetCompMtx());
  } else {
    mpMatrix = new (std::nothrow) Mtx_t{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    mbOwnMatrix = true;
  }
}

LaserComponent::~LaserComponent() {
  // A child laser makes its particle container after its parent's container
  // was made, so the manager's final teardown (newest first) may free it first.
  if (ComponentContainer* particles = mpParticleContainer.Get()) particles->Release();
  // Takes down the whole chain of reflections, since each child's destructor deletes its own child
  // in turn.
  delete mpChild;
  if (mbOwnMatrix) delete mpMatrix;
}

void LaserComponent::Init() {
  if (mSettings.mesh) mpMesh = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(mSettings.mesh));
  // Host: a beam no data set holds is said; a reflection's child (no
  // container) repeats its parent's look-up, said already.
  if (!mpMesh && mpOwner) HostSettingLack("mesh", mSettings.mesh, "laser_mesh");
  if (!AttackType_IsKnownOrNone(mSettings.attackType) && mpOwner)
    HostSettingLack("attack type", mSettings.attackType, "attacktype");
  // The container is made once and stopped at once, so it stays quiet until ImpactParticles finds
  // the beam on a surface and starts it.
  if (mSettings.particles && mpMatrix) {
    ComponentContainer* particles =
        ComponentContainerMgr::CreateContainer(mpMatrix, (int)mSettings.particles, 1, 0, 0, nullptr);
    mpParticleContainer.Set(particles);
    if (particles) particles->SendMsg(kMsgStop, 0);
  }
  // The table stays the property of the container's component; only a pointer is kept. A reflected
  // child has no container, so its hits carry no attributes.
  mpAttributes = nullptr;
  if (mpOwner)
    if (auto* a = static_cast<AttackAttributesComponent*>(mpOwner->GetComponentByType(AttackAttributesComponent::TYPE)))
      mpAttributes = const_cast<AttackAttributesTable*>(a->GetAttackAttributesTable());
}

void LaserComponent::Message(int msg) {
  if ((u32)msg != mSettings.onMsg && (u32)msg != mSettings.offMsg) return;
  HostActed();
  if ((u32)msg == mSettings.onMsg) mFlags |= FLAG_ON;
  // Tested after the on message, so when both settings hold the same message the laser ends up
  // off.
  if ((u32)msg == mSettings.offMsg) mFlags &= ~FLAG_ON;
}

// Only the on bit is saved; the hit bits are worked out afresh by the next collision pass.
void* LaserComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mFlags & FLAG_ON); }

void* LaserComponent::PersistenceLoad(void* p) {
  u32 on = 0;
  p = Persist_GetU32(p, &on);
  mFlags = on ? (mFlags | FLAG_ON) : (mFlags & ~FLAG_ON);
  return p;
}

void LaserComponent::PersistenceReset() { mFlags = mSettings.onAtStart ? (mFlags | FLAG_ON) : (mFlags & ~FLAG_ON); }

int LaserComponent::ProcessCollisions(const V_t* origin, const V_t* dir, float& length, float dt, void*& lastObject) {
  return Pass(origin, dir, length, dt, lastObject, 0);
}

// One cast along the beam, which calls itself to go on behind an absorbing person. On return
// length is the distance to where the beam ends, and the hit flags and normal describe the
// innermost pass that ran.
int LaserComponent::Pass(const V_t* origin, const V_t* dir, float& length, float dt, void*& lastObject, int inner) {
  mFlags &= ~(FLAG_HIT | FLAG_HIT_PERSON);
  const float given = length;
  PersonRayCastHitObject hit{};
  // A laser that is on but has neither a beam mesh nor a glow texture casts no ray, and so burns
  // nothing.
  if ((mFlags & FLAG_ON) && (mpMesh || mSettings.glow)) {
    PersonRayCastHitObject records[NUM_RAY_RECORDS];
    const V_t to = Along(*origin, *dir, length);
    const int n = mpfRayCast ? mpfRayCast(origin, &to, RAY_FILTER, records, NUM_RAY_RECORDS, 1) : 0;
    // Takes the first record that is not excluded. The second bound keeps the loop inside the
    // array should a replaced cast return more than its capacity.
    for (int i = 0; i < n && i < NUM_RAY_RECORDS; i++) {
      void* object = records[i].person ? static_cast<void*>(records[i].person) : static_cast<void*>(records[i].object);
      if (object == mpIgnore || object == lastObject) continue;
      // The owner's capsules are passed through: a beam held at a hand
      // starts inside or beside its own person.
      if (records[i].person && mpPersonOwner.Is(records[i].person)) continue;
      hit = records[i];
      // The fraction is relative to the segment cast: a length of 20 with a hit at 0.25 becomes 5.
      length *= hit.fraction;
      mvHitNormal = hit.normal;
      mFlags |= FLAG_HIT;
      break;
    }
  }
  if (!(mFlags & FLAG_HIT)) {
    mpLastHitPerson.Clear();
    return 0;
  }

  // Damage is per second, so a setting of 30 at a step of 1/60 gives 0.5 for this update.
  const float amount = mSettings.damage * dt;
  if (PersonSim* person = hit.person) {
    HostActed();  // burning a person
    mFlags |= FLAG_HIT_PERSON;
    // The log lines and the hit message go out only when the beam reaches a different person; the
    // damage below is dealt on every pass.
    if (!mpLastHitPerson.Is(person)) {
      mpLastHitPerson.Set(person);
      OSReport("LaserComponent: %08x of person %08x burns person %08x at %g a second\n",
               (u32)(mpOwner ? mpOwner->GetName() : 0), (u32)(mpPersonOwner.Get() ? mpPersonOwner.Get()->mnName : 0),
               (u32)person->mnName, (double)mSettings.damage);
      if (mpAttributes && mpAttributes->count > 0) {
        if (Component* a = mpOwner ? mpOwner->GetComponentByType(AttackAttributesComponent::TYPE) : nullptr)
          a->HostActed();  // its attributes carried by the beam
        OSReport("LaserComponent: %08x hits with its container's %d attack attribute%s\n",
                 (u32)(mpOwner ? mpOwner->GetName() : 0), (int)mpAttributes->count,
                 mpAttributes->count == 1 ? "" : "s");
      }
      if (mSettings.hitMsg && mpOwner) mpOwner->SendMsg((int)mSettings.hitMsg, 0);
    }
    const int result = mpfHitPerson ? mpfHitPerson(person, dir, amount, mpAttributes, (int)mSettings.attackType)
                                    : (int)PersonSim::AR_TAKEN;
    if (result == PersonSim::AR_ABSORBED) {
      // Overlapping absorbers would pass the beam between them for ever:
      // past the last inner pass the beam ends here.
      if (inner + 1 >= MAX_INNER_PASSES) return 0;
      const V_t at = Along(*origin, *dir, length);
      // The inner pass gets only what is left of the beam. With 10 given and an absorber at 4,
      // rest is 6; if a wall then cuts it to 3, length becomes 4 + 3 = 7. The absorber is passed
      // as the last object so that it is not met again at once.
      float rest = given - length;
      void* passed = person;
      const int r = Pass(&at, dir, rest, dt, passed, inner + 1);
      length += rest;
      return r;
    }
    if (result == PersonSim::AR_REFLECTED) {
      // Handed back so that Reflect can make the child ignore this person; the child's beam starts
      // right on them.
      lastObject = person;
      return 1;
    }
    return 0;
  }

  PhysicalBaseComponent* body = HavokPhysics::GetObjectComponent(hit.object);
  ComponentContainer* c = body ? body->GetParent() : nullptr;
  if (!c) return 0;
  u32 reflect = 0;
  if (const MaterialPropertiesComponent* m = MaterialPropertiesComponent::FromComponentContainer(c))
    reflect = m->GetMaterialAttribute((int)REFLECT_MATERIAL, (int)REFLECT_TYPE, 1.0f);
  if (auto* l = static_cast<AttackListenerComponent*>(c->GetComponentByType(AttackListenerComponent::TYPE))) {
    HostActed();  // a body's listener told of the hit
    l->Hit(AttackListenerComponent::ConvertCRCtoAttackType((int)mSettings.attackType),
           mpPersonOwner.Get() ? mpPersonOwner.Get()->mnType : 0, amount);
  }
  // Forgetting the person here makes them count as newly reached when the beam comes back to them.
  mpLastHitPerson.Clear();
  return reflect ? 1 : 0;
}

void LaserComponent::Update(float dt) {
  if (mpOwner) Component::Update(dt);
  if (!mpMatrix) return;
  // Must be read before ProcessCollisions, which clears the flag; the decal step needs to know
  // whether the beam was already on something.
  const int hadHit = (mFlags & FLAG_HIT) != 0;
  const V_t origin = Mtx_Row(mpMatrix, 3), dir = Mtx_Row(mpMatrix, 2);
  void* lastObject = nullptr;
  // Starts from the full range on each update, because the pass shortens mfLength in place.
  mfLength = mSettings.range;
  const int reflect = ProcessCollisions(&origin, &dir, mfLength, dt, lastObject);
  const V_t at = Along(origin, dir, mfLength);

  if ((mFlags & FLAG_HIT) && reflect) {
    Reflect(lastObject);
  } else {
    // No reflection this time, whether the beam missed, was switched off or met something dull, so
    // the whole chain behind it goes.
    delete mpChild;
    mpChild = nullptr;
  }

  if ((mFlags & FLAG_ON) && mSettings.decal && (mFlags & FLAG_HIT) && !(mFlags & FLAG_HIT_PERSON)) {
    V_t moved;
    V_SubV(&moved, &at, &mvLastDecalPos);
    // The first contact leaves a mark at once. After that the hit point must move further than the
    // spacing from the last mark, so a beam held still does not pile up decals.
    if (!hadHit || V_Length(&moved) > mSettings.decalSpacing) {
      if (DecalMgr::mpMgr)
        DecalMgr::mpMgr->AddDecal(&at, &mvHitNormal, nullptr, mSettings.decalSize, (int)mSettings.decal, 0, 0.0f, 0.0f,
                                  0.0f);
      mvLastDecalPos = at;
    }
  }

  ImpactParticles(&at);
  // Runs after Reflect has placed the child, so the child casts from this update's hit point.
  if (mpChild) mpChild->Update(dt);
}

void LaserComponent::Reflect(void* lastObject) {
  // An existing child is kept and only moved. A laser at depth 3 can still make one at depth 4,
  // which makes none.
  if (!mpChild && mnDepth < MAX_DEPTH) {
    mpChild = new (std::nothrow) LaserComponent(mName, nullptr, &mSettings);
    if (mpChild && !mpChild->mpMatrix) {
      delete mpChild;
      mpChild = nullptr;
    }
    if (mpChild) {
      mpChild->Init();
      // Switched on by hand, whatever the start setting says. It needs no switching off, since a
      // parent that is off hits nothing and deletes it.
      mpChild->mFlags |= FLAG_ON;
      mpChild->mnDepth = (s8)(mnDepth + 1);
    }
  }
  if (!mpChild) return;
  mpChild->mpIgnore = lastObject;
  const V_t d = Mtx_Row(mpMatrix, 2), n = mvHitNormal;
  V_t r;
  // Mirrors the direction about the surface: d = (0.6, -0.8, 0) on a floor with n = (0, 1, 0) has
  // a dot product of -0.8, which gives r = (0.6, 0.8, 0).
  V_AddVK(&r, &d, &n, -2.0f * V_Dot(&d, &n));
  r = Normalised(r);
  const V_t up{0, 1, 0};
  const V_t x = Normalised(Cross(up, r));
  const V_t y = Normalised(Cross(r, x));
  Mtx_t* m = mpChild->mpMatrix;
  Mtx_SetRow(m, 0, x, 0);
  Mtx_SetRow(m, 1, y, 0);
  Mtx_SetRow(m, 2, r, 0);
  Mtx_SetRow(m, 3, Along(Mtx_Row(mpMatrix, 3), d, mfLength), 1);
}

void LaserComponent::ImpactParticles(const V_t* hit) {
  ComponentContainer* particles = mpParticleContainer.Get();
  if (!particles) return;
  if (!(mFlags & FLAG_ON) || !(mFlags & FLAG_HIT)) {
    particles->SendMsg(kMsgStop, 0);
    return;
  }
  particles->SendMsg(MSG_START, 0);
  const V_t d = Mtx_Row(mpMatrix, 2), n = mvHitNormal;
  V_t t = Cross(d, n);
  // A beam that meets the surface head on is parallel to the normal and gives no usable cross
  // product. The first fallback is at right angles to n but vanishes when n points along y; the
  // second covers that case.
  if (V_Length(&t) <= 0.01f) {
    t = V_t{n.z, 0, -n.x};
    if (V_Length(&t) <= 0.01f) t = V_t{0, n.z, -n.y};
  }
  t = Normalised(t);
  const V_t b = Cross(n, t);
  Mtx_t m;
  Mtx_SetRow(&m, 0, t, 0);
  Mtx_SetRow(&m, 1, b, 0);
  Mtx_SetRow(&m, 2, n, 0);
  Mtx_SetRow(&m, 3, *hit, 1);
  particles->SetMtx(&m);
  particles->EnableMovable();
}

int LaserComponent::Render(int pass) {
  if (mpChild) mpChild->Render(pass);
  if (pass == 0) {
    if (mFlags & FLAG_ON) HostActed();  // drawn now
    RenderCallBack(this);
    return 1;
  }
  if (!(mFlags & FLAG_ON) || !mpMatrix) return 0;
  const V_t origin = Mtx_Row(mpMatrix, 3), dir = Mtx_Row(mpMatrix, 2);
  // The sphere sits at the beam's midpoint with half its length as radius, so it holds both ends:
  // a beam of 10 gets a centre at 5 and a radius of 5.
  const Sphere s{Along(origin, dir, 0.5f * mfLength), 0.5f * mfLength};
  const int cull = Frustum_x_Sphere(&Meadow_ScreenFrustum, &s);
  if (cull == 1 || cull == 2) {
    HostActed();  // queued to be drawn
    // The queue holds a plain pointer to the laser, so the laser must still exist when the bin is
    // drawn.
    RenderObj_AddCB(RENDER_BIN, 0, DrawCB, this, reinterpret_cast<const V_t*>(mpMatrix->m[3]));
  }
  return cull;
}

float LaserComponent::GlowHalfSize() const {
  const float lo = mSettings.glowMin, hi = mSettings.glowMax;
  // A reach length of 0 or less: the greatest size at once.
  float s = mSettings.glowLength > 0.0f ? lo + (hi - lo) * mfLength / mSettings.glowLength : hi;
  // Written as a negated test so that a NaN also falls back to the least size.
  if (!(s >= lo)) s = lo;
  if (s > hi) s = hi;
  return s;
}

void LaserComponent::RenderCallBack(LaserComponent* laser) {
  if (!laser || !laser->mpMatrix) return;
  // Fog is off while the beam and glow are drawn, and comes back at the end only if it was on
  // before.
  const bool fog = glIsEnabled(GL_FOG) != 0;
  if (fog) glDisable(GL_FOG);
  const V_t origin = Mtx_Row(laser->mpMatrix, 3), d = Mtx_Row(laser->mpMatrix, 2);

  if (laser->mpMesh) {
    if (!laser->mbBeamShown && laser->mnDepth == 0)
      OSReport("LaserComponent: %08x draws its beam\n", (u32)(laser->mpOwner ? laser->mpOwner->GetName() : 0));
    laser->mbBeamShown = true;
    const V_t a = Normalised(V_t{d.z, 0, -d.x});
    const V_t b = Normalised(Cross(d, a));
    Mtx_t m;
    Mtx_SetRow(&m, 0, a, 0);
    Mtx_SetRow(&m, 1, b, 0);
    Mtx_SetRow(&m, 2, d, 0);
    Mtx_SetRow(&m, 3, origin, 1);
    glPushMultMatrixf(&m.m[0][0]);
    glScalef(1, 1, laser->mfLength);  // the mesh runs from 0 to 1 along z
    Mesh3d_Render(laser->mpMesh);
    glPopMatrix();
  }

  if ((laser->mFlags & FLAG_HIT) && laser->mSettings.glow) {
    const float h = laser->GlowHalfSize();
    const V_t n = laser->mvHitNormal;
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // Picks a tangent that cannot vanish for a non-zero normal: (1, 0, 0) gives (0, 0, 1) and (0,
    // 1, 0) gives (0, 0, -1).
    V_t t = ax > ay && ax > az ? V_t{-n.z, 0, n.x} : V_t{0, n.z, -n.y};
    t = Normalised(t);
    V_t c = Cross(n, t);
    // Both axes are scaled to the half-size, so the corners at plus and minus one span a square of
    // side 2h.
    V_Scale(&t, h);
    V_Scale(&c, h);
    const V_t q = Along(Along(origin, d, laser->mfLength), n, kGlowLift);
    glEnable(GL_BLEND);
    glBlendFunc(1, 1);
    glDepthMask(0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, laser->mSettings.glow);
    glColor3f(1, 1, 1);
    glBegin(GL_TRIANGLE_STRIP);
    const float corners[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}};
    for (const auto& k : corners) {
      glTexCoord2f(k[2], k[3]);
      glVertex3f(q.x + k[0] * t.x + k[1] * c.x, q.y + k[0] * t.y + k[1] * c.y, q.z + k[0] * t.z + k[1] * c.z);
    }
    glEnd();
    // Puts the texture, blend and depth-write state back for whatever is drawn next.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBlendFunc(4, 5);
    glDepthMask(1);
  }
  if (fog) glEnable(GL_FOG);
}
