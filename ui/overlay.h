// Overlay: the single screen-space user interface. Owns the script-created
// elements in eleven layers (0..7 game layers drawn in bin 13, 8..10 system
// layers drawn in bin 16, also during system conditions), the preload and
// streamed lists, the fade, the iris with its freeze frame, the state
// machine and the per-frame update, and queues its drawing into the render
// manager's bins 12..16. Also the stereoscopic settings the render manager
// reads.
//
// One object behind Overlay::mpOverlay, created once by the game flow.
// Removal from any list is swap-with-last. Main thread only.
//
// Units: overlay.cpp (creation, layers, the frame), overlay_render.cpp
// (drawing), overlay_fade.cpp (fades, iris, freeze frame), overlay_fbeffects.cpp,
// overlay_movie.cpp, overlay_cursor.cpp, overlay_buttons.cpp,
// overlay_banicon.cpp (the home-button ban icon), overlay_save.cpp (save
// states and the game lock), overlayclass.cpp (the script class), and its
// natives: overlay_natives.cpp, overlay_natives_add.cpp,
// overlay_natives_cursor.cpp, overlay_natives_save.cpp.
#pragma once

#include "host/types.h"
#include "script/scriptfunctionref.h"
#include "script/vm.h"

class OverlayElement;
class ElementEffects;
class ButtonElement;
class CMovie;
struct EffectDesc;
struct GammaRampDesc;
struct Heap;
class StreamDataEntry;
class UnderwaterEffect;
struct Input;

// The iris: a textured window that closes to a point over the frozen frame
// and opens again.
struct OverlayIris {
  enum { IDLE = 0, OPENING = 1, OPEN = 2, CLOSING = 3, CLOSED = 4 };
  s32 state;
  u32 texture;
  HostScriptFunctionRef callback;  // locked while held
  float rate;
  float progress;

  void Update(float dt);
  void RenderCB();
  static void Render(float p);
};

// The frozen picture of the last frame shown under a closing iris.
struct FreezeFrameBuffer {
  u32 texture;
  s32 freeze;  // 0 not frozen, 1 frozen while closing, 2 frozen and closed
  u8* pixels;  // ORTHO_SD_W x ORTHO_SD_H x 4, 32-byte aligned

  // False when the pixel buffer cannot be allocated.
  bool Init();
  void Free();
  void Render();
  // Host: drops a freeze (no copy hook, every bin drawn again); nothing when
  // not frozen.
  void HostThaw();
};

class Overlay {
 public:
  static constexpr int NUM_LAYERS = 11;
  static constexpr int NUM_GAME_LAYERS = 8;
  static constexpr int LAYER_SIZE = 64;
  static constexpr int LIST_SIZE = 256;
  static constexpr int MAX_BUTTONS = 32;
  static constexpr int MAX_SYSTEM_BUTTONS = 2;
  static constexpr u32 DESC_TYPE = 0xB9FF3CBE;  // "overlay": desc name and type, script global
  static constexpr int MAX_EFFECTS = 16;
  static constexpr int MAX_RUN_USER = 8;
  static constexpr int MOVIE_NAME_SIZE = 64;
  static constexpr u32 PROFILE_MODE_LOADING = 0x576038B4;

  enum State {
    STATE_INIT = 0,
    STATE_NORMAL = 1,
    STATE_MENU = 2,
    STATE_BAD_STREAMING = 3,
    STATE_PROFILE_LOAD = 4,
    STATE_TABLE_SAVE = 5,
    STATE_TABLE_LOAD = 6,
    STATE_TABLE_RELOAD = 7,
    STATE_BOOT_CHECK = 8,
    STATE_GAME_LOCK = 9,
  };

  // Draws the interaction message (set by the player manager).
  class MessageDisplay {
   public:
    virtual ~MessageDisplay() {}
    virtual void RenderMessage(float alpha) = 0;
  };

  // Creates the singleton once (a second call does nothing). False when it
  // could not be made (out of memory); nothing is kept then.
  static bool Create(int (*isGamePaused)());
  static void Destroy();
  static void Update(float dt);
  static void Render();
  static void Flush();

  static void* SafeDesc();
  // Host: the streamed texture of a name the overlay record gives (a title
  // or game-over picture, the continue prompt's); a name no stream file
  // holds is reported once, with the record, and null returned.
  static StreamDataEntry* HostStreamDescTexture(u32 name);

