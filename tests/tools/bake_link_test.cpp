// The baker links the disc as the game holds it (tools/bake/link.cpp), on a
// copy of disc/ baked whole once and then after each edit:
// - a name renamed away at each kind of place the engine's table lists
//   (a record's field, a literal argument of each look-up native the disc's
//   scripts call, a field of a table given to one, a manifest's item), or
//   taken from one
//   language file: exit 1 naming the referring FILE:LINE, the name and its
//   kind, the referring file's output removed;
// - a name the game joins, suffixes or queues, checked as it queues it (a
//   world's city joined to its folder, ".wii" added once, 63 bytes, a data
//   set where a data set is queued): refused at the row giving it;
// - a name held by two records of one load set: refused naming both places;
// - the game's capacities: a language file past the string manager's count
//   or heap, the static group past the descriptor manager's entries: refused
//   naming the file and the limit; 400 small descriptors more still bake;
// - a call linked to what the compiler resolves it to (a script's own
//   function of a native's name is the script's); a data set a script loads
//   itself resolved in its load's callback.

#include <array>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "components/namerefs.h"
#include "core/brixheap.h"
#include "host/dvd.h"
#include "tests/support/testutil.h"
#include "tests/tools/bake_inprocess.h"
#include "tests/tools/baked_disc.h"

namespace {

std::string Text(const std::vector<u8>& b) { return std::string(b.begin(), b.end()); }
std::vector<u8> Bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// Line of the first occurrence of needle in text, 0 when absent.
int LineOf(const std::string& text, const std::string& needle) {
  size_t at = text.find(needle);
  if (at == std::string::npos) return 0;
  int line = 1;
  for (size_t i = 0; i < at; i++) line += text[i] == '\n';
  return line;
}

struct Renamed;
struct Edits;

class BakeLink : public ::testing::Test {
 protected:
  // Each row renamed away alone (of parts, the rows i with i % parts ==
  // part): refused at its place naming the name and its kind, the
  // referrer's output gone; the sources as they were bake.
  template <size_t N>
  static void RefusesEach(const Renamed (&rows)[N], int part = 0, int parts = 1);
  // The copy baked whole by the bake program, then by its code in this
  // process, which every row's bake runs: the same files (but the record of
  // what the baker made, whose stamps name the program), and MEM2 left as
  // it was found (the sound manager the bake's reads bring up is gone).
  // Once a process: the suites of parts share it, each row putting back
  // what it edits.
  static void SetUpTestSuite() {
    if (sBaked) return;
    sDir = Test_TempDir("bake_link");
    sSrc = sDir + "/src";
    sOut = sDir + "/out";
    ASSERT_EQ(0, Test_RunCommand("cp -r '" + Test_SourceDir() + "/disc' '" + sSrc + "'").status);
    const Test_CommandRun whole = Test_RunCommand(BakedDisc_Program("bake") + " disc '" + sSrc + "' '" + sOut + "'");
    ASSERT_EQ(0, whole.status) << whole.output;
    const std::map<std::string, std::vector<u8>> program = Outputs();
    const u32 mem2 = Heap_Avail(Mem_pCore2Heap, 0);
    const Test_CommandRun here = Bake();
    ASSERT_EQ(0, here.status) << here.output;
    EXPECT_EQ(program, Outputs());
    EXPECT_EQ(mem2, Heap_Avail(Mem_pCore2Heap, 0)) << "the bake left blocks in MEM2";
    sBaked = true;
  }
  static Test_CommandRun Bake() { return BakeInProcess(sSrc, sOut); }
  // Every file of the baked copy, by its path under it.
  static std::map<std::string, std::vector<u8>> Outputs() {
    std::map<std::string, std::vector<u8>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(sOut))
      if (e.is_regular_file() && e.path().filename() != DVD_HOST_BAKED_NAME) {
        std::string err;
        EXPECT_TRUE(disc::ReadFile(e.path().string(), &files[e.path().string().substr(sOut.size())], &err)) << err;
      }
    return files;
  }
  // Edits file (under the sources): from -> to, once. Empty when from is
  // not there.
  static std::string Edit(const std::string& file, const std::string& from, const std::string& to) {
    std::string text = Text(Test_ReadFile(sSrc + "/" + file));
    const size_t at = text.find(from);
    if (at == std::string::npos) return "";
    text.replace(at, from.size(), to);
    return Test_WriteFile(sSrc + "/" + file, Bytes(text)) ? text : "";
  }
  // Bakes: with refused null, the bake succeeds; else it is refused at the
  // line of file (as edited) holding refused, saying said.
  static void ExpectBake(const std::string& file, const std::string& edited, const char* refused,
                         const std::string& said) {
    const Test_CommandRun run = Bake();
    if (!refused) {
      EXPECT_EQ(0, run.status) << run.output;
      return;
    }
    EXPECT_EQ(1, run.status) << run.output;
    const std::string place = "bake: " + sSrc + "/" + file + ":" + std::to_string(LineOf(edited, refused)) + ": ";
    EXPECT_NE(std::string::npos, run.output.find(place)) << place << "\n" << run.output;
    EXPECT_NE(std::string::npos, run.output.find(said)) << said << "\n" << run.output;
  }
  // Makes the edits, bakes, checks the exit and what is said, and puts
  // the sources back.
  static void BakeEdited(const Edits& c);
  static std::string sDir, sSrc, sOut;
  static bool sBaked;
};
std::string BakeLink::sDir, BakeLink::sSrc, BakeLink::sOut;
bool BakeLink::sBaked = false;

// The long tables in parts, each a test, row i in part i % kParts: a part
// takes seconds, however many rows its table gains, and the parts spread
// over the suite's shards.
template <int Parts>
class BakeLinkParts : public BakeLink, public ::testing::WithParamInterface<int> {
 public:
  static constexpr int kParts = Parts;

 protected:
  bool Mine(size_t row) const { return (int)(row % kParts) == GetParam(); }
};
using BakeLinkPart = BakeLinkParts<6>;
using BakeLinkRows = BakeLinkParts<12>;  // the longest table's
INSTANTIATE_TEST_SUITE_P(Parts, BakeLinkPart, ::testing::Range(0, BakeLinkPart::kParts));
INSTANTIATE_TEST_SUITE_P(Parts, BakeLinkRows, ::testing::Range(0, BakeLinkRows::kParts));

struct Renamed {
  const char* file;                // under disc/
  const char* from;                // the text holding the name
  const char* to;                  // with the name renamed away
  const char* name;                // as the refusal gives it
  const char* kind;                // as the refusal gives it
  const char* referrer = nullptr;  // the file that gives the name, when not the edited one
  const char* place = nullptr;     // the text at its line in the referrer
  const char* output = nullptr;    // the output removed, when not the referrer's own
};

