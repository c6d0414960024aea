// HBMmgr (see hbmmgr.h): resources, the controller record, opening and
// closing the menu, its background and the ban icon.

#include "ui/hbmmgr.h"

#include <new>

#include "core/boot_all.h"
#include "core/brixheap.h"
#include "core/controllermgr.h"
#include "core/db.h"
#include "core/input.h"
#include "gfx/draw.h"
#include "gfx/effectbuffer.h"
#include "gfx/gl.h"
#include "gfx/meadow.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "host/os.h"
#include "host/sc.h"
#include "host/vi.h"
#include "player/playerinput.h"
#include "player/playerinputmgr.h"
#include "sound/soundmgr.h"
#include "ui/overlay.h"

HBMmgr* HBMmgr::mpMgr = nullptr;

namespace {

// Layout archives by console language (0 Japanese .. 6 Dutch).
const char* const kLayouts[7] = {
    "global/hbm/homeBtn.arc",     "global/hbm/homeBtn_ENG.arc", "global/hbm/homeBtn_GER.arc",
    "global/hbm/homeBtn_FRA.arc", "global/hbm/homeBtn_SPA.arc", "global/hbm/homeBtn_ITA.arc",
    "global/hbm/homeBtn_NED.arc",
};
const char* const kFiles[HBMmgr::NUM_FILES] = {
    nullptr,  // the layout archive, by language
    "global/hbm/HomeButtonSe.arc",
    "global/hbm/SpeakerSe.arc",
    "global/hbm/config.txt",
    "global/hbm/homeBtnIcon.tpl",
    "global/hbm/home.csv",
};
enum { FILE_LAYOUT = 1, FILE_SOUND = 2, FILE_SPEAKER = 3, FILE_CONFIG = 4, FILE_ICON = 5, FILE_MESSAGES = 6 };

Keystone::Sound::SoundMgr& Sound() { return Keystone::Sound::SoundMgrSingleton::Instance(); }

// Whether player p's overlay cursors (2-D and 3-D) are both off.
bool CursorsOff(int p) {
  Overlay* o = Overlay::mpOverlay;
  return !o || (!o->GetCursorEnable(p) && !o->Get3DCursorEnable(p));
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

bool HomePressed(int channel) {
  const Input* in = ControllerMgr::GetChannelInput(channel);
  return in && (in->pressed & HBMmgr::HOME_BUTTON);
}

// The frozen frame over the whole screen, upright.
void DrawBackground() {
  GL_PushOrtho();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(4, 5);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, GL_TEX_FRAME);
  glColor4f(1, 1, 1, 1);
  const float w = ORTHO_W, h = ORTHO_H;
  const float xyst[4][4] = {{0, 0, 0, 1}, {w, 0, 1, 1}, {0, h, 0, 0}, {w, h, 1, 0}};
  glBegin(GL_TRIANGLE_STRIP);
  for (const auto& v : xyst) {
    glTexCoord2f(v[2], v[3]);
    glVertex3f(v[0], v[1], 0.0f);
  }
  glEnd();
  GL_PopOrtho();
}

}  // namespace

void HBMmgr::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) HBMmgr;
}

void HBMmgr::Destroy() {
  HBMmgr* m = mpMgr;
  if (!m) return;
  if (m->mMenuOpen) HBMDeleteSound();
  HBMDelete();
  if (m->mpSoundBuffer) Mem_Free(m->mpSoundBuffer);
  if (m->mRecord.workMemory) Mem_Free(m->mRecord.workMemory);
  for (void* f : m->mapFiles)
    if (f) Mem_Free(f);
  delete m;
  mpMgr = nullptr;
}

void HBMmgr::WiiHomeMenuInit(int flag) {
  HBMmgr* m = mpMgr;
  if (!m) return;
  m->mController = HBMController{};
  for (KPADStatus& s : m->maSaved) s = KPADStatus{};
  u8 language = SCGetLanguage();
  if (language > 6) language = 1;
  m->mRecord.language = language;
  m->mRecord.flag = flag ? 3 : 0;
  for (int n = 1; n <= NUM_FILES; n++)
    DB_HostQFixedFile(10000, n == FILE_LAYOUT ? kLayouts[language] : kFiles[n - 1], "the home menu", HBMLoadFileCB,
                      reinterpret_cast<void*>((uintptr_t)n));
}

