// One save request at a time, end to end (GameState, the save layer, the
// host NAND folder, the status script and the overlay's save states): a
// request asked for while another is pending or running is refused with one
// report and never replaces it, over every pair of requests; the callers
// that ask again (the table states) run both, those that cannot report
// ("setnewsave", "savetable", "loadtable" and "deletesave" refused with the
// completion called once with false).

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "game/savegamehdr.h"
#include "tests/ui/save_nand_fixture.h"

namespace {

class SaveRequestTest : public SaveNandTest {
 protected:
  SaveRequestTest() : SaveNandTest("save_requests") {}
  void SetUp() override {
    SaveNandTest::SetUp();
    ASSERT_TRUE(
        Script("function done(ok) if ok then result = 1 else result = 0 end calls = calls + 1 end\n"
               "function fill() opts = { best = 7 } end\n"
               "function best() if opts == nil or opts.best == nil then return -1 end return opts.best end\n"
               "function save() overlay:savetable(\"options\", \"hero\", 'opts', 64, done) end\n"
               "function load() overlay:loadtable(\"options\", 'opts', 64, done) end\n"
               "function wipe() opts = nil end\n"));
    SetGlobal("calls", 0);
    SetGlobal("result", -1);
  }
  // One frame of the game as the game flow runs it (the game state, then the
  // overlay); A is pressed now and then while a message or question shows.
  void Step() {
    Frame(O()->manLayerCount[9] > 0 && ++mPress % 10 == 0);
    Overlay::Update(1.0f / 60);
  }
  // Frames until nothing runs: no request, no operation of the save layer,
  // the overlay back in its normal state.
  // The creation of the save data (the boot check's, on a folder without
  // the banner) would read the banner's images from the disc, which this
  // file database never reads: without the database it fails at once, with
  // its message; the strings come back after.
  void RunToRest() {
    for (int i = 0; i < 3000 && !(GS()->CanRequest() && GS()->isIdle() && O()->mState == Overlay::STATE_NORMAL); i++) {
      if (GS()->GetSaveGame()->mState == SaveGame::STATE_FORMATALL) DB_Delete();
      Step();
    }
    LoadStrings();
    ASSERT_TRUE(GS()->CanRequest() && GS()->isIdle())
        << "save layer state " << GS()->GetSaveGame()->mState << " step " << GS()->GetSaveGame()->mStep << ", shown \""
        << Shown() << "\"";
    ASSERT_EQ(O()->mState, Overlay::STATE_NORMAL);
  }
  // The error reports a call makes: to the log, or to the script (a
  // native's VM::Error).
  static int Refusals(const std::function<void()>& call) {
    const unsigned scriptErrors = VM::GetErrorCount();
    testing::internal::CaptureStderr();
    call();
    const std::string log = testing::internal::GetCapturedStderr();
    int n = (int)(VM::GetErrorCount() - scriptErrors);
    for (size_t at = log.find("Error"); at != std::string::npos; at = log.find("Error", at + 1)) n++;
    msReports = log + VM::GetLastError();
    return n;
  }
  static inline std::string msReports;  // the last call's, for failure messages
  // The files without their headers (which hold the clock and the CRC).
  std::map<std::string, std::vector<u8>> Bodies() const {
    std::map<std::string, std::vector<u8>> bodies = Files();
    for (auto& [name, bytes] : bodies)
      if (bytes.size() >= SAVEGAMEHDR_SIZE) bytes.erase(bytes.begin(), bytes.begin() + SAVEGAMEHDR_SIZE);
    return bodies;
  }
  // "" when the two folders hold the same files, else where they first differ.
  static std::string Difference(const std::map<std::string, std::vector<u8>>& a,
                                const std::map<std::string, std::vector<u8>>& b) {
    std::string names[2];
    for (const auto& [name, bytes] : a) names[0] += name + " ";
    for (const auto& [name, bytes] : b) names[1] += name + " ";
    if (names[0] != names[1]) return "files " + names[0] + "against " + names[1];
    for (const auto& [name, bytes] : a) {
      const std::vector<u8>& other = b.at(name);
      if (bytes.size() != other.size()) return name + ": sizes differ";
      if (bytes == other) continue;
      const auto at = std::mismatch(bytes.begin(), bytes.end(), other.begin()).first - bytes.begin();
      return name + ": byte " + std::to_string(at) + " differs";
    }
    return "";
  }
  void Restore(const std::map<std::string, std::vector<u8>>& files) const {
    for (const auto& e : std::filesystem::directory_iterator(Home())) std::filesystem::remove_all(e.path());
    for (const auto& [name, bytes] : files) ASSERT_TRUE(Test_WriteFile(Home() + "/" + name, bytes));
  }
  // The table request's buffer (filled with fill) and the table file's name.
  static void TableBuffer(u8 fill) {
    delete[] O()->mpTableBuffer;
    O()->mTableSize = 64;
    O()->mpTableBuffer = new u8[64];
    memset(O()->mpTableBuffer, fill, 64);
    GS()->SetTableSaveGameName("options");
    GS()->SetLoadFileName(1, 0, "options");
  }
  int mPress = 0;
};

struct Request {
  const char* name;
  bool writes;  // changes the folder when it runs alone
  int (*ask)(GameState* gs);
};

const Request kRequests[] = {
    {"autosave", true, [](GameState* gs) { return gs->McAutoSave(); }},
    {"save with question", true, [](GameState* gs) { return gs->McSave(0, 1); }},
    {"load", false, [](GameState* gs) { return gs->McLoad(0, 0); }},
    {"delete", true,
     [](GameState* gs) {
       const bool taken = gs->CanRequest();
       gs->DeleteProfile(0);
       return taken ? 1 : 0;
     }},
    {"table save", true, [](GameState* gs) { return gs->McSaveTable(); }},
    {"table load", false, [](GameState* gs) { return gs->McLoadTable(1); }},
    {"table load without message", false, [](GameState* gs) { return gs->McLoadTableNoMsg(1); }},
    {"boot check", false, [](GameState* gs) { return gs->McBootCheck(); }},
};

TEST_F(SaveRequestTest, ASecondRequestIsRefusedOnceAndTheFirstKeepsItsFiles) {
  // The folder every pair starts from: a saved game and a table file.
  TableBuffer(0x11);
  ASSERT_EQ(GS()->McSave(0, 0), 1);
  RunToRest();
  ASSERT_EQ(GS()->McSaveTable(), 1);
  RunToRest();
  const auto initial = Files();
  ASSERT_EQ(initial.count("game1.dat"), 1u);
  ASSERT_EQ(initial.count("options.dat"), 1u);
  // Each run starts from that folder; what the writers write differs from
  // what it holds (a load takes the saved options back: they are set again).
  auto start = [&] {
    Restore(initial);
    TableBuffer(0x5A);
    GS()->VolumeSfxSet(0.25f);
    GS()->CommitOptions();
  };

  // Each request alone, then after each other request: asked in the same
  // frame, or while the first runs.
  std::map<std::string, std::vector<u8>> alone[std::size(kRequests)];
  for (size_t x = 0; x < std::size(kRequests); x++) {
    SCOPED_TRACE(kRequests[x].name);
    start();
    ASSERT_EQ(kRequests[x].ask(GS()), 1);
    RunToRest();
    alone[x] = Bodies();
    if (kRequests[x].writes) {
      EXPECT_NE(Difference(Files(), initial), "") << "it wrote";
    }
  }
  for (size_t x = 0; x < std::size(kRequests); x++) {
    for (size_t y = 0; y < std::size(kRequests); y++) {
      for (bool running : {false, true}) {
        SCOPED_TRACE(std::string(kRequests[y].name) + (running ? " while " : " in the same frame as ") +
                     kRequests[x].name);
        start();
        ASSERT_EQ(kRequests[x].ask(GS()), 1);
        const u32 first = GS()->PendingRequest();
        if (running) {
          while (GS()->PendingRequest()) Step();
          ASSERT_FALSE(GS()->CanRequest()) << "the first runs";
        }
        int answer = -1;
        EXPECT_EQ(Refusals([&] { answer = kRequests[y].ask(GS()); }), 1) << "one report" << msReports;
        EXPECT_EQ(answer, 0) << "refused";
        if (!running) {
          EXPECT_EQ(GS()->PendingRequest(), first) << "not replaced";
        }
        RunToRest();
        EXPECT_EQ(Difference(Bodies(), alone[x]), "") << "the folder as the first alone leaves it";
      }
    }
  }
}

// "setnewsave" and "savetable" in one script call: the new game's save is
// taken; the table save, asked while it is pending, is refused and its
// completion called once with false.
TEST_F(SaveRequestTest, ANewSaveThenATableSaveInOneCall) {
  ASSERT_TRUE(Script("function both() ok = overlay:setnewsave(1, \"hero\") "
                     "overlay:savetable(\"options\", \"hero\", 'opts', 64, done) end\n"));
  Call("fill");
  EXPECT_EQ(Refusals([] { Call("both"); }), 1) << msReports;
  EXPECT_EQ(Global("calls"), 1.0f);
  EXPECT_EQ(Global("result"), 0.0f);
  const VM::VarType* ok = VM::GetVar(H("ok"));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->type, VM::T_BOOLEAN);
  EXPECT_EQ(ok->value, 1u) << "the new game's save was taken";
  RunToRest();
  EXPECT_EQ(Global("calls"), 1.0f) << "once";
  EXPECT_TRUE(GS()->isSaveUsed(0));
  EXPECT_STREQ(GS()->GetSaveNameString(0), "hero");
  EXPECT_EQ(Files().count("options.dat"), 0u);

