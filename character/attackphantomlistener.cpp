// AttackPhantomListener stand-in (see attackphantomlistener.h): receives the
// events; hit delivery replaces these bodies.

#include "character/attackphantomlistener.h"

#include "components/componentcontainer.h"
#include "core/crc32.h"

// stand-in until hit delivery is built
void AttackPhantomListener::collisionEnterCallback(const PhantomCollisionEvent&) { mnHitResult = -1; }
// stand-in until hit delivery is built
void AttackPhantomListener::collisionExitCallback(const PhantomCollisionEvent&) {}
// stand-in until hit delivery is built
void AttackPhantomListener::collisionOverlapCallback(const PhantomCollisionEvent&) {}
// stand-in until hit delivery is built
void AttackPhantomOverlapListener::collisionOverlapCallback(const PhantomCollisionEvent&) {}

void AttackPhantomListener::RemoveHitEffect(const hkpPhantom* phantom) {
  static const int kStop = (int)Keystone::Crc32("stop").Value();
  for (int i = mnHitEffects - 1; i >= 0; i--) {
    if (maHitEffects[i].mpPhantom != phantom) continue;
    ComponentContainer* c = maHitEffects[i].mpEffect;
    maHitEffects[i] = maHitEffects[--mnHitEffects];
    maHitEffects[mnHitEffects] = {};
    if (c) {
      c->SendMsg(kStop, 0);
      c->Release();
    }
  }
}