const char* HBMmgr::HostFile(u32 i) {
  constexpr u32 kLayoutCount = sizeof kLayouts / sizeof kLayouts[0];
  if (i < kLayoutCount) return kLayouts[i];
  i -= kLayoutCount;
  return i + 1 < (u32)NUM_FILES ? kFiles[i + 1] : nullptr;
}

void HBMmgr::HBMLoadFileCB(Database*, void* data, u32 size, void* user, int status) {
  HBMmgr* m = mpMgr;
  const int n = (int)(uintptr_t)user;
  if (status != 1) return;  // not loaded: the record stays incomplete
  if (!m || n < 1 || n > NUM_FILES || m->mapFiles[n - 1]) {
    Mem_Free(data);
    return;
  }
  m->mapFiles[n - 1] = data;
  m->maFileSizes[n - 1] = size;
  if (n == FILE_ICON) TPLBind(&m->mIcon, data, size);
  if (++m->mLoadedFiles != NUM_FILES) return;
  void* work = _Mem2_AllocAlign(WORK_SIZE, 5);
  if (!work) return;  // reported by the heap; the menu cannot open
  HBMDataRecord& r = m->mRecord;
  r.layoutArchive = m->mapFiles[FILE_LAYOUT - 1];
  r.speakerArchive = m->mapFiles[FILE_SPEAKER - 1];
  r.messageTable = m->mapFiles[FILE_MESSAGES - 1];
  r.configText = m->mapFiles[FILE_CONFIG - 1];
  r.workMemory = work;
  r.reserved0 = r.reserved1 = r.reserved2 = r.reserved3 = 0;
  r.iconSize = m->maFileSizes[FILE_ICON - 1];
  r.workSize = WORK_SIZE;
  r.tvScale = VIGetTvFormat() == 1 ? 1.2f : 1.0f;
  r.wideScale = Quickstep_isWideScreen ? 416.0f / 304.0f : 1.0f;
  r.scale = 1.0f;
  HBMCreate(&r);
}

void HBMmgr::SetHomeMenuEnable(int enable) {
  if (mpMgr) mpMgr->mMenuDisabled = !enable;
}

void HBMmgr::SetHomeMenuReady(int ready, int banIconTexId) {
  if (!mpMgr) return;
  mpMgr->mStartUpReady = (u8)(ready != 0);
  mpMgr->mBanIconTexId = banIconTexId;
}

int HBMmgr::IsStartUpReady() { return mpMgr ? mpMgr->mStartUpReady : 0; }
int HBMmgr::IsHomeMenuStart() { return mpMgr ? mpMgr->mMenuOpen : 0; }

void HBMmgr::HostSetMenuOpen(int open) {
  if (mpMgr) mpMgr->mMenuOpen = (u8)(open != 0);
}

void HBMmgr::HostChoose(int result) {
  if (mpMgr) mpMgr->mHostChoice = result;
}

// The record of each channel with a connected remote: its newest status
// (the last one seen when this frame brought none), its type and pointer.
void HBMmgr::UpdateControllers() {
  for (int c = 0; c < WPAD_MAX_CONTROLLERS; c++) {
    HBMControllerChannel& ch = mController.channel[c];
    Input* in = ControllerMgr::GetChannelInput(c);
    KPADStatus* status = ControllerMgr::GetChannelStatus(c);
    if (!in || !in->connected || !status) {
      ch.kpad = nullptr;
      continue;
    }
    if (in->sampleCount >= 1) maSaved[c] = *status;
    u32 type = 0;
    const s32 probe = WPADProbe(c, &type);
    const bool transient = probe == WPAD_ERR_BUSY || probe == WPAD_ERR_TRANSFER || probe == WPAD_ERR_INVALID ||
                           probe == WPAD_ERR_CORRUPTED;
    if (probe != WPAD_ERR_NONE && !transient) {
      ch.kpad = nullptr;
      continue;
    }
    if (transient) *status = maSaved[c];
    ch.kpad = status;
    ch.devType = type;
    if (status->dpdValid > 0) {
      ch.x = status->pos.x;
      ch.y = status->pos.y;
    }
  }
}

void HBMmgr::Open() {
  for (int p = 1; p <= 4; p++) {
    if (!CursorsOff(p)) continue;
    // Host: the log names the channel switched, as the closing does (not the player).
    OSReport("EnableDPD on channel %i\n", p - 1);
    KPADEnableDPD(p - 1);
  }
  glEffectCopyFrameBufferEXT();
  ControllerMgr::StopRumbling();
  HBMDelete();
  HBMCreate(&mRecord);
  HBMInit();
  HBMSetAdjustFlag(1);
  Sound().PauseAllSounds(1);
  mSoundPaused = 1;
  mMenuOpen = 1;
  mpSoundBuffer = _Mem2_AllocAlign(SOUND_BUFFER_SIZE, 5);
  if (mpSoundBuffer) HBMCreateSound(mapFiles[FILE_SOUND - 1], mpSoundBuffer, SOUND_BUFFER_SIZE);
}

