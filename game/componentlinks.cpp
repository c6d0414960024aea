// See componentlinks.h.

#include "game/componentlinks.h"

#include "character/attackattributes.h"
#include "character/attackphantomcomponent.h"
#include "components/factorylinks.h"
#include "gameplay/attacklistenercomponent.h"
#include "gameplay/attractcomponent.h"
#include "gameplay/bouncecomponent.h"
#include "gameplay/breakablecomponent.h"
#include "gameplay/explosioncomponent.h"
#include "gameplay/healthcomponent.h"
#include "gameplay/heatcomponent.h"
#include "gameplay/rumblecomponent.h"
#include "gameplay/windowcomponent.h"
#include "sound/soundcomponent.h"

void Game_LinkComponentFactories() {
  Components_LinkFactories();
  Keystone::Sound::SoundComponentFactoryForceLink();
  AttackListenerComponentFactoryForceLink();
  HealthComponentFactoryForceLink();
  ExplosionComponentFactoryForceLink();
  AttackAttributesComponentFactoryForceLink();
  AttackPhantomComponentFactoryForceLink();
  RumbleComponentFactoryForceLink();
  HeatComponentFactoryForceLink();
  AttractComponentFactoryForceLink();
  BounceComponentFactoryForceLink();
  BreakableComponentFactoryForceLink();
  WindowComponentFactoryForceLink();
}
