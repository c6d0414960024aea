// See componentlinks.h.

#include "game/componentlinks.h"

#include "character/attackattributes.h"
#include "character/attackphantomcomponent.h"
#include "components/factorylinks.h"
#include "gameplay/attacklistenercomponent.h"
#include "gameplay/explosioncomponent.h"
#include "gameplay/healthcomponent.h"
#include "gameplay/ledgecomponent.h"
#include "gameplay/pathcomponent.h"
#include "gameplay/splinepathcomponent.h"
#include "sound/soundcomponent.h"

void Game_LinkComponentFactories() {
  Components_LinkFactories();
  Keystone::Sound::SoundComponentFactoryForceLink();
  AttackListenerComponentFactoryForceLink();
  HealthComponentFactoryForceLink();
  ExplosionComponentFactoryForceLink();
  AttackAttributesComponentFactoryForceLink();
  AttackPhantomComponentFactoryForceLink();
  LedgeComponentFactoryForceLink();
  PathComponentFactoryForceLink();
  SplinePathComponentFactoryForceLink();
}