// Undoes Open; the outer loop's result of the choice.
int HBMmgr::Close() {
  for (int p = 1; p <= 4; p++) {
    const int channel = ControllerMgr::GetPlayerChannel(p);
    if (!CursorsOff(p) || channel < 0) continue;
    KPADDisableDPD(channel);
    OSReport("DisableDPD on channel %i\n", channel);
  }
  mMenuOpen = 0;
  // The button that closed the menu, and any other held then, reaches the
  // game only once it is let go.
  for (int c = 0; c < WPAD_MAX_CONTROLLERS; c++)
    if (PlayerInput* pi = PlayerInputMgr::GetPlayerInput(ControllerMgr::GetChannelInput(c))) pi->HostClearPresses();
  if (mSoundPaused) Sound().ResumeAllSounds();
  mSoundPaused = 0;
  wiigl_HomeMenu_Reset();
  HBMDeleteSound();
  if (mpSoundBuffer) Mem_Free(mpSoundBuffer);
  mpSoundBuffer = nullptr;
  switch (HBMGetSelectBtnNum()) {
    case HBM_SELECT_RETURN_TO_MENU: return RESULT_RETURN_TO_MENU;
    case HBM_SELECT_RESET: return RESULT_RESET;
    default: return RESULT_NONE;
  }
}

void HBMmgr::EndBan(Overlay* o) {
  mBanActive = 0;
  o->mBanIconAlpha = 0.0f;
  o->FreeHBMBanIcon();
}

void HBMmgr::UpdateBan() {
  Overlay* o = Overlay::mpOverlay;
  if (!mBanActive || !o) return;
  const float t = (float)(mClock - mBanStart) / 1000.0f;  // milliseconds
  auto next = [this](u8 phase) {
    mBanPhase = phase;
    mBanStart = mClock;
  };
  switch (mBanPhase) {
    case 0: {
      const int icon = o->LoadHBMBanIcon(mBanIconTexId);
      if (icon > 0) next(1);
      if (icon < 0) EndBan(o);  // waiting would keep HOME ignored for good
      break;
    }
    case 1:
      o->mBanIconAlpha = Clamp01(t / 250.0f);
      if (t >= 250.0f) next(2);
      break;
    case 2:
      o->mBanIconAlpha = 1.0f;
      if (t >= 1000.0f) next(3);
      break;
    default:
      o->mBanIconAlpha = Clamp01(1.0f - t / 250.0f);
      if (t >= 250.0f) EndBan(o);
      break;
  }
}

int HBMmgr::WiiHomeMenuUpdate() {
  HBMmgr* m = mpMgr;
  if (!m) return RESULT_NONE;
  // Whole microseconds, so that sums of equal frame times stay exact.
  if (Quickstep_vDelta > 0.0f) m->mClock += (u64)((double)Quickstep_vDelta * 1e6 + 0.5);
  m->UpdateControllers();
  for (int c = 0; c < WPAD_MAX_CONTROLLERS; c++) {
    if (m->mMenuOpen || m->mBanActive || !HomePressed(c)) continue;
    if (m->mMenuDisabled) {
      m->mBanActive = 1;
      m->mBanPhase = 0;
      m->mBanStart = m->mClock;
    } else if (m->RecordComplete()) {
      m->Open();
    }
  }
  if (m->mMenuOpen) {
    s32 choice;
    if (m->mHostChoice >= 0) {
      choice = 0;  // closed by the host; its result stands in for the choice
    } else {
      DrawBackground();
      choice = HBMCalc(&m->mController);
      HBMDraw();
      // The menu set the GX state itself: the GL layer's is put back, or the
      // frozen frame would next be drawn through the menu's last stage.
      wiigl_HomeMenu_Reset();
      HBMUpdateSound();
    }
    if (choice >= 0) {
      int result = m->Close();
      if (m->mHostChoice >= 0) result = m->mHostChoice;
      m->mHostChoice = -1;
      if (result != RESULT_NONE) return result;
    }
  }
  m->UpdateBan();
  return RESULT_NONE;
}
