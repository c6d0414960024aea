// libFuzzer target: descriptor files in the text form (or, bit 2 of the
// first byte set, the binary one) over the game's own desc types (seeded
// with the disc's .ddf files), read, fixed up twice, then the light objects
// made straight from the loaded records: the rain (its "default" and
// "downpour" descs), the scrolling credits (scrolled a few frames over a
// short text), the halo manager, a camera of each kind, the animation
// tables (every move and mood asked of them) and the missions (loaded, run,
// their checkpoints and movies read, their record written). The first
// byte's low bits pick the frame step. (The heavy objects, from the same
// seeds: descfile_objects_fuzz.)
// Every input must be read or refused cleanly: no fault, no access outside
// a block, no hang, no leak once the records are flushed.

#include "core/crc32.h"
#include "game/mission.h"
#include "game/missionmgr.h"
#include "gameplay/rainmgr.h"
#include "gfx/animtable.h"
#include "gfx/halomgr.h"
#include "player/ballnchaincamera.h"
#include "player/cameraaim.h"
#include "player/camerafixed.h"
#include "player/camerarail.h"
#include "tests/fuzz/fuzz_descfile.h"
#include "tests/fuzz/fuzz_objects.h"
#include "ui/scrollcredits.h"

namespace {

using namespace fuzzobj;

using fuzzdesc::Ids;
using fuzzdesc::kGroup;

const char kCredits[] = "\\hHEADER\nleft line\n\\rright line\n\n\\lthe end\n";

void RunRain(const char* name, float dt) {
  const int id = (int)Keystone::Crc32(name).Value();
  if (!DescMgr::FindID(id, (int)RAINDESC_TYPE)) return;
  RainMgr::Create(id);
  RainMgr::Enable();
  for (int f = 0; f < 3; f++) {
    RainMgr::Update(dt);
    RainMgr::Render();
  }
  RenderMgr_Render();
  RainMgr::Destroy();
}

void RunCredits(float dt) {
  ScrollCredits::Create();
  if (!ScrollCredits::mpSC) return;
  ScrollCredits::LoadCredits(kCredits, sizeof kCredits - 1);
  for (int f = 0; f < 4 && !ScrollCredits::IsDone(); f++) {
    ScrollCredits::Update(nullptr, dt);
    for (int i = 0; i < ScrollCredits::mpSC->mNumLines; i++)
      (void)ScrollCredits::mpSC->LineAlpha(ScrollCredits::mpSC->maLines[i].y);
  }
  ScrollCredits::Destroy();
}

void RunHalos(float dt) {
  if (!HaloMgr::Create()) return;
  HaloMgr::Update(dt);
  HaloMgr::Render();
  RenderMgr_Render();
  HaloMgr::Destroy();
}

// Each camera kind, made (its descs looked up), run and blended a few frames.
void RunCameras(float dt) {
  const Mtx_t at = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 2, -4, 1}}};
  BaseCamera* cams[] = {new (std::nothrow) CameraFixed(&at), new (std::nothrow) CameraRail(&at),
                        new (std::nothrow) BallNChainCamera(), new (std::nothrow) CameraAim(&at, nullptr)};
  for (int f = 0; f < 3; f++)
    for (BaseCamera* c : cams)
      if (c) c->Update(nullptr, dt);
  for (int i = 0; i < 4; i++)
    if (cams[i] && cams[(i + 1) % 4]) cams[i]->Blend(cams[(i + 1) % 4]);
  for (BaseCamera* c : cams) delete c;
}

void RunAnimTables() {
  u32 ids[4];
  for (int i = 0, n = Ids(ANIMTABLE_DESC_TYPE, ids, 4); i < n; i++) {
    const AnimTable* t = AnimTableMgr::GetAnimTable((int)ids[i]);
    if (!t) continue;
    for (int move = -1; move <= ANIMTABLE_NUM_MOVES; move++)
      for (int mood = -1; mood <= ANIMTABLE_NUM_MOODS; mood++) {
        AnimTable::AnimData d{};
        t->GetAnimData(&d, move, mood, move & 15);
      }
    AnimTableMgr::ReleaseAnimTable((int)ids[i]);
  }
}

void RunMissions(float dt) {
  u32 ids[2];
  MissionMgr* mgr = MissionMgr::mpMgr;
  for (int i = 0, n = Ids(MISSION_DESC_TYPE, ids, 2); i < n; i++) {
    if (!mgr->CreateMission(ids[i])) continue;
    Mission* m = mgr->GetMission();
    m->mState = Mission::LOADING;  // its files are not queued: none is on a disc here
    for (int f = 0; f < 3; f++) m->Update(dt);
    int marker, car, airplane, spline;
    mgr->GetMissionCheckpointMarker(&marker, &car, &airplane, &spline);
    char path[64], file[64];
    mgr->GetMissionCityData(path, file);
    for (int k = 0; k < 2; k++) {
      (void)mgr->GetMissionPreMovie(k);
      (void)mgr->GetMissionPostMovie(k);
      (void)mgr->GetMissionPreMovieSubtitle(k);
    }
    (void)mgr->IsMissionFadeAtEnd();
    m->WriteRecord();
    mgr->DestroyMission();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static bool ready = (Init(), AnimTableMgr::Create(), MissionMgr::Create(), true);
  (void)ready;
  if (size == 0) return 0;
  const float dt = fuzzdesc::Load(data, size);
  RunRain("default", dt);
  RunRain("downpour", dt);
  RunCredits(dt);
  RunHalos(dt);
  RunCameras(dt);
  RunAnimTables();
  RunMissions(dt);
  DescMgr::Flush(kGroup);
  return 0;
}
