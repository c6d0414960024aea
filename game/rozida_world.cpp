// ROZida (see rozida.h): the game managers, static and city data, and the
// world order shared by the title and mission states.

#include <cstdio>
#include <new>

#include "ai/aidbgvisual.h"
#include "ai/aimanager.h"
#include "ai/mapcellmgr.h"
#include "character/personsimmgr.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "components/havokphysics.h"
#include "components/triggermgr.h"
#include "core/cdvd.h"
#include "core/citymgr.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/dvdcontentmgr.h"
#include "core/hostnames.h"
#include "core/rominstance.h"
#include "core/streammgr.h"
#include "game/loadsets.h"
#include "game/missionmgr.h"
#include "game/rozida.h"
#include "gameplay/pathmgr.h"
#include "gameplay/rainmgr.h"
#include "gameplay/seekerfume.h"
#include "gameplay/skydome.h"
#include "gfx/animtable.h"
#include "gfx/decalmgr.h"
#include "gfx/halomgr.h"
#include "gfx/lightmgr.h"
#include "gfx/skelanimcache.h"
#include "gfx/texanim.h"
#include "gfx/treemgr.h"
#include "host/os.h"
#include "player/cutsceneingamemgr.h"
#include "player/lockonmgr.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "ui/debugobjmenu.h"
#include "ui/overlay.h"
#include "ui/subtitlemgr.h"

namespace {

// Orders the world list, creates and tears down the game managers, loads a city's data and runs
// the managers each frame. SetCityData queues the city's files from a path and a name; once they
// are in, CreateCity looks up the grid and builds mpCity. UpdateWorld and RenderGameRunning then
// drive the managers. The way back is DeleteDeadCity, which waits for the city to be dead before
// it takes down the managers, the city and its data. DestroyPlayer is the lighter reset, which
// leaves the managers in place.
s32 SequenceBits(const WorldDesc* w) {
  s32 bits;
  // Copies the raw 32 bits whatever the field's type, which a pointer cast could not do within the
  // aliasing rules. The result compares as signed, so a pattern with the top bit set sorts before
  // 0.
  __builtin_memcpy(&bits, &w->sequence, 4);
  return bits;
}

}  // namespace

// Bubble sort in place, ending after the first pass without a swap: 3, 1, 2 becomes 1, 2, 3 in the
// first pass and the second confirms it. The entries must not be null, since their sequence is
// read unchecked.
void ROZida::SortWorlds(WorldDesc** worlds, int count) {
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i + 1 < count; i++) {
      // Equal entries must not swap: this keeps their order, and swapping them would set the flag
      // on every pass and never end the loop.
      if (SequenceBits(worlds[i]) <= SequenceBits(worlds[i + 1])) continue;
      WorldDesc* t = worlds[i];
      worlds[i] = worlds[i + 1];
      worlds[i + 1] = t;
      swapped = true;
    }
  }
}

// TriggerMgr is not created here, because DestroyGameManagers leaves a new one behind for the next
// world.
void ROZida::CreateGameManagers(int) {
  HavokPhysics::Create(5000.0f, -9.8f);
  SkelAnimCache::Create();
  AnimTableMgr::Create();
  DecalMgr::Create();
  HaloMgr::Create();
  ComponentContainerMgr::Create();
  TreeMgr::Create();
  MapCellMgr::Create();
  LightMgr::Create();
  RainMgr::Create(0);
  SubtitleMgr::Create();
  SeekerFumeMgr::Create();
  MissionMgr::Create();
  PathMgr::Create();
  AiManager::Create();
  PersonSimMgr::Create();
  PlayerMgr::Create();
  LockOnMgr::Create();
  CutSceneInGameMgr::Create();
  DebugObjMenu::Create();
  // The menu registrations come after DebugObjMenu::Create, since they fill in what it sets up.
  DebugObjMenu::RegisterDefaultMenu(aDefaultDebugMenu, ROZida::DefaultMenuHandler);
  DebugObjMenu::Register(ROZida::CompContainerPickRender, ROZida::CompContainerSelectRender,
                         ROZida::CompContainerGetMenu, ROZida::CompContainerMenuHandler);
  AiDbgVisual_Register();
}

