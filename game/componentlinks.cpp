// See componentlinks.h.

#include "game/componentlinks.h"

#include "ai/aiavoidcomponent.h"
#include "ai/aicreatecomponent.h"
#include "ai/aimapctrlcomponent.h"
#include "ai/aiworlddbentrycomponent.h"
#include "character/attackattributes.h"
#include "character/attackphantomcomponent.h"
#include "character/fireandforgetcomponent.h"
#include "character/lasercomponent.h"
#include "character/particleattackcomponent.h"
#include "components/factorylinks.h"
#include "gameplay/animationcontrolcomponent.h"
#include "gameplay/attacklistenercomponent.h"
#include "gameplay/attractcomponent.h"
#include "gameplay/bouncecomponent.h"
#include "gameplay/breakablecomponent.h"
#include "gameplay/camerapoicomponent.h"
#include "gameplay/camerashakecomponent.h"
#include "gameplay/carryobjectcomponent.h"
#include "gameplay/explosioncomponent.h"
#include "gameplay/flockcomponent.h"
#include "gameplay/fpilistenercomponent.h"
#include "gameplay/grappletargetcomponent.h"
#include "gameplay/healthcomponent.h"
#include "gameplay/heatcomponent.h"
#include "gameplay/hotspotcomponent.h"
#include "gameplay/interactcomponent.h"
#include "gameplay/ledgecomponent.h"
#include "gameplay/lockoncomponent.h"
#include "gameplay/meshshockwavecomponent.h"
#include "gameplay/missioncheckcomponent.h"
#include "gameplay/objectlockcomponent.h"
#include "gameplay/pathcomponent.h"
#include "gameplay/personeventboxcomponent.h"
#include "gameplay/pointofinterestcomponent.h"
#include "gameplay/pushboxfreeformcomponent.h"
#include "gameplay/railshootercomponent.h"
#include "gameplay/ropecomponent.h"
#include "gameplay/rumblecomponent.h"
#include "gameplay/seekerfumeemittercomponent.h"
#include "gameplay/shockwavecomponent.h"
#include "gameplay/splinepathcomponent.h"
#include "gameplay/strugglecomponent.h"
#include "gameplay/visioncomponent.h"
#include "gameplay/vosoundcomponent.h"
#include "gameplay/windowcomponent.h"
#include "gameplay/zonecomponent.h"
#include "player/cameraanimator.h"
#include "player/cameracomponent.h"
#include "player/cutsceneactorcomponent.h"
#include "player/cutscenecomponent.h"
#include "sound/soundcomponent.h"

// Calls one force-link function after another and does nothing else: it takes no arguments,
// returns nothing and keeps no state. The first call hands over to the list of the components/
// folder, the next covers sound, and the rest cover the gameplay, character, player and ai
// classes. Each call makes this unit refer to a symbol defined in another unit, which is what
// pulls that unit out of a static library. Leaving a call out still compiles and links, so the
// loss shows only at run time, when the class's factory can be absent. A new component class in
// these folders needs both its include and its call here.
void Game_LinkComponentFactories() {
  // Classes in components/ belong in the list behind this call, so adding one there needs no
  // change in this function.
  Components_LinkFactories();
  Keystone::Sound::SoundComponentFactoryForceLink();
  // From here on the calls pass nothing to one another and are not grouped strictly by folder: the
  // two attack classes from character/, for example, stand among the gameplay ones.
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
  ShockwaveComponentFactoryForceLink();
  MeshShockwaveComponentFactoryForceLink();
  LockonComponentFactoryForceLink();
  CameraShakeComponentFactoryForceLink();
  PointOfInterestComponentFactoryForceLink();
  CameraPOIComponentFactoryForceLink();
  PushBoxFreeFormComponentFactoryForceLink();
  CarryObjectComponentFactoryForceLink();
  InteractComponentFactoryForceLink();
  HotspotComponentFactoryForceLink();
  FPIListenerComponentFactoryForceLink();
  GrappleTargetComponentFactoryForceLink();
  CameraComponentFactoryForceLink();
  CameraAnimatorComponentFactoryForceLink();
  CutsceneComponentFactoryForceLink();
  LedgeComponentFactoryForceLink();
  PathComponentFactoryForceLink();
  SplinePathComponentFactoryForceLink();
  SeekerFumeEmitterComponentFactoryForceLink();
  // This ai/ class stands apart from the other three, which close the list, so search the whole
  // function before adding a call that may already be there.
  AiWorldDbEntryComponentFactoryForceLink();
  ZoneComponentFactoryForceLink();
  // ZoneProperties has a factory of its own beside that of ZoneComponent, so it gets its own
  // reference and does not rely on the call above.
  ZonePropertiesFactoryForceLink();
  PersonEventBoxComponentFactoryForceLink();
  VisionComponentFactoryForceLink();
  ObjectLockComponentFactoryForceLink();
  MissionCheckComponentFactoryForceLink();
  VOSoundComponentFactoryForceLink();
  RailShooterComponentFactoryForceLink();
  StruggleComponentFactoryForceLink();
  AnimationControlComponentFactoryForceLink();
  FireAndForgetComponentFactoryForceLink();
  ParticleAttackComponentFactoryForceLink();
  LaserComponentFactoryForceLink();
  FlockComponentFactoryForceLink();
  RopeComponentFactoryForceLink();
  ActorComponentFactoryForceLink();
  AiCreateComponentFactoryForceLink();
  AiAvoidComponentFactoryForceLink();
  AiMapCtrlComponentFactoryForceLink();
}
