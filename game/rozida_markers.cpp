// ROZida (see rozida.h): starting a mission or a new game, the start and
// checkpoint markers, and the player.

#include <cmath>
#include <cstdio>

#include "components/descmgr.h"
#include "core/brixmtx.h"
#include "core/crc32.h"
#include "core/dvdcontentmgr.h"
#include "core/hostfields.h"
#include "core/hostnames.h"
#include "core/rominstance.h"
#include "core/streamunittypes.h"
#include "game/gamestate.h"
#include "game/mission.h"
#include "game/missionmgr.h"
#include "game/rozida.h"
#include "game/worlddesc.h"
#include "host/os.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "ui/overlay.h"

namespace {

// The descriptor file of the game's missions (the static data's).
constexpr const char* kMissionDescFile = "global/scripts/wissions.ddf";
// The boot descriptor file of the worlds.
constexpr const char* kUniverseFile = "global/scripts/universe.ddf";

void DeleteEntry(RomInstanceStr** unit) {
  if (*unit) (*unit)->Delete(0);
  *unit = nullptr;
}

const RomInstance* InstanceOf(RomInstanceStr* unit) { return unit ? unit->RomInstance() : nullptr; }

}  // namespace

void ROZida::StartMission() {
  if (mMissionChosen && MissionMgr::mpMgr) MissionMgr::mpMgr->StartMission();
}

void ROZida::StartNewGame() {
  if (mSelectedWorld < 0 || mSelectedWorld >= mNumWorlds || !mapWorlds[mSelectedWorld]) {
    OSReport("ROZida::StartNewGame - Error, no world %d (of %d); back to the title\n", (int)mSelectedWorld,
             (int)mNumWorlds);
    SwitchState(STATE_TITLE_LOAD_TITLE, 0);
    return;
  }
  SwitchState(mMissionChosen ? STATE_PRE_END_MISSION : STATE_LOAD_MISSION, 0);
  if (GameState::pGS) {
    GameState::pGS->FlushMission();
    if (mKeepProgress)
      mKeepProgress = 0;
    else
      GameState::pGS->FlushGame();
  } else if (mKeepProgress) {
    mKeepProgress = 0;
  }
  u32 mission = mapWorlds[mSelectedWorld]->mission;
  // Host: a world that names no mission has no city to start: its record
  // is damaged.
  if (!mission)
    HostFields_DamageLeftOut(HostNeeded::WORLD_MISSION, kUniverseFile, DescMgr::HostNameOf(mapWorlds[mSelectedWorld]));
  // The title's tear-down has deleted the game managers; the game record
  // lives in the game persistence, so a mission manager may write it now.
  if (!MissionMgr::Create()) {  // reported; the mission is left unchosen
    mMissionChosen = 0;
    return;
  }
  MissionMgr::mpMgr->NewMissionGameState(mission);
  mMissionChosen = mission != 0;
}

