// libFuzzer target: the heavy objects made straight from fuzzed descriptor
// files (read as descfile_fuzz reads them, from its kept seeds): the sound
// manager (its settings' groups and duckers), the overlay, a player with
// its manager (made at a start marker from the file's first "player"
// record, run a few frames, its state saved) and a person of each of the
// file's first two "person" records with its web shot drawn. The managers
// that are singletons live from input to input. The first
// byte's low bits pick the frame step.
// Every input must be read or refused cleanly: no fault, no access outside
// a block, no hang, no leak once the records are flushed.

#include "character/personsim.h"
#include "character/personsimdesc.h"
#include "character/personsimmgr.h"
#include "core/singleton.h"
#include "player/player.h"
#include "player/playerinputmgr.h"
#include "player/playermgr.h"
#include "script/scriptclass.h"
#include "sound/soundmgr.h"
#include "tests/fuzz/fuzz_descfile.h"
#include "tests/fuzz/fuzz_objects.h"
#include "tools/bakelib/citywriter.h"
#include "ui/overlay.h"
#include "ui/overlayclass.h"

namespace {

using namespace fuzzobj;
using fuzzdesc::Ids;

// The start marker: a placed instance record, in the engine's heap as the
// city's are.
RomInstance* gStart = nullptr;
// The overlay's script class, built once (its hundreds of natives cost more
// than the rest of an input); each overlay is handed it locked, as a built
// one is held, and unlocks it as it goes.
VM::VMObject* gOverlayClass = nullptr;

void Setup() {
  Init();
  if (!PlayerInputMgr::Create()) __builtin_trap();
  bake::RomInstanceDesc d;
  d.id = 0x5747;
  d.position = {10, 0, 4};
  const bake::Bytes b = bake::RomInstanceRecord(d);
  u8* at = static_cast<u8*>(_Mem_AllocAlign((u32)b.size(), 4));
  if (!at) __builtin_trap();
  memcpy(at, b.data(), b.size());
  gStart = reinterpret_cast<RomInstance*>(at);
  InitOverlayClassTable();
  gOverlayClass = Overlay_pClassTable;
  if (!gOverlayClass) __builtin_trap();
}

// The sound manager lives from input to input (a singleton made again
// would add an exit-time tracker each time); each input's settings are read
// by Init and dropped by the flush a level change makes.
void RunSound(float dt) {
  Keystone::Sound::SoundMgr& s = Keystone::Sound::SoundMgrSingleton::Instance();
  s.Init();
  for (int f = 0; f < 3; f++) s.Update(dt);
}

int NotPaused() { return 0; }

void RunOverlay(float dt) {
  VM::LockObject(gOverlayClass);
  Overlay_pClassTable = gOverlayClass;
  if (!Overlay::Create(NotPaused)) {
    ScriptClass_Release(&Overlay_pClassTable);
    return;
  }
  for (int f = 0; f < 3; f++) {
    Overlay::Update(dt);
    Overlay::Render();
  }
  RenderMgr_Render();
  Overlay::Destroy();
}

void RunPlayer(float dt) {
  u32 id;
  if (Ids(PLAYER_DESC_TYPE, &id, 1) != 1) return;
  // The person manager's character data names the input's records: made
  // and dropped with them.
  if (!PersonSimMgr::Create()) return;
  PlayerMgr::Create();
  PlayerMgr::CreatePlayer(gStart, nullptr, nullptr, (int)id, 1, 0);
  for (int f = 0; f < 3; f++) {
    PlayerMgr::Update(dt);
    PlayerMgr::Render();
  }
  RenderMgr_Render();
  PlayerMgr::UpdateGameState();
  PlayerMgr::DestroyPlayer();
  PlayerMgr::Destroy();
  PersonSimMgr::Destroy();
}

// A person runs a few frames with its web shot out (its rope drawn from the
// desc's subdivisions and faces).
void RunPersons(float dt) {
  u32 ids[2];
  for (int i = 0, n = Ids(PERSONSIMDESC_TYPE, ids, 2); i < n; i++) {
    const auto* desc = static_cast<const PersonSimDesc*>(DescMgr::FindID((int)ids[i], (int)PERSONSIMDESC_TYPE));
    PersonSim* p = new (std::nothrow) PersonSim;
    if (!p || !desc) {
      delete p;
      continue;
    }
    const V_t at{0, 0, 0};
    p->Create(&at, 0.0f, desc, nullptr, 7, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0);
    p->mvWebStart = V_t{0, 1, 0};
    p->mvWebEnd = p->mvWebTip = V_t{0, 4, 6};
    p->mbWebFlying = 1;
    for (int f = 0; f < 3; f++) {
      p->Update(dt);
      p->RenderWebShot();
      RenderMgr_Render();
    }
    if (p->mbActive) p->Destroy();
    delete p;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size == 0) return 0;
  const float dt = fuzzdesc::Load(data, size);
  RunSound(dt);
  RunOverlay(dt);
  RunPlayer(dt);
  RunPersons(dt);
  Keystone::Sound::SoundMgrSingleton::Instance().Flush();
  DescMgr::Flush(fuzzdesc::kGroup);
  // Nothing of an input's may make a singleton again.
  static const u32 trackers = Keystone::Private::SingletonLongevity::NumTrackers();
  if (Keystone::Private::SingletonLongevity::NumTrackers() != trackers) __builtin_trap();
  return 0;
}