  // A table save entered before a new save: the new save is refused (the
  // table state owns the save layer's next request) and changes nothing;
  // the table is saved.
  ASSERT_TRUE(Script("function tablethennew() overlay:savetable(\"options\", \"hero\", 'opts', 64, done) "
                     "ok = overlay:setnewsave(2, \"late\") end\n"));
  EXPECT_EQ(Refusals([] { Call("tablethennew"); }), 1) << msReports;
  ok = VM::GetVar(H("ok"));
  EXPECT_EQ(ok->type, VM::T_BOOLEAN);
  EXPECT_EQ(ok->value, 0u);
  EXPECT_EQ(GS()->GetCurrentSaveIndex(), 0) << "the refused new game flushed nothing";
  RunToRest();
  EXPECT_EQ(Global("calls"), 2.0f);
  EXPECT_EQ(Global("result"), 1.0f);
  EXPECT_EQ(Files().count("options.dat"), 1u);
  EXPECT_FALSE(GS()->isSaveUsed(1));
}

// With the save layer's autosave flag off, "setnewsave" answers false: its
// save is refused when it is handed on (one report, the save callback told
// 0) and no game file is written.
TEST_F(SaveRequestTest, ANewSaveWithTheAutosaveFlagOffAnswersFalse) {
  ASSERT_TRUE(Script("function noautosave() savegame:setautosave(false) end\n"
                     "function told(v) savecb = savecb + 1 savedv = v end\n"
                     "function newsave() savegame:setsavecb(told) ok = overlay:setnewsave(2, \"zed\") end\n"));
  SetGlobal("savecb", 0);
  Call("noautosave");
  const auto before = Files();
  EXPECT_EQ(Refusals([&] {
              Call("newsave");
              RunToRest();
            }),
            1)
      << msReports;
  const VM::VarType* ok = VM::GetVar(H("ok"));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->type, VM::T_BOOLEAN);
  EXPECT_EQ(ok->value, 0u) << "nothing will be written";
  EXPECT_EQ(Global("savecb"), 1.0f);
  EXPECT_EQ(VM::GetVar(H("savedv"))->value, 0u);
  EXPECT_EQ(Files().count("game2.dat"), 0u);
  EXPECT_EQ(Difference(Files(), before), "");
  EXPECT_FALSE(GS()->isSaveUsed(1));
}

