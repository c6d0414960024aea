// Every file of the baked sample disc, damaged seven ways (removed; cut to
// nothing, to its first 8 bytes, to half; its first 64 bytes set to 0xFF;
// one bit flipped at five places spread over it; another disc file of its
// extension in its place), read through the loader the game itself uses for
// it, on two copies of the disc: one with the disc's table, where the drive
// reports every damaged file the game reads as a damaged disc, and one
// without it, where the outcome is the loaders' own and is held against the
// table below: reported as a damaged disc (once, by name), refused with a log
// line while the game plays on, not detectable where the loader checks
// nothing, or never read by the game. Each file is first read intact: no
// report, and the lines that load logs are the ones a damaged load is
// compared with. The damage goes on the copies, one file at a time.
// QS_DAMAGE_ROWS=1 prints each row's outcomes on the disc without a table.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "components/archetypes.h"
#include "components/componentfactory.h"
#include "core/db_fix.h"
#include "core/dvdcontentmgr.h"
#include "core/file_wii.h"
#include "core/movie_wii.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "game/datahandlers.h"
#include "game/gameroot.h"
#include "game/gamestate.h"
#include "game/mcmgr_wii.h"
#include "game/mission.h"
#include "game/savegame_wii.h"
#include "gfx/framebuffer.h"
#include "gfx/gltextmgr.h"
#include "gfx/mffontdesc.h"
#include "host/ax.h"
#include "host/dvd.h"
#include "host/hostout.h"
#include "host/nand.h"
#include "host/sc.h"
#include "host/tpl.h"
#include "script/dscriptmgr.h"
#include "tests/sound/sound_fixture.h"
#include "tests/tools/baked_disc_fixture.h"
#include "tools/bakelib/desctypes.h"
#include "ui/hbmmgr.h"
#include "ui/namefilter.h"
#include "ui/virtualkeyboardelement.h"

