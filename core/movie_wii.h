// Full-screen movies: the CMovie interface and MovieWII, its implementation
// over the THP movie player (gfx/THPSimple.h), which draws each decoded
// frame as three textures (names 13, 14, 15: luminance and two chroma
// planes) on a screen-sized quad with the GL layer's movie material.
//
// The owner makes a movie with Movie_New, reads the open-failed flag at
// once (a failed movie is deleted without being updated or drawn), then
// calls Update and Render every frame, polls isDone and deletes it. One
// movie at a time. Main thread only.
#pragma once

#include "host/types.h"

struct Input;
struct GXRenderModeObj;

// The movie button of a cancel: B or 1.
constexpr u32 MOVIE_CANCEL_BUTTONS = 0x08200000;
constexpr u32 MOVIE_TEX_LUMA = 13;
constexpr u32 MOVIE_TEX_CHROMA1 = 14;
constexpr u32 MOVIE_TEX_CHROMA2 = 15;
constexpr int MOVIE_NUM_LANGUAGE_EXT = 11;

extern const char* const aMoviesLanguageExt[MOVIE_NUM_LANGUAGE_EXT];

class CMovie {
 public:
  struct Fade {
    f32 time;   // seconds of the running fade; 0: none
    f32 level;  // 1: full
  };

  CMovie();
  virtual ~CMovie();
  virtual void Update(Input* input, float dt, int allowCancel) = 0;
  virtual void SetVolume(float volume) = 0;
  // 0 playing, 1 finished, 2 finished after a cancel.
  virtual int isDone() = 0;
  virtual int isPlaying() { return 1; }
  virtual int isStartedToPlay() { return 1; }
  virtual void Render() = 0;
  virtual void Abort() = 0;
  virtual int BranchTo(const char* name) = 0;

  // "fmv" + the language's suffix + "\" + name without its "fmv\" prefix +
  // ".thp", remapped (lower case, '/'). out holds FILEDEV_PATH_SIZE bytes;
  // a path that does not fit gives "". A language outside the table takes
  // no suffix.
  static void RemapFilename(const char* name, char* out, int language);
  // Whether the input (or, with none, any connected remote) holds B or 1.
  static int doCancel(Input* input);
  static void InitFade(Fade* fade);
  void FadeOut(float time);
  // Lowers the level by dt / time and the sound with it; at 0 the fade
  // ends and the movie is aborted.
  void HandleFade(Fade* fade, float dt);

  // 1 from the creation of a movie until a movie is destroyed.
  static u8 sbMoviePlaying;

  Fade mFade;
  f32 mVolume;  // 0..1
  u8 mCancelled;
};

class MovieWII : public CMovie {
 public:
  MovieWII(const char* name, u32 width, u32 height, float fadeIn, float fadeOut, int language, int flags);
  ~MovieWII() override;
  void Update(Input* input, float dt, int allowCancel) override;
  // The player's volume becomes (int)(volume x 127) at once.
  void SetVolume(float volume) override;
  int isDone() override;
  void Render() override;
  void Abort() override;
  int BranchTo(const char*) override { return 0; }

  // Set when the movie could not be opened or preloaded, or its buffer or
  // textures could not be made; such a movie draws nothing.
  u8 mOpenFailed;
  u32 mTotalFrames;
  const GXRenderModeObj* mpRenderMode;
  u8 mVideoInfo[12];
  u8 mAudioInfo[16];
  void* mpBuffer;
  u32 mTextures[3];
  void* mpPlanes[3];

 private:
  // False when a texture object cannot be made.
  bool SetUpTextures();
  void StopPlayer();
  bool mHasTextures;
};

// A MovieWII from the current heap, also when opening failed (see its
// flag); null only when the object itself cannot be allocated. width,
// height, the floats and the last integer are not used.
CMovie* Movie_New(const char* name, u32 width, u32 height, float fadeIn, float fadeOut, int language, int flags);
