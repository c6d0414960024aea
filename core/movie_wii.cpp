// CMovie and MovieWII (see core/movie_wii.h).
//
// The picture's textures are the player's plane buffers at the movie's own
// size (they are stretched over the screen), so a movie of any size is drawn
// from inside its planes. A fade lowers the sound with the picture: the
// player's volume follows level x the volume set before the fade.

#include "core/movie_wii.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/brixheap.h"
#include "core/controllermgr.h"
#include "core/file_wii.h"
#include "core/filedev.h"
#include "core/input.h"
#include "gfx/THPSimple.h"
#include "gfx/draw.h"
#include "gfx/framebuffer.h"
#include "gfx/gl.h"
#include "gfx/meadow.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "host/ax.h"
#include "host/gx.h"
#include "host/thp.h"

// Plays one movie at a time through the THPSimple player and draws it as three plane textures on a
// quad. The MovieWII constructor opens the file, hands the player one buffer, preloads and starts
// the sound; after that Update moves the fade and reads the cancel buttons, Render decodes and
// draws, and isDone reports the end. The fade joins picture and sound: Render uses its level as
// the quad's colour and HandleFade passes it on to SetVolume. The player's functions take no
// handle, so its state is global and StopPlayer must run before the buffer is freed.
const char* const aMoviesLanguageExt[MOVIE_NUM_LANGUAGE_EXT] = {"",    "_DE", "_SP", "_FR", "_IT", "_DU",
                                                                "_DA", "_NO", "_FI", "_SW", "_JP"};

// The MovieWII constructor raises this before it tries the file and the destructors lower it, so a
// movie that failed to open must still be deleted.
u8 CMovie::sbMoviePlaying = 0;

namespace {

constexpr Align_t kBufferAlign = 5;
constexpr int kTexEnvMovie = 16;

}  // namespace

// ---- CMovie -----------------------------------------------------------------------

CMovie::CMovie() : mFade{0.0f, 1.0f}, mVolume(1.0f), mCancelled(0) {}

CMovie::~CMovie() { sbMoviePlaying = 0; }

// With language 2, "fmv\intro" becomes "fmv_SP\intro.thp" and is then remapped into out.
void CMovie::RemapFilename(const char* name, char* out, int language) {
  // Emptied first so that the early returns below leave a terminated string.
  out[0] = '\0';
  if (!name) return;
  const char* suffix = language >= 0 && language < MOVIE_NUM_LANGUAGE_EXT ? aMoviesLanguageExt[language] : "";
  // strnlen stops at the terminator, so a name shorter than four characters is skipped whole and
  // never read past its end.
  size_t skip = strnlen(name, 4);  // the "fmv\" prefix
  char path[FILEDEV_PATH_SIZE];
  int n = snprintf(path, sizeof path, "fmv%s\\%s.thp", suffix, name + skip);
  // snprintf returns the length it wanted, so a result equal to the buffer size already means a
  // cut path.
  if (n < 0 || (size_t)n >= sizeof path) return;
  FileDev_Remap(path, out);
}

int CMovie::doCancel(Input* input) {
  if (input) return (input->held & MOVIE_CANCEL_BUTTONS) != 0;
  for (int c = 0; c < ControllerMgr::NUM_CHANNELS; c++) {
    Input* in = ControllerMgr::GetChannelInput(c);
    if (in && in->connected && (in->held & MOVIE_CANCEL_BUTTONS)) return 1;
  }
  return 0;
}

void CMovie::InitFade(Fade* fade) {
  fade->time = 0.0f;
  fade->level = 1.0f;
}

// Only arms the fade; HandleFade does the lowering. The level is kept, so a call during a fade
// changes its speed and does not restart it.
void CMovie::FadeOut(float time) { mFade.time = time; }

void CMovie::HandleFade(Fade* fade, float dt) {
  // Zero means no fade is running, and leaving here also keeps the division below from dividing by
  // zero.
  if (fade->time == 0.0f) return;
  // With time 1 and dt 0.25 the level goes 1, 0.75, 0.5, 0.25, 0, while a volume of 1 goes 0.75,
  // 0.375, 0.094, 0.
  fade->level -= dt / fade->time;
  if (fade->level < 0.0f) fade->level = 0.0f;
  // SetVolume stores the faded volume, so the sound falls with the product
  // of the successive levels.
  SetVolume(fade->level * mVolume);
  // The exact comparison works because the clamp above stores exactly 0.
  if (fade->level == 0.0f) {
    fade->time = 0.0f;
    Abort();
  }
}

// ---- MovieWII ---------------------------------------------------------------------