  // The element's script table; 0 (caller keeps the element) when its layer is full.
  VM::VMObject* AddElement(OverlayElement* e);
  // Takes the element out of its layer and deletes it; unknown elements are left alone.
  void RemoveElement(OverlayElement* e);
  // Moves the element to layer; false (element left where it was) when it is
  // not in its layer or the target layer is full. The caller sets mLayer.
  bool ChangeLayer(OverlayElement* e, int layer);
  // Host: true when e is the last of the layer its mLayer names (a move
  // to that layer would leave every layer as it is).
  bool HostIsLastInLayer(const OverlayElement* e) const;
  void UnloadedStreamCB(OverlayElement* e);
  // Appends a button to the button list (system: the system-button list);
  // false when that list is full (the caller keeps the button).
  bool AddButtonElement(ButtonElement* b, int system);
  // Takes the button out of its list and deletes it; unknown buttons are left alone.
  void RemoveButtonElement(ButtonElement* b);
  // Deletes every button, then every system button, each from the last.
  void DeleteButtons();
  // Queues an element whose content is still arriving; false when the
  // preload list is full (the caller keeps the element).
  bool AddPreloadElement(OverlayElement* e);
  // Host: while the layers are ticked (effects call scripts inside the
  // pass), removing an element only marks it and a deleted effect waits in
  // a list; both are deleted when the pass ends.
  bool IsTickingLayers() const { return mnHostTicking > 0; }
  // Host: deletes the effect now, or at the end of the running pass.
  void HostDiscardEffect(ElementEffects* effect);
  // Natives that add elements and "removeallelement" (overlay_natives_add.cpp).
  static void DRegisterTextureStrReadyCB(int nArgs, int resultSlot);
  static void DAddTexture(int nArgs, int resultSlot);
  static void DAddTextureStr(int nArgs, int resultSlot);
  static void DAddCounter(int nArgs, int resultSlot);
  static void DAddTextNew(int nArgs, int resultSlot);
  static void DAddTextHD(int nArgs, int resultSlot);
  static void DAddCounterNew(int nArgs, int resultSlot);
  static void DAddUserText(int nArgs, int resultSlot);
  static void DAddCounterSimple(int nArgs, int resultSlot);
  static void DAddBar(int nArgs, int resultSlot);
  static void DAddRollerScore(int nArgs, int resultSlot);
  static void DAddCheckBox(int nArgs, int resultSlot);
  static void DAddMusicBar(int nArgs, int resultSlot);
  static void DAddSlider(int nArgs, int resultSlot);
  static void DAddButton(int nArgs, int resultSlot);
  static void DAddSystemButton(int nArgs, int resultSlot);
  static void DAddCompContainer(int nArgs, int resultSlot);
  static void DAddCircularElement(int nArgs, int resultSlot);
  static void DAddKeyboard(int nArgs, int resultSlot);
  static void DRemoveAllElement(int nArgs, int resultSlot);
  int IsDynArrayCleared();
  // 1 when every element waiting in the preload list went to its layer. The
  // ready function may re-enter it (a nested walk does nothing and gives 0)
  // or change the lists: room is checked again after each call.
  int IsPreloadFinished();
  void SetSystemCondition(int on);
  int GetSystemConditions() const { return mSystemConditions; }
  void ResetSubtitlesToDesc();
  void SetSubtitlePositioning(float x, float y, float w, int alignHash);
  void SetMessageDisplay(MessageDisplay* d) { mpMessageDisplay = d; }
  int IsGameLock() const { return mState == STATE_GAME_LOCK; }