bool ROZida::HostSetUpChosenMission() {
  MissionMgr* mgr = MissionMgr::mpMgr;
  if (!mMissionChosen || !mgr) return true;
  const bool saved = mHostContinued && !mCreditsAfterEnding && !mRequestedMission;  // Continue
  mHostContinued = 0;
  if (mCreditsAfterEnding) {
    void* credits = nullptr;
    DescMgr::FindAllByType((int)Keystone::Crc32("creditsscreenworld"), &credits, 1);
    mgr->NewMissionGameState(credits ? static_cast<CreditsScreenWorldDesc*>(credits)->endMission : 0);
    mCreditsAfterEnding = 0;
  }
  // Host: a mission that cannot be made (no "mission" descriptor of the
  // world's, or the script's, mission) has no city to load: the missions'
  // descriptor file lacks the record the flow needs, a damaged disc, named
  // with the world's record that names it.
  // The mission is looked up from where its name came from alone: a
  // script's world start, the save, else the chosen world's record (a
  // script may hand the same name).
  const WorldDesc* chosen = mSelectedWorld >= 0 && mSelectedWorld < mNumWorlds ? mapWorlds[mSelectedWorld] : nullptr;
  HostNamesKept origin;
  if (gHostNamesRecording && !mRequestedMission) {
    const u32 id = mgr->HostMissionOf(0);
    u32 place = 0;
    if (saved) {
      place = HostNames_PlaceAt(HOSTNAMES_ENGINE, "the saved game", "its mission", 0, 0);
      HostNames_HandedFrom(id, place);
    } else if (chosen && chosen->mission == id) {
      place = HostNames_PlaceAt(HOSTNAMES_FIELD, "world", "settings.mission", 0, 0);
    }
    origin.Keep(id, place, "descriptor");
  }
  bool made;
  {
    HostNamesHandAgain again(mRequestedMission ? mHostRequestedMissionNames : origin);
    made = mgr->CreateMission(mRequestedMission);
  }
  if (!made && saved) {
    // Host: the save names a mission the disc no longer holds (saves are
    // the player's, shared by every disc): the save's lack, not the
    // missions' file's. The load goes no further; the save stays as it is.
    HostNames_ReportLack("mission", mgr->HostMissionOf(0), "the saved game");
    mRequestedMission = 0;
    mHostRequestedMissionNames.n = 0;
    return false;
  }
  if (!mgr->GetMission()) {
    const u32 id = mgr->HostMissionOf(mRequestedMission);
    const WorldDesc* w = chosen;
    char record[128] = "the game", why[224], buf[16];
    if (w && w->mission == id) {
      char world[80];
      snprintf(record, sizeof record, "%s's record %s", kUniverseFile,
               HostNames_Record("world", DescMgr::HostNameOf(w), world, sizeof world));
    }
    snprintf(why, sizeof why, "it lacks the mission '%s' that %s names", HostNames_Written(id, buf, sizeof buf),
             record);
    ContentMgr::HostReportBadFile(kMissionDescFile, why);
  }
  mgr->GetMissionCityData(mCityPath, mCityFile);
  // Host: nor is there a city when the mission's record leaves it out.
  if (const Mission* m = mgr->GetMission(); m && m->GetDesc()) {
    if (!mCityPath[0]) {
      HostFields_DamageLeftOut(HostNeeded::MISSION_CITYPATH, kMissionDescFile, (u32)m->GetName());
      mCityFile[0] = 0;  // no file of a folder that is not there
    } else if (!mCityFile[0])
      HostFields_DamageLeftOut(HostNeeded::MISSION_CITYFILE, kMissionDescFile, (u32)m->GetName());
  }
  mRequestedMission = 0;
  mHostRequestedMissionNames.n = 0;
  return true;
}

bool ROZida::CreateStartMarker() {
  mCheckpointIndex = 0;
  u32 start = 0, checkpoint = 0;
  const char* type = "world";  // the record that names the markers
  u32 record = 0;
  if (!mMissionChosen) {
    if (mSelectedWorld >= 0 && mSelectedWorld < mNumWorlds && mapWorlds[mSelectedWorld])
      start = mapWorlds[mSelectedWorld]->startMarker, record = DescMgr::HostNameOf(mapWorlds[mSelectedWorld]);
  } else if (MissionMgr::mpMgr) {
    // The outputs match by position: the checkpoint's marker (or the
    // restart marker) is where the player starts, its car marker is the
    // flow's checkpoint marker, its airplane marker is not used, and its
    // spline is the checkpoint index handed to the player.
    int marker = 0, car = 0, airplane = 0, spline = 0;
    MissionMgr::mpMgr->GetMissionCheckpointMarker(&marker, &car, &airplane, &spline);
    start = (u32)marker;
    checkpoint = (u32)car;
    mCheckpointIndex = spline;
    const Mission* mission = MissionMgr::mpMgr->GetMission();
    type = "mission", record = mission ? (u32)mission->GetName() : 0;
  }
  if ((mpStartMarker && mpStartMarker->id != start) || (mpCheckpointMarker && mpCheckpointMarker->id != checkpoint))
    DestroyStartMarker();
  {
    HostNamesGiver given(type, record);
    // Host: each marker is looked up from its record's field alone (a script
    // may hand the same name); a restart marker is not the checkpoint's.
    HostNamesKept kept;
    if (gHostNamesRecording) {
      Mission* mission = mMissionChosen && MissionMgr::mpMgr ? MissionMgr::mpMgr->GetMission() : nullptr;
      const MissionCheckpoint* c = mission ? mission->CurrentCheckpoint() : nullptr;
      if (!mMissionChosen)
        kept.Keep(start, HostNames_PlaceAt(HOSTNAMES_FIELD, "world", "settings.startmarker", 0, 0), "marker");
      else if (c && start == c->marker)
        kept.Keep(start, HostNames_PlaceAt(HOSTNAMES_FIELD, "mission", "checkpoint.marker", 0, 0), "marker");
      if (c && checkpoint == c->carMarker)
        kept.Keep(checkpoint, HostNames_PlaceAt(HOSTNAMES_FIELD, "mission", "checkpoint.carmarker", 0, 0), "marker");
    }
    HostNamesHandAgain again(kept);
    if (!mpStartMarker && start) mpStartMarker = RomInstanceStr::Create(start, 0, 0);
    if (!mpCheckpointMarker && checkpoint) mpCheckpointMarker = RomInstanceStr::Create(checkpoint, 0, 0);
  }
  if (mpStartMarker && !mpStartMarker->isReady()) return false;
  return mpCheckpointMarker ? mpCheckpointMarker->isReady() : true;
}