// Runs roughly against the order of creation, but not exactly: LightMgr is flushed early and
// destroyed only after the containers and physics are gone.
void ROZida::DestroyGameManagers(int) {
  DebugObjMenu::Destroy();
  AiManager::Flush();
  CutSceneInGameMgr::Destroy();
  PersonSimMgr::Destroy();
  PlayerMgr::Destroy();
  LockOnMgr::Destroy();
  AiManager::Destroy();
  PathMgr::Destroy();
  MissionMgr::Destroy();
  SeekerFumeMgr::Destroy();
  SubtitleMgr::Stop();
  RainMgr::Destroy();
  LightMgr::Flush();
  MapCellMgr::Destroy();
  TreeMgr::Destroy();
  ComponentContainerMgr::Destroy();
  HaloMgr::Destroy();
  DecalMgr::Destroy();
  AnimTableMgr::Destroy();
  SkelAnimCache::Destroy();
  HavokPhysics::Destroy();
  LightMgr::Destroy();
  TriggerMgr::Destroy();
  // Physics is restarted and TriggerMgr made anew, so both are ready before the next
  // CreateGameManagers.
  HavokPhysics::Quit();
  HavokPhysics::Init();
  TriggerMgr::Create(TRIGGER_GROUP_MASK, TRIGGER_TRIP_MASK, TriggerMgr_GetParseArrayString(),
                     TriggerMgr_GetParseArrayCrc32());
  DScriptMgr::Flush();
  VM::PrintStats();
}

void ROZida::LoadStaticData() {
  // The sound records (the first two) are queued by the front end itself.
  for (u32 i = 2; i < GAME_STATIC_FILE_COUNT; i++)
    DB_HostQFixedFile(GAME_STATIC_FILES[i].group, GAME_STATIC_FILES[i].name, "the static group", nullptr, nullptr);
}

void ROZida::SetCityData(const char* path, const char* file) {
  if (!file || !file[0]) return;  // no city (a mission that could not be made, reported)
  char joined[512];
  snprintf(joined, sizeof joined, "%s/%s", path, file);
  // Host: the world's record names the folder and the city (rows of their
  // own); the file joins them.
  if (gHostNamesRecording)
    HostNames_Handed(Keystone::Crc32(joined).Value(), HOSTNAMES_ENGINE, "a world's city", "its folder and city joined");
  // Group 20 holds the city's data; FlushCityData drops the same group, so the two numbers must
  // agree.
  DB_QFile(20, joined, nullptr, nullptr);
  // Host: a city whose grid file the disc lacks has nothing to stream; the
  // database reports the grid file alone.
  char grid[DB_NAME_SIZE];
  // The file is opened only to see whether it exists, and closed again at once.
  CDVD* slot = DB_HostQueuedName(joined, grid, sizeof grid) ? CDVD_Open(grid, 0) : nullptr;
  if (!slot) return;
  CDVD_Close(slot);
  static const char kSuffix[] = "rmdtcai";
  char name[540];
  // The letter's index is the stream type: for "a/b", type 0 is "a/b_r" and type 6 is "a/b_i". The
  // "_s" file follows separately as type 9.
  for (u32 type = 0; type < 7; type++) {
    snprintf(name, sizeof name, "%s_%c", joined, kSuffix[type]);
    StreamMgr::AddStreamFile(type, name, 100);
  }
  snprintf(name, sizeof name, "%s_s", joined);
  StreamMgr::AddStreamFile(9, name, 0);
}

void ROZida::FlushCityData() { DB_Flush(20); }

// Returns false when there is no city yet, so it can be called again. The grid is looked up by the
// hash of the city name alone, without its folder.
bool ROZida::CreateCity() {
  const u32 city = Keystone::Crc32(mCityFile).Value();
  HostNames_LookedUp("city", city);
  auto* grid = static_cast<GridDefinition*>(DB_GetCityGrid(city));
  if (!grid) {
    if (!mNoTitleWorldReported) OSReport("ROZida: Error, no city grid \"%s\"\n", mCityFile);
    mNoTitleWorldReported = 1;
    // Host: the city's file is in (the database is idle) without the grid
    // its world names: a data set without the record it needs is a damaged
    // disc, named as the database names the file (which reports a city file
    // that is missing or refused itself, by the same name). Without a city
    // file (a mission that could not be made) that failure was reported.
    char name[DB_NAME_SIZE], joined[2 * sizeof mCityFile];
    snprintf(joined, sizeof joined, "%s/%s", mCityPath, mCityFile);
    if (mCityFile[0] && DB_HostQueuedName(joined, name, sizeof name)) ContentMgr::HostReportBadFile(name);
    return false;
  }
  mpCity = new (std::nothrow) CityMgrPub(grid);
  if (!mpCity) {  // tried again next frame, reported once
    if (!mNoCityMemoryReported) OSReport("ROZida::CreateCity - Error, no memory for the city \"%s\"\n", mCityFile);
    mNoCityMemoryReported = 1;
    return false;
  }
  mNoCityMemoryReported = 0;
  // Both callbacks are registered with this object, so the city must not outlive it.
  mpCity->SetBadStreamingCB(OnBadStreamingCB, this);
  mpCity->SetIsPlayerInWorldCB(OnIsPlayerInWorld, this);
  return true;
}