  void StartBadStreaming() { mState = STATE_BAD_STREAMING; }
  void EndBadStreaming() { mState = STATE_NORMAL; }
  int RunUser(VM::VMObject* fn, int pause, int soundPause, int player, int passPlayer);
  int RunUser(int nameHash, int pause, int soundPause, int player, int passPlayer);
  void ExitRunUser(VM::VMObject* fn);
  int IsPaused() const;
  int IsSoundPaused() const { return mSoundPaused; }
  void SetCutscenePaused(int on);
  void SetCutsceneRenderBar(float amount);
  void SetCutsceneRenderFlag(int flags);
  void EnableDarkenFrame(int on, float darkness);
  void DeleteTexTop();
  void DeleteTexBottom();
  void DeleteTexCenter();
  // Copies name into the next profile-name buffer (names are cut to the
  // buffer); nothing when no list is allocated or it is full.
  void SetTableProfileName(const char* name);
  // Each profile-name buffer holds 15 characters and the terminator.
  static constexpr int PROFILE_NAME_SIZE = 16;
  // The largest table buffer a table request may ask for: a table file is a
  // save file of the title's home directory, and the front end's tables ask
  // 1 KB; a larger size is refused with a report.
  static constexpr u32 TABLE_SIZE_MAX = 64 * 1024;
  // Stores the title-running word and queues the title pieces whose units are ready.
  static void RenderTitle(unsigned running);
  // Delay-calls hud_show (mode 1) or hud_hide with arg when the mode changes.
  static void SetHUD(int mode, int arg);
  // Whether the game may pause now (and the cut-scene overlay is drawn).
  int IsPauseAllowedNow() const;

  // The 2-D pointer cursor of a player (1..4) on the player's channel: on or
  // off (the update switches the remote's pointer), and the cursor-settings
  // byte (keywordValue when on, else 0). Nothing for a player without a channel.
  void SetCursorEnable(int player, int on, int keywordValue);

  // Fades.
  void SetFadeColor(float r, float g, float b);
  void SetFadeAmount(float a, float r, float g, float b);
  void SetFadeAmount(float a);
  // Starts a fade: rate > 0 out towards 1, < 0 in towards 0. The done
  // function (locked while held) is called when an armed fade completes.
  void StartFade(float rate, float hold, VM::VMObject* done);
  void UpdateFading(float dt);
  // Host: true while a menu's pick is acted on: a menu that pauses the
  // game is up, or the done function of a fade-out started while one was
  // up is being called (a pick that fades out first acts there).
  bool HostActingForMenu() const;
  void RenderFadeInternal();
  void FreeFadingTexture();
  // Starts the iris closing (close != 0) or opening at rate; done is locked while held.
  void StartIris(int close, u32 texture, float rate, VM::VMObject* done);

  // The script class "overlay" (overlayclass.h): adds one native to the
  // class table, building the table first when there is none.
  static void RegisterDFun(const char* name, const char* debugName, int argCount, VM::NativeFn fn, void* user);
  // Natives of the overlay core. Every overlay native acts on mpOverlay and
  // answers nil while there is none.
  static void DEnableDarkenFrame(int nArgs, int resultSlot);
  static void DEnablePause(int nArgs, int resultSlot);
  static void DIsPaused(int nArgs, int resultSlot);
  static void DIsWideScreen(int nArgs, int resultSlot);
  // Natives that run the overlay itself (overlay_natives.cpp).
  static void DEnterGameLock(int nArgs, int resultSlot);
  static void DIsGameLock(int nArgs, int resultSlot);
  static void DIsStreamedLoading(int nArgs, int resultSlot);
  static void DUseExtendedMem(int nArgs, int resultSlot);
  static void DRunUser(int nArgs, int resultSlot);
  static void DExitRunUser(int nArgs, int resultSlot);
  static void DPushFunction(int nArgs, int resultSlot);
  static void DPopFunction(int nArgs, int resultSlot);
  static void DClearFunctions(int nArgs, int resultSlot);
  static void DIsCurrentPlayerInput(int nArgs, int resultSlot);
  static void DNumControllersConnected(int nArgs, int resultSlot);
  static void DEnableAtd(int nArgs, int resultSlot);
  static void DFadeIn(int nArgs, int resultSlot);
  static void DFadeOut(int nArgs, int resultSlot);
  static void DLoadFadingTexture(int nArgs, int resultSlot);
  static void DFreeFadingTexture(int nArgs, int resultSlot);
  static void DIrisOpen(int nArgs, int resultSlot);
  static void DIrisClose(int nArgs, int resultSlot);
  static void DPlayMovie(int nArgs, int resultSlot);
  static void DUnderwaterEffect(int nArgs, int resultSlot);
  static void DEnable(int nArgs, int resultSlot);
  static void DDisable(int nArgs, int resultSlot);
  static void DEnableTitleBackground(int nArgs, int resultSlot);
  static void DEnableTitleCenter(int nArgs, int resultSlot);
  static void DSetLoadingIconEnable(int nArgs, int resultSlot);
  static void DSetStartMissionPromptIconEnable(int nArgs, int resultSlot);
  static void DSetSaveState(int nArgs, int resultSlot);
  static void DRequestContinue(int nArgs, int resultSlot);
  static void DSetSystemCondition(int nArgs, int resultSlot);
  static void DResetSubtitles(int nArgs, int resultSlot);
  static void DSetSubtitlePositioning(int nArgs, int resultSlot);
  static void DSetInteractTextYOffset(int nArgs, int resultSlot);
  static void DGetString(int nArgs, int resultSlot);

