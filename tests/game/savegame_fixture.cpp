// The save-game fixture (see savegame_fixture.h).

#include "tests/game/savegame_fixture.h"

#include <cstring>
#include <string>

#include "core/byteorder.h"
#include "game/savegamehdr.h"

namespace sgtest {

// Runs a SaveGame over small generated images, with the NAND layer and script manager under it,
// and lets tests drive it frame by frame. The status script passes each dialog, frame and callback
// to natives, which append to the static vectors; RunToDialog watches the dialog count, and Choose
// sends an answer back through the script. The data functions are plain function pointers, so they
// share gData instead of fixture members, and SetUp must clear this state before each test.
DataState gData;
std::vector<DialogRec> SaveGameTest::dialogs;
std::vector<CallbackRec> SaveGameTest::callbacks;
std::vector<float> SaveGameTest::frameDts;
int SaveGameTest::frameInputType = -1;

namespace {

// The update function clears answer before it calls doaction, so one stored answer is given only
// once.
const char kStatusScript[] = R"(
function savegame_dialog(op, h, c, m)
  record(op, h, c, m)
end
function savegame_update(dt, input)
  frame(dt, input)
  if answer ~= nil then
    local a = answer
    answer = nil
    savegame:doaction(a)
  end
end
function choose(n) savegame:doaction(n) end
function choose2(n, e) savegame:doaction(n, e) end
function onsave(v) callback(1, v) end
function ondelete(ok) callback(2, ok) end
function onprofiles(r) callback(3, r) end
function setcbs()
  savegame:setsavecb(onsave)
  savegame:setdeletecb(ondelete)
  savegame:setloadprofilescb(onprofiles)
end
function clearsavecb() savegame:setsavecb() end
function allow(b) savegame:allowupdates(b) end
function autosave(b) savegame:setautosave(b) end
function autosaveon() return savegame:isautosaveon() end
function progress() return savegame:getprogress() end
function savesize() return savegame:getsavesize() end
function ingame() return savegame:useingameprofiles() end
)";

void NRecord(int, int) {
  // Only the raw value words are kept; the argument types are dropped.
  SaveGameTest::dialogs.push_back(
      DialogRec{VM::Slot(0)->value, VM::Slot(1)->value, VM::Slot(2)->value, VM::Slot(3)->value});
}

void NFrame(int, int) {
  SaveGameTest::frameDts.push_back(VM::GetNumber(0));
  SaveGameTest::frameInputType = VM::Slot(1)->type;
}

void NCallback(int, int) { SaveGameTest::callbacks.push_back(CallbackRec{(int)VM::GetNumber(0), *VM::Slot(1)}); }

// Images: the header (in use, CRC of the body) and the fill byte after it.
void Build(void* image, u32 size) {
  u8* out = static_cast<u8*>(image);
  // The whole image is filled first because the CRC is taken over the filled body, and the header
  // is then written over the front.
  memset(out, gData.fill, size);
  SaveGameHdr h;
  SaveGameHdr_Init(&h);
  h.inUse = 1;
  h.crc = SaveFile_BodyCrc(out, size);
  SaveGameHdr_Write(&h, out);
}

int Take(const void* image, u32 size, std::vector<u8>* taken) {
  const u8* in = static_cast<const u8*>(image);
  // The CRC is the big-endian word at offset 0. An image that fails the check adds nothing, so the
  // taken lists hold accepted images only: a file saved with fill 0x5A adds one 0x5A, the first
  // byte after the header.
  if (ReadBE32(in) != SaveFile_BodyCrc(in, size)) return 0;
  taken->push_back(in[SAVEGAMEHDR_SIZE]);
  return 1;
}

int GameSize() { return (int)kGameSize; }
void GameGet(void* image) { Build(image, kGameSize); }
int GameSet(const void* image, u32) { return Take(image, kGameSize, &gData.gameTaken); }
int GlobalsSize() { return (int)kGlobalsSize; }
void GlobalsGet(void* image) { Build(image, kGlobalsSize); }
int GlobalsSet(const void* image, u32) { return Take(image, kGlobalsSize, &gData.globalsTaken); }
int TableSize() { return gData.tableSize; }
void TableGet(void* image) { Build(image, (u32)gData.tableSize); }
int TableSet(const void* image, u32) { return Take(image, (u32)gData.tableSize, &gData.tableTaken); }

}  // namespace

