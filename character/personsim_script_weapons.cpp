// A person's weapons: placing a weapon container at its marker, handing
// the person the ownership of its attack components, and the walk-only
// lock of the ground surface.

#include "character/attackphantomcomponent.h"
#include "character/fireandforgetcomponent.h"
#include "character/lasercomponent.h"
#include "character/particleattackcomponent.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "components/meshcomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "core/brixmtx.h"
#include "gameplay/seekerfumeemittercomponent.h"
#include "host/mtx.h"

namespace {

constexpr int kMsgWeaponPlaced = (int)0x4BD19A03;
constexpr int kShieldMaterial = 0x6933A7E6;
constexpr int kShieldProperty = 0x34C1BFD6;
constexpr int kMaxOwned = 10;  // components of one type per container

// Marker of each location; the head has none (the visual matrix).
constexpr int kWeaponMarkers[NUM_WEAPONS] = {97, 98, 65, 66, 0};

template <class C, class Fn>
void ForEachOfType(ComponentContainer* c, Fn fn) {
  Component* found[kMaxOwned];
  int n = c->GetAllComponentsByType(C::TYPE, found, kMaxOwned);
  for (int i = 0; i < n; i++) fn(static_cast<C*>(found[i]));
}

void OwnTree(PersonSim* p, ComponentContainer* c) {
  ForEachOfType<FireAndForgetComponent>(c, [p](FireAndForgetComponent* f) { f->SetOwner(p, 1); });
  ForEachOfType<AttackPhantomComponent>(c, [p](AttackPhantomComponent* a) { a->SetOwner(p, 1); });
  ForEachOfType<SeekerFumeEmitterComponent>(c, [p](SeekerFumeEmitterComponent* s) { s->SetOwner(p, 1); });
  ForEachOfType<ParticleAttackComponent>(c, [p](ParticleAttackComponent* a) { a->SetOwner(p, 1); });
  ForEachOfType<LaserComponent>(c, [p](LaserComponent* l) { l->SetPersonOwner(p); });
  for (ComponentContainer* child = c->GetChild(); child; child = child->GetSibling()) OwnTree(p, child);
}

}  // namespace

void PersonSim_ReleaseWeapon(PersonSim* p, int location) {
  if (location < 0 || location >= NUM_WEAPONS) return;
  if (ComponentContainer* old = p->mapWeapons[location]) {
    p->mapWeapons[location] = nullptr;
    old->EnableOcclusion(1);
    old->Release();
  }
  if (location == WEAPON_LEFTHAND) p->mpLeftWeaponMesh = nullptr;
  if (location == WEAPON_RIGHTHAND) p->mpRightWeaponMesh = nullptr;
}

void PersonSim::SetWeaponOwner(ComponentContainer* container) {
  if (container) OwnTree(this, container);
}

void PersonSim::SetWeapon(int location, ComponentContainer* container, int lock) {
  if (!container) return PersonSim_ReleaseWeapon(this, location);
  if (location < 0 || location >= NUM_WEAPONS) {
    // No slot to keep it in: a handed-over creation lock goes back.
    if (!lock) container->Release();
    return;
  }
  // Locked before the old weapon goes, which may be this very container.
  if (lock) container->Lock();
  PersonSim_ReleaseWeapon(this, location);
  SetWeaponOwner(container);

  auto* mesh = static_cast<MeshComponent*>(container->GetComponentByType(MeshComponent::TYPE));
  if (location == WEAPON_LEFTHAND) mpLeftWeaponMesh = mesh;
  if (location == WEAPON_RIGHTHAND) mpRightWeaponMesh = mesh;
  // As the frame update places it: at the marker x mMtx, the head weapon
  // at the visual matrix; a model without the marker leaves it in place.
  mapWeapons[location] = container;
  if (location == WEAPON_HEAD) {
    PersonSim_Place(container, &mVisualMtx);
  } else if (const Mtx_t* marker = GetMarkerMtx(kWeaponMarkers[location])) {
    Mtx_t place;
    PSMTX44Concat(marker->m, mMtx.m, place.m);
    PersonSim_Place(container, &place);
  } else {
    container->SetFlags(CCF_MOVABLE);
  }
  container->EnableOcclusion(0);
  container->EnableMovable();
  container->SendMsg(kMsgWeaponPlaced, 0);
  for (ComponentContainer* c = container->GetChild(); c; c = c->GetChild())
    for (ComponentContainer* s = c; s; s = s->GetSibling()) s->EnableMovable();

  if (auto* m =
          static_cast<MaterialPropertiesComponent*>(container->GetComponentByType(MaterialPropertiesComponent::TYPE)))
    if (u32 weaponType = m->GetMaterialAttribute(kShieldMaterial, kShieldProperty, 1.0f))
      CreateShield((int)weaponType, location);
}

int PersonSim::IsWalkOnly() const {
  const SurfacePropertiesComponent* s = mpGroundSurface.Get();
  return s && s->Settings()->walkOnly ? 1 : 0;
}
