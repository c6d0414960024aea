// See componentlinks.h.

#include "game/componentlinks.h"

#include "components/factorylinks.h"
#include "sound/soundcomponent.h"

void Game_LinkComponentFactories() {
  Components_LinkFactories();
  Keystone::Sound::SoundComponentFactoryForceLink();
}