  // Frame-buffer effects (overlay_fbeffects.cpp): every held effect's
  // colours and strengths to 0 and the motion blur off.
  void ClearFrameBufferEffects();
  // Host: the colour correction drawn over the world's picture each frame
  // (after the frame-buffer effects, under the overlay's own pieces), built
  // from a "gammaramp" record's values (the record itself is not kept);
  // null: none. name is the record's, for the log.
  void HostSetGammaRamp(const GammaRampDesc* d, u32 name);
  // Natives of the class "overlay": (overlay, strength, time) ramps the
  // effect desc of that name; the colour setters take 0..255 values.
  static void DSetMonoEffect(int nArgs, int resultSlot);
  static void DSetBlurEffect(int nArgs, int resultSlot);
  static void DSetContrastEffect(int nArgs, int resultSlot);
  static void DSetDepthBlurEffect(int nArgs, int resultSlot);
  static void DSetGelEffect(int nArgs, int resultSlot);
  static void DSetBloomEffect(int nArgs, int resultSlot);
  static void DSetStrobeEffect(int nArgs, int resultSlot);
  static void DSetMonoEffectColor(int nArgs, int resultSlot);
  static void DSetGelEffectColor(int nArgs, int resultSlot);
  static void DSetMotionBlurEffect(int nArgs, int resultSlot);

  // Movies (overlay_movie.cpp): starts the movie named by the movie fields,
  // replacing one that plays without calling its done function.
  void PlayMovie();
  int IsMoviePlaying() const { return mpMovie != nullptr; }
  // Native "ismovieplaying": a boolean.
  static void DIsMoviePlaying(int nArgs, int resultSlot);
  // Saves, profiles, table files, options and language (overlay_natives_save.cpp).
  static void DNumSaveGames(int nArgs, int resultSlot);
  static void DGetSaveName(int nArgs, int resultSlot);
  static void DGetSaveDescString(int nArgs, int resultSlot);
  static void DGetSaveDescId(int nArgs, int resultSlot);
  static void DIsSaveUsed(int nArgs, int resultSlot);
  static void DIsGameSaved(int nArgs, int resultSlot);
  static void DIsDefaultName(int nArgs, int resultSlot);
  static void DSetNewSave(int nArgs, int resultSlot);
  static void DSetDefaultSaveName(int nArgs, int resultSlot);
  static void DSetDefaultSaveDesc(int nArgs, int resultSlot);
  static void DSetDefaultSaveIndex(int nArgs, int resultSlot);
  static void DDeleteSave(int nArgs, int resultSlot);
  static void DReloadProfiles(int nArgs, int resultSlot);
  static void DDoBootCheck(int nArgs, int resultSlot);
  static void DSaveTable(int nArgs, int resultSlot);
  static void DLoadTable(int nArgs, int resultSlot);
  static void DReloadTables(int nArgs, int resultSlot);
  static void DGetTableProfileName(int nArgs, int resultSlot);
  static void DIsVibration(int nArgs, int resultSlot);
  static void DSetVibration(int nArgs, int resultSlot);
  static void DSetVolumeBg(int nArgs, int resultSlot);
  static void DSetVolumeSfx(int nArgs, int resultSlot);
  static void DSetVolumeVoice(int nArgs, int resultSlot);
  static void DGetVolumeBg(int nArgs, int resultSlot);
  static void DGetVolumeSfx(int nArgs, int resultSlot);
  static void DGetVolumeVoice(int nArgs, int resultSlot);
  static void DGetAudioType(int nArgs, int resultSlot);
  static void DSetAudioType(int nArgs, int resultSlot);
  static void DIsSubtitles(int nArgs, int resultSlot);
  static void DSetSubtitles(int nArgs, int resultSlot);
  static void DRestoreControllerDefaults(int nArgs, int resultSlot);
  static void DRestoreAudioDefaults(int nArgs, int resultSlot);
  static void DSetPitchInversion(int nArgs, int resultSlot);
  static void DGetPitchInversion(int nArgs, int resultSlot);
  static void DSetYawInversion(int nArgs, int resultSlot);
  static void DGetYawInversion(int nArgs, int resultSlot);
  static void DGetLanguage(int nArgs, int resultSlot);
  static void DSetLanguage(int nArgs, int resultSlot);
  static void DSetStringLoadedCB(int nArgs, int resultSlot);
  // Kept for the script interface: does nothing; answers the number 0.
  static void DNothing(int nArgs, int resultSlot);
  static void DCheckMemoryStickSwap(int nArgs, int resultSlot);