void ROZida::DestroyStartMarker() {
  DeleteEntry(&mpStartMarker);
  DeleteEntry(&mpCheckpointMarker);
}

void ROZida::FindStartPos() {
  const RomInstance* inst = InstanceOf(mpStartMarker ? mpStartMarker : mpCheckpointMarker);
  if (!inst) return;  // no marker: the stream position stays
  const u8* cell = RomInstance_CellInfo(inst);
  if (!cell) return;
  u32 cityCell = ((u32)cell[0] << 24) | ((u32)cell[1] << 16) | ((u32)cell[2] << 8) | cell[3];
  u32 mapCell = ((u32)cell[4] << 24) | ((u32)cell[5] << 16) | ((u32)cell[6] << 8) | cell[7];
  if (cityCell) {
    CitySetStartCell(cityCell);
    RomInstance_Position(inst, &mStreamPos);
  }
  if (mapCell) MapSetStartCell(mapCell);
}

float ROZida::MarkerPlacement(const RomInstance* inst, V_t* pos) {
  Q_t rot;
  Mtx_t m;
  RomInstance_Position(inst, pos);
  RomInstance_Rotation(inst, &rot);
  Mtx_Q(&m, &rot);
  return atan2f(m.m[2][2], m.m[2][0]);
}

void ROZida::CreatePlayer() {
  RomInstance* start = const_cast<RomInstance*>(InstanceOf(mpStartMarker));
  RomInstance* checkpoint = const_cast<RomInstance*>(InstanceOf(mpCheckpointMarker));
  if (!start && !checkpoint) {
    OSReport("ROZida::CreatePlayer - Error, no start marker; no player\n");
    return;
  }
  const Mission* mission = MissionMgr::mpMgr ? MissionMgr::mpMgr->GetMission() : nullptr;
  int playerDesc = mission ? (int)mission->GetPlayerDesc() : 0;
  // Host: a mission without its hero cannot be played: the missions' file
  // names what is not there, a damaged disc.
  if (mission && !playerDesc) {
    HostFields_DamageLeftOut(HostNeeded::MISSION_PLAYERDESC, kMissionDescFile, (u32)mission->GetName());
    return;
  }
  if (mission && !DescMgr::HostHolds(playerDesc, (int)PLAYER_DESC_TYPE)) {
    char record[96];
    HostNames_DamageLack("player descriptor", (u32)playerDesc, kMissionDescFile,
                         HostNames_Record("mission", mission->GetName(), record, sizeof record));
    return;
  }
  PlayerMgr::SetIsInLevel(1);
  PlayerMgr::CreatePlayer(start, checkpoint, nullptr, playerDesc, 0, mCheckpointIndex);
}

void ROZida::ReleaseTitleTextures() {
  if (Overlay* o = Overlay::mpOverlay) {
    o->DeleteTexTop();
    o->DeleteTexBottom();
    o->DeleteTexCenter();
  }
  for (TexRomStr*& t : mapWarning) {
    if (t) reinterpret_cast<StreamDataEntry*>(t)->Delete(0);
    t = nullptr;
  }
}