MovieWII::MovieWII(const char* name, u32, u32, float, float, int language, int)
    : mOpenFailed(0), mTotalFrames(0), mpRenderMode(nullptr), mVideoInfo{}, mAudioInfo{},
      mpBuffer(nullptr), mTextures{MOVIE_TEX_LUMA, MOVIE_TEX_CHROMA1, MOVIE_TEX_CHROMA2}, mpPlanes{},
      mHasTextures(false) {
  sbMoviePlaying = 1;
  CFile* file = CFile::GetInstance();
  // Set back to 0 at the end of the constructor on both paths; an early return added in between
  // would leave it on.
  if (file) file->SetReturnOnError(1);
  AIInit(nullptr);
  mpRenderMode = wiiglGetRenderModePtr();
  THPSimpleInit(1);

  char path[FILEDEV_PATH_SIZE];
  RemapFilename(name, path, language);
  if (!THPSimpleOpen(path)) {
    StopPlayer();
    mOpenFailed = 1;
  } else {
    THPSimpleGetVideoInfo(mVideoInfo);
    THPSimpleGetAudioInfo(mAudioInfo);
    mVolume = (float)THPSimpleGetVolume() / 127.0f;
    mpBuffer = _Mem_AllocAlign(THPSimpleCalcNeedMemory(), kBufferAlign);
    // The chain stops at the first failure, so a null buffer is never handed to the player.
    bool ok = mpBuffer && THPSimpleSetBuffer(mpBuffer) && THPSimplePreLoad(0);
    if (ok) {
      THPSimpleAudioStart();
      InitFade(&mFade);
      mTotalFrames = THPSimpleGetTotalFrame();
      // Comes after THPSimpleSetBuffer because it asks the player for the plane addresses.
      ok = SetUpTextures();
    }
    if (!ok) {
      // The player must stop before the memory it loads into is freed; the null pointer then keeps
      // the destructor from freeing it twice.
      StopPlayer();
      if (mpBuffer) Mem_Free(mpBuffer);
      mpBuffer = nullptr;
      mOpenFailed = 1;
    }
  }
  if (file) file->SetReturnOnError(0);
}

MovieWII::~MovieWII() {
  StopPlayer();
  if (mpBuffer) Mem_Free(mpBuffer);
  mpBuffer = nullptr;
  wiigl_HomeMenu_Reset();
  sbMoviePlaying = 0;
}

void MovieWII::StopPlayer() {
  THPSimpleAudioStop();
  THPSimpleLoadStop();
  THPSimpleClose();
  THPSimpleQuit();
}

bool MovieWII::SetUpTextures() {
  THPVideoInfo video;
  memcpy(&video, mVideoInfo, sizeof video);
  for (u32 i = 0; i < 3; i++) {
    mpPlanes[i] = THPSimpleGetBuffer((s32)i);
    // Each chroma plane has half the width and height: a 640 x 480 movie has two of 320 x 240.
    u32 w = i ? video.width / 2 : video.width, h = i ? video.height / 2 : video.height;
    glBindTexture(0, mTextures[i]);
    if (!glGetBoundTextureObject()) return false;  // the GL layer's memory ran out
    glTexParameteri(0, GL_TEXTURE_MIN_FILTER, 1);
    glTexParameteri(0, GL_TEXTURE_MAG_FILTER, 1);
    glTexParameteri(0, GL_TEXTURE_WRAP_S, 0);
    glTexParameteri(0, GL_TEXTURE_WRAP_T, 0);
    glTexImage2D(0, 0, GX_TF_I8, w, h, 0, GX_TF_I8, 0, mpPlanes[i]);
  }
  // Set only once all three textures exist, so Render never draws a partial set.
  mHasTextures = true;
  return true;
}

void MovieWII::Update(Input* input, float dt, int allowCancel) {
  HandleFade(&mFade, dt);
  if (allowCancel && doCancel(input)) {
    mCancelled = 1;
    // Repeats while the button is held, which is harmless to the fade because only its time is
    // written.
    FadeOut(1.0f);
  }
}

void MovieWII::SetVolume(float volume) {
  mVolume = volume;
  // The cast cuts the fraction: 0.5 gives 63.
  THPSimpleSetVolume((s32)(volume * 127.0f), 0);
}

void MovieWII::Abort() {
  THPSimpleAudioStop();
  THPSimpleLoadStop();
}

int MovieWII::isDone() {
  if (!THPSimpleIsDone()) return 0;
  THPSimpleAudioStop();
  return mCancelled ? 2 : 1;
}

void MovieWII::Render() {
  if (!mHasTextures) return;  // the textures would point at no planes
  // Decoding comes before any GL state is touched, so the error return has nothing to undo.
  if (THPSimpleDecode(0) == THP_SIMPLE_ERROR) return;
  GL_PushOrtho();
  for (u32 cap : {GL_ALPHA_TEST, GL_BLEND, GL_LIGHTING, GL_CULL_FACE, GL_DEPTH_TEST}) glDisable(cap);
  glDepthMask(0);
  glEnable(GL_TEXTURE_2D);
  // The decoder writes new frames at the same addresses, so texels cached from the last frame must
  // be dropped.
  GXInvalidateTexAll();
  glTexEnvi(0, 0, kTexEnvMovie);
  for (u32 name : mTextures) glBindTexture(0, name);
  const f32 level = mFade.level, w = ORTHO_W, h = ORTHO_H;
  glColor3f(level, level, level);
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(0.0f, h, 0.0f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex3f(w, h, 0.0f);
  glTexCoord2f(0.0f, 1.0f);
  glVertex3f(0.0f, 0.0f, 0.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(w, 0.0f, 0.0f);
  glEnd();
  glTexEnvi(0, 0, 0);
  glDisable(GL_TEXTURE_2D);
  GL_PopOrtho();
  glDepthMask(1);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
}

CMovie* Movie_New(const char* name, u32 width, u32 height, float fadeIn, float fadeOut, int language, int flags) {
  return new (std::nothrow) MovieWII(name, width, height, fadeIn, fadeOut, language, flags);
}