  // Home-button ban icon: 0 while its texture is being fetched, 1 once
  // ready, -1 when it can never be shown (no such texture, or refused).
  int LoadHBMBanIcon(int texId);
  void FreeHBMBanIcon();

  static void RenderPiece(float x, float y, float w, float h, float angle);
  // The loading icon at overlay time t (turning texture, optional highlight).
  void RenderLoadingIcon(float t);
  // The continue prompt (drawn with the title centre while the title runs);
  // its picture's stream unit is held until FreeContinuePrompt.
  void RenderPressToContinue();
  void FreeContinuePrompt();

  // Stereoscopic settings read by the render manager: the fields of
  // RenderMgr_stereoHost (gfx/rendermgr.h), which owns them.
  static bool& bis3dEffectEnabled;    // draw the two-eye stereo pass
  static bool& bIsHalfToningEnabled;  // anaglyph copy instead of two textures
  static f32& vColorScheme;           // above 0.5 red/cyan, else blue/yellow
  static f32& vCameraDistance;        // half the distance between the eyes
  static f32& vFrustumSkewValue;      // window shift of each eye, near-plane units

  // Cursors (overlay_cursor.cpp). A player number is 1..4 with a controller
  // channel; any other number reads 0.
  // 1 while the player's 2-D cursor is on and no pointer switch is pending.
  int GetCursorEnable(int player) const;
  // The player's 3-D cursor byte, sign-extended.
  int Get3DCursorEnable(int player) const;
  // Places the 3-D cursor container (the desc's "3dcursor" "mesh") in front
  // of the camera at the cursor's screen point, moving the cursor by dt
  // while the cursor animation runs. Nothing without the desc or container.
  static void Set3DCursorPos(Overlay* overlay, float dt);
  // The script flags of "enableuserbit"; bits 32 and above are never set.
  int IsUserBitSet(u32 bit) const { return bit < 32 && (mUserBits & (1u << bit)) != 0; }
  u32 GetUserBits() const { return mUserBits; }
  void SetUserBits(u32 bits) { mUserBits = bits; }

  // Natives of the cursors, the user bits and the stereoscopic settings
  // (overlay_natives_cursor.cpp).
  static void DSetCursorEnable(int nArgs, int resultSlot);
  static void DSetCursorColor(int nArgs, int resultSlot);
  static void DSet3DCursorEnable(int nArgs, int resultSlot);
  static void DSet3DCursorMesh(int nArgs, int resultSlot);
  static void DGetCursorPos(int nArgs, int resultSlot);
  static void DSetCursorOffscreenCB(int nArgs, int resultSlot);
  static void DMoveCursorPos(int nArgs, int resultSlot);
  static void DEnableUserBit(int nArgs, int resultSlot);
  static void DIsUserBitSet(int nArgs, int resultSlot);
  static void DSet3dEffectEnabled(int nArgs, int resultSlot);
  static void DSet3dHalfToningEnabled(int nArgs, int resultSlot);
  static void DSet3dColorScheme(int nArgs, int resultSlot);
  static void DSet3dCameraDistance(int nArgs, int resultSlot);
  static void DSet3dSkewValue(int nArgs, int resultSlot);
  static void DGet3dEffectEnabled(int nArgs, int resultSlot);

  static Overlay* mpOverlay;
  static FreezeFrameBuffer sFreezeFrame;