// A checkpoint's autosave pending when a menu asks for a table load: the
// load is refused (completion once with false) or, asked before the
// autosave, waits for it; the autosave's game file is written either way.
TEST_F(SaveRequestTest, AnAutosaveAndATableLoad) {
  Call("fill");
  Call("save");
  RunToRest();
  ASSERT_EQ(Global("result"), 1.0f);
  GS()->VolumeSfxSet(0.25f);
  GS()->CommitOptions();
  std::vector<u8> image(GameState::GAME_FILE_SIZE);
  GameState::GetSaveData(image.data());
  image.erase(image.begin(), image.begin() + SAVEGAMEHDR_SIZE);

  for (bool loadFirst : {false, true}) {
    SCOPED_TRACE(loadFirst ? "the load asked first" : "the autosave pending");
    std::filesystem::remove(Home() + "/game1.dat");
    SetGlobal("calls", 0);
    Call("wipe");
    if (loadFirst) {
      EXPECT_EQ(Refusals([] { Call("load"); }), 0) << msReports;
      ASSERT_EQ(O()->mState, Overlay::STATE_TABLE_LOAD);
      ASSERT_EQ(GS()->McAutoSave(), 1) << "before the table state asks";
    } else {
      ASSERT_EQ(GS()->McAutoSave(), 1);
      EXPECT_EQ(Refusals([] { Call("load"); }), 1) << msReports;
      EXPECT_EQ(Global("calls"), 1.0f);
      EXPECT_EQ(Global("result"), 0.0f);
    }
    RunToRest();
    EXPECT_EQ(Global("calls"), 1.0f) << "the completion once";
    EXPECT_EQ(NumOf(Call("best")), loadFirst ? 7.0f : -1.0f);
    if (loadFirst) {
      EXPECT_EQ(Global("result"), 1.0f);
    }
    const std::map<std::string, std::vector<u8>> bodies = Bodies();
    ASSERT_EQ(bodies.count("game1.dat"), 1u) << "the autosave's game file";
    EXPECT_TRUE(bodies.at("game1.dat") == image);
  }
}

