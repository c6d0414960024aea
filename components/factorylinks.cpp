// Components_LinkFactories (see factorylinks.h).

#include "components/factorylinks.h"

#include "components/animatorcomponent.h"
#include "components/billboardcomponent.h"
#include "components/collisionlistenercomponent.h"
#include "components/decalcomponent.h"
#include "components/halocomponent.h"
#include "components/hinticoncomponent.h"
#include "components/impulsecomponent.h"
#include "components/lensflarecomponent.h"
#include "components/lightcomponent.h"
#include "components/lightningcomponent.h"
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
#include "components/projecteddecalcomponent.h"
#include "components/randomcreationcomponent.h"
#include "components/raycastcomponent.h"
#include "components/shadowcomponent.h"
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
#include "player/railcameracomponent.h"

// Units whose headers declare no link function.
void PhysicalComponentFactoryForceLink();
// These declarations must agree with the definitions in name, parameters and namespace. A mismatch
// still compiles and shows up only as an unresolved symbol at link time.
void PhysicalDynamicComponentFactoryForceLink();
void SurfacePropertiesComponentFactoryForceLink();
void TriggerComponentFactoryForceLink();

// The calls count for the symbols they reference, not for what they run:
// HaloComponentFactoryForceLink has an empty body. Resolving that symbol brings in the object file
// that also holds gHaloFactory, whose constructor does the registering. The order of the calls
// therefore does not matter to registration. Leaving a line out gives no compile or link error; if
// nothing else references the unit, its factory is simply absent at run time.
void Components_LinkFactories() {
  AnimatorComponentFactoryForceLink();
  BillboardComponentFactoryForceLink();
  CollisionListenerComponentFactoryForceLink();
  DecalComponentFactoryForceLink();
  HaloComponentFactoryForceLink();
  HintIconComponentFactoryForceLink();
  ImpulseComponentFactoryForceLink();
  LensFlareComponentFactoryForceLink();
  LightComponentFactoryForceLink();
  LightningComponentFactoryForceLink();
  MeshComponentFactoryForceLink();
  // The linker takes an object file whole, so one function is enough for all the factories defined
  // beside it.
  MeshEffectFactoriesForceLink();
  MeshSkinComponentFactoryForceLink();
  MessageInterpreterComponentFactoryForceLink();
  Messager2ComponentFactoryForceLink();
  MessagerComponentFactoryForceLink();
  MessagerLightComponentFactoryForceLink();
  ParamParticlesComponentFactoryForceLink();
  PhysicalChainComponentFactoryForceLink();
  // This one and the dynamic, surface properties and trigger ones below rely on the declarations
  // above, not on an included header.
  PhysicalComponentFactoryForceLink();
  PhysicalDynamicComponentFactoryForceLink();
  PhysicalDynamicShapeComponentFactoryForceLink();
  PhysicalHingeComponentFactoryForceLink();
  PhysicalShapeComponentFactoryForceLink();
  ProjectedDecalComponentFactoryForceLink();
  RandomCreationComponentFactoryForceLink();
  RayCastComponentFactoryForceLink();
  ShadowComponentFactoryForceLink();
  SpringComponentFactoryForceLink();
  StateCtrlComponentFactoryForceLink();
  SurfacePropertiesComponentFactoryForceLink();
  TexScrollFactoriesForceLink();
  TimedStateControlComponentFactoryForceLink();
  TimerComponentFactoryForceLink();
  TrailComponentFactoryForceLink();
  TreeComponentFactoryForceLink();
  TriggerComponentFactoryForceLink();
  WaterComponentFactoryForceLink();
  ZephyrCallerComponentFactoryForceLink();
  // Declared in a header under player/, so a program that calls this function must link that unit
  // too, along with whatever it needs.
  RailCameraComponentFactoryForceLink();
}