// A null city counts as dead: the teardown still runs and the result is true. A caller polling
// this should stop at the first true, or the managers are destroyed again. The data goes last,
// since the city was built on a grid from it.
bool ROZida::DeleteDeadCity(int managers) {
  if (mpCity && !mpCity->isDead()) return false;
  DestroyGameManagers(managers);
  delete mpCity;
  mpCity = nullptr;
  FlushCityData();
  return true;
}

// False means that delayed deletes are still pending and the memory is kept; call again until it
// returns true.
bool ROZida::ReleaseCityMemory() {
  if (StreamMgr::FlushDelayedDelete() != 0) return false;
  StreamMgr::ReleaseCityMemory();
  return true;
}

void ROZida::MapSetStartCell(u32 cell) { MapCellMgr::SetStartCellID(cell); }

void ROZida::DestroyPlayer() {
  DestroyStartMarker();
  PlayerMgr::DestroyPlayer();
  AiManager::Flush();
  MapCellMgr::Reset();
  PersonSimMgr::Restart();
  TriggerMgr::Flush();
  Overlay::Flush();
  ComponentContainerMgr::Flush();
  if (DecalMgr::mpMgr) DecalMgr::mpMgr->Flush();
  SeekerFumeMgr::Flush();
  RainMgr::Disable();
}

void ROZida::UpdateWorld(float dt) {
  Overlay* overlay = Overlay::mpOverlay;
  bool paused = overlay && overlay->IsPaused();
  DebugObjMenu::Update(dt);
  if (MissionMgr::mpMgr) MissionMgr::mpMgr->Update(dt);
  TexAnimMgr::Update(dt, (!paused || mState == STATE_TITLE_RUN) ? 1 : 0);
  // The title's running state ignores the pause and updates fully. Elsewhere a pause stops here,
  // except that a game lock keeps subtitles, container creation and the AI going.
  if (paused && mState != STATE_TITLE_RUN) {
    if (overlay && overlay->IsGameLock()) {
      SubtitleMgr::SetFullWidthAvailable(1);
      SubtitleMgr::Update(dt);
      ComponentContainerMgr::UpdateInternalForCreateContainer();
      AiManager::Update(dt);
    }
    return;
  }
  CutSceneInGameMgr::Update(dt);
  SubtitleMgr::SetFullWidthAvailable(1);
  SubtitleMgr::Update(dt);
  HavokPhysics::Update(dt);
  PersonSimMgr::Update(dt);
  PlayerMgr::Update(dt);
  ComponentFactoryMgr::Update(dt);
  ComponentContainerMgr::Update(dt);
  MapCellMgr::Update(dt);
  AiManager::Update(dt);
  SeekerFumeMgr::Update(dt);
  if (DecalMgr::mpMgr) DecalMgr::mpMgr->Update(dt);
  HaloMgr::Update(dt);
  if (TreeMgr::spTreeMgr) TreeMgr::spTreeMgr->Update(dt);
  RainMgr::Update(dt);
  TriggerMgr::Update(dt);
  PathMgr::Update(dt);
  // Counts full updates only, as a paused frame returns before this.
  mHostWorldUpdates++;
}

void ROZida::RenderGameRunning() {
  // A playing movie suppresses the whole world, and such a frame is not added to mHostWorldRenders
  // either.
  if (Overlay::mpOverlay && Overlay::mpOverlay->IsMoviePlaying()) return;
  if (mpSkyDome) mpSkyDome->Render();
  AiManager::Render();
  if (DecalMgr::mpMgr) DecalMgr::mpMgr->Render();
  HaloMgr::Render();
  SeekerFumeMgr::Render();
  ComponentContainerMgr::Render();
  if (TreeMgr::spTreeMgr) TreeMgr::spTreeMgr->Render();
  RainMgr::Render();
  MapCellMgr::Render();
  PathMgr::Render();
  if (MissionMgr::mpMgr) MissionMgr::mpMgr->Render();
  PersonSimMgr::Render();
  DebugObjMenu::Render();
  CutSceneInGameMgr::PassRenderInfoToOverlay();
  PlayerMgr::Render();
  CityRenderCell();
  mHostWorldRenders++;
}