// One row a kind of place and a kind of name.
const Renamed kRenamed[] = {
    // Records' fields.
    {"global/scripts/universe.ddf", "caption=\"txt_world_sample\"", "caption=\"txt_world_gone\"", "txt_world_gone",
     "string"},
    {"global/scripts/universe.ddf", "text=\"txt_title_press1\"", "text=\"txt_title_gone\"", "txt_title_gone", "string"},
    {"global/scripts/universe.ddf", "<font name=\"font_button\" texture=\"font_button\"",
     "<font name=\"font_button\" texture=\"font_gone\"", "font_gone", "texture"},
    {"global/scripts/universe.ddf", "texture=\"loading_icon\"", "texture=\"loading_gone\"", "loading_gone", "texture"},
    {"global/scripts/universe.ddf", "mission=\"m02\"", "mission=\"m99\"", "m99", "mission"},
    {"global/scripts/universe.ddf", "startmarker=\"start_sample\"", "startmarker=\"start_gone\"", "start_gone",
     "marker"},
    {"global/scripts/universe.ddf", "music=\"music_title\"", "music=\"music_gone\"", "music_gone", "sound"},
    {"global/scripts/universe.ddf", "skydome=\"skydome\"", "skydome=\"sky_gone\"", "sky_gone", "mesh"},
    {"global/scripts/universe.ddf", "file=\"global/ingame\"", "file=\"global/gone\"", "global/gone", "file"},
    {"global/scripts/wissions.ddf", "update=\"m01_update\"", "update=\"m01_gone\"", "m01_gone", "script function"},
    {"global/scripts/wissions.ddf", "startup=\"m03_startup\"", "startup=\"m03_gone\"", "m03_gone", "script function"},
    {"global/scripts/wissions.ddf", "<playermgr player1create=\"hero_arm\"/>",
     "<playermgr player1create=\"hero_arm\" PlayerDesc=\"nobody\"/>", "nobody", "descriptor"},
    {"global/scripts/wissions.ddf", "citypath=\"cities/proving\"", "citypath=\"cities/gone\"", "cities/gone",
     "city folder"},
    {"global/scripts/wissions.ddf", "<file name=\"levels/m02/m02fx\"/>", "<file name=\"levels/m02/gone\"/>",
     "levels/m02/gone", "file"},
    {"global/scripts/wissions.ddf", "marker=\"checkpoint_moves\"", "marker=\"checkpoint_gone\"", "checkpoint_gone",
     "marker"},
    {"global/scripts/player.ddf", "animdesc=\"walker_anims\"", "animdesc=\"anims_gone\"", "anims_gone",
     "animation table"},
    {"global/scripts/player.ddf", "chardesc=\"walker\"", "chardesc=\"walker_gone\"", "walker_gone", "descriptor"},
    {"global/scripts/player.ddf", "anim=\"walker_jump\"", "anim=\"jump_gone\"", "jump_gone", "animation"},
    {"global/scripts/ai_descs.ddf", "function=\"aienemy_goals\"", "function=\"goal_gone\"", "goal_gone",
     "script function"},
    // A string taken from one language only.
    {"global/scripts/wiistrge.txt", "\ntxt_hud_health\n", "\ntxt_hud_health_gone\n", "txt_hud_health", "string",
     "global/scripts/frontend.ds", "'txt_hud_health'"},
    // Each look-up native the disc's scripts call with a literal.
    {"global/scripts/frontend.ds", "overlay:addtextnew(0.04, 0.92, 2, 'txt_hud_health'",
     "overlay:addtextnew(0.04, 0.92, 2, 'txt_health_gone'", "txt_health_gone", "string"},
    {"global/scripts/frontend.ds", "overlay:addtexture('title_menu_light'", "overlay:addtexture('light_gone'",
     "light_gone", "texture"},
    {"global/scripts/frontend.ds",
     "overlay:addcharacterframe('frame_top', 'frame_bottom', 0.35, 0.15, 0.3, 0.7, "
     "'frame_bg'",
     "overlay:addcharacterframe('frame_top', 'frame_bottom', 0.35, 0.15, 0.3, 0.7, 'bg_gone'", "bg_gone", "texture"},
    {"levels/m02/m02.ds", "overlay:addbar('pg_hud_bar_frame'", "overlay:addbar('bar_gone'", "bar_gone", "texture"},
    {"levels/m02/m02.ds", "overlay:addcheckbox('pg_hud_box'", "overlay:addcheckbox('box_gone'", "box_gone", "texture"},
    {"levels/m02/m02.ds", "overlay:addcounter(3, 'pg_hud_counter_bg'", "overlay:addcounter(3, 'counter_gone'",
     "counter_gone", "texture"},
    {"levels/m02/m02.ds", "overlay:addcountersimple(3, 'pg_hud2_left', 0.03, 0.72, 0.2, 0.05, 'txt_pg_left'",
     "overlay:addcountersimple(3, 'pg_hud2_left', 0.03, 0.72, 0.2, 0.05, 'txt_left_gone'", "txt_left_gone", "string"},
    {"levels/m02/m02.ds", "overlay:addslider('pg_hud_track'", "overlay:addslider('track_gone'", "track_gone",
     "texture"},
    {"levels/m02/m02.ds", "overlay:addrollerscore('pg_hud_digits'", "overlay:addrollerscore('digits_gone'",
     "digits_gone", "texture"},
    {"levels/m02/m02.ds", "overlay:addcircularelement('pg_hud_ring_top'", "overlay:addcircularelement('ring_gone'",
     "ring_gone", "texture"},
    {"levels/m02/m02.ds", "overlay:addmusicbar('pg_hud_music_bar'", "overlay:addmusicbar('music_bar_gone'",
     "music_bar_gone", "texture"},
    {"levels/m02/m02.ds", "overlay:addkeyboard(4, 'pg_hud2_keys_bg'", "overlay:addkeyboard(4, 'keys_gone'", "keys_gone",
     "texture"},
    {"levels/m02/m02.ds", "addvalidbutton(7, 'pg_hud_prompt')", "addvalidbutton(7, 'prompt_gone')", "prompt_gone",
     "texture"},
    {"levels/m02/m02.ds", "promptinput(8, pg_hud2_named, 'txt_pg_name'", "promptinput(8, pg_hud2_named, 'txt_gone'",
     "txt_gone", "string"},
    {"levels/m02/m02.ds", "changedesc('ballnchaincamera_far')", "changedesc('camera_gone')", "camera_gone",
     "descriptor"},
    {"global/scripts/cutscene.ds", "subtitlemgr:start('txt_gate_line')", "subtitlemgr:start('txt_line_gone')",
     "txt_line_gone", "string"},
    {"global/scripts/hero.ds", "componentmgr:create('hero_fist'", "componentmgr:create('fist_gone'", "fist_gone",
     "archetype"},
    {"levels/m01/m01.ds", "world:changeskybox('skydome')", "world:changeskybox('dome_gone')", "dome_gone", "mesh"},
    {"levels/m01/m01_enemies.ds", "soundmgr:play('music_m01')", "soundmgr:play('tune_gone')", "tune_gone", "sound"},
    {"levels/m03/m03.ds", "hero:playanim('walker_throw')", "hero:playanim('throw_gone')", "throw_gone", "animation"},
    // A manifest's item: a city object's archetype.
    {"cities/sample/manifest", "object ground_1_0 ground_tile", "object ground_1_0 tile_gone", "tile_gone", "archetype",
     nullptr, nullptr, "cities/sample/sample.wii"},
    // The cities, streams and projects a world or a mission names; the
    // save banner's texts; a character's mesh and skeleton.
    {"global/scripts/universe.ddf", "file=\"sample\" startmarker=\"start_title\" PlayerDesc=\"player\" music",
     "file=\"city_gone\" startmarker=\"start_title\" PlayerDesc=\"player\" music", "city_gone", "city"},
    {"global/scripts/wissions.ddf", "cityfile=\"sample\"", "cityfile=\"sample_gone\"", "sample_gone", "city"},
    {"global/scripts/wissions.ddf", "streamanimfile=\"levels/m02/m02anim\"", "streamanimfile=\"levels/m02/gone\"",
     "levels/m02/gone", "file"},
    {"global/scripts/wissions.ddf", "fevfile=\"pg_swap\"", "fevfile=\"pg_gone\"", "pg_gone", "sound project"},
    {"global/scripts/sndbnk.ddf", "file=\"sample\" folder_wii=\"sound\"", "file=\"sample\" folder_wii=\"sounq\"",
     "sounq", "sound folder"},
    {"global/scripts/wii.ddf", "title=\"txt_savetitle\"", "title=\"txt_save_gone\"", "txt_save_gone", "string"},
    {"global/scripts/player.ddf", "<character name=\"walker\" mesh=\"walker\"",
     "<character name=\"walker\" mesh=\"mesh_gone\"", "mesh_gone_lod0", "mesh"},
    {"global/scripts/player.ddf", "skeleton=\"walker_bones\" uselod=\"1\" defaultanimtable=\"0\"",
     "skeleton=\"bones_gone\" uselod=\"1\" defaultanimtable=\"0\"", "bones_gone_lod0", "skeleton"},
    // A character's limbs: a selection set of the limbs record its skeleton
    // has (level 0's; levels 1 and 2 have none, so nothing is looked up
    // there), and the shadow map's, of its own skeleton's record.
    {"global/scripts/player.ddf", "limbs=\"walker_limbs\"", "limbs=\"walker_Limbs_gone\"", "walker_Limbs_gone_lod0",
     "limbs"},
    {"global/scripts/player.ddf", "skeleton=\"walker_bones\" uselod",
     "skeleton=\"walker_bones\" shadowmapskeleton=\"walker_bones_lod0\" shadowmaplimbs=\"shadow_gone\" uselod",
     "shadow_gone", "limbs"},
    // The forms of an attribute the game reads: blanks around '=', no
    // quotes, single quotes.
    {"global/scripts/wissions.ddf", "update=\"m01_update\"", "update = \"m01_spaced\"", "m01_spaced",
     "script function"},
    {"global/scripts/universe.ddf", "caption=\"txt_world_sample\"", "caption=txt_world_bare", "txt_world_bare",
     "string"},
    {"global/scripts/universe.ddf", "texture=\"loading_icon\"", "texture = 'loading_quoted'", "loading_quoted",
     "texture"},
    // A line break in a tag reads as a blank, as the game reads it: an
    // unquoted value ends there, and the next line's pair is its own.
    {"global/scripts/wissions.ddf", "update=\"m01_update\"\n          camupdate", "update=m01_gone\ncamupdate",
     "m01_gone", "script function"},
    {"global/scripts/universe.ddf", "<settings caption=\"txt_world_sample\"", "<settings\ncaption=\"txt_world_gonx\"",
     "txt_world_gonx", "string", "global/scripts/universe.ddf", "caption=\"txt_world_gonx\""},
    // Natives: an AI's class change, an AI's animation, the overlay's
    // framed character and high-definition text, a fume cannon.
    {"levels/m01/m01_enemies.ds", "changeclass({aiclass = 'enemy_fighter'})", "changeclass({aiclass = 'fighter_gone'})",
     "fighter_gone", "descriptor"},
    {"global/scripts/aienemy.ds", "mov_playanimation('walker_idle'", "mov_playanimation('idle_gone'", "idle_gone",
     "animation"},
    {"levels/m02/m02.ds", "0.26, 'frame_walker', 3)", "0.26, 'frame_gone', 3)", "frame_gone", "descriptor"},
    {"levels/m02/m02.ds", "addtexthd(0.03, 0.8, 3, 'txt_world_proving'", "addtexthd(0.03, 0.8, 3, 'txt_hd_gone'",
     "txt_hd_gone", "string"},
    {"levels/m01/m01_enemies.ds", "fumescannon = 'arena_stone'", "fumescannon = 'stone_gone'", "stone_gone", "marker"},
    // Natives reading their names through helpers: a palette copy's skins,
    // a streamed picture, a struggle's won animation, a system button's
    // callback.
    {"levels/m02/m02.ds", "settexturecolor('walker', 'walker_blue'", "settexturecolor('walker', 'walker_bluex'",
     "walker_bluex", "texture"},
    {"levels/m02/m02.ds", "addtexturestr('box',", "addtexturestr('boxx',", "boxx", "texture"},
    {"levels/m03/m03.ds", "setanimwon('walker_uppercut')", "setanimwon('walker_upperx')", "walker_upperx", "animation"},
    {"levels/m02/m02.ds", "0.1, 'pg_hud2_hover')", "0.1, 'pg_hud2_hovex')", "pg_hud2_hovex", "script function"},
    // Natives taking their name as a raw word: a mission's next mission, a
    // blended animation, the rain's record; an AI's animation's lead-in and
    // lead-out, and a list's record's (a table the list holds).
    {"levels/m01/m01.ds", "m:finish('gameover')", "m:finish('gameovex')", "gameovex", "mission"},
    {"levels/m03/m03.ds", "hero:playanim('walker_throw')", "hero:blendanim('walker_throx')", "walker_throx",
     "animation"},
    {"levels/m03/m03.ds", "hero:playanim('walker_throw')", "hero:playanim('walker_throw') rainmgr:change('downpoor')",
     "downpoor", "descriptor"},
    {"global/scripts/aienemy.ds", "mov_playanimation('walker_idle', nil, nil",
     "mov_playanimation('walker_idle', 'idle_gonx', nil", "idle_gonx", "animation"},
    {"global/scripts/aienemy.ds", "mov_playanimation('walker_idle', nil, nil",
     "mov_playanimation('walker_idle', nil, 'idle_gony'", "idle_gony", "animation"},
    {"global/scripts/aienemy.ds", "mov_playanimations(anims,",
     "mov_playanimations({look = {animation = 'idle_look', animation_in = 'idle_inx'}},", "idle_inx", "animation"},
    {"global/scripts/aienemy.ds", "mov_playanimations(anims,",
     "mov_playanimations({look = {animation = 'idle_look', animation_out = 'idle_outx'}},", "idle_outx",
     "animation"},
    // A mission's start marker in the front end's world_start_markers.
    {"global/scripts/frontend.ds", "m01 = 'start_sample'", "m01 = 'start_sampx'", "start_sampx", "marker"},
    // An archetype's event script, a mission check's mission; a halo's
    // glow; a person's stun animation and a character's collision record.
    {"global/scripts/archetyp.at", "eventscript=\"proving_event\"", "eventscript=\"proving_evenx\"", "proving_evenx",
     "script function"},
    {"global/scripts/archetyp.at", "name=\"missioncheck_mission\" value=\"m01\"",
     "name=\"missioncheck_mission\" value=\"m0x\"", "m0x", "mission"},
    {"global/scripts/halo.ddf", "texture=\"pg_glow\"", "texture=\"pg_glowX\"", "pg_glowX", "texture"},
    {"global/scripts/char.ddf", "stunanim=\"walker_hit\"", "stunanim=\"walker_hix\"", "walker_hix", "animation"},
    {"global/scripts/player.ddf", "collision=\"walker_coll\"", "collision=\"walker_colx\"", "walker_colx",
     "descriptor"},
    // A character's levels of detail past 0, dropped from the manifest.
    {"global/manifest", "  skin walker_lod1 ../samples/walker_lod1.gltf\n", "", "walker_lod1", "mesh",
     "global/scripts/char.ddf", "<character name=\"frame_walker\" mesh=\"walker\"", "global/scripts/char.ddf"},
    {"global/manifest", "  mesh walker_lod3 ../samples/walker_bb.gltf\n", "", "walker_lod3", "mesh",
     "global/scripts/char.ddf", "<character name=\"frame_walker\" mesh=\"walker\"", "global/scripts/char.ddf"},
    // Archetypes' component settings: an explosion's scorch texture, a
    // point of interest's prompt, that prompt taken from one language only.
    {"global/scripts/archetyp.at", "value=\"scorch\"", "value=\"scorch_gone\"", "scorch_gone", "texture"},
    {"global/scripts/archetyp.at", "value=\"txt_poi_look\"", "value=\"txt_poi_gone\"", "txt_poi_gone", "string"},
    {"global/scripts/wiistrge.txt", "\ntxt_poi_look\n", "\ntxt_poi_look_gone\n", "txt_poi_look", "string",
     "global/scripts/archetyp.at", "value=\"txt_poi_look\""},
    // A mesh the game looks up in the data sets alone, named where its
    // city only streams one: a flock's wing beat (the title's and the
    // sample mission's city), a laser's beam in a placed object's override
    // (the proving ground's).
    {"global/scripts/archetyp.at", "<item value=\"bird_up\"/>", "<item value=\"ground\"/>", "ground", "mesh"},
    {"cities/proving/manifest", "object pg_heat fume_target 36 0 25 mesh=box",
     "object pg_heat fume_target 36 0 25 mesh=box comp=laser:laser word=laser_mesh:box", "box", "mesh", nullptr,
     nullptr, "cities/proving/proving.wii"},
    // Fields of a table given to a native.
    {"levels/m01/m01_enemies.ds", "aiclass = 'enemy_basic'", "aiclass = 'class_gone'", "class_gone", "descriptor"},
    {"levels/m01/m01_enemies.ds", "marker = 'arena_post_scout'", "marker = 'post_gone'", "post_gone", "marker"},
    {"levels/m03/m03.ds", "person = 'enemy'", "person = 'person_gone'", "person_gone", "descriptor"},
    {"levels/m01/m01_enemies.ds", "fumescannon = 'arena_stone',",
     "fumescannon = 'arena_stone', fumesemitter = 'arena_cratx',", "arena_cratx", "marker"},
    // A bank's event groups misspelt: the bank finds none (a mute game); a
    // shield's debris.
    {"global/scripts/sndbnk.ddf", "<sfxeventgroups name=\"pg_swap\">", "<sfxeventgroups name=\"pg_swax\">", "pg_swap",
     "descriptor", "global/scripts/sndbnk.ddf", "<sfxbank file=\"pg_swap\""},
    {"global/scripts/char.ddf", "shielddebriseffect=\"shield_debris\"", "shielddebriseffect=\"shield_debrix\"",
     "shield_debrix", "archetype"},
    // A person's spawn effect (a placed object of the city of a mission
    // that makes the person) and the container left where it dies; a
    // music bar's tail and glow.
    {"global/scripts/char.ddf", "spawneffect=\"fx_spawn\"", "spawneffect=\"fx_spawx\"", "fx_spawx", "marker"},
    {"global/scripts/char.ddf", "deatheffect=\"fx_death\"", "deatheffect=\"fx_deatx\"", "fx_deatx", "archetype"},
    {"levels/m02/m02.ds", "'pg_hud_ring', 'pg_hud_fill'", "'pg_hud_rinx', 'pg_hud_fill'", "pg_hud_rinx", "texture"},
    {"levels/m02/m02.ds", "'pg_hud_ring', 'pg_hud_fill'", "'pg_hud_ring', 'pg_hud_filx'", "pg_hud_filx", "texture"},
    // A placed object's overrides of its archetype's settings: a lever's
    // click, a relay's receiver.
    {"cities/sample/manifest", "object lever_a lever 18 0 28 mesh=box shape=box",
     "object lever_a lever 18 0 28 mesh=box shape=box comp=interact:interact word=sound:lever_clicx", "lever_clicx",
     "sound", nullptr, nullptr, "cities/sample/sample.wii"},
    {"cities/proving/manifest", "list=relay_receivers:pg_relay_hub", "list=relay_receivers:pg_relay_hux",
     "pg_relay_hux", "marker", nullptr, nullptr, "cities/proving/proving.wii"},
    // A note the person's throw waits for (the engine's note names).
    {"global/scripts/char.ddf", "impulsenote=\"throw_release\"", "impulsenote=\"throw_releasx\"", "throw_releasx",
     "note"},
    // A surface's material (the material tables' rows).
    {"global/scripts/archetyp.at", "name=\"surface_material\" value=\"dirt\"",
     "name=\"surface_material\" value=\"dirx\"", "dirx", "material"},
    // A spline path's neighbour, given by a placed path's override.
    {"cities/moves/manifest", "list=spline_end_links:mv_path_b", "list=spline_end_links:mv_path_x", "mv_path_x",
     "placed object", nullptr, nullptr, "cities/moves/moves.wii"},
    // Labels matched against a list: a sound's group (the sound settings'
    // groups), a head's interest list (its own record's) and type (the
    // points of interest's), a capsule's bone and zone and a person's
    // trigger groups (the engine's fixed lists), a palette copy's section
    // (the palette record's), a rail camera's rail (a placed object of the
    // mission's city with a rail camera), at each native that takes one.
    {"global/scripts/sounds.ddf", "<group name=\"sfx\">", "<group name=\"sfz\">", "sfz", "sound group"},
    {"global/scripts/char.ddf", "interest_list_name=\"hero_look\"", "interest_list_name=\"hero_lok\"", "hero_lok",
     "interest list"},
    {"global/scripts/char.ddf", "interest_type=\"statue\"", "interest_type=\"statu\"", "statu", "interest type"},
    {"global/scripts/player.ddf", "<capsule bone=\"head\"", "<capsule bone=\"heax\"", "heax", "bone type"},
    {"global/scripts/player.ddf", "zone=\"head\"", "zone=\"heax\"", "heax", "capsule zone"},
    {"global/scripts/char.ddf", "affectedgroup=\"enemies\"", "affectedgroup=\"enemys\"", "enemys", "trigger group"},
    {"global/scripts/char.ddf", "<triggers group=\"player\"", "<triggers group=\"player|enemys\"", "player|enemys",
     "trigger group"},
    {"levels/m02/m02.ds", "settexturecolor('walker', 'walker_blue', 'all', 0)",
     "settexturecolor('walker', 'walker_blue', 'alx', 0)", "alx", "palette section"},
    // The engine's fixed lists: a table's move and an attack's, a head's
    // turning bone, a ducker's groups, the trigger types a placed sensor's
    // override, a barrel's trigger, a pickup and a fume emitter listen for,
    // a spawner's priority and vision mode.
    {"global/scripts/char.ddf", "<set move=\"walkfwd\" anim=\"walk\"/>", "<set move=\"walkfwx\" anim=\"walk\"/>",
     "walkfwx", "move"},
    {"global/scripts/char.ddf", "move=\"meleeattack3\"", "move=\"meleeattack9\"", "meleeattack9", "move"},
    {"global/scripts/char.ddf", "bonename=\"head\"", "bonename=\"heax\"", "heax", "bone type"},
    {"global/scripts/wii.ddf", "dest=\"music|sfx\"", "dest=\"music|sfz\"", "music|sfz", "sound group"},
    {"cities/proving/manifest", "list=trigger_types:player word=enter_message:pg_scene\n",
     "list=trigger_types:playr word=enter_message:pg_scene\n", "playr", "trigger group", nullptr, nullptr,
     "cities/proving/proving.wii"},
    {"global/scripts/archetyp.at", "<item value=\"neutral\"/>", "<item value=\"neutrl\"/>", "neutrl",
     "trigger group"},
    {"global/scripts/archetyp.at",
     "<bool name=\"isactive\" value=\"yes\"/>\n    <crc32 name=\"attract_message\" value=\"pickup_taken\"/>\n    <list "
     "name=\"attract_types\">\n      <item value=\"player\"/>",
     "<bool name=\"isactive\" value=\"yes\"/>\n    <crc32 name=\"attract_message\" value=\"pickup_taken\"/>\n    <list "
     "name=\"attract_types\">\n      <item value=\"playr\"/>",
     "playr", "trigger group", "global/scripts/archetyp.at", "value=\"playr\""},
    {"global/scripts/archetyp.at", "<list name=\"fume_target_factions\">\n      <item value=\"neutral\"/>",
     "<list name=\"fume_target_factions\">\n      <item value=\"neutrl\"/>", "neutrl", "trigger group",
     "global/scripts/archetyp.at", "value=\"neutrl\""},
    // A spawner the sample city places (not the first, which none places).
    {"global/scripts/archetyp.at", "aienemy_huntdeath\"/>\n    <crc32 name=\"prio\" value=\"normal\"/>",
     "aienemy_huntdeath\"/>\n    <crc32 name=\"prio\" value=\"normax\"/>", "normax", "priority",
     "global/scripts/archetyp.at", "value=\"normax\""},
    {"global/scripts/archetyp.at",
     "aienemy_huntdeath\"/>\n    <crc32 name=\"prio\" value=\"normal\"/>\n    <crc32 name=\"visionmode\" "
     "value=\"ai_vision_normal\"",
     "aienemy_huntdeath\"/>\n    <crc32 name=\"prio\" value=\"normal\"/>\n    <crc32 name=\"visionmode\" "
     "value=\"ai_vision_normax\"",
     "ai_vision_normax", "vision mode", "global/scripts/archetyp.at", "ai_vision_normax"},
    {"levels/m03/m03.ds", "aidb_find_player(\"enemy\", 0, 0, 1)", "aidb_find_player(\"enemq\", 0, 0, 1)", "enemq",
     "relation"},
    {"global/scripts/aienemy.ds", "setweapon('right_hand'", "setweapon('right_hanq'", "right_hanq", "weapon place"},
    {"global/scripts/archetyp.at", "value=\"ladder\"", "value=\"laddeq\"", "laddeq", "path kind"},
    // Messages, each a letter off the word the other side gives: a listener
    // of the timed states; a relay's only output and a timed state's, told
    // at their listeners (naming the sender); the attack's weapon message
    // and a trigger's override, whose listeners other senders feed.
    {"global/scripts/archetyp.at", "<crc32 name=\"on_message\" value=\"relay_timed\"/>",
     "<crc32 name=\"on_message\" value=\"relay_timex\"/>", "relay_timex", "taken message"},
    {"global/scripts/archetyp.at", "<item value=\"relay_read\"/>", "<item value=\"relay_reaq\"/>", "relay_read",
     "taken message", "global/scripts/archetyp.at", "<crc32 name=\"relay_trigger\" value=\"relay_read\"/>"},
    {"global/scripts/archetyp.at", "<mlitem value=\"relay_call\"/>", "<mlitem value=\"relay_calq\"/>", "relay_call",
     "taken message", "global/scripts/archetyp.at", "<crc32 name=\"message\" value=\"relay_call\"/>"},
    {"global/scripts/char.ddf", "activatecollision=\"weapon_on\"", "activatecollision=\"weapon_oq\"", "weapon_oq",
     "sent message"},
    {"global/scripts/char.ddf", "deactivatecollision=\"weapon_off\"", "deactivatecollision=\"weapon_ofq\"",
     "weapon_ofq", "sent message"},
    {"cities/proving/manifest", "word=enter_message:pg_scene\n", "word=enter_message:pg_scenq\n", "pg_scenq",
     "sent message", nullptr, nullptr, "cities/proving/proving.wii"},
    // The keyboard's first text given in single quotes: a string id.
    {"levels/m02/m02.ds", "'txt_pg_name', false, 0, \"PROVER\")", "'txt_pg_name', false, 0, 'txt_pg_namx')",
     "txt_pg_namx", "string"},
    // Voice lines: each place a line is handed at, against the lines the
    // disc's look-ups answer.
    {"global/scripts/aienemy.ds", "ai:playvo('halt'", "ai:playvo('halq'", "halq", "voice line"},
    {"global/scripts/aienemy.ds", "ai:queuevo('again')", "ai:queuevo('agaiq')", "agaiq", "voice line"},
    {"global/scripts/aienemy.ds", "gen_playvo('halt', true)", "gen_playvo('halq', true)", "halq", "voice line"},
    {"global/scripts/aienemy.ds", "ai:queuevo('again')", "ai:queuevo('again') ai:playvo_ex(aienemy_lines, 'halq')",
     "halq", "voice line"},
    {"global/scripts/archetyp.at", "value=\"line_alarm\"", "value=\"line_alarq\"", "line_alarq", "voice line"},
    {"global/scripts/archetyp.at", "<list name=\"actor_animations\">",
     "<list name=\"actor_voices\"><item value=\"halq\"/></list><list name=\"actor_animations\">", "halq",
     "voice line"},
    {"global/scripts/char.ddf", "<health hurtbyexplosions=\"1\" hitSound",
     "<health hurtbyexplosions=\"1\" votaghit=\"halq\" hitSound", "halq", "voice line"},
    // Words of the engine's fixed lists in records and archetypes: a field,
    // a setting, a list's item and an attribute table's word.
    {"global/scripts/char.ddf", "<movementmode mode=\"spline\"", "<movementmode mode=\"splinf\"", "splinf",
     "movement mode"},
    {"global/scripts/char.ddf", "forward_axis=\"z\"", "forward_axis=\"q\"", "q", "bone axis"},
    {"global/scripts/char.ddf", "<headweapon weapontype=\"weapon_none\"", "<headweapon weapontype=\"weapon_nonx\"",
     "weapon_nonx", "weapon type"},
    {"global/scripts/archetyp.at", "name=\"attacktype\" value=\"attack_knockback\"",
     "name=\"attacktype\" value=\"attack_knockbacq\"", "attack_knockbacq", "attack type"},
    {"levels/m03/m03.ds", "hero:kill()", "hero:kill('attack_melex')", "attack_melex", "attack type"},
    // A person by name, and a body met by its layer or its name.
    {"global/scripts/archetyp.at", "name=\"actor_character\" value=\"player\"",
     "name=\"actor_character\" value=\"playex\"", "playex", "agent"},
    {"global/scripts/archetyp.at", "<item value=\"layer_player\"/>", "<item value=\"layer_playex\"/>",
     "layer_playex", "collision layer or placed object"},
    {"global/scripts/archetyp.at", "<item value=\"attack_range\"/>", "<item value=\"attack_rangx\"/>", "attack_rangx",
     "attack type"},
    {"global/scripts/archetyp.at", "<mlitem value=\"pushback\"/>", "<mlitem value=\"pushbacq\"/>", "pushbacq",
     "attack attribute"},
    {"global/scripts/archetyp.at", "name=\"collisionlayer\" value=\"layer_static\"",
     "name=\"collisionlayer\" value=\"layer_statix\"", "layer_statix", "collision layer"},
    {"global/scripts/archetyp.at", "name=\"interact_mode\" value=\"use\"", "name=\"interact_mode\" value=\"usx\"", "usx",
     "interact mode"},
    {"global/scripts/archetyp.at", "name=\"type\" value=\"room\"", "name=\"type\" value=\"roon\"", "roon", "reverb"},
    {"global/scripts/archetyp.at", "value=\"flock_avoid\"", "value=\"flock_avoix\"", "flock_avoix", "flock rule"},
    {"global/scripts/char.ddf", "<set move=\"idle\" anim=\"walker_idle\"", "<set move=\"idle\" mood=\"cautiuos\" anim=\"walker_idle\"",
     "cautiuos", "mood"},
    // A mission's movie, which the engine plays; a particle emitter's
    // texture and an external light, named to natives as raw words.
    {"global/scripts/wissions.ddf", "<settings citypath=\"cities/proving\" cityfile=\"proving\"",
     "<settings premovie=\"fmv/samplx\" citypath=\"cities/proving\" cityfile=\"proving\"", "fmv/samplx",
     "file"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:setclosest('pg_cam_rail') particles_settexture(nil, 'pg_texx')", "pg_texx", "texture"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:setclosest('pg_cam_rail') extlightmgr_setlight('pg_lighx', 1)", "pg_lighx", "placed object"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')", "cam:setclosest('pg_cam_raix')", "pg_cam_raix", "rail"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:setclosestoffset('pg_cam_raix', 1)", "pg_cam_raix", "rail"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:setcrossblend('pg_cam_raix', 'pg_cam_rail', 0)", "pg_cam_raix", "rail"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:setcrossblend('pg_cam_rail', 'pg_cam_raix', 0)", "pg_cam_raix", "rail"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')", "cam:settotime('pg_cam_raix', 0.5)", "pg_cam_raix", "rail"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')", "cam:reset('pg_cam_raix')", "pg_cam_raix", "rail"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')", "cam:getclosesttime('pg_cam_raix')", "pg_cam_raix", "rail"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:lookat_setclosest('pg_cam_raix')", "pg_cam_raix", "rail"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:lookat_setclosestoffset('pg_cam_raix', 1)", "pg_cam_raix", "rail"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:lookat_setcrossblend('pg_cam_raix', 'pg_cam_rail', 0)", "pg_cam_raix", "rail"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:lookat_setcrossblend('pg_cam_rail', 'pg_cam_raix', 0)", "pg_cam_raix", "rail"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:lookat_settotime('pg_cam_raix', 0.5)", "pg_cam_raix", "rail"},
    // Labels matched between records: a sound bank's event group, a
    // struggle's animation components and their animators, the AI map's
    // portals, the rail a zone makes the mission's.
    {"global/scripts/archetyp.at", "value=\"pg_swap\"", "value=\"pg_swaq\"", "pg_swaq", "sound event group"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:setclosest('pg_cam_rail') soundmgr:handleeventgroup('pg_swaq', 1, nil)", "pg_swaq", "sound event group"},
    {"global/scripts/archetyp.at", "<item value=\"beast_body\"/>", "<item value=\"beast_bodx\"/>", "beast_bodx",
     "struggle animation"},
    {"global/scripts/archetyp.at", "name=\"struggle_anim_loop\" value=\"strain\"",
     "name=\"struggle_anim_loop\" value=\"straix\"", "straix", "animator"},
    {"global/scripts/archetyp.at", "<item value=\"door_b\"/>", "<item value=\"door_x\"/>", "door_x", "AI map portal"},
    {"levels/m01/m01.ds", "ctrl:message('door_b_open')", "ctrl:message('door_b_open') aimap:area_activateportal('door_x')",
     "door_x", "AI map portal"},
    {"global/scripts/archetyp.at", "<crc32 name=\"name\" value=\"pg_cam_rail\"/>",
     "<crc32 name=\"name\" value=\"pg_cam_raix\"/>", "pg_cam_raix", "rail"},
    // A statistic no addgroup defines; a person's mesh group and shadow
    // limbs' set that nothing loaded has.
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:setclosest('pg_cam_rail') statmgr:addgroup(nil, false, 'coins', 'gte', 100, 0) "
     "statmgr:addstatvalue('coinz', 1)",
     "coinz", "statistic"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:setclosest('pg_cam_rail') cam:setmeshgrouprender('walker_texx', 0)", "walker_texx", "mesh group"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:setclosest('pg_cam_rail') cam:setshadowselectionset('walker_limbs_lodx')", "walker_limbs_lodx", "limbs"},
    // What a person holds and the zones it stands in: placed objects of its city.
    {"levels/m01/m01.ds", "person:detachobject(0x6733D711, 'hero_glow')", "person:detachobject(0x6733D711, 'hero_glox')",
     "hero_glox", "placed object"},
    {"levels/m01/m01.ds", "person:detachobject(0x6733D711, 'hero_glow')",
     "person:detachobject(0x6733D711, 'hero_glow') person:inzone('zone_gone')", "zone_gone", "placed object"},
    // An attack listener's attacker that no person:settype of the disc gives.
    {"global/scripts/archetyp.at", "<component name=\"listener\" type=\"attacklistener\">",
     "<component name=\"listener\" type=\"attacklistener\">\n    <list name=\"attacker_types\"><item "
     "value=\"brute\"/></list>",
     "brute", "person type", "global/scripts/archetyp.at", "value=\"brute\""},
};

