// See componentlinks.h.

#include "game/componentlinks.h"

#include "components/factorylinks.h"
#include "gameplay/attacklistenercomponent.h"
#include "gameplay/explosioncomponent.h"
#include "gameplay/fpilistenercomponent.h"
#include "gameplay/grappletargetcomponent.h"
#include "gameplay/healthcomponent.h"
#include "gameplay/hotspotcomponent.h"
#include "gameplay/interactcomponent.h"
#include "sound/soundcomponent.h"

void Game_LinkComponentFactories() {
  Components_LinkFactories();
  Keystone::Sound::SoundComponentFactoryForceLink();
  AttackListenerComponentFactoryForceLink();
  HealthComponentFactoryForceLink();
  ExplosionComponentFactoryForceLink();
  InteractComponentFactoryForceLink();
  HotspotComponentFactoryForceLink();
  FPIListenerComponentFactoryForceLink();
  GrappleTargetComponentFactoryForceLink();
}