  // Fields (see the header comment for ownership).
  s32 mNumEffectDescs;
  s32 mMessageRequests;
  MessageDisplay* mpMessageDisplay;
  int (*mpfIsGamePaused)();
  u8 mSubStep;
  u8 mbPauseAllowed;
  u8 mbMenuPause;
  u8 mbOverlayShown;
  u8 mHUDMode;
  u8 mbDarkenFrame;
  u8 mCutsceneFlags;
  s32 mSoundPaused;
  s32 mMenuActive;
  float mCutsceneBar;
  float mDarkness;
  HostScriptFunctionRef mpStreamReadyFn;
  void* mpDesc;
  s32 mbElementsVisible;
  s32 mState;
  s32 mReturnState;
  s32 mPendingState;
  s32 mSystemConditions;
  s32 mSystemRequest;
  StreamDataEntry* mapFadeTex[2];
  float mFadeRed, mFadeBlue, mFadeGreen;
  float mFadeAmount;
  float mFadeRate;
  float mFadeHold;
  s32 mbFadeArmed;
  HostScriptFunctionRef mpFadeOutDone;
  HostScriptFunctionRef mpFadeInDone;
  float mSubtitleY, mSubtitleX, mSubtitleW;
  s32 mSubtitleAlign;
  OverlayIris mIris;
  UnderwaterEffect* mpUnderwater;
  float mMessageAlphaRate;
  float mMessageAlpha;
  float mClock;
  s32 mPlayer;
  OverlayElement* mapPreload[LIST_SIZE];
  OverlayElement* mapStreamed[LIST_SIZE];
  s16 mnPreload;
  s16 mnStreamed;
  OverlayElement* mapLayers[NUM_LAYERS][LAYER_SIZE];
  s32 manLayerCount[NUM_LAYERS];
  HostScriptFunctionRef mapRunUser[MAX_RUN_USER];
  s32 mnRunUser;
  ButtonElement* mapButtons[MAX_BUTTONS];
  s32 mnButtons;
  ButtonElement* mapSystemButtons[MAX_SYSTEM_BUTTONS];
  s32 mnSystemButtons;
  u8 mbSystemLayersShown;
  s8 mCursorSettings;  // -1 until the desc has been read
  // Per controller channel: pointer hysteresis (0..5), pointer lost, 2-D
  // cursor enabled, its pending pointer switch; 3-D cursor likewise.
  s8 maPointerHysteresis[4];
  u8 mabPointerLost[4];
  u8 mab2DCursor[4];
  u8 mab2DSwitchPending[4];
  u8 mab3DCursor[4];
  u8 mab3DSwitchPending[4];
  float mCursorSize;
  float maCursorX[4], maCursorY[4];  // -1 when no controller
  float maCursorRamp[4];             // visibility 0..1
  float maCursorColour[4][3];        // per player
  HostScriptFunctionRef mpPointerLostFn;  // called with (channel + 1, lost); locked while held
  // The 3-D cursor animation of "movecursorpos": cursor index (player - 1),
  // duration, elapsed time, screen velocity and the done function (locked).
  u8 mb3DCursorMoving;
  s8 m3DCursorIndex;
  float m3DCursorDuration;
  float m3DCursorElapsed;
  float m3DCursorVelX, m3DCursorVelY;
  HostScriptFunctionRef mp3DCursorDone;
  u32 mUserBits;
  // Title pieces (stream units held until released) and the profile names.
  StreamDataEntry* mpTexTop;
  StreamDataEntry* mpTexBottom;
  StreamDataEntry* mpTexCenter;
  float mTitleCenterAlpha;
  u32 mbTitleRunning;
  s32 mbForceTitleBackground;
  s32 mbForceTitleCenter;
  char** mapProfileNames;
  s32 mnProfileCapacity;
  s32 mnProfileNames;
  s32 mbLoadingIcon;
  s32 mbStartMissionPrompt;
  // Frame-buffer effects: the "effect" descs found, in DescMgr's order.
  EffectDesc* mapEffectDescs[MAX_EFFECTS];
  float mMotionBlur;
  u8 mbHostGammaRamp = 0;          // Host: a colour correction is set
  u8 maHostGammaRamp[3][256] = {};  // Host: its red, green and blue tables
  // Movie: the player (null when none), its done function, the subtitle
  // ids to start with it and after it, the no-skip flag and the name (a
  // path below "fmv" given to Movie_New; not owned).
  CMovie* mpMovie;
  HostScriptFunctionRef mpMovieDone;
  u32 mMovieSubtitle;
  u32 mMovieSubtitleNext;
  u8 mbMovieNoSkip;
  const char* mpMovieName;
  char mszMovieName[MOVIE_NAME_SIZE];  // the name "playmovie" gave, copied
  // Game lock: sub-step, the three lock parameters, the movie heap made in
  // the locked memory ("TempMov"), the enter and exit functions.
  u8 mLockStep;
  u32 mLockSize;
  s32 mLockFlag;
  u32 mLockSize2;
  Heap* mpMovieHeap;
  HostScriptFunctionRef mpLockEnter;
  HostScriptFunctionRef mpLockExit;
  // Table and profile requests: the script global holding the table, the
  // completion function, attempts made, the table buffer (owned, new[]) and
  // its size, and the profile-load mode.
  u32 mTableName;
  HostScriptFunctionRef mpTableDone;
  s32 mTableAttempts;
  u32 mTableSize;
  u8* mpTableBuffer;
  u32 mProfileLoadMode;
  // Continue request ("requestcontinue", read by the end-of-mission state)
  // and the interaction text's y offset in screen units.
  u8 mbContinueRequest;
  StreamDataEntry* mpContinueUnit;  // the continue prompt's picture
  float mInteractTextYOffset;
  // Home-button ban icon.
  u32 mBanIconTex;
  float mBanIconAlpha;
  StreamDataEntry* mpBanIconUnit;
  // Host: the deferred deletions of the layer pass (see IsTickingLayers).
  s32 mnHostTicking;
  u8 mbHostRemovals;
  ElementEffects* mpHostDeadEffects;
  // Host: set while IsPreloadFinished hands an element to the ready function.
  u8 mbHostPreloadWalk = 0;
  // Host: the fade-out under way was started while a menu was up; set
  // while its done function is being called (see HostActingForMenu).
  u8 mbHostFadeOutForMenu = 0;
  u8 mbHostCallingMenuFade = 0;