template <size_t N>
void BakeLink::RefusesEach(const Renamed (&rows)[N], int part, int parts) {
  for (size_t i = (size_t)part; i < N; i += (size_t)parts) {
    const Renamed& r = rows[i];
    SCOPED_TRACE(std::string(r.file) + ": " + r.to);
    const std::string original = Text(Test_ReadFile(sSrc + "/" + r.file));
    const std::string edited = Edit(r.file, r.from, r.to);
    ASSERT_FALSE(edited.empty()) << "the source has no '" << r.from << "'";
    const std::string referrer = r.referrer ? r.referrer : r.file;
    const int line = r.referrer ? LineOf(Text(Test_ReadFile(sSrc + "/" + referrer)), r.place) : LineOf(edited, r.to);
    const Test_CommandRun run = Bake();
    EXPECT_EQ(1, run.status) << run.output;
    const std::string place = "bake: " + sSrc + "/" + referrer + ":" + std::to_string(line) + ": ";
    EXPECT_NE(std::string::npos, run.output.find(place)) << place << "\n" << run.output;
    EXPECT_NE(std::string::npos,
              run.output.find(std::string("the ") + r.kind + " '" + r.name + "', which names nothing"))
        << run.output;
    const std::string output = r.output ? r.output : referrer;
    EXPECT_NE(0, access((sOut + "/" + output).c_str(), F_OK)) << "the referring file's output stays";
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + r.file, Bytes(original)));
  }
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