namespace damagetable {

enum Damage { REMOVED, EMPTY, FIRST8, HALF, FIRST_FF, BITS, SWAP, NUM_DAMAGES };
const char* const kDamageNames[NUM_DAMAGES] = {"removed",
                                               "cut to nothing",
                                               "cut to its first 8 bytes",
                                               "cut to half",
                                               "first 64 bytes 0xFF",
                                               "one bit flipped at five places",
                                               "another disc file of its extension in its place"};

// X: the damage cannot be made (no other disc file has the extension, or
// the file is no longer than the cut).
enum Outcome { DAMAGE, REFUSED, NOT_DETECTED, UNREAD, NO_SUCH_DAMAGE, WRONG_REPORT };
const char* const kOutcomeNames[] = {"DAMAGE", "REFUSED",        "NOT_DETECTED",
                                     "UNREAD", "NO_SUCH_DAMAGE", "a report of the wrong file or twice"};
const char kOutcomeLetters[] = "DRNUX";

// How the game reads a file.
enum class Kind {
  DB,       // the file database's queue, to the registered type handler (also the flow's
            // status script: its callback hands it to the same script loader and reports it alike)
  STRINGS,  // the language's string file (DB_SetLanguage)
  SYSCNF,   // SYSTEM.CNF, to the boot's callback
  SAVE,     // the save layer's status script, to its callback
  BANNER,   // the save banner's TPLs, raw, to the banner builder
  HBM,      // the home menu's files, to its callback
  FILTER,   // the keyboard's name-filter list, to its prompt's callback
  STREAM,   // the stream manager's stream file
  FONT,     // the text manager's TrueType font
  SOUND,    // the sound kit: projects, sample banks, voice banks
  MOVIE,    // the movie player
  NONE,     // never opened by the game
};

struct Row {
  const char* file;  // under the disc
  Kind kind;
  Outcome outcome[NUM_DAMAGES];  // on the disc without its table
  const char* reason;            // where an outcome is not DAMAGE
};

constexpr Outcome D = DAMAGE, R = REFUSED, N = NOT_DETECTED, U = UNREAD, X = NO_SUCH_DAMAGE;

// Reasons shared by several rows, on the disc without its table.
const char* const kTextures =
    "a data set's payload (texels, vertices, values) is not checked; another data set in its place is kept when it "
    "holds the records the game looks up";
const char* const kScriptText =
    "a text script cut between two statements or to its first bytes (a comment) still compiles, and so does damage "
    "inside a string or comment; another script in its place compiles and is kept";
const char* const kCompiledScript =
    "a compiled script's constants and strings are not checked, nor are the texts after its functions, which only "
    "name things (a text that no longer matches its hash is passed over); another script in its place is kept";
const char* const kDescText =
    "a text descriptor file's values and comments are not checked where its rows stay whole; another descriptor "
    "file in its place is read as descriptors";
const char* const kDescSwapped = "another descriptor file in its place is read as descriptors";
const char* const kDescValues =
    "a text descriptor file's values and comments are not checked where its rows stay whole (another descriptor "
    "file in its place lacks the records the game looks up by name)";
const char* const kGrid = "the grid's cell bytes are not checked";
const char* const kStrings = "a string's text is not checked; another language file in its place is read as strings";
const char* const kOtherFilters =
    "the keyboard reads the list of the console's language: English, German, Spanish, French or Italian";
const char* const kFilterText =
    "a list the keyboard cannot read is empty, with the log line of its 0 entries, and every name passes; the "
    "entries' text is not checked";
const char* const kHomeMenu =
    "the home menu refuses a file it cannot read, with a log line, and keeps the others as they are; it reads only "
    "the icon's TPL";
const char* const kStreamBody =
    "a stream file's index is checked when it is opened; its units' bytes are not, and another stream file in its "
    "place has an index of its own form";
const char* const kDuplicated =
    "a duplicated-data file missing, empty, cut short or another in its place is refused with a log line and the "
    "cells stream from the other files; its first bytes (its index is at its end) and its data are not checked";
const char* const kMovie =
    "a boot movie missing, empty or not a movie is skipped with a log line; one cut short ends where its frames "
    "end; picture bytes are not checked, and another movie in its place plays";
const char* const kSamples = "sample bytes are not checked; a refused sample bank plays silent with a log line";
const char* const kVoices =
    "a world may have no voice bank (the moves yard has none): a missing one leaves the world without voices, with "
    "a log line; sample bytes are not checked";
const char* const kProject =
    "a project's event settings are not checked; another sound project in its place is read as a project";

const Row kTable[] = {
    {"SYSTEM.CNF",
     Kind::SYSCNF,
     {R, R, N, N, N, N, X},
     "SYSTEM.CNF missing or empty leaves its reader's defaults, with a log line (the start-up check refuses such a "
     "disc before the game runs); lines it does not know keep their defaults"},
    // The cities: the grid through the database, the stream files.
    {"cities/moves/moves.wii", Kind::DB, {D, D, D, D, D, D, D}, nullptr},
    {"cities/moves/moves_a.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"cities/moves/moves_c.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"cities/moves/moves_d.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"cities/moves/moves_i.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"cities/moves/moves_m.wii", Kind::STREAM, {D, D, D, D, D, D, N}, kStreamBody},
    {"cities/moves/moves_r.wii", Kind::STREAM, {D, D, D, D, D, N, D}, kStreamBody},
    {"cities/moves/moves_s.wii", Kind::STREAM, {R, R, R, R, N, N, R}, kDuplicated},
    {"cities/moves/moves_t.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"cities/proving/proving.wii", Kind::DB, {D, D, D, D, D, D, D}, nullptr},
    {"cities/proving/proving_a.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"cities/proving/proving_c.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"cities/proving/proving_d.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"cities/proving/proving_i.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"cities/proving/proving_m.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"cities/proving/proving_r.wii", Kind::STREAM, {D, D, D, D, D, N, D}, kStreamBody},
    {"cities/proving/proving_s.wii", Kind::STREAM, {R, R, R, R, N, N, R}, kDuplicated},
    {"cities/proving/proving_t.wii", Kind::STREAM, {D, D, D, D, D, N, D}, kStreamBody},
    {"cities/proving/vo/vo_eng.wii", Kind::SOUND, {R, D, D, D, D, N, D}, kVoices},
    {"cities/sample/sample.wii", Kind::DB, {D, D, D, D, D, N, D}, kGrid},
    {"cities/sample/sample_a.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"cities/sample/sample_c.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"cities/sample/sample_d.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"cities/sample/sample_i.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"cities/sample/sample_m.wii", Kind::STREAM, {D, D, D, D, D, D, N}, kStreamBody},
    {"cities/sample/sample_r.wii", Kind::STREAM, {D, D, D, D, D, N, D}, kStreamBody},
    {"cities/sample/sample_s.wii", Kind::STREAM, {R, R, R, R, N, N, R}, kDuplicated},
    {"cities/sample/sample_t.wii", Kind::STREAM, {D, D, D, D, D, N, D}, kStreamBody},
    {"cities/sample/vo/vo_eng.wii", Kind::SOUND, {R, D, D, D, D, N, D}, kVoices},
    // The movies: the four boot movies; the sample movie is the movie tests'.
    {"fmv/corvane.thp", Kind::MOVIE, {R, R, R, N, R, N, N}, kMovie},
    {"fmv/havok.thp", Kind::MOVIE, {R, R, R, N, R, N, N}, kMovie},
    {"fmv/marlow.thp", Kind::MOVIE, {R, R, R, N, R, N, N}, kMovie},
    {"fmv/ostrel.thp", Kind::MOVIE, {R, R, R, N, R, N, N}, kMovie},
    {"fmv/sample.thp", Kind::NONE, {U, U, U, U, U, U, U}, "no screen or script plays it"},
    // The global files.
    {"global/a_plyr.wii", Kind::DB, {D, D, D, D, D, D, N}, kTextures},
    {"global/credits.cre", Kind::DB, {D, D, N, N, N, N, X}, "the credits are plain text shown as they stand"},
    {"global/global.wii", Kind::DB, {D, D, D, D, D, N, D}, kTextures},
    {"global/gtex_s.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"global/hbm/HomeButtonSe.arc", Kind::HBM, {R, R, N, N, N, N, X}, kHomeMenu},
    {"global/hbm/SpeakerSe.arc", Kind::HBM, {R, R, N, N, N, N, X}, kHomeMenu},
    {"global/hbm/config.txt", Kind::HBM, {R, R, N, N, N, N, N}, kHomeMenu},
    {"global/hbm/home.csv", Kind::HBM, {R, R, X, N, N, N, X}, kHomeMenu},
    {"global/hbm/homeBtn.arc", Kind::HBM, {R, R, N, N, N, N, X}, kHomeMenu},
    {"global/hbm/homeBtnIcon.tpl",
     Kind::HBM,
     {R, R, R, R, R, N, N},
     "the home menu goes without its button icon, with a log line; texel bytes are not checked, and another TPL in its "
     "place is shown"},
    {"global/hbm/homeBtn_ENG.arc", Kind::HBM, {R, R, N, N, N, N, X}, kHomeMenu},
    {"global/hbm/homeBtn_FRA.arc", Kind::HBM, {R, R, N, N, N, N, X}, kHomeMenu},
    {"global/hbm/homeBtn_GER.arc", Kind::HBM, {R, R, N, N, N, N, X}, kHomeMenu},
    {"global/hbm/homeBtn_ITA.arc", Kind::HBM, {R, R, N, N, N, N, X}, kHomeMenu},
    {"global/hbm/homeBtn_NED.arc", Kind::HBM, {R, R, N, N, N, N, X}, kHomeMenu},
    {"global/hbm/homeBtn_SPA.arc", Kind::HBM, {R, R, N, N, N, N, X}, kHomeMenu},
    {"global/icons/wii_banner.tpl",
     Kind::BANNER,
     {R, R, R, R, R, N, R},
     "the save banner goes without its picture, with a log line; texel bytes are not checked"},
    {"global/icons/wii_icons.tpl",
     Kind::BANNER,
     {R, R, R, R, R, N, R},
     "the save banner goes without its icons, with a log line; texel bytes are not checked"},
    {"global/ingame.ttf", Kind::FONT, {D, D, D, D, D, N, X}, "glyph outlines are not checked"},
    {"global/scripts/ai_descs.ddf", Kind::DB, {D, D, D, D, D, D, N}, kDescSwapped},
    {"global/scripts/aienemy.ds", Kind::DB, {D, D, D, D, D, N, N}, kCompiledScript},
    {"global/scripts/archetyp.at", Kind::DB, {D, D, D, D, D, D, X}, nullptr},
    {"global/scripts/char.ddf",
     Kind::DB,
     {D, D, D, D, D, R, R},
     "a field out of its range is clamped, with a log line; another descriptor file in its place lacks the block "
     "mask, whose defaults are used with a log line"},
    {"global/scripts/cutscene.ds", Kind::DB, {D, D, N, D, D, D, N}, kScriptText},
    {"global/scripts/effects.ddf", Kind::DB, {D, D, D, D, D, D, N}, kDescSwapped},
    {"global/scripts/filt_da.txt", Kind::NONE, {U, U, U, U, U, U, U}, kOtherFilters},
    {"global/scripts/filt_du.txt", Kind::NONE, {U, U, U, U, U, U, U}, kOtherFilters},
    {"global/scripts/filt_fi.txt", Kind::NONE, {U, U, U, U, U, U, U}, kOtherFilters},
    {"global/scripts/filt_fr.txt", Kind::FILTER, {R, R, R, R, N, R, R}, kFilterText},
    {"global/scripts/filt_ge.txt", Kind::FILTER, {R, R, R, R, N, R, R}, kFilterText},
    {"global/scripts/filt_it.txt", Kind::FILTER, {R, R, R, R, N, R, R}, kFilterText},
    {"global/scripts/filt_jp.txt", Kind::NONE, {U, U, U, U, U, U, U}, kOtherFilters},
    {"global/scripts/filt_no.txt", Kind::NONE, {U, U, U, U, U, U, U}, kOtherFilters},
    {"global/scripts/filt_ru.txt", Kind::NONE, {U, U, U, U, U, U, U}, kOtherFilters},
    {"global/scripts/filt_sp.txt", Kind::FILTER, {R, R, R, R, N, R, R}, kFilterText},
    {"global/scripts/filt_sw.txt", Kind::NONE, {U, U, U, U, U, U, U}, kOtherFilters},
    {"global/scripts/filt_us.txt", Kind::FILTER, {R, R, R, R, N, R, R}, kFilterText},
    {"global/scripts/frontend.ds", Kind::DB, {D, D, D, D, D, N, N}, kCompiledScript},
    {"global/scripts/fumes.ddf", Kind::DB, {D, D, D, D, D, D, N}, kDescSwapped},
    {"global/scripts/gld_wii.ds", Kind::DB, {D, D, N, N, D, D, N}, kScriptText},
    {"global/scripts/globals.ds", Kind::DB, {D, D, N, N, D, D, N}, kScriptText},
    {"global/scripts/halo.ddf", Kind::DB, {D, D, D, D, D, D, N}, kDescText},
    {"global/scripts/hero.ds", Kind::DB, {D, D, N, D, D, D, N}, kScriptText},
    {"global/scripts/player.ddf", Kind::DB, {D, D, D, D, D, D, D}, nullptr},
    {"global/scripts/rain.ddf", Kind::DB, {D, D, D, D, D, D, D}, nullptr},
    {"global/scripts/sgiistat.ds", Kind::SAVE, {D, D, D, D, D, D, D}, nullptr},
    {"global/scripts/sndbnk.ddf", Kind::DB, {D, D, D, D, D, D, N}, kDescSwapped},
    {"global/scripts/sounds.ddf", Kind::DB, {D, D, D, D, D, N, N}, kDescText},
    {"global/scripts/universe.ddf", Kind::DB, {D, D, D, D, D, D, D}, kDescValues},
    {"global/scripts/utiistat.ds", Kind::DB, {D, D, D, D, D, N, N}, kCompiledScript},
    {"global/scripts/wii.ddf", Kind::DB, {D, D, D, D, D, D, D}, nullptr},
    // The language files: the console's five languages, and the Dutch and
    // Japanese ones as a script's "setlanguage" would have them read.
    {"global/scripts/wiistrdu.txt", Kind::STRINGS, {D, D, D, D, D, D, N}, kStrings},
    {"global/scripts/wiistrfr.txt", Kind::STRINGS, {D, D, D, D, D, D, N}, kStrings},
    {"global/scripts/wiistrge.txt", Kind::STRINGS, {D, D, D, D, D, N, N}, kStrings},
    {"global/scripts/wiistrit.txt", Kind::STRINGS, {D, D, D, D, D, D, N}, kStrings},
    {"global/scripts/wiistrjp.txt", Kind::STRINGS, {D, D, D, D, D, D, N}, kStrings},
    {"global/scripts/wiistrsp.txt", Kind::STRINGS, {D, D, D, D, D, D, N}, kStrings},
    {"global/scripts/wiistrus.txt", Kind::STRINGS, {D, D, D, D, D, N, D}, kStrings},
    {"global/scripts/wissions.ddf", Kind::DB, {D, D, D, D, D, D, N}, kDescSwapped},
    // The missions' files.
    {"levels/m01/m01.ds", Kind::DB, {D, D, N, N, D, D, N}, kScriptText},
    {"levels/m01/m01_enemies.ds", Kind::DB, {D, D, N, D, D, D, N}, kScriptText},
    {"levels/m02/m02.ddf", Kind::DB, {D, D, D, D, D, N, N}, kDescText},
    {"levels/m02/m02.ds", Kind::DB, {D, D, D, D, D, N, N}, kCompiledScript},
    {"levels/m02/m02anim.wii", Kind::STREAM, {D, D, D, D, D, N, N}, kStreamBody},
    {"levels/m02/m02fx.wii", Kind::DB, {D, D, D, D, D, N, N}, kTextures},
    {"levels/m03/m03.ds", Kind::DB, {D, D, N, D, D, D, N}, kScriptText},
    // The sample data set and its descriptors: the engine tests' own.
    {"samples/samples.wii", Kind::NONE, {U, U, U, U, U, U, U}, "read only by the test programs"},
    {"samples/walker.ddf", Kind::NONE, {U, U, U, U, U, U, U}, "read only by the test programs"},
    // The sound projects and their sample banks.
    {"sound/pg_swap.fev", Kind::SOUND, {D, D, D, D, D, D, N}, kProject},
    {"sound/pg_swap.fsb", Kind::SOUND, {R, R, R, R, R, N, N}, kSamples},
    {"sound/sample.fev", Kind::SOUND, {D, D, D, D, D, D, N}, kProject},
    {"sound/sample.fsb", Kind::SOUND, {R, R, R, R, R, N, N}, kSamples},
};

bool EndsWith(const std::string& s, const char* end) {
  const size_t n = strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

std::string Stem(const std::string& file) { return EndsWith(file, ".wii") ? file.substr(0, file.size() - 4) : file; }

std::string Extension(const std::string& file) {
  const size_t dot = file.rfind('.');
  return dot == std::string::npos ? std::string() : file.substr(dot);
}

// The file that takes the place of file: the next one of the table with
// its extension and other bytes; null when there is none.
const Row* Swapped(const Row& row) {
  const size_t n = std::size(kTable), at = (size_t)(&row - kTable);
  const std::vector<u8> own = Test_ReadFile(BakedDisc() + "/" + row.file);
  for (size_t i = 1; i < n; i++) {
    const Row& other = kTable[(at + i) % n];
    if (Extension(other.file) == Extension(row.file) && Test_ReadFile(BakedDisc() + "/" + other.file) != own)
      return &other;
  }
  return nullptr;
}

// The damaged bytes of a file (REMOVED and SWAP are made by the caller).
std::vector<u8> Damaged(std::vector<u8> bytes, Damage d) {
  switch (d) {
    case EMPTY: bytes.clear(); break;
    case FIRST8: bytes.resize(std::min<size_t>(8, bytes.size())); break;
    case HALF: bytes.resize(bytes.size() / 2); break;
    case FIRST_FF: std::fill(bytes.begin(), bytes.begin() + std::min<size_t>(64, bytes.size()), 0xFF); break;
    case BITS:
      for (size_t i = 0; i < 5; i++) bytes[bytes.size() * (2 * i + 1) / 10] ^= (u8)(1u << (i + 1));
      break;
    default: break;
  }
  return bytes;
}

// The baked disc's copies the damage goes on, made once per program: the
// disc as baked, with its table, and the same disc without it.
const std::string& DiscCopy(bool tabled) {
  static const std::string dirs[2] = {[] {
                                        const std::string d = Test_TempDir("damage_table_untabled");
                                        EXPECT_EQ(0, Test_RunCommand("cp -r '" + BakedDisc() + "/.' '" + d +
                                                                     "' && rm '" + d + "/" + DVD_HOST_TABLE_NAME + "'")
                                                         .status);
                                        return d;
                                      }(),
                                      [] {
                                        const std::string d = Test_TempDir("damage_table_tabled");
                                        EXPECT_EQ(0,
                                                  Test_RunCommand("cp -r '" + BakedDisc() + "/.' '" + d + "'").status);
                                        return d;
                                      }()};
  return dirs[tabled];
}

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// One load's outcome and log.
struct Seen {
  Outcome outcome = NOT_DETECTED;
  std::string log;
};

// Runs load (which reads the copy's file the game's way and answers whether
// its loader kept it) on the intact file and on each damage, with damage
// reports on, on both copies of the disc, and checks the outcomes: every
// damage is a damaged disc on the copy with the table, and the row's
// outcome on the other. A damage report leaves the drive in its read
// error, which holds back the reads still queued: finish, when given, tears
// the loader down once the drive is healthy again; file reads give up on a
// drive error, as the game's loading thread is free to.
void RunRow(const Row& row, const std::function<bool(const std::string&)>& load,
            const std::function<void(const std::string&)>& mount, const std::function<void()>& finish = nullptr) {
  SCOPED_TRACE(row.file);
  const std::vector<u8> original = Test_ReadFile(BakedDisc() + "/" + row.file);
  ASSERT_FALSE(original.empty());
  const Row* swap = Swapped(row);
  const std::string log = Test_TempDir("damage_table_log") + "/log";
  for (bool tabled : {true, false}) {
    Outcome printed[NUM_DAMAGES];
    SCOPED_TRACE(tabled ? "the disc with its table" : "the disc without its table");
    const std::string disc = DiscCopy(tabled), path = disc + "/" + row.file;
    auto once = [&](const std::vector<u8>* bytes) {
      if (bytes) {
        EXPECT_TRUE(Test_WriteFile(path, *bytes));
      } else {
        EXPECT_EQ(0, unlink(path.c_str()));
      }
      mount(disc);
      DVDHostClearDriveStatus();
      DVDHostSetBadFileIsReadError(true);
      if (CFile::GetInstance()) CFile::GetInstance()->SetReturnOnError(1);
      OSHostSetReportEnabled(true);
      OSHostSetReportConsole(getenv("QS_REPORTS") ? 2 : 0);
      EXPECT_TRUE(OSHostSetLogFile(log.c_str()));
      const bool kept = load(row.file);
      OSHostSetLogFile(nullptr);
      OSHostSetReportConsole(2);
      OSHostSetReportEnabled(getenv("QS_REPORTS") != nullptr);
      Seen s;
      const std::vector<u8> text = Test_ReadFile(log);
      s.log.assign(text.begin(), text.end());
      const u32 bad = DVDHostBadFileCount();
      const bool named = s.log.find(std::string("DVD: the disc file ") + row.file + " is damaged") != std::string::npos;
      s.outcome = bad == 1 && named ? DAMAGE : bad > 0 ? WRONG_REPORT : kept ? NOT_DETECTED : REFUSED;
      DVDHostSetBadFileIsReadError(false);
      if (CFile::GetInstance()) CFile::GetInstance()->SetReturnOnError(0);
      // The disc mended: reads taken up again find the file whole.
      EXPECT_TRUE(Test_WriteFile(path, original));
      DVDHostClearDriveStatus();
      ContentMgr::mErrorCode = 0;
      if (finish) finish();
      // Reads the read error held back, run out before the next mount.
      for (int i = 0; i < 1000 && DVDHostPendingReads() > 0; i++) DVDHostStep();
      DVDHostClearDriveStatus();
      return s;
    };
    const Seen intact = once(&original);
    EXPECT_EQ(NOT_DETECTED, intact.outcome) << "the intact file loads\n" << intact.log;
    const std::set<std::string> usual = Lines(intact.log);
    for (int d = 0; d < NUM_DAMAGES; d++) {
      SCOPED_TRACE(kDamageNames[d]);
      Outcome seen = NO_SUCH_DAMAGE;
      std::string fresh;
      const std::vector<u8> bytes = d == SWAP      ? swap ? Test_ReadFile(BakedDisc() + "/" + swap->file) : original
                                    : d == REMOVED ? std::vector<u8>()
                                                   : Damaged(original, (Damage)d);
      if (d == REMOVED || bytes != original) {
        const Seen s = once(d == REMOVED ? nullptr : &bytes);
        // The lines the intact file's load does not give. A loader that
        // keeps the file but logs an error there (a field clamped) refused
        // part of it.
        for (const std::string& line : Lines(s.log))
          if (!usual.count(line)) fresh += line + "\n";
        seen = s.outcome == NOT_DETECTED && fresh.find("rror") != std::string::npos ? REFUSED : s.outcome;
      }
      const Outcome want = !tabled || seen == NO_SUCH_DAMAGE ? row.outcome[d] : DAMAGE;
      EXPECT_EQ(kOutcomeNames[want], std::string(kOutcomeNames[seen])) << "new lines:\n" << fresh;
      if (seen == REFUSED) {
        EXPECT_FALSE(fresh.empty()) << "refused without a log line";
      }
      printed[d] = seen;
    }
    if (getenv("QS_DAMAGE_ROWS")) {
      std::string letters;
      for (Outcome o : printed) letters += o <= NO_SUCH_DAMAGE ? std::string(1, kOutcomeLetters[o]) + ", " : "?, ";
      printf("row %s %s {%s}\n", tabled ? "tabled" : "untabled", row.file,
             letters.substr(0, letters.size() - 2).c_str());
    }
  }
}

std::vector<const Row*> RowsOf(Kind kind) {
  std::vector<const Row*> rows;
  for (const Row& r : kTable)
    if (r.kind == kind) rows.push_back(&r);
  return rows;
}

// Every file of the disc has its row, every row its file; a row that is
// not DAMAGE says why.
TEST(DiscDamageRows, EveryFileOfTheDiscHasItsRow) {
  std::set<std::string> files, rows;
  const std::string disc = BakedDisc();
  for (const auto& e : std::filesystem::recursive_directory_iterator(disc))
    if (e.is_regular_file()) files.insert(e.path().string().substr(disc.size() + 1));
  files.erase(DVD_HOST_TABLE_NAME);
  files.erase(DVD_HOST_BAKED_NAME);  // the baker's record, no disc file
  ASSERT_FALSE(files.empty()) << disc;
  for (const Row& r : kTable) {
    EXPECT_TRUE(rows.insert(r.file).second) << r.file << ": two rows";
    const bool allDamage = std::all_of(std::begin(r.outcome), std::end(r.outcome),
                                       [](Outcome o) { return o == DAMAGE || o == NO_SUCH_DAMAGE; });
    EXPECT_TRUE(allDamage || (r.reason && *r.reason)) << r.file << ": no reason";
    EXPECT_EQ(r.kind == Kind::NONE, r.outcome[0] == UNREAD) << r.file;
    if (r.kind != Kind::NONE) {
      EXPECT_EQ(Swapped(r) == nullptr, r.outcome[SWAP] == NO_SUCH_DAMAGE) << r.file;
    }
    for (int d = 0; d < NUM_DAMAGES; d++)
      if (r.outcome[d] == NO_SUCH_DAMAGE && d != SWAP) {
        EXPECT_EQ(Test_ReadFile(disc + "/" + r.file), Damaged(Test_ReadFile(disc + "/" + r.file), (Damage)d))
            << r.file << ": " << kDamageNames[d] << " changes it";
      }
  }
  for (const std::string& f : files) EXPECT_TRUE(rows.count(f)) << f << " is on the disc but has no row";
  for (const std::string& r : rows) EXPECT_TRUE(files.count(r)) << r << " has a row but is not on the disc";
}

// ---- The loaders over the file database, the stream manager, text, movies -------

class DiscDamageTable : public BakedDiscFixture {
 protected:
  void SetUp() override {
    BakedDiscFixture::SetUp();
    ASSERT_TRUE(gl = wiiglInit());
    // The sound manager (the sound descriptors, the home menu and the
    // keyboard use it) made outside the private heap: its exit-time tracker
    // outlives the test.
    Keystone::Sound::SoundMgrSingleton::Instance();
  }
  void TearDown() override {
    DB_Delete();
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
    DescMgr::Destroy();
    DScriptMgr::Destroy();
    if (Keystone::Sound::SoundMgrSingleton::InstancePtr()) Keystone::Sound::SoundMgrSingleton::DestroySingleton();
    if (gl) wiiglHostShutdown();
    SCHostSetLanguage(SC_LANG_ENGLISH);
    DBFixture::TearDown();
  }
  void Run(Kind kind, const std::function<bool(const std::string&)>& load) {
    for (const Row* r : RowsOf(kind))
      RunRow(*r, load, [this](const std::string& disc) {
        dir = disc;
        Mount();
      });
  }
  // Fresh managers of what a file loads into, and the database with the
  // game's type handlers.
  void Managers() {
    DB_Delete();
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
    DescMgr::Destroy();
    DScriptMgr::Destroy();
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_TRUE(DescMgr::Create(344064));
    bakelib::RegisterDescTypes();
    ASSERT_TRUE(ArchetypeMgr::Create());
    ASSERT_TRUE(ComponentFactoryMgr::Create());
    ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
    ASSERT_TRUE(Game_RegisterDataHandlers());
  }
  void Settle() {
    InHeap([] { return RunUntilDone(); });
  }
  // Raw bytes of a file queued with a callback, as the game's callbacks take
  // them (empty when not loaded).
  std::vector<u8> Raw(const std::string& file) {
    struct Got {
      std::vector<u8> bytes;
      static void CB(Database*, void* data, u32 size, void* user, int status) {
        if (status != DB_STATUS_LOADED) return;
        static_cast<Got*>(user)->bytes.assign(static_cast<u8*>(data), static_cast<u8*>(data) + size);
        Mem_Free(data);
      }
    } got;
    DB_QFile(10000, file.c_str(), Got::CB, &got);
    Settle();
    return got.bytes;
  }
  bool gl = false;
};

TEST_F(DiscDamageTable, TheFileDatabasesHandlers) {
  Run(Kind::DB, [this](const std::string& file) {
    Managers();
    DB_QFile(10, Stem(file).c_str(), nullptr, nullptr);
    Settle();
    return true;
  });
}

TEST_F(DiscDamageTable, TheLanguageFiles) {
  Run(Kind::STRINGS, [this](const std::string& file) {
    Managers();
    DB_RegisterLanguageFiles();
    static const struct {
      const char* code;
      TextLanguage_t lang;
    } kLangs[] = {{"us", 0}, {"ge", 1}, {"sp", 2}, {"fr", 3}, {"it", 4}, {"du", 5}, {"jp", 10}};
    for (const auto& l : kLangs)
      if (EndsWith(file, (std::string(l.code) + ".txt").c_str())) DB_SetLanguage(l.lang);
    Settle();
    return DB_GetString(Keystone::Crc32("txt_fe_credits").Value())[0] != 0;
  });
}

TEST_F(DiscDamageTable, SystemCnf) {
  Managers();
  Run(Kind::SYSCNF, [this](const std::string&) {
    GameRoot g{};
    DB_QFile(10000, "system.cnf", Game_LoadSystemCnfCB, &g);
    Settle();
    return true;
  });
}

TEST_F(DiscDamageTable, TheSaveLayersStatusScript) {
  Managers();
  Run(Kind::SAVE, [this](const std::string&) {
    auto* save = InHeap([] {
      return new (std::nothrow) SaveGame("code", "title", 20, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr);
    });
    EXPECT_NE(nullptr, save);
    Settle();
    InHeap([save] {
      delete save;
      return 0;
    });
    return true;
  });
}

TEST_F(DiscDamageTable, TheSaveBannersImages) {
  Managers();
  Run(Kind::BANNER, [this](const std::string&) {
    const std::vector<u8> banner = Raw("global/icons/wii_banner.tpl"), icons = Raw("global/icons/wii_icons.tpl");
    McMgr_WiiDesc desc{};
    desc.iconCount = 2;
    desc.iconSpeed = 2;
    std::vector<u8> out(sizeof(NANDBanner));
    McMgr_Wii::BuildBanner(out.data(), &desc, banner.data(), (u32)banner.size(), icons.data(), (u32)icons.size());
    return true;
  });
}

TEST_F(DiscDamageTable, TheHomeMenusFiles) {
  Managers();
  Run(Kind::HBM, [this](const std::string& file) {
    static const char* const kLayouts[] = {"homeBtn.arc",     "homeBtn_ENG.arc", "homeBtn_GER.arc", "homeBtn_FRA.arc",
                                           "homeBtn_SPA.arc", "homeBtn_ITA.arc", "homeBtn_NED.arc"};
    u8 lang = SC_LANG_ENGLISH;
    for (u8 i = 0; i < 7; i++)
      if (EndsWith(file, kLayouts[i])) lang = i;
    SCHostSetLanguage(lang);
    InHeap([] {
      HBMmgr::Create();
      return 0;
    });
    HBMmgr::WiiHomeMenuInit(0);
    Settle();
    const bool made = HBMmgr::mpMgr && HBMmgr::mpMgr->mLoadedFiles == HBMmgr::NUM_FILES;
    InHeap([] {
      HBMmgr::Destroy();
      return 0;
    });
    return made;
  });
}

TEST_F(DiscDamageTable, TheNameFilterLists) {
  Managers();
  ASSERT_TRUE(InHeap([] { return GameState::Create(nullptr, 96, "QS", 10); }));
  Run(Kind::FILTER, [this](const std::string& file) {
    // The keyboard's prompt reads the list of the console's language.
    static const struct {
      const char* code;
      u8 console;
    } kConsoles[] = {{"us", SC_LANG_ENGLISH},
                     {"ge", SC_LANG_GERMAN},
                     {"sp", SC_LANG_SPANISH},
                     {"fr", SC_LANG_FRENCH},
                     {"it", SC_LANG_ITALIAN}};
    for (const auto& c : kConsoles)
      if (EndsWith(file, (std::string("filt_") + c.code + ".txt").c_str())) SCHostSetLanguage(c.console);
    auto* k = InHeap([] { return new (std::nothrow) VirtualKeyboardElement(0, 0, 0, 1, 1, 1, 1, 1, 1); });
    EXPECT_NE(nullptr, k);
    if (!k) return false;
    k->PromptInput(8, nullptr, 0, 0, 1, nullptr);
    Settle();
    const bool kept = k->mFilter.count > 0;
    InHeap([k] {
      delete k;
      return 0;
    });
    return kept;
  });
  InHeap([] {
    GameState::Destroy();
    return 0;
  });
}

TEST_F(DiscDamageTable, TheStreamFiles) {
  ASSERT_TRUE(InHeap([] { return StreamMgr::Create(4096, 2048, StreamUnitTypes_Limits()); }));
  Run(Kind::STREAM, [this](const std::string& file) {
    const std::string stem = Stem(file);
    // The types and priorities the front end, the world and the mission
    // add them with.
    u32 type = 0;
    int priority = 100;
    if (stem == "global/gtex_s") {
      type = 3, priority = 200;
    } else if (stem == "levels/m02/m02anim") {
      type = Mission::STREAM_ANIM_TYPE, priority = Mission::STREAM_ANIM_PRIORITY;
    } else if (EndsWith(stem, "_s")) {
      type = STREAM_FILE_DUPL, priority = 0;
    } else {
      type = (u32)(strchr("rmdtcai", stem.back()) - "rmdtcai");
    }
    InHeap([&] {
      StreamMgr::AddStreamFile(type, stem.c_str(), priority);
      for (int i = 0; i < 20 && !StreamMgr::isReady(); i++) StreamMgr::Update(1.0f / 60);
      StreamMgr::RemoveStreamFile(type, priority);
      // The units' bytes, as streaming them reads them: through the file
      // layer, a drive's block at a time.
      alignas(32) static char units[DVD_HOST_TABLE_BLOCK];
      if (WiiFile* f = CFile::GetInstance()->OpenFile(file.c_str(), 0)) {
        while (CFile::GetInstance()->Read(f, units, sizeof units) == sizeof units) {}
        CFile::GetInstance()->CloseFile(f);
      }
      return 0;
    });
    return true;
  });
  InHeap([] {
    StreamMgr::Destroy();
    return 0;
  });
}

TEST_F(DiscDamageTable, TheFont) {
  Managers();
  ASSERT_TRUE(GLTextMgrDesc_Register());
  ASSERT_TRUE(MFFontDesc_Register());
  ASSERT_TRUE(BakedDisc_AddDescs("global/scripts/universe.ddf", 10000));
  DescMgr::Fixup();
  Run(Kind::FONT, [this](const std::string&) {
    InHeap([] {
      glTextMgr::Create();
      for (int i = 0; i < 10 && !glTextMgr::IsFreetypeReady(); i++) glTextMgr::Update(1.0f / 60);
      return 0;
    });
    const bool ready = glTextMgr::IsFreetypeReady();
    InHeap([] {
      glTextMgr::Destroy();
      return 0;
    });
    return ready;
  });
}

TEST_F(DiscDamageTable, TheBootMovies) {
  AIHostSetInline(true);
  AXQuit();
  AIReset();
  AXInit();
  Run(Kind::MOVIE, [this](const std::string& file) {
    CMovie* movie =
        InHeap([&] { return Movie_New(Stem(file.substr(0, file.size() - 4)).c_str(), 640, 480, 0, 0, 0, 0); });
    auto* m = static_cast<MovieWII*>(movie);
    const bool opened = m && !m->mOpenFailed;
    // A frame of the game: draw, 1/60 s of sound, update, then the poll.
    int frames = 0;
    for (bool done = !opened; !done && frames < 600; frames++) {
      InHeap([&] {
        m->Render();
        AIHostTick(8);
        m->Update(nullptr, 1.0f / 60, 1);
        return 0;
      });
      done = m->isDone();
    }
    InHeap([&] {
      delete movie;
      return 0;
    });
    return opened;
  });
  AXQuit();
  AIReset();
}

// ---- The sound kit ---------------------------------------------------------------

class DiscDamageSound : public soundtest::SoundTest {
 protected:
  void AddFile(const char* name) {
    const std::vector<u8> text = Test_ReadFile(BakedDisc() + "/" + name);
    DescMgr::AddXML(reinterpret_cast<const char*>(text.data()), (int)text.size(), 0);
  }
};

TEST_F(DiscDamageSound, TheSoundProjectsAndBanks) {
  for (const Row* r : RowsOf(Kind::SOUND)) {
    RunRow(
        *r,
        [this](const std::string& file) {
          using soundtest::H;
          // The descriptors as the front end loads them: the banks' list
          // goes to a new manager.
          if (Keystone::Sound::SoundMgrSingleton::InstancePtr()) {
            Keystone::Sound::SoundMgrSingleton::DestroySingleton();
            Frames(1);
          }
          DescMgr::Destroy();
          EXPECT_TRUE(DescMgr::Create(0x54000));
          Keystone::Sound::SoundDesc_Register();
          mCore2Free = Heap_Avail(Mem_pCore2Heap, 0);
          // Made here, not in the descriptor reader's heap (its exit-time
          // tracker outlives that heap).
          Keystone::Sound::SoundMgr& m = Mgr();
          AddFile("global/scripts/wii.ddf");
          AddFile("global/scripts/sndbnk.ddf");
          AddFile("global/scripts/sounds.ddf");
          m.Init();
          bool kept = true;
          if (file.rfind("cities/", 0) == 0) {
            m.SetBasePath(file.substr(0, file.find("/vo/")).c_str());
            m.LoadCurrentVO();
            Frames(10);
            kept = m.GetBank(0) && m.IsVOLoaded();  // a world without a voice bank kept none
          } else if (file.find("pg_swap") != std::string::npos) {
            m.LoadBank(H("pg_swap"));
            Frames(10);
            m.HandleEventGroup(H("pg_swap"), 1, nullptr, nullptr, nullptr);
            Frames(10);
            kept = m.IsAllSwapGroupLoaded() != 0;
          } else {
            Frames(20);
            Keystone::Sound::SoundBank* b = m.GetBank(H("sample"));
            kept = b && b->IsLoaded();
          }
          return kept;
        },
        [this](const std::string& copy) {
          disc = copy;
          RemountDisc();
        },
        [this] {
          Frames(10);
          DestroyMgr();
        });
  }
}

}  // namespace damagetable
