// The game job (see gameroot.h): Game_New, the boot steps of Game_Load, the
// frame of Game_Run with the developer menu, the start-up disc-error screen
// and the clean function. Desc registration and the button font live in
// gameroot_desc.cpp.

#include "game/gameroot.h"

#include <cstdio>
#include <cstring>

#include "components/descmgr.h"
#include "components/namedrecords.h"
#include "core/boot_all.h"
#include "core/controllermgr.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/db_fix.h"
#include "core/file_wii.h"
#include "core/input.h"
#include "core/rominstance.h"
#include "core/streammgr.h"
#include "core/stringmgr.h"
#include "game/componentlinks.h"
#include "game/datahandlers.h"
#include "game/gamestate.h"
#include "game/loadsets.h"
#include "game/missionmgr.h"
#include "game/unittestgame.h"
#include "gfx/camera.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/gltextmgr.h"
#include "gfx/lightmgr.h"
#include "gfx/meadow.h"
#include "gfx/mffontdesc.h"
#include "gfx/rendermgr.h"
#include "gfx/romfont.h"
#include "gfx/scene.h"
#include "gfx/wiigl_new.h"
#include "host/dvd.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "host/sc.h"
#include "player/playerinputmgr.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "sound/soundmgr.h"
#include "ui/hbmmgr.h"