TEST_P(BakeLinkRows, ANameThatNamesNothingIsRefusedAtItsPlace) { RefusesEach(kRenamed, GetParam(), kParts); }

// A name the engine's own code looks up, taken from the disc: refused at
// the file the game finds it in (its output removed), or at the disc for a
// string, which every language file must hold.
TEST_F(BakeLink, ANameTheEngineLooksUpItselfIsRefusedWhereTheGameFindsIt) {
  struct Case {
    const char* file;
    const char* from;
    const char* to;
    const char* home;  // the file named, or null for the disc
    const char* said;
  };
  const Case kCases[] = {
      {"global/scripts/universe.ddf", "<effect name=\"gel\">", "<effect name=\"gel_gone\">",
       "global/scripts/universe.ddf", "the overlay's gel effect looks up the descriptor 'gel'"},
      {"global/scripts/wiistrus.txt", "\ntxt_skip_cutscene\n", "\ntxt_skip_gone\n", nullptr,
       "the cut-scene's skip text looks up the string 'txt_skip_cutscene'"},
      {"global/scripts/frontend.ds", "function pause_menu(", "function pause_gone(", "global/scripts/frontend.ds",
       "the front end looks up the script function 'pause_menu'"},
      // The warning strap every language falls back to.
      {"global/manifest", "  texture strap_english_a", "  texture strap_english_gone", "global/gtex_s.wii",
       "the warning strap looks up the texture 'strap_english_a'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.to);
    const std::string original = Text(Test_ReadFile(sSrc + "/" + c.file));
    ASSERT_FALSE(Edit(c.file, c.from, c.to).empty()) << "the source has no '" << c.from << "'";
    const Test_CommandRun run = Bake();
    EXPECT_EQ(1, run.status) << run.output;
    const std::string at = "bake: " + sSrc + (c.home ? std::string("/") + c.home : std::string()) + ": " + c.said;
    EXPECT_NE(std::string::npos, run.output.find(at)) << at << "\n" << run.output;
    if (c.home) {
      EXPECT_NE(0, access((sOut + "/" + c.home).c_str(), F_OK)) << "the file's output stays";
    }
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + c.file, Bytes(original)));
  }
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

// A string some language files lack is refused naming each of them, not
// only the first: one bake tells the whole mend.
TEST_F(BakeLink, AStringSomeLanguagesLackIsRefusedNamingEach) {
  const char* const kFiles[] = {"global/scripts/wiistrge.txt", "global/scripts/wiistrfr.txt"};
  std::vector<std::string> originals;
  for (const char* file : kFiles) {
    originals.push_back(Text(Test_ReadFile(sSrc + "/" + file)));
    ASSERT_FALSE(Edit(file, "\ntxt_world_sample\n", "\ntxt_world_gone\n").empty()) << file;
  }
  const std::string universe = Text(Test_ReadFile(sSrc + "/global/scripts/universe.ddf"));
  ExpectBake("global/scripts/universe.ddf", universe, "caption=\"txt_world_sample\"",
             "the string 'txt_world_sample', which names nothing: global/scripts/wiistrge.txt and "
             "global/scripts/wiistrfr.txt hold no such string");
  for (size_t i = 0; i < std::size(kFiles); i++)
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + kFiles[i], Bytes(originals[i])));
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

// A list whose items are names, given an item without one (empty, or no
// value at all): refused at the item's line; the game would look up 0.
TEST_F(BakeLink, AListItemWithoutANameIsRefusedAtItsLine) {
  const std::string file = "global/scripts/archetyp.at";
  const std::string original = Text(Test_ReadFile(sSrc + "/" + file));
  for (const char* item : {"<item value=\"\"/>", "<item/>"}) {
    SCOPED_TRACE(item);
    const std::string edited = Edit(file, "<item value=\"pg_cut_kick\"/>", item);
    ASSERT_FALSE(edited.empty());
    ExpectBake(file, edited, item,
               "the archetype 'pg_cutscene' (actor actor_animations) gives an item without a name (its items are "
               "animation names)");
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + file, Bytes(original)));
  }
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

struct Twice {
  const char* file;
  const char* from;
  const char* to;
  const char* first;  // "FILE:" of the earlier record (its line found by its text)
  const char* firstText;
};

TEST_F(BakeLink, ANameHeldByTwoRecordsIsRefusedNamingBoth) {
  const Twice kTwice[] = {
      // A second world of one name: "New game" would start the other.
      {"global/scripts/universe.ddf", "<world name=\"proving_world\">", "<world name=\"sample_world\">",
       "global/scripts/universe.ddf", "<world name=\"sample_world\">"},
      // An AI class named as the hero's record: the hero would be gone.
      {"global/scripts/ai_descs.ddf", "<aiclass name=\"enemy_basic\">", "<aiclass name=\"player\">",
       "global/scripts/player.ddf", "<player name=\"player\">"},
      // A mission's own file redefining a record of the static group.
      {"levels/m02/m02.ddf", "<gammaramp name=\"m02_colour\">", "<gammaramp name=\"player\">",
       "global/scripts/player.ddf", "<player name=\"player\">"},
  };
  for (const Twice& t : kTwice) {
    SCOPED_TRACE(std::string(t.file) + ": " + t.to);
    const std::string original = Text(Test_ReadFile(sSrc + "/" + t.file));
    const std::string edited = Edit(t.file, t.from, t.to);
    ASSERT_FALSE(edited.empty());
    const Test_CommandRun run = Bake();
    EXPECT_EQ(1, run.status) << run.output;
    // The later record where it is, the earlier where it is.
    std::string firstFile = t.first == std::string(t.file) ? edited : Text(Test_ReadFile(sSrc + "/" + t.first));
    const std::string first = sSrc + "/" + t.first + ":" + std::to_string(LineOf(firstFile, t.firstText));
    const size_t at = edited.find(t.to, t.first == std::string(t.file) ? edited.find(t.firstText) + 1 : 0);
    int line = 1;
    for (size_t i = 0; i < at && at != std::string::npos; i++) line += edited[i] == '\n';
    const std::string second = sSrc + "/" + t.file + ":" + std::to_string(line);
    EXPECT_NE(std::string::npos, run.output.find(first)) << first << "\n" << run.output;
    EXPECT_NE(std::string::npos, run.output.find(second)) << second << "\n" << run.output;
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + t.file, Bytes(original)));
  }
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

// A placed object's overrides are read as its archetype's settings: a
// setting its component type lacks, a component type the engine lacks, a
// component its archetype names with another type are refused at the
// object's line; an interest type an override gives is one the persons'
// lists may name. The sound group slots are the engine's four: the
// settings' group and its sounds renamed alike are refused at the settings.
TEST_F(BakeLink, OverridesAndSoundGroupSlotsAreLinkedAsTheGameReadsThem) {
  const std::string city = "cities/proving/manifest";
  const char* const sensor = "comp=trigger:trigger list=trigger_types:player word=enter_message:pg_scene\n";
  struct Case {
    const char* to;
    const char* said;
  } cases[] = {
      {"comp=trigger:trigger list=trigger_typez:player word=enter_message:pg_scene\n",
       "the component type 'trigger' has no setting 'trigger_typez', so the game drops it"},
      {"comp=trigger:triggex list=trigger_types:player word=enter_message:pg_scene\n",
       "the engine has no component type 'triggex'"},
      {"comp=trigger:laser word=enter_message:pg_scene\n",
       "its archetype's component 'trigger' is a 'trigger', so the game drops the override"},
  };
  const std::string original = Text(Test_ReadFile(sSrc + "/" + city));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string edited = Edit(city, sensor, c.to);
    ASSERT_FALSE(edited.empty());
    ExpectBake(city, edited, c.to, c.said);
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + city, Bytes(original)));
  }
  {
    // The statue's points of interest give another type; the statue's
    // override gives the hero's.
    const std::string archetypes = Text(Test_ReadFile(sSrc + "/global/scripts/archetyp.at"));
    Edit("global/scripts/archetyp.at", "<crc32 name=\"type\" value=\"statue\"/>", "<crc32 name=\"type\" value=\"plinth\"/>");
    Edit("global/scripts/archetyp.at", "<crc32 name=\"type\" value=\"statue\"/>", "<crc32 name=\"type\" value=\"plinth\"/>");
    const std::string edited = Edit(city, "object pg_statue pg_statue 9 0 15 mesh=box",
                                    "object pg_statue pg_statue 9 0 15 mesh=box comp=interest:pointofinterest "
                                    "word=type:statue");
    ASSERT_FALSE(edited.empty());
    ExpectBake(city, edited, nullptr, "");
    ASSERT_TRUE(Test_WriteFile(sSrc + "/global/scripts/archetyp.at", Bytes(archetypes)));
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + city, Bytes(original)));
  }
  {
    const std::string settings = Text(Test_ReadFile(sSrc + "/global/scripts/wii.ddf"));
    const std::string sounds = Text(Test_ReadFile(sSrc + "/global/scripts/sounds.ddf"));
    ASSERT_FALSE(Edit("global/scripts/wii.ddf", "<group name=\"sfx\"/>", "<group name=\"effects\"/>").empty());
    const std::string edited = Edit("global/scripts/sounds.ddf", "<group name=\"sfx\">", "<group name=\"effects\">");
    ASSERT_FALSE(edited.empty());
    // Told at the first place naming it (the sounds' file, before the settings').
    ExpectBake("global/scripts/sounds.ddf", edited, "<group name=\"effects\">",
               "the sound group 'effects', which names nothing: 'effects' is none of the engine's four sound group "
               "slots");
    ASSERT_TRUE(Test_WriteFile(sSrc + "/global/scripts/wii.ddf", Bytes(settings)));
    ASSERT_TRUE(Test_WriteFile(sSrc + "/global/scripts/sounds.ddf", Bytes(sounds)));
  }
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

// n identifiers with texts of length bytes each.
std::string Strings(int n, size_t length) {
  std::string text;
  for (int i = 0; i < n; i++) text += "txt_extra_" + std::to_string(i) + "\n" + std::string(length, 'x') + "\n";
  return text;
}

// The lines of a text, their leading blanks dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    line.erase(0, line.find_first_not_of(" \t") == std::string::npos ? line.size() : line.find_first_not_of(" \t"));
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// n small records of a type the game takes by name alone ("lockonmgr").
std::string Records(int n) {
  std::string text;
  for (int i = 0; i < n; i++)
    text += "  <lockonmgr name=\"extra_" + std::to_string(i) + "\"/>\n";
  return text;
}

TEST_F(BakeLink, ASetPastTheGamesCapacitiesIsRefusedNamingTheFileAndTheLimit) {
  struct Case {
    const char* file;
    std::string added;  // before the file's end (a desc file: before its closing row)
    bool refused;
    std::vector<std::string> said;
  };
  const std::string strings = "global/scripts/wiistrus.txt", effects = "global/scripts/effects.ddf",
                    sounds = "global/scripts/sounds.ddf";
  // The language file's own strings: a line pair each, blank and '#' lines
  // aside.
  int own = 0;
  for (const std::string& line : Lines(Text(Test_ReadFile(sSrc + "/" + strings))))
    own += !line.empty() && line[0] != '#';
  own /= 2;
  ASSERT_GT(own, 0);
  const Case kCases[] = {
      // 2,001 strings in all; under 2,000 whose texts pass 128 KB.
      {strings.c_str(), Strings(2001 - own, 4), true,
       {sSrc + "/" + strings + ": holds 2001 strings", "string manager holds 2000"}},
      {strings.c_str(), Strings(100, 1400), true, {sSrc + "/" + strings + ": its ", "do not fit the game's string heap of 128 KB", "each costs its text"}},
      {effects.c_str(), Records(1000), true, {sSrc + "/" + effects + ": ", "past the game's 1000"}},
      {effects.c_str(), Records(400), false, {}},
      // Grown early in the set, passing the limit at a later file: named
      // at the file that grew.
      {sounds.c_str(), Records(930), true, {sSrc + "/" + sounds + ": ", "loaded after it"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + " + " + std::to_string(c.added.size()) + " bytes");
    const std::string original = Text(Test_ReadFile(sSrc + "/" + c.file));
    std::string edited = original;
    const size_t end = edited.rfind("</descriptors>");
    edited.insert(end == std::string::npos ? edited.size() : end, c.added);
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + c.file, Bytes(edited)));
    const Test_CommandRun run = Bake();
    EXPECT_EQ(c.refused ? 1 : 0, run.status) << run.output;
    for (const std::string& s : c.said) EXPECT_NE(std::string::npos, run.output.find(s)) << s << "\n" << run.output;
    if (c.refused) {
      EXPECT_NE(0, access((sOut + "/" + c.file).c_str(), F_OK)) << "the refused output stays";
    }
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + c.file, Bytes(original)));
  }
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

// Edits over several files: the bake's exit and what it says.
struct Edits {
  std::vector<std::array<std::string, 3>> edits;  // file, from, to
  int status;
  std::vector<std::string> said;  // "FILE:" of the sources is written "@/"
};

void BakeLink::BakeEdited(const Edits& c) {
  SCOPED_TRACE(c.edits[0][0] + ": " + c.edits[0][2]);
  std::vector<std::string> originals;
  for (const auto& [file, from, to] : c.edits) {
    originals.push_back(Text(Test_ReadFile(sSrc + "/" + file)));
    ASSERT_FALSE(Edit(file, from, to).empty()) << "the source has no '" << from << "'";
  }
  const Test_CommandRun run = Bake();
  EXPECT_EQ(c.status, run.status) << run.output;
  for (std::string said : c.said) {
    for (size_t at; (at = said.find("@/")) != std::string::npos;) said.replace(at, 1, sSrc);
    EXPECT_NE(std::string::npos, run.output.find(said)) << said << "\n" << run.output;
  }
  for (size_t e = c.edits.size(); e-- > 0;)
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + c.edits[e][0], Bytes(originals[e])));
}

// The text of file from the line holding first through the line holding
// last after it.
std::string Block(const std::string& text, const std::string& first, const std::string& last) {
  const size_t from = text.rfind('\n', text.find(first)) + 1;
  const size_t to = text.find('\n', text.find(last, from)) + 1;
  return text.substr(from, to - from);
}

