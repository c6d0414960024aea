// Fixture for the save-game tests: the file database with the status script
// "global/scripts/sgiistat.ds" and the banner images on the disc, the script
// manager, a fresh NAND root with inline calls, McMgr_Wii, and a SaveGame
// over small data functions whose images carry a header and a CRC-32 like
// the game's. The status script reports every dialog, frame and callback to
// natives of the fixture and answers through helpers the tests call.
#pragma once

#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

#include "core/crc32.h"
#include "core/input.h"
#include "game/gamestate.h"
#include "game/mcmgr_wii.h"
#include "game/savegame_wii.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "tests/core/db_fixture.h"
#include "tests/game/nand_fixture.h"

namespace sgtest {

inline u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

// Dialog ids the tests look for.
constexpr u32 kStatus = 0xCBD4FDE3;
constexpr u32 kOk = 0x907F6D01;
constexpr u32 kNotFound = 0xCD7164B8;
constexpr u32 kDamaged = 0x442F1581;
constexpr u32 kLoadAsk = 0xA7A56467;
constexpr u32 kSaveId = 0xB9DC3D0C;
constexpr u32 kDelete = 0x4D1A50C0;

struct DialogRec {
  u32 op, heading, context, message;
  bool operator==(const DialogRec& o) const {
    return op == o.op && heading == o.heading && context == o.context && message == o.message;
  }
};
inline std::ostream& operator<<(std::ostream& os, const DialogRec& d) {
  char b[64];
  snprintf(b, sizeof b, "{%08X %08X %08X %08X}", d.op, d.heading, d.context, d.message);
  return os << b;
}

struct CallbackRec {
  int which;  // 1 save, 2 delete, 3 load profiles
  VM::VarType arg;
};

// What the data functions hold: the byte the next image is filled with and
// the fill bytes of every image taken over.
struct DataState {
  u8 fill = 0x11;
  std::vector<u8> gameTaken, globalsTaken, tableTaken;
  int tableSize = 96;
};
extern DataState gData;

constexpr u32 kGameSize = 128160;
constexpr u32 kGlobalsSize = 1056;

class SaveGameTest : public DBFixture, public NandFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One frame as GameState runs it: McMgr_Wii, the NAND layer, the save
  // layer, the file database; through gs when a GameState is in use.
  void Frame(float dt = 1.0f / 60);
  // Frames until a new dialog arrives (true) or limit frames passed.
  bool RunToDialog(int limit = 200);
  // Frames until the machine is idle.
  bool RunToIdle(int limit = 200);
  const DialogRec& Last() const { return dialogs.back(); }
  // Calls a function of the status script with arguments; its result.
  static VM::VarType Script(const char* fn, std::initializer_list<VM::VarType> args = {});
  static VM::VarType Num(float f) {
    VM::VarType v;
    VM::SetNumber(&v, f);
    return v;
  }
  static VM::VarType Bool(bool b) {
    VM::VarType v;
    VM::SetBool(&v, b ? 1 : 0);
    return v;
  }
  static VM::VarType Nil() { return VM::VarType{VM::T_NIL, 0, 0}; }
  void Choose(int n) { Script("choose", {Num((float)n)}); }
  // Reserves the title's data through the boot check's choice 3.
  void CreateTitle();
  // A game file of slot written through the save flow, filled with fill.
  void SaveSlot(int slot, u8 fill);

  SaveGame* sg = nullptr;
  GameState* gs = nullptr;
  Input input{};
  std::vector<u8> bannerTpl, iconTpl;

 public:
  static std::vector<DialogRec> dialogs;
  static std::vector<CallbackRec> callbacks;
  static std::vector<float> frameDts;
  static int frameInputType;
};

}  // namespace sgtest
