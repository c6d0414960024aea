// libFuzzer target: the readers of the save files, as McMgr_Wii hands them
// over at their full size. The game file through GameState::SetSaveData and
// then every persistence image it holds (options, missions and game, both
// snapshots) restored into its manager; the globals file through
// SetGlobalSaveData and its global image; a table file's header and CRC and
// its script table image through DScriptMgr::LoadTable. Most inputs patch a
// good file and, when asked, make its CRC valid again so that the bytes
// behind the check are read.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "game/savegamehdr.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "tests/fuzz/fuzz_patch.h"

namespace {

enum Kind { GAME, GLOBALS, TABLE, KINDS };
constexpr u32 kTableBody = 256;
const u32 kSizes[KINDS] = {GameState::GAME_FILE_SIZE, GameState::GLOBALS_FILE_SIZE,
                           SaveFile_PaddedSize(SAVEGAMEHDR_SIZE + kTableBody)};
std::vector<u8> gGood[KINDS];
const unsigned kKeys[] = {Keystone::Crc32("player").Value(), Keystone::Crc32("mission").Value(),
                          Keystone::Crc32("statmgr").Value()};

void Fill(PersistenceMgr* m, unsigned key, unsigned size, u8 seed) {
  if (u8* b = static_cast<u8*>(m->Save(key, size)))
    for (unsigned i = 0; i < size; i++) b[i] = (u8)(seed + i * 3);
}

void Put(VM::VMObject* t, const char* key, float f) {
  VM::VarType v;
  VM::SetNumber(&v, f);
  VM::SetTableVar(t, Keystone::Crc32(key).Value(), &v);
}

bool Init() {
  Mem_HostInit();
  OSInit();
  OSHostSetReportEnabled(false);
  if (!GameState::Create(nullptr, 96, "QS", 10) || !DScriptMgr::Create(3072, 1280, 4096)) __builtin_trap();
  GameState* gs = GameState::pGS;
  Fill(GameState::GetGamePersistence(), kKeys[0], 16, 1);
  Fill(GameState::GetGamePersistence(), kKeys[2], 24, 2);
  Fill(GameState::GetMissionPersistence(), kKeys[1], 1032, 3);
  for (int b = 0; b < 2; b++) {
    gs->CommitGame(b);
    gs->CommitMission(b);
  }
  gs->CommitOptions();
  for (int k = 0; k < KINDS; k++) gGood[k].assign(kSizes[k], 0);
  GameState::GetSaveData(gGood[GAME].data());
  GameState::GetGlobalSaveData(gGood[GLOBALS].data());
  VM::VMObject* table = VM::NewTable(nullptr);
  VM::VMObject* inner = VM::NewTable(nullptr);
  Put(table, "a", 1.5f);
  Put(inner, "b", -2.0f);
  VM::VarType v;
  VM::SetTable(&v, inner);
  VM::SetTableVar(table, Keystone::Crc32("inner").Value(), &v);
  u8* t = gGood[TABLE].data();
  DScriptMgr::SaveTable(table, reinterpret_cast<char*>(t + SAVEGAMEHDR_SIZE), (int)kTableBody);
  SaveGameHdr h;
  SaveGameHdr_Init(&h);
  h.inUse = 1;
  h.crc = SaveFile_BodyCrc(t, kSizes[TABLE]);
  SaveGameHdr_Write(&h, t);
  VM::CollectGarbage();
  return true;
}

void MakeCrcValid(int kind, u8* file) {
  if (kind == GLOBALS) {
    WriteBE32(file, 0);
    WriteBE32(file, Keystone::Crc32::Compute(file, kSizes[kind], false));
  } else {
    WriteBE32(file, SaveFile_BodyCrc(file, kSizes[kind]));
  }
}

void Read(int kind, const u8* file) {
  GameState* gs = GameState::pGS;
  switch (kind) {
    case GAME:
      if (!GameState::SetSaveData(file, kSizes[kind])) return;
      gs->CancelOptions();
      for (int b = 0; b < 2; b++) {
        gs->CancelMission(b);
        gs->CancelGame(b);
        for (unsigned key : kKeys) {
          for (PersistenceMgr* m : {GameState::GetGamePersistence(), GameState::GetMissionPersistence()}) {
            const u8* block = static_cast<const u8*>(m->Load(key));
            unsigned n = m->SizeOf(key);
            volatile u8 sum = 0;
            for (unsigned i = 0; block && i < n; i++) sum = sum + block[i];
          }
        }
      }
      return;
    case GLOBALS:
      if (GameState::SetGlobalSaveData(file, kSizes[kind])) gs->CancelGlobal();
      return;
    default: {
      if (ReadBE32(file) != SaveFile_BodyCrc(file, kSizes[kind])) return;
      SaveGameHdr h;
      SaveGameHdr_Read(&h, file);
      DScriptMgr::LoadTable(reinterpret_cast<const char*>(file + SAVEGAMEHDR_SIZE), 0, (int)kTableBody);
      VM::CollectGarbage();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Init();
  (void)ready;
  if (size < 2) return 0;
  const int kind = (data[1] & 3) % KINDS;
  const bool fixCrc = data[1] & 4;
  bool fromSample;
  std::vector<u8> file = FuzzImage(gGood[kind], data, size, &fromSample);
  if (!fromSample && file.size() > 1) file.erase(file.begin());  // data[1] chose the kind
  file.resize(kSizes[kind]);                                     // the manager reads exactly the file's size
  if (fixCrc) MakeCrcValid(kind, file.data());
  // An exact-size copy, so that a read past the file's end is caught.
  u8* exact = static_cast<u8*>(malloc(file.size()));
  memcpy(exact, file.data(), file.size());
  Read(kind, exact);
  free(exact);
  return 0;
}