TEST_P(BakeLinkPart, SetsNamesHeldTwiceAndLimitsAsTheGameHoldsThem) {
  const std::string m02 = "levels/m02/m02.ddf", chars = "global/scripts/char.ddf", end = "</descriptors>";
  // The hero's first attack and its person, as records to move.
  const std::string punch = Block(Text(Test_ReadFile(sSrc + "/" + chars)), "<attackdefinition name=\"hero_punch\">",
                                  "</attackdefinition>");
  std::string person = Block(Text(Test_ReadFile(sSrc + "/" + chars)), "<person name=\"playerform\">", "</person>");
  person.replace(person.find("playerform"), 10, "hero_m02");
  // Its throw marker has an alias, which a mission's text file cannot ship.
  person.erase(person.rfind('\n', person.find("<Throw")) + 1,
               person.find('\n', person.find("<Throw")) - person.rfind('\n', person.find("<Throw")));
  const std::string persondesc = "persondesc=\"playerform\"";
  // City names of the moves yard that, joined to "cities/moves/" with
  // ".wii", fill the 63 bytes the game queues a name in, and pass them.
  const std::string fills(46, 'm'), passes(47, 'm'), sample51(51, 's');
  const std::string halo = Block(Text(Test_ReadFile(sSrc + "/global/scripts/halo.ddf")),
                                 "<halodesc name=\"pg_halo_glow\">", "</halodesc>");
  const Edits kCases[] = {
      // A field the game cannot play its record without, left out.
      {{{"global/scripts/player.ddf", "persondesc=\"playerform\" ", ""}},
       1,
       {"@/global/scripts/player.ddf:57: the player record 'player' (persondesc= left out) gives no descriptor"}},
      {{{"global/scripts/player.ddf", "animdesc=\"walker_anims\"", ""}},
       1,
       {"@/global/scripts/player.ddf:57: the player record 'player' (animdesc= left out) gives no animation table"}},
      {{{"global/scripts/universe.ddf", "<font file=\"global/ingame\" ", "<font "}},
       1,
       {"@/global/scripts/universe.ddf:28: the freetype record 'ingame' (file= left out) gives no file"}},
      // Each field the game reports left out (core/hostfields.h): a
      // character's mesh, skeleton and a skin's name, a checkpoint's marker
      // (in each checkpoint), an AI class's goal function.
      {{{"global/scripts/player.ddf", "<character name=\"walker\" mesh=\"walker\" ",
         "<character name=\"walker\" "}},
       1,
       {"@/global/scripts/player.ddf:84: the character record 'walker' (mesh= left out) gives no mesh"}},
      {{{"global/scripts/player.ddf", "skeleton=\"walker_bones\" uselod=\"1\" defaultanimtable",
         "uselod=\"1\" defaultanimtable"}},
       1,
       {"@/global/scripts/player.ddf:84: the character record 'walker' (skeleton= left out) gives no skeleton"}},
      {{{"global/scripts/player.ddf", "<skin name=\"walker\" group", "<skin group"}},
       1,
       {"@/global/scripts/player.ddf:86: the character record 'walker' (skin.name= left out) gives no texture"}},
      {{{"global/scripts/wissions.ddf", "<checkpoint marker=\"checkpoint_moves\" ", "<checkpoint "}},
       1,
       {"@/global/scripts/wissions.ddf:50: the mission record 'm03' (checkpoint.marker= left out) gives no marker",
        "(mission 'm03')"}},
      {{{"global/scripts/ai_descs.ddf", "function=\"aienemy_goals\" ", ""}},
       1,
       {"@/global/scripts/ai_descs.ddf:4: the aiclass record 'enemy_basic' (function= left out) gives no script "
        "function"}},
      // A font's page, a sound group's name (in each group), and a hero
      // given empty (left out, it is the default one).
      {{{"global/scripts/universe.ddf", "<font name=\"font_button\" texture=\"font_button\">",
         "<font name=\"font_button\">"}},
       1,
       {"@/global/scripts/universe.ddf:31: the font record 'font_button' (texture= left out) gives no texture"}},
      {{{"global/scripts/sounds.ddf", "<group name=\"dialog\">", "<group>"}},
       1,
       {"@/global/scripts/sounds.ddf:23: the sounds record 'sounds' (group.name= left out) gives no sound group"}},
      {{{"global/scripts/sounds.ddf", "<group name=\"sfx\">\n      <sound name=\"beep\" id=\"1\" swpgroupid=\"0\" prjid=\"sample\"/>",
         "<sound name=\"beep\" id=\"1\" swpgroupid=\"0\" prjid=\"sample\"/>\n    <group name=\"sfx\">"}},
       1,
       {"@/global/scripts/sounds.ddf:4: the sounds record 'sounds' (group.name= left out) gives no sound group"}},
      {{{"global/scripts/universe.ddf", "startmarker=\"start_title\" PlayerDesc=\"player\" music",
         "startmarker=\"start_title\" PlayerDesc=\"\" music"}},
       1,
       {"@/global/scripts/universe.ddf:19: the titlescreenworld record 'title_world' (playerdesc= empty) gives no "
        "descriptor"}},
      {{{"global/scripts/wissions.ddf", "<playermgr player1create=\"mv_hero_arm\"/>",
         "<playermgr player1create=\"mv_hero_arm\" PlayerDesc=\"\"/>"}},
       1,
       {"@/global/scripts/wissions.ddf:48: the mission record 'm03' (playerdesc= empty) gives no descriptor"}},
      // Records only the proving ground loads, named by the hero of every
      // mission: refused first for the title's world, which plays the hero
      // with the static group alone; in the static group they bake.
      {{{chars, punch, ""}, {m02, end, punch + end}},
       1,
       {"@/global/scripts/player.ddf:66: ", "'hero_punch', which names nothing", "(the static group)"}},
      {{{chars, punch, ""}, {chars, end, punch + end}}, 0, {}},
      {{{m02, end, person + end}, {"global/scripts/player.ddf", persondesc, "persondesc=\"hero_m02\""}},
       1,
       {"@/global/scripts/player.ddf:58: ", "'hero_m02', which names nothing", "(the static group)"}},
      // The hero's person held by every mission but not the static group:
      // the title's and the credits' worlds play their hero without it.
      {{{m02, end, person + end},
        {"global/scripts/wissions.ddf", "<file name=\"levels/m01/m01.ds\"/>",
         "<file name=\"levels/m01/m01.ds\"/><file name=\"levels/m02/m02.ddf\"/>"},
        {"global/scripts/wissions.ddf", "<file name=\"levels/m03/m03.ds\"/>",
         "<file name=\"levels/m03/m03.ds\"/><file name=\"levels/m02/m02.ddf\"/>"},
        {"global/scripts/player.ddf", persondesc, "persondesc=\"hero_m02\""}},
       1,
       {"@/global/scripts/player.ddf:58: ", "'hero_m02', which names nothing", "(the static group)"}},
      {{{chars, end, person + end}, {"global/scripts/player.ddf", persondesc, "persondesc=\"hero_m02\""}}, 0, {}},
      // A texture of the proving ground's data set used by the front end;
      // another city's marker as a mission's checkpoint.
      {{{"global/scripts/frontend.ds", "addtexture('title_menu_light'", "addtexture('pg_glow'"}},
       1,
       {"@/global/scripts/frontend.ds:137: ", "'pg_glow', which names nothing", "(mission 'm01')"}},
      {{{"global/scripts/wissions.ddf", "marker=\"start_sample\"", "marker=\"start_proving\""}},
       1,
       {"@/global/scripts/wissions.ddf:14: ", "'start_proving', which names nothing",
        "its city (cities/sample/sample.wii) places no such marker (mission 'm01')"}},
      // A record only one mission loads, named by the title's world (which
      // the game plays with the static group alone).
      {{{m02, end,
         "  <player name=\"player_m02\">\n    <person persondesc=\"playerform\" chardesc=\"walker\" "
         "animdesc=\"walker_anims\"/>\n  </player>\n" + end},
        {"global/scripts/universe.ddf", "file=\"sample\" startmarker=\"start_title\" PlayerDesc=\"player\"",
         "file=\"sample\" startmarker=\"start_title\" PlayerDesc=\"player_m02\""}},
       1,
       {"@/global/scripts/universe.ddf:19: ", "'player_m02', which names nothing", "(the static group)"}},
      // A static AI class used by a mission that does not load its goals.
      {{{"levels/m03/m03.ds", "aiclass = 'mv_sentry'", "aiclass = 'enemy_basic'"}},
       1,
       {"@/global/scripts/ai_descs.ddf:11: ", "'aienemy_goals', which names nothing", "(mission 'm03')"}},
      // A mission's script redefining a function of the front end; a second
      // archetype of one name.
      {{{"levels/m02/m02.ds", "function pg_hud_frame_event(station)",
         "function hud_update(score)\nend\nfunction pg_hud_frame_event(station)"}},
       1,
       {"the script function 'hud_update' has the name of the script function 'hud_update' at @/global/scripts/"
        "frontend.ds:479"}},
      {{{"global/scripts/archetyp.at", "<archetype name=\"crate\">", "<archetype name=\"scenery\">"}},
       1,
       {"@/global/scripts/archetyp.at:17: the archetype 'scenery' has the name of the archetype 'scenery' at "
        "@/global/scripts/archetyp.at:6"}},
      // Two names of one hash (CRC-32 0x9ADF75DE): one record to the game.
      {{{"global/scripts/universe.ddf", end,
         "  <effect name=\"fx_29685295\"><type type=\"mono\" technique=\"0\"/></effect>\n"
         "  <effect name=\"fx_32060020\"><type type=\"mono\" technique=\"0\"/></effect>\n" +
             end}},
       1,
       {"the effect record 'fx_32060020' shares the hash of the effect record 'fx_29685295' at "
        "@/global/scripts/universe.ddf:"}},
      // An item of a list setting: a flock's wing-beat mesh.
      {{{"global/scripts/archetyp.at", "<item value=\"bird_up\"/>", "<item value=\"bird_uq\"/>"}},
       1,
       {"the archetype 'bird_flock' (flock flock_meshes) hands the engine the mesh 'bird_uq', which names nothing"}},
      // A mission listing a file twice: the game holds it once.
      {{{"global/scripts/wissions.ddf", "<file name=\"levels/m02/m02.ddf\"/>",
         "<file name=\"levels/m02/m02.ddf\"/>\n    <file name=\"levels/m02/m02.ddf\"/>"}},
       0,
       {}},
      // A field the game needs, left out: refused at its record's line.
      {{{"global/scripts/universe.ddf", "sequence=\"20\" mission=\"m02\"", "sequence=\"20\""}},
       1,
       {"@/global/scripts/universe.ddf:9: the world record 'proving_world' (mission= left out) gives no mission"}},
      {{{"global/scripts/wissions.ddf", "<settings citypath=\"cities/moves\" cityfile", "<settings cityfile"}},
       1,
       {"@/global/scripts/wissions.ddf:41: the mission record 'm03' (citypath= left out) gives no city folder"}},
      // A name longer than its field's buffer: the game would look up the
      // cut name.
      {{{"global/scripts/wissions.ddf", "cityfile=\"moves\"", "cityfile=\"" + std::string(70, 'm') + "\""}},
       1,
       {"@/global/scripts/wissions.ddf:42: the mission record 'm03' gives cityfile=", "70 characters",
        "at most 63"}},
      // Names the game queues, checked as it queues them: a world's city
      // joined to its folder with ".wii" (a mission's; the title's), a
      // mission's file given with the ".wii" the game adds, or too long.
      {{{"cities/moves/manifest", "\ncity moves\n", "\ncity " + fills + "\n"},
        {"global/scripts/wissions.ddf", "cityfile=\"moves\"", "cityfile=\"" + fills + "\""}},
       0,
       {}},
      {{{"cities/moves/manifest", "\ncity moves\n", "\ncity " + passes + "\n"},
        {"global/scripts/wissions.ddf", "cityfile=\"moves\"", "cityfile=\"" + passes + "\""}},
       1,
       {"@/global/scripts/wissions.ddf:42: the mission record 'm03' (cityfile=) hands the engine the city '" + passes,
        "queues it as 'cities/moves/" + passes + ".wii', 64 bytes, past the 63"}},
      {{{"cities/sample/manifest", "\ncity sample\n", "\ncity " + sample51 + "\n"},
        {"global/scripts/universe.ddf", "file=\"sample\" startmarker=\"start_title\"",
         "file=\"" + sample51 + "\" startmarker=\"start_title\""}},
       1,
       {"@/global/scripts/universe.ddf:19: ", "'cities/sample/" + sample51 + ".wii', 69 bytes, past the 63"}},
      {{{"global/scripts/wissions.ddf", "<file name=\"levels/m02/m02fx\"/>", "<file name=\"levels/m02/m02fx.wii\"/>"}},
       1,
       {"@/global/scripts/wissions.ddf:32: ", "the file 'levels/m02/m02fx.wii'",
        "queues 'levels/m02/m02fx.wii.wii', which no manifest names; give the name without \".wii\""}},
      {{{"global/scripts/wissions.ddf", "<file name=\"levels/m02/m02fx\"/>",
         "<file name=\"levels/m02/" + std::string(49, 'f') + "\"/>"}},
       1,
       {"@/global/scripts/wissions.ddf:32: ", "64 bytes, past the 63"}},
      // A language the console can be set to, its file left out.
      {{{"global/scripts/manifest", "wiistrus.txt wiistrge.txt", "wiistrus.txt"}},
       1,
       {"@/global/scripts/manifest:6: the strings step ships no wiistrge.txt"}},
      // A sound project whose name with ".fev" passes the game's 16 bytes.
      {{{"sound/manifest", "sounds pg_swap pg_swap", "sounds pg_swap_long pg_swap"}},
       1,
       {"@/sound/manifest:11: the sound project 'pg_swap_long' has 12 characters", "at most 11"}},
      // A sound record's id is the number of its own event in its project:
      // its event left out, an event inserted before it, an id past the
      // project.
      {{{"sound/manifest", " pg_clank=pg_clank.wav", ""}},
       1,
       {"@/global/scripts/sounds.ddf:15: the sound 'pg_clank' gives id=\"7\", the event 'lever_click'",
        "its project has no event 'pg_clank'"}},
      {{{"sound/manifest", "chime=chime.wav", "chime=chime.wav mod_ding=beep.wav"}},
       1,
       {"@/global/scripts/sounds.ddf:8: the sound 'music_m01' gives id=\"3\", the event 'mod_ding' of its project "
        "'sample'; its own event 'music_m01' is id 4"}},
      {{{"global/scripts/sounds.ddf", "name=\"amb_drip\" id=\"9\"", "name=\"amb_drip\" id=\"12\""}},
       1,
       {"@/global/scripts/sounds.ddf:19: the sound 'amb_drip' gives id=\"12\", which is no event of its project "
        "'sample' (it has 9"}},
      // Records the engine lists once as it starts, in a file loaded after
      // the list: a mission's halo, new or moved there; a world of the
      // static group.
      {{{m02, end, "  <halodesc name=\"m02_halo\"><settings texture=\"pg_glow\" radius=\"1\"/></halodesc>\n" + end}},
       1,
       {"@/levels/m02/m02.ddf:10: the halodesc record 'm02_halo' is in a file mission 'm02' loads, not the static "
        "group: the halo manager lists them once"}},
      {{{"global/scripts/halo.ddf", halo, ""}, {m02, end, halo + end}},
       1,
       {"@/levels/m02/m02.ddf:10: the halodesc record 'pg_halo_glow' is in a file mission 'm02' loads"}},
      {{{"global/scripts/wissions.ddf", end,
         "  <world name=\"w_static\"><settings caption=\"txt_world_sample\" mission=\"m01\"/></world>\n" + end}},
       1,
       {"the world record 'w_static' is in a file the static group loads, not the boot files"}},
      // A world's marker is linked in its own mission's set.
      {{{"global/scripts/universe.ddf", "startmarker=\"start_proving\"", "startmarker=\"start_provx\""}},
       1,
       {"@/global/scripts/universe.ddf:10: ", "'start_provx', which names nothing", "(mission 'm02')"}},
      // The title's world in the proving ground: its city's objects are made
      // with the static group alone, which lacks the flip-book's frames.
      {{{"global/scripts/universe.ddf", "path=\"cities/sample\" file=\"sample\" startmarker=\"start_title\"",
         "path=\"cities/proving\" file=\"proving\" startmarker=\"start_proving\""}},
       1,
       {"@/global/scripts/archetyp.at:",
        "the archetype 'pg_flipbook' (meshanim flip_meshes) hands the engine the mesh 'pg_flip_a', which names "
        "nothing",
        "(the static group)"}},
  };
  for (size_t i = 0; i < std::size(kCases); i++)
    if (Mine(i)) BakeEdited(kCases[i]);
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

// The overlay's natives and the placed objects a script names: a callback an
// effect calls by name, the fade's texture, a framed character's animation,
// an AI's attack; a placed object (an object, a light the hero carries) in
// scripts one mission's set alone loads, against that mission's city.
const Renamed kRenamedNatives[] = {
    {"levels/m02/m02.ds", "0.4, 0.4, 'pg_hud_grown')", "0.4, 0.4, 'grown_gone')", "grown_gone", "script function"},
    {"global/scripts/frontend.ds", "overlay:loadfadingtexture(0, 0)", "overlay:loadfadingtexture('fade_gone', 0)",
     "fade_gone", "texture"},
    {"levels/m02/m02.ds", "pg_hud.frame:playanim(5, 0)", "pg_hud.frame:playanim('pose_gone', 0)", "pose_gone",
     "animation"},
    {"global/scripts/aienemy.ds", "act_attackmelee(aienemy_target, 1, 'brawler_swing')",
     "act_attackmelee(aienemy_target, 1, 'swing_gone')", "swing_gone", "descriptor"},
    {"levels/m02/m02.ds", "world:obj('pg_scene')", "world:obj('pg_scenx')", "pg_scenx", "placed object"},
    {"levels/m01/m01.ds", "attachobject(0x6733D711, 'hero_glow'", "attachobject(0x6733D711, 'glow_gone'", "glow_gone",
     "placed object"},
    {"global/scripts/aienemy.ds", "mov_setposinteract('arena_lever')", "mov_setposinteract('lever_gone')",
     "lever_gone", "placed object"},
};

TEST_F(BakeLink, ANativeOfTheOverlayOrAPlacedObjectNamingNothingIsRefused) { RefusesEach(kRenamedNatives); }

// The engine's fixed words natives compare their arguments with, and the
// overlay record's subtitle alignment: each misspelt where the sample gives
// it, or given on a copy where it gives none.
const Renamed kRenamedFixedWords[] = {
    {"global/scripts/frontend.ds", "0.06, 'align_center', 'normal'", "0.06, 'align_centeq', 'normal'",
     "align_centeq", "text alignment"},
    {"global/scripts/frontend.ds", "0.06, 'align_center', 'normal'", "0.06, 'align_center', 'normaq'", "normaq",
     "text size"},
    {"levels/m02/m02.ds", "'txt_world_proving', 0.3, 0.04, 'align_left', 'normal'",
     "'txt_world_proving', 0.3, 0.04, 'align_lefq', 'normal'", "align_lefq", "text alignment"},
    {"levels/m02/m02.ds", "'normal', 1, 1, 1, 1,\n                                    true, 'left')",
     "'normaq', 1, 1, 1, 1,\n                                    true, 'left')", "normaq", "text size"},
    {"levels/m02/m02.ds", "true, 'left')", "true, 'lefq')", "lefq", "anchor"},
    {"levels/m02/m02.ds", "name, 0.3, 0.04, 'align_left'", "name, 0.3, 0.04, 'align_lefq'", "align_lefq",
     "text alignment"},
    {"levels/m02/m02.ds", "'align_center', 1, 1, 1, 1, true)\n  pg_hud.counter:setcounter(0)",
     "'align_centeq', 1, 1, 1, 1, true)\n  pg_hud.counter:setcounter(0)", "align_centeq", "horizontal alignment"},
    {"levels/m02/m02.ds", "'align_center')\n  pg_hud2.left:setcounter", "'align_centeq')\n  pg_hud2.left:setcounter",
     "align_centeq", "horizontal alignment"},
    {"levels/m02/m02.ds", "'pg_hud_fill', 'grow_right'", "'pg_hud_fill', 'grow_righq'", "grow_righq", "bar growth"},
    {"levels/m02/m02.ds", "pg_hud.counter:addfadeeffect(1, 'in')", "pg_hud.counter:addfadeeffect(1, 'iq')", "iq",
     "fade direction"},
    {"levels/m03/m03.ds", "person:sethand('left', shield)", "person:sethand('lefq', shield)", "lefq", "hand"},
    {"levels/m03/m03.ds", "p:enableability('glide', true)", "p:enableability('glidq', true)", "glidq", "ability"},
    {"global/scripts/aienemy.ds", "mov_playanimations(anims, 'sequential'", "mov_playanimations(anims, 'sequentiaq'",
     "sequentiaq", "animation order"},
    {"levels/m02/m02.ds", "setcameramode('aim')", "setcameramode('aiq')", "aiq", "camera mode"},
    {"global/scripts/universe.ddf", "align=\"align_center\" spacing", "align=\"align_centeq\" spacing",
     "align_centeq", "horizontal alignment"},
    // Places the sample gives no word at.
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:setclosest('pg_cam_rail') inputmgr:sendwiispeakerdata(\"opem\", 0)", "opem", "speaker block"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:setclosest('pg_cam_rail') overlay:setsubtitlepositioning(0.1, 0.8, 0.8, 'align_lefq')", "align_lefq",
     "horizontal alignment"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:setclosest('pg_cam_rail') overlay:addtexture('box', 0, 0, 0.1, 0.1, 3, 1, true, 'stretcq')", "stretcq",
     "anchor"},
    {"levels/m03/m03.ds", "p:enableability('glide', true)", "p:enableability('glide', p:isabilityenabled('glidq'))",
     "glidq", "ability"},
    {"levels/m02/m02.ds", "cam:setclosest('pg_cam_rail')",
     "cam:setclosest('pg_cam_rail') textmgr:settexttexture(0, 64, 16, 20, \"x\", 'align_middle', 'align_top', 'big')",
     "align_middle", "text texture alignment"},
};

TEST_F(BakeLink, AWordOfTheEnginesFixedListsMisspeltIsRefused) { RefusesEach(kRenamedFixedWords); }

// Not names, or not known at bake time: a script several missions' sets
// load (the cut-scene's, m01's and m02's) plays in whichever of their
// cities the game is in, so its placed objects are not checked; a text in
// double quotes where a string id may stand is shown as written.
TEST_F(BakeLink, SharedObjectsAndQuotedTextsAreNotChecked) {
  struct Change {
    const char* file;
    const char* from;
    const char* to;
  };
  const Change kChanges[] = {
      {"global/scripts/cutscene.ds", "world:objmessage('intro_scene'", "world:objmessage('intro_gone'"},
      {"global/scripts/frontend.ds", "8, 'txt_fe_loading'", "8, \"Loading\""},
  };
  std::vector<std::string> originals;
  for (const Change& c : kChanges) {
    originals.push_back(Text(Test_ReadFile(sSrc + "/" + c.file)));
    ASSERT_FALSE(Edit(c.file, c.from, c.to).empty()) << "the source has no '" << c.from << "'";
  }
  const Test_CommandRun run = Bake();
  EXPECT_EQ(0, run.status) << run.output;
  for (size_t i = 0; i < originals.size(); i++)
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + kChanges[i].file, Bytes(originals[i])));
}

}  // namespace