// "deletesave" while a table state runs or a request is pending is refused
// with one report; the running request keeps its file.
TEST_F(SaveRequestTest, DeleteSaveWaitsForNothingAndTakesNoFile) {
  Call("fill");
  ASSERT_TRUE(Script("function deltable() overlay:deletesave(\"other\") end\n"
                     "function delslot() overlay:deletesave(1) end\n"));
  Call("save");
  RunToRest();
  ASSERT_EQ(GS()->McSave(0, 0), 1);
  RunToRest();
  ASSERT_TRUE(GS()->isSaveUsed(0));
  const auto before = Files();

  // A table load runs: the other table's delete would rename its file.
  Call("wipe");
  Call("load");
  Step();
  Step();
  EXPECT_EQ(Refusals([] { Call("deltable"); }), 1) << msReports;
  EXPECT_EQ(Refusals([] { Call("delslot"); }), 1) << msReports;
  EXPECT_STREQ(GS()->GetTableSaveGameName(), "options");
  RunToRest();
  EXPECT_EQ(NumOf(Call("best")), 7.0f) << "the load read its own file";

  // A request pending.
  ASSERT_EQ(GS()->McAutoSave(), 1);
  EXPECT_EQ(Refusals([] { Call("delslot"); }), 1) << msReports;
  EXPECT_EQ(Refusals([] { Call("deltable"); }), 1) << msReports;
  EXPECT_EQ(GS()->PendingRequest(), 1u);
  RunToRest();
  const auto after = Files();
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(after.at("options.dat") == before.at("options.dat"));
  ASSERT_EQ(after.at("game1.dat").size(), before.at("game1.dat").size());
  EXPECT_NE(after.at("game1.dat")[100], 0xDD) << "not reformatted";
}

}  // namespace
