// A note with the script-call flag queues its script function for the end of
// the frame through the script manager.

#include "anim_test_util.h"
#include "core/crc32.h"
#include "gfx/notetrack.h"
#include "tests/script/dscriptmgr_fixture.h"

namespace aw = AnimWriter;

namespace {

class NoteScript : public scripttest::ScriptTest {};

TEST_F(NoteScript, AScriptNoteCallsItsFunctionAtTheEndOfTheFrame) {
  ASSERT_EQ(Load("function onstep() hits = hits + 1 end"), 1);
  VM::VarType zero;
  VM::SetNumber(&zero, 0);
  VM::SetVar(Keystone::Crc32("hits"), &zero);
  EngineBytes bytes(
      aw::Track(ANIMKEY_NOTE, 9, 0, {aw::Note(50, NOTEFLAG_SCRIPT_CALL, (u32)(int)Keystone::Crc32("OnStep"))}));
  const AnimTrack* notes = AnimTrack_Load(bytes.data(), bytes.size());
  ASSERT_NE(notes, nullptr);
  Notetrack_Interp(notes, 60, 40, 200, nullptr, nullptr, nullptr, 0);
  Notetrack_Interp(notes, 80, 60, 200, nullptr, nullptr, nullptr, 0);  // outside: nothing more
  EXPECT_EQ(GlobalNumber("hits"), 0.0f) << "not before the frame ends";
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(GlobalNumber("hits"), 1.0f);
}

}  // namespace