void SaveGameTest::SetUp() {
  DBFixture::SetUp();
  bannerTpl = TestTpl(1, 192, 64, 5);
  iconTpl = TestTpl(1, 48, 48, 9);
  WriteDiscFile("global/icons/wii_banner.tpl", bannerTpl);
  WriteDiscFile("global/icons/wii_icons.tpl", iconTpl);
  WriteDiscFile(SaveGame::STATUS_SCRIPT, std::vector<u8>(kStatusScript, kStatusScript + strlen(kStatusScript)));
  Mount();
  ASSERT_TRUE(NewDB(nullptr, nullptr));
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  DScriptMgr::AddFunction("record", 4, NRecord, nullptr);
  DScriptMgr::AddFunction("frame", 2, NFrame, nullptr);
  DScriptMgr::AddFunction("callback", 2, NCallback, nullptr);
  NandSetUp("savegame");
  // Statics outlive a test; without this reset, images taken by an earlier test would still be
  // listed.
  gData = DataState{};
  dialogs.clear();
  callbacks.clear();
  frameDts.clear();
  frameInputType = -1;
  sg = new SaveGame("code", "title", 20, GameSize, GameGet, GameSet, GlobalsSize, GlobalsGet, GlobalsSet, TableSize,
                    TableGet, TableSet);
  // The script loads over several frames, and setcbs can be called only once its functions exist.
  for (int i = 0; i < 50 && !sg->mScriptLoaded; i++) Frames(1);
  ASSERT_EQ(sg->mScriptLoaded, 1u);
  Script("setcbs");
}

void SaveGameTest::TearDown() {
  // A derived fixture whose GameState owns the SaveGame sets sg to null first, which makes this
  // delete do nothing.
  delete sg;
  McMgr_WiiSingleton::DestroySingleton();
  McMgr_Wii::mpfReturnToMenu = nullptr;
  NandTearDown();
  DScriptMgr::Destroy();
  DBFixture::TearDown();
}

void SaveGameTest::Frame(float dt) {
  if (gs) {
    gs->Update(&input, dt);
  } else {
    McMgr_WiiSingleton::Instance().Update();
    sg->Update(&input, dt);
  }
  // When NAND calls are not inline, operations started by the updates above are performed here, so
  // their results reach the save layer in a later frame.
  NANDHostPoll();
  Frames(1);
}

bool SaveGameTest::RunToDialog(int limit) {
  // The count is taken on entry, so a dialog recorded before this call, for example inside Choose,
  // does not end the wait.
  const size_t n = dialogs.size();
  for (int i = 0; i < limit && dialogs.size() == n; i++) Frame();
  return dialogs.size() > n;
}

bool SaveGameTest::RunToIdle(int limit) {
  // A machine that is already idle returns true without running a frame.
  for (int i = 0; i < limit && sg->mState != SaveGame::STATE_IDLE; i++) Frame();
  return sg->mState == SaveGame::STATE_IDLE;
}

VM::VarType SaveGameTest::Script(const char* fn, std::initializer_list<VM::VarType> args) {
  int n = 0;
  // Arguments fill slots 1 to n, leaving slot 0 for the result; it is set to nil so that an old
  // value is not taken for one.
  for (const VM::VarType& a : args) *VM::Slot(1 + n++) = a;
  VM::SetNil(0);
  VM::Call(H(fn), 1, n, 0);
  return *VM::Slot(0);
}

// A failed ASSERT leaves only this helper, so the calling test carries on.
void SaveGameTest::CreateTitle() {
  ASSERT_EQ(sg->BootCheck(), 1);
  ASSERT_TRUE(RunToDialog());
  Choose(0);  // check
  ASSERT_TRUE(RunToDialog());
  Choose(3);  // create
  ASSERT_TRUE(RunToDialog());
  Choose(0);
  // Dialogs before the success message are passed over unanswered; if none comes within 400 frames
  // the loop ends and the check below fails.
  while (RunToDialog(400)) {
    if (Last().message == 0x907F6D01) break;
  }
  ASSERT_EQ(Last().message, 0x907F6D01u);
  Choose(0);
  ASSERT_TRUE(RunToIdle());
}

void SaveGameTest::SaveSlot(int slot, u8 fill) {
  // Set before the save because the image is built only after the question is answered. The value
  // stays for later saves. Slots count from 0, so slot 1 is game2.dat.
  gData.fill = fill;
  ASSERT_EQ(sg->Save(slot, 0, 0, 1), 1);
  ASSERT_TRUE(RunToDialog());
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  ASSERT_EQ(Last().message, 0x907F6D01u);
  Choose(0);
  ASSERT_TRUE(RunToIdle());
}

}  // namespace sgtest
