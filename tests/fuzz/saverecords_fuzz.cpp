// libFuzzer target: the save records of the player, the player manager, the
// statistics, the mission manager, the mission and the mission's excluded
// ids, each present or not, of a size the input picks (short, exact or
// long) and with bytes from the input, written into the game and mission
// images, committed, taken into a game file and restored from an exact-size
// copy of it as a load does (every 256th input; the rest restored from the
// committed images); then the real readers take them: a player made
// (it reads its block), the player manager made (lives), the statistics'
// reload, the mission manager's profile reload (the saved script table),
// the game record's mission id, a mission of three checkpoints loaded (its
// checkpoint and restart marker) and started (its saved table), and the
// excluded ids asked for an id from the input. Every record must be read or
// refused cleanly.

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/crc32.h"
#include "core/singleton.h"
#include "game/mission.h"
#include "game/missionmgr.h"
#include "game/persistencemgr.h"
#include "gameplay/statmgr.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "tests/fuzz/fuzz_objects.h"

namespace {

using namespace fuzzobj;

struct Record {
  bool mission;  // in the mission image, else the game's
  u32 key;
  u32 size;  // the size the writer gives it
};

const Record kRecords[] = {
    {false, PLAYER_PERSISTENCE_KEY, 16},
    {false, PLAYERMGR_DESC_TYPE, 8},
    {false, StatMgr::RECORD_KEY, StatMgr::RECORD_SIZE},
    {false, Mission::RECORD_KEY, MissionMgr::GAME_RECORD_SIZE},
    {true, Mission::RECORD_KEY, Mission::RECORD_SIZE},
    {true, Mission::EXCLUDED_IDS_KEY, 16},
};

// The mission the records are read into; its descs go in its own group,
// which the mission flushes when it goes.
const char kMissionName[] = "fuzz_mission";
const char kMissionDesc[] =
    "<descriptors><mission name=\"fuzz_mission\">"
    "<checkpoint marker=\"a\" savename=\"s\"/><checkpoint marker=\"b\" savename=\"s\"/>"
    "<checkpoint marker=\"c\" savename=\"s\"/></mission></descriptors>";

void Write(Reader& in) {
  PersistenceMgr* game = GameState::GetGamePersistence();
  PersistenceMgr* mission = GameState::GetMissionPersistence();
  game->Flush();
  mission->Flush();
  for (const Record& r : kRecords) {
    const u8 how = in.Byte();
    if (!(how & 1)) continue;
    // Exact, a word short or long, or any size up to twice the writer's.
    const u32 size = how & 2 ? r.size + (how & 4 ? 4 : -4u) : how & 4 ? in.Byte() * (2 * r.size) / 255 : r.size;
    u8* b = static_cast<u8*>((r.mission ? mission : game)->Save(r.key, size));
    if (!b) continue;
    // Words from the input, so edge values reach the numbers; zeros past its end.
    for (u32 i = 0; i < size; i += 4) {
      const u32 v = in.Value();
      for (u32 k = 0; k < 4 && i + k < size; k++) b[i + k] = (u8)(v >> (24 - 8 * k));
    }
  }
  GameState::pGS->CommitGame(0);
  GameState::pGS->CommitMission(0);
}

void Restore() {
  // The file goes back through an exact-size buffer, so a read past its end
  // is caught; made once (a fresh 128 KB block an input cost more than the
  // readers). The file's images are copied whole, whatever the records in
  // them, and each way hashes all 128 KB (half an input's time): every 256th
  // input goes through it, the rest straight from the committed images,
  // which the round trip gives back unchanged.
  static u8* file = static_cast<u8*>(malloc(GameState::GAME_FILE_SIZE));
  static int runs = 0;
  if (runs++ % 256 == 0) {
    GameState::GetSaveData(file);
    if (!GameState::SetSaveData(file, GameState::GAME_FILE_SIZE)) __builtin_trap();
  }
  GameState::pGS->CancelGame(0);
  GameState::pGS->CancelMission(0);
}

void ReadMission(Reader& in) {
  const u32 id = Keystone::Crc32(kMissionName).Value();
  char text[sizeof kMissionDesc];
  memcpy(text, kMissionDesc, sizeof text);
  DescMgr::AddXML(text, (int)sizeof text - 1, (int)id);
  MissionMgr* mgr = MissionMgr::mpMgr;
  mgr->CreateMission(0);  // the game record's id
  if (mgr->CreateMission(id)) {
    mgr->LoadMission();
    mgr->GetMission()->Update(1.0f / 60);
    int marker, car, airplane, spline;
    mgr->GetMissionCheckpointMarker(&marker, &car, &airplane, &spline);
    mgr->StartMission();
    mgr->GetMissionCheckpointMarker(&marker, &car, &airplane, &spline);
  }
  mgr->DestroyMission();
  DescMgr::Flush((int)id);
  (void)Mission::IsExcluded(in.Value());
}

void Read(Reader& in) {
  const Mtx_t at = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  if (Player* p = new (std::nothrow) Player(&at, 0, 1, 0, 0)) {
    // Whatever the save held, the hero's maximum health is a positive number.
    if (!(p->mSavedMaxHealth > 0.0f && std::isfinite(p->mSavedMaxHealth))) __builtin_trap();
    p->UpdateGameState();
    delete p;
  }
  PlayerMgr::Create();
  PlayerMgr::UpdateGameState();
  PlayerMgr::Destroy();
  StatMgr::Get().LoadData();  // a singleton: made once, read each time
  // The mission manager lives from input to input (made once: its script
  // classes cost more than the readers); its mission does not.
  MissionMgr::mpMgr->AccessProfileData(false);
  ReadMission(in);
  VM::CollectGarbage();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static bool ready = (Init(), MissionMgr::Create(), MissionMgr::mpMgr || (__builtin_trap(), false));
  (void)ready;
  Reader in{data, size};
  Write(in);
  Restore();
  Read(in);
  // Nothing of an input's may make a singleton again.
  static const u32 trackers = Keystone::Private::SingletonLongevity::NumTrackers();
  if (Keystone::Private::SingletonLongevity::NumTrackers() != trackers) __builtin_trap();
  return 0;
}