namespace {

constexpr u32 kVertexHeapBytes = 153600;
constexpr const char* kBootFiles = "the boot files";
constexpr const char* kShortTitle = "Quickstep";
constexpr int kBuildNumber = 407;
constexpr const char* kBuildDate = "Sep 23 2009";
constexpr const char* kBuildTime = "11:36:52";
constexpr u32 kSceneFlagGameCamera = 0x100;

// Entries per data type 0..7 of the streaming manager: {count, bytes}.
const StreamMgr::DataTypeInfo aDataInfo[8] = {{4000, 36}, {4000, 40}, {2000, 104}, {550, 36},
                                              {150, 40},  {50, 36},   {2000, 64},  {50, 36}};

// Frames left in Game_Load step 2.
s32 gSettleFrames = 0;

// Disc messages, entries 0..5: English, German, Spanish, French, Italian,
// Dutch; single-byte Latin-1.
const char* const kRetryText[6] = {
    "The Disc could not be read. Please refer to\nthe Wii Operations Manual for details.",
    "Diese Disc kann nicht gelesen werden.\nBitte lies die Wii-Bedienungsanleitung, um\nweitere Informationen zu "
    "erhalten.",
    "No se puede leer el disco. Consulta el\nmanual de instrucciones de la consola Wii\npara obtener m\xe1s "
    "informaci\xf3n.",
    "Impossible de lire le disque. Veuillez vous\nr\xe9"
    "f\xe9rer au mode d'emploi Wii pour plus de\nd\xe9tails.",
    "Impossibile leggere il disco. Per maggiori\ninformazioni, consulta il manuale di\nistruzioni della console Wii.",
    "De disk kan niet worden gelezen. Lees de\nWii-handleiding voor meer informatie.",
};
// Same language order as kRetryText, so one index from MessageLanguage serves both tables. A text
// added to one needs its partner at the same place in the other.
const char* const kInsertDiscText[6] = {
    "Please insert the Quickstep\nGame Disc.", "Bitte schiebe die Quickstep-Disc\nin die Konsole ein.",
    "Inserta el disco de\nQuickstep.",         "Veuillez ins\xe9rer le disque de\nQuickstep.",
    "Inserisci il disco di\nQuickstep.",       "Plaats de disk van\nQuickstep.",
};

// Turns the console's language setting into an index for the two message tables. Whatever has no
// case of its own falls to 0, English, so the result stays within 0..5 and the callers index
// without a check. SC_LANG_FRENCH, for example, gives 3, the fourth text of each table.
int MessageLanguage(u8 language) {
  switch (language) {
    case SC_LANG_GERMAN: return 1;
    case SC_LANG_SPANISH: return 2;
    case SC_LANG_FRENCH: return 3;
    case SC_LANG_ITALIAN: return 4;
    case SC_LANG_DUTCH: return 5;
    default: return 0;
  }
}

GameRoot* RootOf(void* data) { return static_cast<GameRoot*>(data); }

// Up and down move the selection and wrap; an empty list has nothing to
// select, so the keys do nothing there.
void MenuInput(GameRoot* g, const Input* input) {
  u32 n = UnittestMgr_NumEntries();
  if (!input || n == 0) return;
  // The selection is unsigned, so n is added before 1 is taken off: with 5 entries and selection 0
  // this gives (0 + 5 - 1) % 5 = 4, the last entry, where a plain 0 - 1 would wrap to a huge
  // number.
  if (input->pressed & INPUT_BUTTON_UP) g->menuSelection = (g->menuSelection + n - 1) % n;
  if (input->pressed & INPUT_BUTTON_DOWN) g->menuSelection = (g->menuSelection + 1) % n;
  // Tested after the moves, so a frame with both down and A pressed starts the entry just moved
  // to.
  if (!(input->pressed & (INPUT_BUTTON_A | INPUT_BUTTON_1))) return;
  UnittestRoot* entry = UnittestMgr_Entry(g->menuSelection);
  if (!entry) return;
  g->root = entry->Create();
  // When Create gives null the step stays at GAME_STEP_MENU and the menu is simply drawn again
  // next frame.
  if (g->root) g->step = GAME_STEP_RUNNING;
}

// Draws the backdrop, the build line and the entry list inside one pushed ortho view, then reads
// the input. Each return path of MenuInput leads back here, so the push and pop stay paired.
void RenderMenu(GameRoot* g) {
  GL_PushOrtho();
  glDisable(GL_BLEND);
  glColor4f(0.25f, 0.0f, 0.0f, 0.0f);
  glBegin(GL_TRIANGLE_STRIP);
  glVertex3f(0.0f, 0.0f, 0.0f);
  glVertex3f(ORTHO_W, 0.0f, 0.0f);
  glVertex3f(0.0f, ORTHO_H, 0.0f);
  glVertex3f(ORTHO_W, ORTHO_H, 0.0f);
  glEnd();
  glTextMgr::print(0.5f * ORTHO_W, 0.95f * ORTHO_H, 0.9f, 0.9f, 0.9f, 1.0f, glTextBase::TOP, "Quickstep build %d %s %s",
                   kBuildNumber, kBuildDate, kBuildTime);
  // 16 screen pixels expressed in ortho units, which keeps the left margin the same width on
  // screen. If the ortho width were half the screen width, x would be 8.
  float x = 16.0f * ORTHO_W / Quickstep_vScreenW;
  float y = 0.85f * ORTHO_H;
  // Entry i sits at 0.85 - 0.03 * i of the height, so entry 5 is at 0.70.
  for (u32 i = 0; i < UnittestMgr_NumEntries(); i++, y -= 0.03f * ORTHO_H) {
    float grey = i == g->menuSelection ? 0.9f : 0.2f;
    glTextMgr::print(x, y, grey, grey, grey, 1.0f, glTextBase::LEFT, "%s", UnittestMgr_Entry(i)->Name());
  }
  // Comes after the list is drawn, so a moved highlight shows from the next frame on.
  MenuInput(g, ControllerMgr::GetPrimaryInput());
  GL_PopOrtho();
}

// One frame of the running root object. It updates first, so that the camera asked of it below
// already belongs to this frame, and draws its own part after the scene. Needs g->root non-null,
// which GAME_STEP_RUNNING stands for.
void RunRoot(GameRoot* g, float dt) {
  g->root->Update(dt);
  CamCtrl_Update(g->camCtrl, dt);
  Scene_SetCamera(g->scene, g->root->GetCamera());
  Scene_SetViewport(g->scene, 0, 0, (int)ORTHO_SD_W, (int)ORTHO_SD_H);
  g->scene->flags |= kSceneFlagGameCamera;
  LightMgr::Update(dt);
  Scene_Render(g->scene);
  g->root->Render();
  // Asked last, so the final frame is still drawn in full. Only the step changes here; Game_Run
  // destroys the object some frames later.
  if (g->root->IsDone()) g->step = GAME_STEP_DONE;
}

// What the boot files gave, once they are in: the global data set and the
// desc records per type.
void ReportBootFiles() {
  Database* db = DB_GetDatabase();
  bool global = db && Database_FindEntry(db, GAME_BOOT_GROUP, "global/global.wii");
  OSReport("Game_Load: global data set global/global.wii %s\n", global ? "in" : "missing");
  char line[1024];
  int used = 0;
  for (u32 i = 0; const DescMgr::DescType* t = DescMgr::FindTypeAt(i); i++) {
    int n = DescMgr::CountByType((int)t->type);
    // snprintf returns the length it wanted, not what fitted, so used can pass the end of line:
    // 1020 plus a 10-character piece gives 1030. This test then stops further writes, before
    // sizeof line - used could wrap round.
    if (n <= 0 || used >= (int)sizeof line) continue;
    used += snprintf(line + used, sizeof line - used, " %s %d", t->tag, n);
  }
  // With used at 0 nothing was ever written to line, so the literal is printed in its place.
  OSReport("Game_Load: descs of global/scripts/universe.ddf and wii.ddf:%s\n", used ? line : " none");
}

// The boot's later arrivals (the string file, the save status script, the
// two fonts), each logged once on the frame it is first seen; the boot
// watch ends once all are in.
enum : u32 { kSeenStrings = 1, kSeenSaveScript = 2, kSeenTextFont = 4, kSeenButtonFont = 8, kSeenAll = 15 };
// One bit per arrival already logged. It lives outside the GameRoot, so Game_New clears it by hand
// to let a restarted job log its arrivals again.
u32 gBootSeen = 0;

void WatchBootArrivals() {
  // Spares the lookups below on every later frame of the game.
  if (gBootSeen == kSeenAll) return;
  auto seen = [](u32 bit, bool in, const char* what) {
    if ((gBootSeen & bit) || !in) return;
    gBootSeen |= bit;
    OSReport("Game: %s in at frame %u\n", what, Host_FrameCount());
  };
  const char* title = DB_GetString(StringMgr::TITLENAME_ID);
  seen(kSeenStrings, title && *title, "the string file");
  // The script manager may have failed to start, as Game_Load only reports that, so the VM is
  // asked for the variable only when it exists.
  const VM::VarType* dialog =
      DScriptMgr::IsCreated() ? VM::GetVar(Keystone::Crc32("savegame_dialog").Value()) : nullptr;
  seen(kSeenSaveScript, dialog && VM::GetFunction(dialog), "global/scripts/sgiistat.ds");
  seen(kSeenTextFont, glTextMgr::IsFreetypeReady(), "the text font (freetype \"ingame\")");
  seen(kSeenButtonFont, DB_GetFont("font_button") != nullptr, "the button font (\"font_button\")");
}

}  // namespace

