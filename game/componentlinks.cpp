// See componentlinks.h.

#include "game/componentlinks.h"

#include "components/factorylinks.h"
#include "gameplay/attacklistenercomponent.h"
#include "gameplay/explosioncomponent.h"
#include "gameplay/healthcomponent.h"
#include "player/cameraanimator.h"
#include "player/cameracomponent.h"
#include "player/cutscenecomponent.h"
#include "sound/soundcomponent.h"

void Game_LinkComponentFactories() {
  Components_LinkFactories();
  Keystone::Sound::SoundComponentFactoryForceLink();
  AttackListenerComponentFactoryForceLink();
  HealthComponentFactoryForceLink();
  ExplosionComponentFactoryForceLink();
  CameraComponentFactoryForceLink();
  CameraAnimatorComponentFactoryForceLink();
  CutsceneComponentFactoryForceLink();
}