 private:
  Overlay();
  ~Overlay();
  void UpdateNormal(float dt);
  void UpdateStateMenu(float dt);
  void UpdateEffects(float dt);
  void UpdateMovie(float dt);
  void RestartFailedMovie();
  void DeleteMovie();
  bool MovieStartFailed() const;
  void UpdateStateProfileLoad(float dt);
  void UpdateStateTableSave(float dt);
  void FreeTableBuffer();
  void UpdateStateTableLoad(float dt);
  void UpdateStateTableReload(float dt);
  void UpdateStateBootCheck(float dt);
  void UpdateStateGameLock(float dt);
  // Calls fn at once with (the menu player's script input, dt).
  void CallWithInput(VM::VMObject* fn, float dt);
  // Unlocks and drops the top run-user function; false when there is none.
  bool PopRunUser();
  void UpdateCursors(float dt);
  void Update3DCursorMove(float dt);
  void UpdateButtons(float dt);
  // Releases the script classes of the text, picture, gauge and button elements.
  static void DestroyElementClasses();
  void TickLayers(int first, int last, Input* input, float dt, int tick);
  // Host: deletes the elements marked and the effects discarded during a pass.
  void HostEndTick();
  // Host: whether e's layer and the streamed list can take e now.
  bool HostHasRoomFor(const OverlayElement* e) const;
  void RenderLayers(int first, int last);
  static void RenderElementsCB(void*);
  static void RenderSysElemCB(void*);
  static void RenderCB(void*);
  static void RenderCutsceneCB(void*);
  static void RenderIrisCB(void*);
  static void RenderFadeCB(void*);
  static void RenderCursorCB(void*);
  static void RenderTitleBackgroundCB(void*);
  static void RenderTitleCenterCB(void*);
  static void RenderLoadingIconCB(void*);
  static void RenderStartMissionPromptIconCB(void*);
  static void RenderEffectsCB(void*);
  static void HostRenderGammaRampCB(void*);
  static void RenderMovieCB(void*);
  static void RenderHBMBanIconCB(void*);
};