void Game_New(Job* job, void*) {
  GameRoot* g = static_cast<GameRoot*>(_Mem_Alloc(sizeof(GameRoot)));
  if (!g) {
    OSReport("Game_New - Error, no memory for the game root\n");
    return;
  }
  // The zeroes matter: step becomes GAME_STEP_START, and the null scene, camCtrl and root are what
  // the later tests for a missing object rely on.
  memset(g, 0, sizeof *g);
  gBootSeen = 0;
  Game_LinkComponentFactories();
  if (!Meadow_Open(kVertexHeapBytes)) OSReport("Game_New - Error, no memory for the vertex heap\n");
  CFile::Create();
  if (!DB_New(Dataset_Fixup, Dataset_Fixdown)) OSReport("Game_New - Error, no memory for the file database\n");
  Game_RegisterDataHandlers();
  DB_RegisterLanguageFiles();
  if (!RenderMgr_New()) OSReport("Game_New - Error, no memory for the render manager\n");
  if (!Game_RegisterDesc()) OSReport("Game_New - Error, a desc type could not be registered\n");
  FactoryMgr::RegisterActiveCB(MissionMgr::IsObjectActive);

  g->job = job;
  // A missing scene is tolerated: the camera controller then stays null too, and both are tested
  // before use here, in the menu and in Game_Clean.
  g->scene = Scene_New(nullptr);
  if (g->scene) {
    Scene_SetDefaultLighting(g->scene);
    g->scene->cullDistance = 400.0f;
    // The controller and the start view set below must use the same camera, the attached one if
    // there is one, else the scene's own.
    CamGame* camera = g->scene->camera ? g->scene->camera : &g->scene->ownCam;
    g->camCtrl = CamCtrl_New(camera, ControllerMgr::GetAuxInput());
    Cam& c = camera->cam;
    c.angleY = 2.982698f;
    c.angleXZ = 1.592675f;
    c.distance = 83.66668f;
    c.lookAt = V_t{-25.1935f, 4.183334f, -16.76823f};
  }
  // Has to come before the boot files are queued, because a "system.cnf" that does not load leaves
  // these values in force.
  SystemCnf_Init(&g->systemCnf);
  job->pData = g;
  job->pUpdate = Game_Load;
  job->pClean = Game_Clean;
  if (g->camCtrl) CamCtrl_SetType(g->camCtrl, 0);
}

