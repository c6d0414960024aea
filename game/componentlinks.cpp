// See componentlinks.h.

#include "game/componentlinks.h"

#include "components/animatorcomponent.h"
#include "components/billboardcomponent.h"
#include "components/collisionlistenercomponent.h"
#include "components/hinticoncomponent.h"
#include "components/impulsecomponent.h"
#include "components/meshcomponent.h"
#include "components/mesheffect.h"
#include "components/messageinterpretercomponent.h"
#include "components/messager2component.h"
#include "components/messagercomponent.h"
#include "components/messagerlightcomponent.h"
#include "components/paramparticlescomponent.h"
#include "components/physicalchaincomponent.h"
#include "components/physicaldynamicshapecomponent.h"
#include "components/physicalhingecomponent.h"
#include "components/physicalshapecomponent.h"
#include "components/randomcreationcomponent.h"
#include "components/raycastcomponent.h"
#include "components/skinnedmeshcomponent.h"
#include "components/springcomponent.h"
#include "components/statectrlcomponent.h"
#include "components/texscrollcomponent.h"
#include "components/timedstatecontrolcomponent.h"
#include "components/timercomponent.h"
#include "components/trailcomponent.h"
#include "components/treecomponent.h"
#include "components/watercomponent.h"
#include "components/zephyrcallercomponent.h"
#include "sound/soundcomponent.h"

void Game_LinkComponentFactories() {
  AnimatorComponentFactoryForceLink();
  BillboardComponentFactoryForceLink();
  CollisionListenerComponentFactoryForceLink();
  HintIconComponentFactoryForceLink();
  ImpulseComponentFactoryForceLink();
  MeshComponentFactoryForceLink();
  MeshEffectFactoriesForceLink();
  MeshSkinComponentFactoryForceLink();
  MessageInterpreterComponentFactoryForceLink();
  Messager2ComponentFactoryForceLink();
  MessagerComponentFactoryForceLink();
  MessagerLightComponentFactoryForceLink();
  ParamParticlesComponentFactoryForceLink();
  PhysicalChainComponentFactoryForceLink();
  PhysicalDynamicShapeComponentFactoryForceLink();
  PhysicalHingeComponentFactoryForceLink();
  PhysicalShapeComponentFactoryForceLink();
  RandomCreationComponentFactoryForceLink();
  RayCastComponentFactoryForceLink();
  Keystone::Sound::SoundComponentFactoryForceLink();
  SpringComponentFactoryForceLink();
  StateCtrlComponentFactoryForceLink();
  TexScrollFactoriesForceLink();
  TimedStateControlComponentFactoryForceLink();
  TimerComponentFactoryForceLink();
  TrailComponentFactoryForceLink();
  TreeComponentFactoryForceLink();
  WaterComponentFactoryForceLink();
  ZephyrCallerComponentFactoryForceLink();
}
