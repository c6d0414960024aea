// Registers with the descriptor manager every descriptor type whose field
// table the engine has, so that the disc builder can check descriptor
// sources and tests can read them back. Main thread, with DescMgr created.
// (The game registers its own at start; this is the tools' list of them.)
#pragma once

#include "ai/aiclassdesc.h"
#include "character/attackdefinitiondesc.h"
#include "character/personsimdesc.h"
#include "game/gameroot.h"
#include "game/mcmgr_wii.h"
#include "game/missiondesc.h"
#include "gameplay/rainmgr.h"
#include "gameplay/seekerfume.h"
#include "gfx/animtable.h"
#include "gfx/characterdesc.h"
#include "gfx/gltextmgr.h"
#include "gfx/halomgr.h"
#include "gfx/mffontdesc.h"
#include "player/basecamera.h"
#include "player/cameraaim.h"
#include "player/camerafixed.h"
#include "player/lockonmgr.h"
#include "player/player.h"
#include "player/playerdescs.h"
#include "player/playerinput.h"
#include "player/playermgr.h"
#include "player/playerstates.h"
#include "sound/sounddesc.h"
#include "ui/effectdesc.h"
#include "ui/overlaydesc.h"
#include "ui/scrollcredits.h"
#include "ui/virtualkeyboardelementdesc.h"

namespace bakelib {

inline void RegisterDescTypes() {
  EffectDesc_Register();
  OverlayDesc_Register();
  ScrollCreditsDesc_Register();
  VirtualKeyboardElementDesc_Register();
  Keystone::Sound::SoundDesc_Register();
  McMgr_WiiDesc_Register();
  MFFontDesc_Register();
  AnimTableDesc_Register();
  GLTextMgrDesc_Register();
  HaloDesc_Register();
  PersonSimDesc_Register();
  MissionDesc_Register();
  Game_HostRegisterWorldDescs();
  PlayerInputDesc_Register();
  AiDesc_Register();
  CharacterDesc_Register();
  RainDesc_Register();
  AttackDefinitionDesc_Register();
  SeekerFumeDesc_Register();
  PlayerDescType_Register();
  PlayerMgrDesc_Register();
  PlayerStateStruggle::StruggleDesc_Register();
  LockOnMgrDesc_Register();
  BaseCamDesc_Register();
  RailCamDesc_Register();
  FixedCamDesc_Register();
  CamFPSDesc_Register();
  CamAimDesc_Register();
  BallNChainCamDesc_Register();
  Camera3rdPersonDesc_Register();
}

}  // namespace bakelib