void Game_Load(Job* job, void* data) {
  GameRoot* g = RootOf(data);
  switch (g->step) {
    case GAME_STEP_START:
      Quickstep_SetStartUpDVDErrorHandling(1);
      if (!StreamMgr::Create(19456, 12288, aDataInfo)) OSReport("Game_Load - Error, the streaming manager failed\n");
      StreamMgr::SetDVDErrorCB(Game_OnDvdError, g);
      // SYSTEM.CNF first, with its callback; then the rest of the boot set.
      DB_HostQFixedFile(GAME_BOOT_FILES[0].group, GAME_BOOT_FILES[0].name, kBootFiles, Game_LoadSystemCnfCB, g);
      for (u32 i = 1; i < GAME_BOOT_FILE_COUNT; i++)
        DB_HostQFixedFile(GAME_BOOT_FILES[i].group, GAME_BOOT_FILES[i].name, kBootFiles, nullptr, nullptr);
      HBMmgr::WiiHomeMenuInit(0);
      g->step = GAME_STEP_WAIT_FILES;
      break;
    case GAME_STEP_WAIT_FILES: {
      // Holds the boot on this step until no file is pending, since the code below reads the desc
      // records those files bring.
      if (DB_Pending() != 0) break;
      ReportBootFiles();
      if (!DScriptMgr::Create(3072, 1280, 4096)) OSReport("Game_Load - Error, the script manager failed\n");
      if (!PlayerInputMgr::Create()) OSReport("Game_Load - Error, no memory for the player input\n");
      if (!GameState::Create(&g->systemCnf, 96, kShortTitle, 10)) OSReport("Game_Load - Error, no game state\n");
      // Handing back the language it already has changes no value; the call is made for the
      // setter's other work, such as the string file that GameOptions_LanguageSet queues.
      if (GameState::pGS) GameState::pGS->LanguageSet(GameState::pGS->Language());
      void* fonts[GAME_MAX_FONT_DESCS];
      int n = DescMgr::FindAllByType((int)MFFONTDESC_TYPE, fonts, GAME_MAX_FONT_DESCS);
      // The records are fixed up before Game_InitFonts, which reads the glyphs of the button
      // font's record.
      for (int i = 0; i < n; i++) MFFontDesc_Fixup(fonts[i]);
      Game_InitFonts();
      WatchBootArrivals();
      ControllerMgr::WiiControllerDescriptorReady(
          static_cast<const ControllerMgr::WiiInputDesc*>(NamedRecord_Find(NamedRecordId::WII_INPUT)));
      gSettleFrames = GAME_SETTLING_FRAMES;
      g->step = GAME_STEP_SETTLE;
      OSReport("Game_Load: boot files in at frame %u, %d settling frames\n", Host_FrameCount(), GAME_SETTLING_FRAMES);
      break;
    }
    case GAME_STEP_SETTLE:
      // Starting from 12, the first 11 calls count down to 1 and leave here; the twelfth reaches 0
      // and goes on.
      if (--gSettleFrames > 0) break;
      UnittestMgr_Sort();
      // No step is set for the menu: GAME_STEP_SETTLE and GAME_STEP_MENU are both 2, so Game_Run
      // opens in the menu unless a root object is created below. Changing either number breaks
      // this.
      job->pUpdate = Game_Run;
      if (UnittestRoot* root = UnittestMgr_FindName("Game Unittest", nullptr)) {
        g->root = root->Create();
        if (g->root) g->step = GAME_STEP_RUNNING;
      }
      OSReport("Game_Load: settled at frame %u; %s\n", Host_FrameCount(),
               g->root ? "the game's root object runs" : "developer menu");
      break;
    default: break;
  }
  // Outside the switch, so streaming goes on while the boot waits in a step.
  StreamMgr::Update(job->dt);
}