// Plain-word archetype settings holding a name, one row a kind the table's
// settings add: refused at the setting's line, naming the set that makes
// the archetype and lacks the name. A spawner's random person names no
// record and bakes.
TEST_P(BakeLinkPart, APlainWordSettingThatNamesNothingIsRefusedInTheSetLackingIt) {
  struct Case {
    const char* from;
    const char* to;
    const char* said;  // null: it bakes
  };
  const Case kCases[] = {
      {"name=\"aiclass\" value=\"enemy_hunter\"", "name=\"aiclass\" value=\"class_gone\"",
       "the archetype 'grunt_spawner' (aicreate aiclass) hands the engine the descriptor 'class_gone', which names "
       "nothing: no 'aiclass' record of that name is loaded with it (mission 'm01')"},
      {"name=\"animtable\" value=\"grunt_anims\"", "name=\"animtable\" value=\"anims_gone\"",
       "the animation table 'anims_gone', which names nothing: no 'animtable' record of that name is loaded with it "
       "(mission 'm01')"},
      {"name=\"creationcb\" value=\"aienemy_huntcreate\"", "name=\"creationcb\" value=\"create_gone\"",
       "the script function 'create_gone', which names nothing: no script loaded with it defines that function "
       "(mission 'm01')"},
      {"name=\"startmarker\" value=\"start_sample\"", "name=\"startmarker\" value=\"start_gone\"",
       "the marker 'start_gone', which names nothing: its city (cities/sample/sample.wii) places no such marker "
       "(mission 'm01')"},
      {"name=\"particles\" value=\"fume_trail\"", "name=\"particles\" value=\"trail_gone\"",
       "the archetype 'trail_gone', which names nothing: no archetype of that name is loaded with it (mission "
       "'m02')"},
      {"name=\"skin_skeleton\" value=\"city_walker_bones\"", "name=\"skin_skeleton\" value=\"bones_gone\"",
       "the skeleton 'bones_gone', which names nothing: no data set or stream loaded with it holds that skeleton, "
       "nor its city (cities/sample/sample.wii) (mission 'm01')"},
      {"name=\"person\" value=\"grunt\"", "name=\"person\" value=\"any\"", nullptr},
      // A struggle's animation; a rail shooter's cursor, a placed object of
      // the city placing the shooter; a material table's values, each of
      // its property's kind.
      {"name=\"struggle_in_anim\" value=\"walker_block\"", "name=\"struggle_in_anim\" value=\"block_gone\"",
       "the archetype 'struggle_beast' (struggle struggle_in_anim) hands the engine the animation 'block_gone', which "
       "names nothing: no data set or stream loaded with it holds that animation, nor its city "
       "(cities/sample/sample.wii) (mission 'm01')"},
      {"name=\"rail_cursor_id\" value=\"shooter_cursor\"", "name=\"rail_cursor_id\" value=\"cursor_gone\"",
       "the archetype 'rail_shooter' (railshooter rail_cursor_id) hands the engine the marker 'cursor_gone', which "
       "names nothing: its city (cities/sample/sample.wii) places no such marker (mission 'm01')"},
      // Placed objects a component finds as containers, added where the
      // sample gives none: a relay table's receiver, a cut-scene's extra
      // camera, a spawner's container, an animation control's holder.
      {"<bool name=\"relay_recurse\" value=\"yes\"/>",
       "<bool name=\"relay_recurse\" value=\"yes\"/><list name=\"relay_receivers\"><item value=\"hub_gone\"/></list>",
       "(messager2 relay_receivers) hands the engine the placed object 'hub_gone', which names nothing: its city "
       "(cities/proving/proving.wii) places no object or light of that name (mission 'm02')"},
      {"<bool name=\"end_with_cameras\" value=\"yes\"/>",
       "<bool name=\"end_with_cameras\" value=\"yes\"/><list name=\"extra_cameras\"><item value=\"cam_gone\"/></list>",
       "(cutscene extra_cameras) hands the engine the placed object 'cam_gone', which names nothing: its city "
       "(cities/proving/proving.wii) places no object or light of that name (mission 'm02')"},
      {"<crc32 name=\"aiclass\" value=\"enemy_hunter\"/>",
       "<crc32 name=\"aiclass\" value=\"enemy_hunter\"/><crc32 name=\"ai_create_container\" value=\"box_gone\"/>",
       "the archetype 'grunt_spawner' (aicreate ai_create_container) hands the engine the placed object 'box_gone', "
       "which names nothing: its city (cities/sample/sample.wii) places no object or light of that name (mission "
       "'m01')"},
      {"<crc32 name=\"animcontrol_end_message\" value=\"crank_turned\"/>",
       "<crc32 name=\"animcontrol_end_message\" value=\"crank_turned\"/><crc32 name=\"animcontrol_holder\" "
       "value=\"holder_gone\"/>",
       "the archetype 'crank' (animationcontrol animcontrol_holder) hands the engine the placed object "
       "'holder_gone', which names nothing: its city (cities/sample/sample.wii) places no object or light of that "
       "name (mission 'm01')"},
      {"<mlitem value=\"pg_clank\"/>", "<mlitem value=\"pg_clanx\"/>",
       "the archetype 'person_container' (materialproperties materialproperties footstep_sound) hands the engine the "
       "sound 'pg_clanx', which names nothing"},
      {"<mlitem value=\"fx_land_dust\"/>", "<mlitem value=\"fx_land_dusx\"/>",
       "the archetype 'person_container' (materialproperties materialproperties land_effect) hands the engine the "
       "archetype 'fx_land_dusx', which names nothing"},
  };
  const std::string file = "global/scripts/archetyp.at";
  const std::string original = Text(Test_ReadFile(sSrc + "/" + file));
  for (size_t i = 0; i < std::size(kCases); i++) {
    if (!Mine(i)) continue;
    const Case& c = kCases[i];
    SCOPED_TRACE(c.to);
    const std::string edited = Edit(file, c.from, c.to);
    ASSERT_FALSE(edited.empty()) << "the source has no '" << c.from << "'";
    const Test_CommandRun run = Bake();
    if (!c.said) {
      EXPECT_EQ(0, run.status) << run.output;
    } else {
      EXPECT_EQ(1, run.status) << run.output;
      const std::string place = "bake: " + sSrc + "/" + file + ":" + std::to_string(LineOf(edited, c.to)) + ": ";
      EXPECT_NE(std::string::npos, run.output.find(place)) << place << "\n" << run.output;
      EXPECT_NE(std::string::npos, run.output.find(c.said)) << run.output;
    }
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + file, Bytes(original)));
  }
  // An interaction point whose flag (named by an alias) makes its
  // animation settings moves of the user's table: not animations (the
  // table's next row).
  if (Mine(std::size(kCases))) {
    const std::string aliases = Text(Test_ReadFile(sSrc + "/aliases"));
    ASSERT_TRUE(Test_WriteFile(sSrc + "/aliases", Bytes(aliases + "\ninteract_moves = 0x132E91ED\n")));
    ASSERT_FALSE(Edit(file, "<crc32 name=\"in_anim\" value=\"lever_pull_in\"/>",
                      "<bool name=\"interact_moves\" value=\"yes\"/><crc32 name=\"in_anim\" value=\"grab\"/>")
                     .empty());
    const Test_CommandRun moves = Bake();
    EXPECT_EQ(0, moves.status) << moves.output;
    ASSERT_TRUE(Test_WriteFile(sSrc + "/aliases", Bytes(aliases)));
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + file, Bytes(original)));
  }
  // A body's collision shape in place of its object's own (the setting
  // named by an alias): one of the city's, streamed or resident, bakes.
  if (Mine(std::size(kCases) + 1)) {
    const std::string aliases = Text(Test_ReadFile(sSrc + "/aliases"));
    ASSERT_TRUE(Test_WriteFile(sSrc + "/aliases", Bytes(aliases + "\nbody_shape = 0x40BA79C2\n")));
    const std::string at = "<bool name=\"dynamic_at_start\" value=\"yes\"/>";
    for (const char* shape : {"shape_gone", "level_floor", "box"}) {
      SCOPED_TRACE(shape);
      const std::string to = at + "<crc32 name=\"body_shape\" value=\"" + shape + "\"/>";
      const std::string edited = Edit(file, at, to);
      ASSERT_FALSE(edited.empty());
      const Test_CommandRun run = Bake();
      ASSERT_TRUE(Test_WriteFile(sSrc + "/" + file, Bytes(original)));
      if (std::string(shape) != "shape_gone") {
        EXPECT_EQ(0, run.status) << run.output;
        continue;
      }
      EXPECT_EQ(1, run.status) << run.output;
      EXPECT_NE(std::string::npos, run.output.find(sSrc + "/" + file + ":" + std::to_string(LineOf(edited, to)) + ": "))
          << run.output;
      EXPECT_NE(std::string::npos,
                run.output.find("the archetype 'target_crate' (physicaldynamic body_shape) hands the engine the "
                                "collision shape 'shape_gone', which names nothing: its city "
                                "(cities/sample/sample.wii) holds no collision shape of that name (mission 'm01')"))
          << run.output;
    }
    ASSERT_TRUE(Test_WriteFile(sSrc + "/aliases", Bytes(aliases)));
  }
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

