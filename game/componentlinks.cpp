// See componentlinks.h.

#include "game/componentlinks.h"

#include "components/factorylinks.h"
#include "gameplay/attacklistenercomponent.h"
#include "gameplay/camerapoicomponent.h"
#include "gameplay/camerashakecomponent.h"
#include "gameplay/carryobjectcomponent.h"
#include "gameplay/explosioncomponent.h"
#include "gameplay/healthcomponent.h"
#include "gameplay/lockoncomponent.h"
#include "gameplay/meshshockwavecomponent.h"
#include "gameplay/pointofinterestcomponent.h"
#include "gameplay/pushboxfreeformcomponent.h"
#include "gameplay/shockwavecomponent.h"
#include "sound/soundcomponent.h"

void Game_LinkComponentFactories() {
  Components_LinkFactories();
  Keystone::Sound::SoundComponentFactoryForceLink();
  AttackListenerComponentFactoryForceLink();
  HealthComponentFactoryForceLink();
  ExplosionComponentFactoryForceLink();
  ShockwaveComponentFactoryForceLink();
  MeshShockwaveComponentFactoryForceLink();
  LockonComponentFactoryForceLink();
  CameraShakeComponentFactoryForceLink();
  PointOfInterestComponentFactoryForceLink();
  CameraPOIComponentFactoryForceLink();
  PushBoxFreeFormComponentFactoryForceLink();
  CarryObjectComponentFactoryForceLink();
}