void Game_Run(Job* job, void* data) {
  GameRoot* g = RootOf(data);
  float dt = job->dt;
  glTextMgr::Update(dt);
  RenderObj_AddCB(14, 0, glTextMgr::Render, nullptr, nullptr);
  RenderMgr_Update(dt);
  WatchBootArrivals();
  switch (g->step) {
    case GAME_STEP_MENU:
      if (g->scene) {
        Scene_Update(g->scene, dt);
        Scene_Render(g->scene);
      }
      RenderMenu(g);
      break;
    case GAME_STEP_RUNNING: RunRoot(g, dt); break;
    case GAME_STEP_DONE:
      // Starts the teardown. If this is frame N, the root is destroyed on N + 5, the step returns
      // to the menu on N + 10 and the menu is drawn again on N + 11. The root is neither updated
      // nor drawn meanwhile.
      g->counter = GAME_TEARDOWN_FRAMES;
      g->step = GAME_STEP_DESTROY;
      break;
    case GAME_STEP_DESTROY:
      if (--g->counter > 0) break;
      g->root->Destroy();
      // Cleared so that Game_Clean does not destroy the same object again.
      g->root = nullptr;
      g->counter = GAME_TEARDOWN_FRAMES;
      g->step = GAME_STEP_BACK_TO_MENU;
      break;
    case GAME_STEP_BACK_TO_MENU:
      if (--g->counter > 0) break;
      g->step = GAME_STEP_MENU;
      break;
    default: break;
  }
  RenderMgr_Render();
  Keystone::Sound::SoundMgrSingleton::Instance().Update(dt);
  StreamMgr::Update(dt);
  VM::CollectGarbage();
  DScriptMgr::Update(dt);
}

void Game_OnDvdError(int, void* user) {
  GameRoot* g = RootOf(user);
  InitROMFont();
  // A second error may arrive while the error screen is already up. Saving then would store
  // Game_DvdError as its own return point, and the boot could never resume.
  if (g->job->pUpdate != Game_DvdError) g->savedUpdate = g->job->pUpdate;
  g->job->pUpdate = Game_DvdError;
}

const char* Game_HostDvdErrorText(s32 driveStatus, u8 language) {
  int entry = MessageLanguage(language);
  switch (driveStatus) {
    case DVD_STATE_RETRY: return kRetryText[entry];
    case DVD_STATE_NO_DISK:
    case DVD_STATE_WRONG_DISK: return kInsertDiscText[entry];
    default: return nullptr;
  }
}

// Polls the drive once per call. The saved update does not run meanwhile, so g->step stays put and
// the boot carries on from the same step after recovery.
void Game_DvdError(Job* job, void* data) {
  GameRoot* g = RootOf(data);
  s32 status = DVDGetDriveStatus();
  if (status == DVD_STATE_END) {
    FreeROMFont();
    job->pUpdate = g->savedUpdate;
  } else if (const char* text = Game_HostDvdErrorText(status, SCGetLanguage())) {
    ROMFontPutsEx(64, 400, 0, text, 512, (int)strlen(text));
  }
  wiigl_HomeMenu_Reset();
}

void Game_LoadSystemCnfCB(Database*, void* data, u32 size, void* user, int status) {
  if (status != DB_STATUS_LOADED) return;
  GameRoot* g = RootOf(user);
  SystemCnf_Parse(&g->systemCnf, static_cast<char*>(data), size);
  // The buffer is this callback's to release. Nothing in g->systemCnf may point into it, as the
  // log line below reads the record after the free.
  Mem_Free(data);
  OSReport("Game_Load: system.cnf parsed (%s, video %s)\n", g->systemCnf.productName, g->systemCnf.videoMode);
}

// Undoes the boot. The root object goes first, while the scene, scripts and streaming it may use
// still exist; the GameRoot goes last because its pointers are read on the way.
void Game_Clean(Job*, void* data) {
  GameRoot* g = RootOf(data);
  if (!g) return;
  if (g->root) g->root->Destroy();
  // Needs the database, which is deleted further down. The button font set was added under this
  // same group.
  DB_Flush(GAME_BOOT_GROUP);
  GameState::Destroy();
  glTextMgr::Destroy();
  DescMgr::Destroy();
  if (g->scene) Scene_Delete(g->scene);
  if (g->camCtrl) CamCtrl_Delete(g->camCtrl);
  StreamMgr::Destroy();
  DScriptMgr::Destroy();
  CFile::Destroy();
  // Host: what the console never tears down, so that a job can start again.
  PlayerInputMgr::Destroy();
  DB_Delete();
  RenderMgr_HostDestroy();
  Meadow_HostClose();
  Mem_Free(g);
}

s32 Game_HostSettleFrames() { return gSettleFrames; }