// A literal is linked to what its call reaches as the compiler resolves it:
// a script's own function called by its name is the script's, whatever
// native shares the name; an object's method (obj:m(x), or obj.m(obj, x))
// is a class's native.
TEST_F(BakeLink, ACallIsLinkedToWhatTheCompilerResolvesItTo) {
  const std::string file = "levels/m03/m03.ds";
  const std::string original = Text(Test_ReadFile(sSrc + "/" + file));
  const std::string own = "function start(what)\n  print(\"start\", what)\nend\n\nfunction m03_prestartupdone()";
  const std::string call = "  m03_enemy_start(mission)\n";
  struct Case {
    const char* added;    // after the call of m03_enemy_start
    const char* refused;  // the place's text at its line; null: it bakes
  };
  const Case kCases[] = {
      {"  start('intro')\n", nullptr},
      {"  start('intro')\n  subtitlemgr:start('intro')\n", "subtitlemgr:start('intro')"},
      {"  start('intro')\n  subtitlemgr.start(subtitlemgr, 'intro')\n", "subtitlemgr.start(subtitlemgr"},
      // A table of the script's own holding its own start: no native's.
      {"  intro_t = {}\n  intro_t.start = start\n  intro_t:start('intro')\n", nullptr},
      {"  local t = {}\n  t.start = start\n  t:start('intro')\n", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.added);
    ASSERT_FALSE(Edit(file, "function m03_prestartupdone()", own).empty());
    const std::string edited = Edit(file, call, call + c.added);
    ASSERT_FALSE(edited.empty());
    ExpectBake(file, edited, c.refused,
               "subtitlemgr:start (argument 1) hands the engine the string 'intro', which names nothing");
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + file, Bytes(original)));
  }
  // Every native with a row, as a script function of its name, called with
  // a literal naming nothing at each place the row reads.
  std::set<std::string> natives;
  std::string functions, calls;
  for (u32 i = 0; const NameRef* ref = NameRef_At(i); i++) {
    if (ref->from != NameRefFrom::NATIVE) continue;
    if (natives.insert(ref->name).second) functions += std::string("function ") + ref->name + "(a)\nend\n\n";
    calls += std::string("  ") + ref->name + "(";
    for (int arg = 1; arg < ref->arg; arg++) calls += "'gone', ";
    calls += ref->tableField ? std::string("{") + ref->tableField + " = 'gone'})\n" : "'gone')\n";
  }
  ASSERT_GT(natives.size(), 50u);
  ASSERT_FALSE(Edit(file, "function m03_prestartupdone()",
                    functions + "function m03_calls()\n" + calls + "end\n\nfunction m03_prestartupdone()")
                   .empty());
  const Test_CommandRun own_functions = Bake();
  EXPECT_EQ(0, own_functions.status) << own_functions.output;
  ASSERT_TRUE(Test_WriteFile(sSrc + "/" + file, Bytes(original)));
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

// A data set a mission's script loads itself (mission:loaddata with a
// literal name) is in once the load calls back: a name it holds resolves in
// that callback, and elsewhere is refused saying which call to use. A load
// named in single quotes is refused; one named at run time is named where
// what it would hold is refused.
TEST_F(BakeLink, ADataSetAScriptLoadsResolvesInItsLoadsCallback) {
  const std::string script = "levels/m02/m02.ds", manifest = "levels/m02/manifest";
  const std::string originalScript = Text(Test_ReadFile(sSrc + "/" + script));
  const std::string originalManifest = Text(Test_ReadFile(sSrc + "/" + manifest));
  const std::string start = "function m02_startup(mission)\n  mission:setcheckpoint(0, true)\n";
  struct Case {
    const char* load;       // after the checkpoint in m02_startup
    const char* inStartup;  // after the load
    const char* texture;    // in the load's callback
    const char* refused;    // the place's text at its line (null: it bakes)
    const char* said;       // "@L" for the load's line
    const char* calls = "";  // in the callback, before the texture
    const char* more = "";   // further functions
  };
  const Case kCases[] = {
      {"mission:loaddata(\"levels/m02/m02extra\", m02_extra_in)", "", "pg_extra", nullptr, nullptr},
      {"mission:loaddata(\"levels/m02/m02extra\", m02_extra_in)", "", "pg_extrx", "'pg_extrx'",
       "overlay:addtexture (argument 1) hands the engine the texture 'pg_extrx', which names nothing: no data set or "
       "stream loaded with it holds that texture, nor its city (cities/proving/proving.wii) (mission 'm02')"},
      {"mission:loaddata(\"levels/m02/m02extra\", m02_extra_in)",
       "  m02_early = overlay:addtexture('pg_extra', 0.86, 0.04, 0.1, 0.1, 3, 1, true)\n", "pg_extra", "m02_early",
       "'pg_extra', which names nothing: no data set or stream loaded with it holds that texture, nor its city "
       "(cities/proving/proving.wii); levels/m02/m02extra.wii holds it, which @L loads with mission:loaddata; the game "
       "has it only once that load calls back, so name it in the callback 'm02_extra_in' (mission 'm02')"},
      {"mission:loaddata(\"levels/m02/m02extrx\", m02_extra_in)", "", "pg_extra", "m02extrx",
       "mission:loaddata (argument 1) hands the engine the file 'levels/m02/m02extrx', which names nothing"},
      // A name the game queues as no data set: ".wii" given, which the game
      // adds again; an animation stream.
      {"mission:loaddata(\"levels/m02/m02extra.wii\", m02_extra_in)", "", "pg_extra", "m02extra.wii",
       "the file 'levels/m02/m02extra.wii', which names nothing: the game adds \".wii\" to a name without a plain "
       "file's extension and queues 'levels/m02/m02extra.wii.wii'"},
      {"mission:loadanim(\"levels/m02/m02anim\", m02_extra_in)", "", "pg_flare", "m02anim",
       "'levels/m02/m02anim.wii' is an animation stream, no data set: the game queues a data set by that name and "
       "finds none"},
      // Held wherever the game has it: in a helper the callback calls; in
      // the mission's update once the callback's flag is set; through
      // mission:loadanim.
      {"mission:loaddata(\"levels/m02/m02extra\", m02_extra_in)", "", "pg_extra", nullptr, nullptr,
       "  m02_extra_draw()\n",
       "function m02_extra_draw()\n  m02_extra2 = overlay:addtexture('pg_extra', 0.7, 0.04, 0.1, 0.1, 3, 1, true)\n"
       "end\n\n"},
      {"mission:loaddata(\"levels/m02/m02extra\", m02_extra_in)", "", "pg_extra", nullptr, nullptr,
       "  m02_extra_ready = true\n",
       "function m02_extra_update()\n  if m02_extra_ready then\n    m02_extra_ready = false\n"
       "    m02_extra2 = overlay:addtexture('pg_extra', 0.7, 0.04, 0.1, 0.1, 3, 1, true)\n  end\nend\n\n"},
      {"mission:loadanim(\"levels/m02/m02extra\", m02_extra_in)", "", "pg_extra", nullptr, nullptr},
      // A name in single quotes is a hash, which the game cannot queue: it
      // loads nothing. A name in a local the baker cannot follow: what the
      // callback names is refused saying so.
      {"mission:loaddata('levels/m02/m02extra', m02_extra_in)", "", "pg_extra", "loaddata('levels",
       "mission:loaddata is given 'levels/m02/m02extra' in single quotes: that is a name (its hash), and the game "
       "queues a file by its path as a text, so it loads nothing and never calls back; write "
       "\"levels/m02/m02extra\" in double quotes"},
      {"local extra = \"levels/m02/m02extra\" mission:loaddata(extra, m02_extra_in)", "", "pg_extra", "'pg_extra'",
       "no data set or stream loaded with it holds that texture, nor its city (cities/proving/proving.wii); @L loads a "
       "data set with mission:loaddata by a name that is no literal text, so the baker cannot tell what it holds; "
       "give it the data set's path in double quotes there (mission 'm02')"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.load) + " " + c.texture);
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + manifest,
                               Bytes(originalManifest + "dataset m02extra.wii\n  texture pg_extra pg_flare.png\n")));
    ASSERT_FALSE(Edit(script, start, start + "  " + c.load + "\n" + c.inStartup).empty());
    const std::string edited =
        Edit(script, "function m02_prestartupdone()",
             std::string("function m02_extra_in(status)\n") + c.calls + "  m02_extra = overlay:addtexture('" +
                 c.texture + "', 0.86, 0.04, 0.1, 0.1, 3, 1, true)\nend\n\n" + c.more +
                 "function m02_prestartupdone()");
    ASSERT_FALSE(edited.empty());
    std::string said = c.said ? c.said : "";
    const std::string load = sSrc + "/" + script + ":" + std::to_string(LineOf(edited, c.load));
    if (said.find("@L") != std::string::npos) said.replace(said.find("@L"), 2, load);
    ExpectBake(script, edited, c.refused, said);
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + script, Bytes(originalScript)));
  }
  ASSERT_TRUE(Test_WriteFile(sSrc + "/" + manifest, Bytes(originalManifest)));
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

