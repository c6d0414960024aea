// The "mission" desc type (see missiondesc.h).

#include "game/missiondesc.h"

#include <cstddef>

#include "components/descmgr.h"
#include "core/crc32.h"

namespace {

// Builds the table that tells the desc manager how to fill a MissionDesc from the rows of a desc
// file. MissionDesc_Register appends entries in order: a group entry opens a row, and the field
// entries after it belong to that row until the next group. Each entry pairs a tag with a byte
// offset, a size or a default, so the table must stay in step with the struct. The table has
// static storage and so outlives the call that hands it over. Registration goes ahead only if
// exactly kFieldCount entries were written.
constexpr int kFieldCount = 50;
DescriptorEntry gMissionFields[kFieldCount];

}  // namespace

// Offsets depend on the kind of group. Under "settings", "ambient", "main" and "playermgr" they
// count from the start of MissionDesc; under the three list groups they count from the start of
// one element. A new row needs its entry here and a higher kFieldCount.
bool MissionDesc_Register() {
  DescriptorEntry* f = gMissionFields;
  int n = 0;
  auto text = [&](const char* tag, size_t at) { f[n++] = DescEntry_Sized(DESC_TEXT, tag, (u32)at, MISSION_NAME_SIZE); };
  // The default passes through s32 because DescEntry_Int takes it signed; the 32 bits stay the
  // same, so a hash above 0x7FFFFFFF survives.
  auto hash = [&](const char* tag, size_t at, u32 def = 0) {
    f[n++] = DescEntry_Int(DESC_CRC, tag, (u32)at, (s32)def);
  };
  auto real = [&](const char* tag, size_t at, f32 def) { f[n++] = DescEntry_Float(DESC_FLOAT, tag, (u32)at, def); };

  f[n++] = DescEntry_Group("settings", 0);
  text("citypath", offsetof(MissionDesc, cityPath));
  text("cityfile", offsetof(MissionDesc, cityFile));
  text("streamanimfile", offsetof(MissionDesc, streamAnimFile));
  text("premovie", offsetof(MissionDesc, preMovie));
  text("premovieb", offsetof(MissionDesc, preMovieB));
  hash("premoviesubtitle", offsetof(MissionDesc, preMovieSubtitle));
  hash("premoviebsubtitle", offsetof(MissionDesc, preMovieBSubtitle));
  text("postmovie", offsetof(MissionDesc, postMovie));
  text("postmovieb", offsetof(MissionDesc, postMovieB));
  hash("postmoviesubtitle1", offsetof(MissionDesc, postMovieSubtitle1));
  hash("postmoviesubtitle2", offsetof(MissionDesc, postMovieSubtitle2));
  hash("postmoviesubtitleb1", offsetof(MissionDesc, postMovieSubtitleB1));
  hash("postmoviesubtitleb2", offsetof(MissionDesc, postMovieSubtitleB2));
  real("fadeatend", offsetof(MissionDesc, fadeAtEnd), 0.0f);
  real("ishub", offsetof(MissionDesc, isHub), 0.0f);
  hash("loadtopscreen", offsetof(MissionDesc, loadTopScreen));
  hash("loadbottomscreen", offsetof(MissionDesc, loadBottomScreen));
  hash("globalsaveid", offsetof(MissionDesc, globalSaveId));
  hash("fevfile", offsetof(MissionDesc, fevFile));
  f[n++] = DescEntry_Int(DESC_INT, "xboxrichpresence", offsetof(MissionDesc, xboxRichPresence), -1);

  f[n++] = DescEntry_Group("ambient", 0);
  // The colour is held as fractions of 1, so 95 of 255 becomes about 0.373.
  real("r", offsetof(MissionDesc, r), 95.0f / 255.0f);
  real("g", offsetof(MissionDesc, g), 100.0f / 255.0f);
  real("b", offsetof(MissionDesc, b), 110.0f / 255.0f);

  f[n++] = DescEntry_Group("main", 0);
  hash("preload", offsetof(MissionDesc, preload));
  hash("unload", offsetof(MissionDesc, unload));
  hash("startup", offsetof(MissionDesc, startup));
  hash("update", offsetof(MissionDesc, update));
  hash("cleanup", offsetof(MissionDesc, cleanup));
  hash("camupdate", offsetof(MissionDesc, camUpdate));
  hash("prestartup", offsetof(MissionDesc, preStartup));
  hash("prestartupdone", offsetof(MissionDesc, preStartupDone));

  f[n++] = DescEntry_Group("playermgr", 0);
  hash("player1create", offsetof(MissionDesc, player1Create));
  hash("player2create", offsetof(MissionDesc, player2Create));
  hash("specialscenesetup", offsetof(MissionDesc, specialSceneSetup));
  hash("specialscenefinish", offsetof(MissionDesc, specialSceneFinish));
  hash("PlayerDesc", offsetof(MissionDesc, playerDesc), Keystone::Crc32("player").Value());

  // A list group gives the array's offset, its capacity, the size of one element and the offset of
  // its counter.
  f[n++] = DescEntry_Group("file", offsetof(MissionDesc, files), MISSION_MAX_FILES, sizeof(MissionFileEntry),
                           offsetof(MissionDesc, fileCount));
  text("name", offsetof(MissionFileEntry, name));
  f[n++] = DescEntry_Group("lockobject", offsetof(MissionDesc, lockObjects), MISSION_MAX_LOCKOBJECTS, sizeof(u32),
                           offsetof(MissionDesc, lockObjectCount));
  // A lock object is a bare u32, so its only field lies at offset 0 of the element.
  hash("name", 0);
  // With 20-byte elements, the spline of checkpoint 2 lies 2 * 20 + 12 = 52 bytes into the array.
  f[n++] = DescEntry_Group("checkpoint", offsetof(MissionDesc, checkpoints), MISSION_MAX_CHECKPOINTS,
                           sizeof(MissionCheckpoint), offsetof(MissionDesc, checkpointCount));
  hash("marker", offsetof(MissionCheckpoint, marker));
  hash("carmarker", offsetof(MissionCheckpoint, carMarker));
  hash("airplanemarker", offsetof(MissionCheckpoint, airplaneMarker));
  hash("spline", offsetof(MissionCheckpoint, spline));
  hash("savename", offsetof(MissionCheckpoint, saveName));

  // A wrong count stops here: the && keeps RegisterType from being called and the function returns
  // false.
  return n == kFieldCount && DescMgr::RegisterType((int)MISSION_DESC_TYPE, "mission", nullptr, nullptr,
                                                   sizeof(MissionDesc), gMissionFields, kFieldCount, nullptr);
}