// Each count a reader of the disc holds: one past it is refused at the row
// past it, naming the limit; exactly at it bakes. Rows are repeated copies
// of a row the disc has; the one past the limit is told apart by a blank
// before its "/>".
TEST_P(BakeLinkPart, ACountPastTheGamesLimitIsRefusedNamingItAndOneAtItBakes) {
  auto repeat = [](const std::string& row, int n, bool pastIt) {
    std::string rows;
    for (int i = 0; i < n; i++) {
      std::string r = row;
      if (r.find('#') != std::string::npos) r.replace(r.find('#'), 1, std::to_string(i));
      if (pastIt && i == n - 1) r.insert(r.rfind("/>"), " ");
      rows += "\n    " + r;
    }
    return rows;
  };
  const std::string missions = "global/scripts/wissions.ddf", player = "global/scripts/player.ddf",
                    banks = "global/scripts/sndbnk.ddf", universe = "global/scripts/universe.ddf",
                    m02 = "levels/m02/m02.ddf", m03 = "levels/m03/m03.ds";
  // The proving ground's six "file" rows, and more of its last.
  const std::string fileRow = "<file name=\"global/scripts/hero.ds\"/>",
                    heroFile = "<file name=\"global/scripts/fumes.ddf\"/>\n    " + fileRow;
  const std::string section = "<palsection name=\"all\" first=\"0\"/>", section2 = "<palsection name=\"more\" first=\"1\"/>";
  const std::string bank = "<sfxbank file=\"pg_swap\" folder_wii=\"sound\"/>";
  const std::string skin = "<skin name=\"walker_blue\" group=\"0\" billboard=\"walker_bb\"/>";
  const std::string end = "</descriptors>", effectRow = "<effect name=\"fx#\"><type type=\"mono\"/></effect>";
  int effects = 0;
  for (size_t at = 0; (at = Text(Test_ReadFile(sSrc + "/" + universe)).find("<effect ", at)) != std::string::npos; at++)
    effects++;
  // n data sets a function of the moves yard's script loads.
  auto loads = [](int n) {
    const char* sets[] = {"levels/m02/m02fx", "samples/samples", "global/a_plyr", "global/global",
                          "cities/moves/moves"};
    std::string f = "function m03_loads(mission)\n";
    for (int i = 0; i < n; i++) f += std::string("  mission:loaddata(\"") + sets[i] + "\", m03_loaded)\n";
    return f + "end\n\nfunction m03_loaded(status)\nend\n\nfunction m03_preload()";
  };
  struct Case {
    std::string file, from, to;
    const char* refused;  // the refused row's text (null: it bakes)
    std::string said;
  };
  const Case kCases[] = {
      {missions, heroFile, heroFile + repeat(fileRow, 10, false), nullptr, ""},
      {missions, heroFile, heroFile + repeat(fileRow, 11, true), "hero.ds\" />",
       "the mission record 'm02' has a 17th \"file\" row, past the game's 16"},
      {player, section, section + repeat(section2, 7, false), nullptr, ""},
      {player, section, section + repeat(section2, 8, true), "first=\"1\" />",
       "the characterpalette record 'defaultpalettesection' has a 9th \"palsection\" row, past the game's 8"},
      {player, skin, skin + repeat(skin, 19, false), nullptr, ""},
      {player, skin, skin + repeat(skin, 20, true), "walker_bb\" />",
       "the character record 'walker' has a 22nd \"skin\" row, past the game's 21 skins"},
      {banks, bank, bank + repeat(bank, 8, false), nullptr, ""},
      {banks, bank, bank + repeat(bank, 9, true), "\"sound\" />",
       "adds an 11th sound project in the static group, past the game's 10"},
      {universe, end, repeat(effectRow, 16 - effects, false) + "\n" + end, nullptr, ""},
      {universe, end, repeat(effectRow, 17 - effects, true) + "\n" + end, "\"mono\" />",
       "the effect record 'fx" + std::to_string(16 - effects) + "' is the 17th of its type in the boot files, past "
       "the game's 16"},
      // A credits line: its text in the game's 255 bytes (a style escape
      // counts none).
      {"global/credits.cre", "\\hQuickstep", "\\hQuickstep\n\\l" + std::string(255, 'x'), nullptr, ""},
      {"global/credits.cre", "\\hQuickstep", "\\hQuickstep\n\\l" + std::string(256, 'x'), "\\lxxx",
       "a credits line of 256 characters, past the 255 the game keeps of a line"},
      {m03, "function m03_preload()", loads(4), nullptr, ""},
      {m03, "function m03_preload()", loads(5), "cities/moves/moves",
       "mission:loaddata('cities/moves/moves') is the 5th data set mission 'm03''s scripts load, and none is "
       "unloaded: a mission holds 4 at once"},
  };
  for (size_t i = 0; i < std::size(kCases); i++) {
    if (!Mine(i)) continue;
    const Case& c = kCases[i];
    SCOPED_TRACE(c.file + " row " + std::to_string(i));
    const std::string original = Text(Test_ReadFile(sSrc + "/" + c.file));
    const std::string edited = Edit(c.file, c.from, c.to);
    ASSERT_FALSE(edited.empty()) << "the source has no '" << c.from << "'";
    ExpectBake(c.file, edited, c.refused, c.said);
    ASSERT_TRUE(Test_WriteFile(sSrc + "/" + c.file, Bytes(original)));
  }
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

// A sound project as the game opens it (its folder and file joined, the
// folder in its 20 bytes) and one no "sfxbank" row adds; a record the game
// takes by type from a mission's own files, elsewhere or twice.
TEST_P(BakeLinkPart, SoundProjectsAndRecordsTakenByTypeAreLinkedWhereTheGameTakesThem) {
  const std::string banks = "global/scripts/sndbnk.ddf", missions = "global/scripts/wissions.ddf",
                    m02 = "levels/m02/m02.ddf";
  const std::string bank = "<sfxbank file=\"pg_swap\" folder_wii=\"sound\"/>", end = "</descriptors>";
  const std::string ramp =
      "<gammaramp name=\"#\"><params contrast=\"0.1\" brightness=\"0\" gamma=\"1\" red=\"0\" green=\"0\" "
      "blue=\"0\"/></gammaramp>\n";
  auto named = [&](const char* name) { return std::string(ramp).replace(ramp.find('#'), 1, name); };
  const Edits kCases[] = {
      {{{banks, bank, "<sfxbank file=\"pg_swap\" folder_wii=\"levels/m02\"/>"}},
       1,
       {"@/global/scripts/sndbnk.ddf:6: the sfxbanks record 'sfxbanks' hands the engine the sound folder "
        "'levels/m02', which names nothing: no sounds step of the disc makes a project in it: the game opens "
        "'levels/m02/pg_swap.fev', which no manifest makes (its sounds step is in the folder 'sound': give "
        "folder_wii=\"sound\")"}},
      {{{banks, bank, "<sfxbank file=\"pg_swap\" folder_wii=\"soundsoundsoundsound\"/>"}},
       1,
       {"@/global/scripts/sndbnk.ddf:6: the sfxbanks record 'sfxbanks' gives folder_wii= 'soundsoundsoundsound', 20 "
        "characters, past the 19 the game keeps a project's folder in"}},
      {{{banks, bank, ""}},
       1,
       {"@/sound/manifest:11: the sound project 'sound/pg_swap' has no \"sfxbank\" row (file=\"pg_swap\" "
        "folder_wii=\"sound\")"}},
      // The proving ground's colour correction moved to the static group;
      // a second beside it.
      {{{m02, "<gammaramp name=\"m02_colour\">", "<gammaramp name=\"m02_colour_gone\">"},
        {missions, end, named("m02_colour") + end}},
       1,
       {"the gammaramp record 'm02_colour' is in a file the static group loads, not a mission's own files: the "
        "mission manager takes it by type from the mission's own files"}},
      {{{m02, end, named("m02_second") + end}},
       1,
       {"@/levels/m02/m02.ddf:", "the gammaramp record 'm02_second' is the 2nd of its type in mission 'm02', past "
        "the game's 1"}},
  };
  for (size_t i = 0; i < std::size(kCases); i++)
    if (Mine(i)) BakeEdited(kCases[i]);
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

// A person moving along a spline follows an instance of the city of each
// mission that makes the person: checked there alone (the sample's rider,
// which no mission makes, bakes as it is).
TEST_F(BakeLink, ASplineAPersonFollowsIsLinkedInTheSetsMakingThePerson) {
  const std::string chars = "global/scripts/char.ddf", archetypes = "global/scripts/archetyp.at";
  const std::array<std::string, 3> makesRider = {archetypes, "<crc32 name=\"person\" value=\"grunt\"/>",
                                                 "<crc32 name=\"person\" value=\"rider\"/>"};
  const Edits kCases[] = {
      {{{chars, "spline=\"spline_a\"", "spline=\"spline_x\""}}, 0, {}},
      {{makesRider}, 0, {}},
      {{makesRider, {chars, "spline=\"spline_a\"", "spline=\"spline_x\""}},
       1,
       {"@/global/scripts/char.ddf:64: the person record 'rider' (spline=) hands the engine the marker 'spline_x', "
        "which names nothing: its city (cities/sample/sample.wii) places no such marker (mission 'm01')"}},
  };
  for (const Edits& c : kCases) BakeEdited(c);
}

// Words of the engine's fixed lists that the sample gives nowhere the link
// reaches, added on the copy to an archetype a mission makes and to the
// rider's record: each refused at its place, naming the word and its list;
// an outcome row of every type ("all") and a number bake.
TEST_F(BakeLink, AFixedListsWordTheSampleLacksIsRefusedAtItsPlace) {
  const std::string at = "global/scripts/archetyp.at", chars = "global/scripts/char.ddf";
  const std::string fist = "<archetype name=\"mv_fist\" persistent=\"no\">\n";
  const std::string mode = "    <movementmode mode=\"spline\" spline=\"spline_a\"/>\n";
  const std::string aliases = "# Names the engine calls only by a fixed hash: readable name = 0xHASH.\n";
  const std::string atLine = "@/" + at + ":" + std::to_string(LineOf(Text(Test_ReadFile(sSrc + "/" + at)), fist) + 1);
  const std::string charsLine =
      "@/" + chars + ":" + std::to_string(LineOf(Text(Test_ReadFile(sSrc + "/" + chars)), mode) + 1);
  auto component = [&](const std::string& type, const std::string& setting) {
    return fist + "  <component name=\"w\" type=\"" + type + "\"><crc32 name=\"" + setting + "</component>\n";
  };
  const Edits kCases[] = {
      {{{at, fist, component("carryobject", "carry_kind\" value=\"slingshox\"/>")}},
       1,
       {atLine + ": the archetype 'mv_fist' (carryobject carry_kind) hands the engine the carry kind 'slingshox', "
                 "which names nothing: it is none of the carried items' kinds the engine knows (slingshot)"}},
      {{{at, fist, component("mesh", "renderbin\" value=\"alpah\"/>")},
        {"aliases", aliases, aliases + "renderbin = 0x2D393803\n"}},
       1,
       {atLine + ": ", "the render bin 'alpah'"}},
      {{{at, fist, component("paramparticles", "blend\" value=\"additiv\"/>")},
        {"aliases", aliases, aliases + "blend = 0x22944C2A\n"}},
       1,
       {atLine + ": ", "the blend 'additiv'"}},
      {{{chars, mode, mode + "    <attackoutcome type=\"attack_meele\"/>\n"}}, 1, {charsLine + ": ", "the attack type 'attack_meele'"}},
      {{{chars, mode, mode + "    <attackoutcome type=\"all\" attribute=\"stunn\"/>\n"}},
       1,
       {charsLine + ": ", "the attack attribute 'stunn'"}},
      {{{chars, mode, mode + "    <attackoutcome type=\"all\" attribute=\"stun\"/>\n"}}, 0, {}},
      // A peg's phantom takes a number as its collision filter info.
      {{{at, "<float name=\"radius\" value=\"0.2\"/>\n    <crc32 name=\"collisionlayer\" value=\"layer_static\"/>",
         "<float name=\"radius\" value=\"0.2\"/>\n    <int name=\"collisionlayer\" value=\"22\"/>"}},
       0,
       {}},
  };
  for (const Edits& c : kCases) BakeEdited(c);
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

// person:settexturecolor's textures as a blend needs them: a new recolour
// texture no character wears, a source baked in full colour. The swapped
// pair (both the walker's skins) depends on the skin the person wears at
// run time, where the game says it once.
TEST_F(BakeLink, APaletteBlendThatCanCopyNothingIsRefusedAtItsCall) {
  const std::string script = "levels/m02/m02.ds", call = "hero:settexturecolor('walker', 'walker_blue', 'all', 0)";
  const std::string line = "@/levels/m02/m02.ds:" + std::to_string(LineOf(Text(Test_ReadFile(sSrc + "/" + script)), call));
  const Edits kCases[] = {
      {{{"global/manifest", "  texture walker_blue ../samples/walker_blue.png C8\n",
         "  texture walker_blue ../samples/walker_blue.png C8\n  texture walker_red ../samples/walker_blue.png C8\n"},
        {script, call, "hero:settexturecolor('walker', 'walker_red', 'all', 0)"}},
       1,
       {line + ": person:settexturecolor's source 'walker_red' can take no palette blend: it is no character's skin "
               "in mission 'm02', so no texture unit of a character holds it"}},
      {{{"global/manifest", "walker_blue.png C8", "walker_blue.png RGBA8"},
        {"samples/manifest", "walker_blue.png C8", "walker_blue.png RGBA8"}},
       1,
       {line + ": person:settexturecolor's source 'walker_blue' can take no palette blend: no texture item bakes it "
               "C8, so it has no palette"}},
      {{{script, call, "hero:settexturecolor('walker_blue', 'walker', 'all', 0)"}}, 0, {}},
  };
  for (const Edits& c : kCases) BakeEdited(c);
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

// A voice line is refused only where the look-ups' own code shows for sure
// that none answers it: a look-up that may answer any line, or one handed
// as no function's name, leaves every line to the game; one that compares
// the line to the word answers it.
TEST_F(BakeLink, AVoiceLineIsRefusedOnlyWhereNoLookUpCanAnswerIt) {
  const std::string script = "global/scripts/aienemy.ds";
  const std::array<std::string, 3> halq = {script, "ai:playvo('halt'", "ai:playvo('halq'"};
  const Edits kCases[] = {
      {{halq}, 1,
       {"@/" + script + ":224: ", "the voice line 'halq', which names nothing: it is none of the lines the voice "
                                  "look-ups answer",
        "aienemy_lines, speaker_lines"}},
      // The line used otherwise; a sound for any line; a look-up read from
      // a table's field.
      {{halq, {script, "  return nil\nend\n\n-- Counts", "  return line\nend\n\n-- Counts"}}, 0, {}},
      {{halq, {script, "  return nil\nend\n\n-- Counts", "  return 'vo_again'\nend\n\n-- Counts"}}, 0, {}},
      {{halq, {script, "({volookup = aienemy_lines,", "({volookup = aienemy_voice.lines,"}}, 0, {}},
      {{halq, {script, "if line == 'again' then", "if line == 'again' or line == 'halq' then"}}, 0, {}},
      {{halq, {script, "if line == 'again' then", "if line == 'again' or ai then"}}, 0, {}},
  };
  for (const Edits& c : kCases) BakeEdited(c);
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}

// Fields the needed-fields sweep found the game cannot play without, left
// out: the credits' file (the game stops at the disc-error message), the
// title's top picture (the title shows without it), a mission's file row
// (the game queues no file).
TEST_F(BakeLink, FieldsTheSweepFoundNeededAreRefusedLeftOut) {
  const std::string universe = "global/scripts/universe.ddf";
  const Edits kCases[] = {
      {{{universe, "<settings filename=\"global/credits.cre\" ", "<settings "}},
       1,
       {"@/global/scripts/universe.ddf:77: the scrollcredits record 'scrollcredits' (filename= left out) gives no "
        "file, which the game needs to play it"}},
      {{{universe, "<titletextures top=\"title_top\" ", "<titletextures "}},
       1,
       {"the overlay record ", "(top= left out) gives no texture, which the game needs to play it"}},
      {{{"global/scripts/wissions.ddf", "<file name=\"levels/m02/m02fx\"/>", "<file name=\"\"/>"}},
       1,
       {"@/global/scripts/wissions.ddf:32: the mission record 'm02' (file.name= left out) gives no file"}},
  };
  for (const Edits& c : kCases) BakeEdited(c);
  const Test_CommandRun again = Bake();
  EXPECT_EQ(0, again.status) << again.output;
}
