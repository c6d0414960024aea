// Overlay core (see overlay.h): creation and destruction, the layers and the
// preload and streamed lists, the subtitle placement, the state machine and
// the per-frame update. Drawing is in overlay_render.cpp, fades, iris and
// freeze frame in overlay_fade.cpp, the script class in overlayclass.cpp.

#include "ui/overlay.h"

#include <cstdio>
#include <new>

#include "components/descmgr.h"
#include "components/namedrecords.h"
#include "components/namerefs.h"
#include "core/controllermgr.h"
#include "core/hostnames.h"
#include "core/input.h"
#include "core/streamdataentry.h"
#include "gfx/meadow.h"
#include "gfx/underwater.h"
#include "player/inputmgr.h"
#include "player/playerinput.h"
#include "player/playerinputmgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "script/scriptclass.h"
#include "ui/barelement.h"
#include "ui/checkboxelement.h"
#include "ui/compcontainerelement.h"
#include "ui/counterelement.h"
#include "ui/elementeffect.h"
#include "ui/musicbarelement.h"
#include "ui/overlayclass.h"
#include "ui/overlaydesc.h"
#include "ui/overlayelement.h"
#include "ui/virtualkeyboardelement.h"

// Holds the single overlay object and drives it frame by frame. Textured elements enter through
// the preload list, move into a layer and the streamed list together once ready, and are deleted
// by a layer pass when they report they can die. Update applies a pending state, runs cursors and
// the state machine, ticks the layers, then admits preloaded elements. Removals requested while a
// pass runs are only marked and are carried out when the outermost pass ends. The static entry
// points reach the object through mpOverlay, so Create has to come first.
Overlay* Overlay::mpOverlay = nullptr;

namespace {

constexpr u32 kEffectDescType = 0xB66091F2;  // "effect"
constexpr u32 kAlignLeft = 0x35D3B237;
constexpr u32 kAlignRight = 0x4F518D24;
constexpr u32 kAlignCentre = 0x66D24070;

void Release(HostScriptFunctionRef* fn) { fn->Reset(); }

// Removes entry i of a list by moving the last entry into its place.
template <typename T, typename N>
void SwapRemove(T* list, N* count, int i) {
  // Constant time, but the order is not kept: removing index 0 of [A, B, C] leaves [C, B]. A
  // forward walk must look at slot i again afterwards, while a backward walk has already seen the
  // entry that moved in. The count must be above 0.
  list[i] = list[*count - 1];
  list[*count - 1] = nullptr;
  (*count)--;
}

}  // namespace

Overlay::Overlay()
    : mNumEffectDescs(0), mMessageRequests(0), mpMessageDisplay(nullptr), mpfIsGamePaused(nullptr), mSubStep(0),
      mbPauseAllowed(1), mbMenuPause(0), mbOverlayShown(1), mHUDMode(0), mbDarkenFrame(0), mCutsceneFlags(0),
      mSoundPaused(0), mMenuActive(0), mCutsceneBar(0), mDarkness(0), mpStreamReadyFn(nullptr), mpDesc(nullptr),
      mbElementsVisible(1), mState(STATE_INIT), mReturnState(STATE_INIT), mPendingState(-1), mSystemConditions(0),
      mSystemRequest(0), mapFadeTex(), mFadeRed(0), mFadeBlue(0), mFadeGreen(0), mFadeAmount(0), mFadeRate(0),
      mFadeHold(0), mbFadeArmed(0), mpFadeOutDone(nullptr), mpFadeInDone(nullptr), mSubtitleY(0), mSubtitleX(0),
      mSubtitleW(0), mSubtitleAlign(1), mIris(), mpUnderwater(nullptr), mMessageAlphaRate(0), mMessageAlpha(0),
      mClock(0), mPlayer(1), mapPreload(), mapStreamed(), mnPreload(0), mnStreamed(0), mapLayers(), manLayerCount(),
      mapRunUser(), mnRunUser(0), mapButtons(), mnButtons(0), mapSystemButtons(), mnSystemButtons(0),
      mbSystemLayersShown(0), mCursorSettings(-1), maPointerHysteresis(), mabPointerLost(), mab2DCursor(),
      mab2DSwitchPending(), mab3DCursor(), mab3DSwitchPending(), mCursorSize(0), mpPointerLostFn(nullptr),
      mb3DCursorMoving(0), m3DCursorIndex(0), m3DCursorDuration(0), m3DCursorElapsed(0), m3DCursorVelX(0),
      m3DCursorVelY(0), mp3DCursorDone(nullptr), mUserBits(0), mpTexTop(nullptr), mpTexBottom(nullptr),
      mpTexCenter(nullptr), mTitleCenterAlpha(1.0f), mbTitleRunning(0), mbForceTitleBackground(0),
      mbForceTitleCenter(0), mapProfileNames(nullptr), mnProfileCapacity(1), mnProfileNames(0), mbLoadingIcon(0),
      mbStartMissionPrompt(0), mapEffectDescs(), mMotionBlur(0), mpMovie(nullptr), mpMovieDone(nullptr),
      mMovieSubtitle(0), mMovieSubtitleNext(0), mbMovieNoSkip(0), mpMovieName(nullptr), mszMovieName(), mLockStep(0),
      mLockSize(0), mLockFlag(0), mLockSize2(0), mpMovieHeap(nullptr), mpLockEnter(nullptr), mpLockExit(nullptr),
      mTableName(0), mpTableDone(nullptr), mTableAttempts(0), mTableSize(0), mpTableBuffer(nullptr),
      mProfileLoadMode(0), mbContinueRequest(0), mpContinueUnit(nullptr), mInteractTextYOffset(0), mBanIconTex(0),
      mBanIconAlpha(0), mpBanIconUnit(nullptr), mnHostTicking(0), mbHostRemovals(0), mpHostDeadEffects(nullptr) {
  // A position of -1, -1 stands for no cursor; UpdateCursors writes the same pair for a channel
  // with neither a connected controller nor a player.
  for (int c = 0; c < 4; c++) {
    maCursorX[c] = maCursorY[c] = -1.0f;
    maCursorRamp[c] = 1.0f;
    for (float& k : maCursorColour[c]) k = 1.0f;
  }
}

bool Overlay::Create(int (*isGamePaused)()) {
  // A second call succeeds without touching the existing overlay, so its isGamePaused argument is
  // ignored.
  if (mpOverlay) return true;
  // The freeze frame is set up before the overlay is allocated, so a failed allocation has to free
  // it again before returning false.
  if (!sFreezeFrame.Init()) return false;
  Overlay* o = new (std::nothrow) Overlay();
  if (!o) {
    sFreezeFrame.Free();
    return false;
  }
  o->mpfIsGamePaused = isGamePaused;
  mpOverlay = o;
  // The script side is optional here: without a VM the overlay still exists, just with no global
  // table. mpOverlay is already set by the time scripts can see that table.
  if (VM::IsCreated()) {
    if (!Overlay_pClassTable) InitOverlayClassTable();
    if (VM::VMObject* t = VM::NewTable(Overlay_pClassTable)) VM::SetVarTable(DESC_TYPE, t);
  }
  return true;
}

void Overlay::Destroy() {
  // mpOverlay still points at the object while its destructor runs and is cleared afterwards.
  // Calling this with no overlay does nothing but free the freeze frame.
  delete mpOverlay;
  mpOverlay = nullptr;
  sFreezeFrame.Free();
}

Overlay::~Overlay() {
  FreeHBMBanIcon();
  FreeContinuePrompt();
  // The global "overlay" keeps its table; its natives find no overlay now.
  ScriptClass_Release(&Overlay_pClassTable);
  DeleteMovie();
  Release(&mpMovieDone);
  Release(&mpLockEnter);
  Release(&mpLockExit);
  Release(&mpTableDone);
  delete[] mpTableBuffer;
  FreeFadingTexture();
  DeleteTexTop();
  DeleteTexBottom();
  DeleteTexCenter();
  if (mapProfileNames) {
    // Runs over the whole capacity rather than mnProfileNames, since buffers that have not been
    // given a name yet are owned as well.
    for (int i = 0; i < mnProfileCapacity; i++) delete[] mapProfileNames[i];
    delete[] mapProfileNames;
  }
  Release(&mpFadeOutDone);
  Release(&mpFadeInDone);
  Release(&mIris.callback);
  Release(&mpStreamReadyFn);
  Release(&mpPointerLostFn);
  Release(&mp3DCursorDone);
  for (int l = 0; l < NUM_LAYERS; l++) {
    for (int i = 0; i < manLayerCount[l]; i++) delete mapLayers[l][i];
    manLayerCount[l] = 0;
  }
  // Elements still preloading are in no layer yet.
  for (int i = 0; i < mnPreload; i++) delete mapPreload[i];
  // Reset after the deletions because an element's destructor may report back through
  // UnloadedStreamCB, which still searches the streamed list. That list owns nothing: its elements
  // were deleted through their layers.
  mnPreload = mnStreamed = 0;
  DeleteButtons();
  // The script classes are released once the elements in the layers and the preload list are gone,
  // so no element outlives its class.
  BarElement::DestroyZephyrClass();
  CheckBoxElement::DestroyZephyrClass();
  CounterElement::DestroyZephyrClass();
  DestroyElementClasses();
  VirtualKeyboardElement::DestroyZephyrClass();
  MusicBarElement::DestroyZephyrClass();
  CompContainerElement::DestroyZephyrClass();
  ExpandEffect::DestroyZephyrClass();
  AnimationEffect::DestroyZephyrClass();
  RotationEffect::DestroyZephyrClass();
  while (PopRunUser()) {}
}

// Cancels running screen effects without destroying the overlay. The fade functions are dropped
// uncalled, whereas a pending iris function is still queued, so a script waiting for the iris to
// finish gets its answer.
void Overlay::Flush() {
  Overlay* o = mpOverlay;
  if (!o) return;
  o->ClearFrameBufferEffects();
  o->mbFadeArmed = 0;
  Release(&o->mpFadeOutDone);
  Release(&o->mpFadeInDone);
  o->mFadeAmount = o->mFadeRate = o->mFadeHold = 0.0f;
  o->mIris.state = OverlayIris::IDLE;
  o->mIris.texture = 0;
  o->mIris.progress = o->mIris.rate = 0.0f;
  if (o->mIris.callback) {
    // Queued before the reference is released, as the call is made from the function the reference
    // holds.
    HostScriptCall().Delayed(o->mIris.callback.Get());
    Release(&o->mIris.callback);
  }
  sFreezeFrame.HostThaw();
}

void* Overlay::SafeDesc() {
  Overlay* o = mpOverlay;
  if (!o) return nullptr;
  // The lookup is repeated on each call until the record turns up, then the pointer is cached.
  // Subtitle placement is therefore applied once, at the first success, and later changes by
  // SetSubtitlePositioning are not overwritten from here.
  if (!o->mpDesc) {
    o->mpDesc = NamedRecord_Find(NamedRecordId::OVERLAY);
    if (o->mpDesc) o->ResetSubtitlesToDesc();
  }
  return o->mpDesc;
}

namespace {

// Clearing the caller's pointer makes a second drop harmless, which lets the destructor call the
// DeleteTex functions whether or not the textures were released earlier.
void DropUnit(StreamDataEntry** u) {
  if (*u) (*u)->Delete(0);
  *u = nullptr;
}

}  // namespace

void Overlay::DeleteTexTop() { DropUnit(&mpTexTop); }
void Overlay::DeleteTexBottom() { DropUnit(&mpTexBottom); }
void Overlay::DeleteTexCenter() { DropUnit(&mpTexCenter); }

// Fills the next free name buffer. A name beyond the capacity, or one whose buffer was not
// allocated, is ignored; a longer name is cut to PROFILE_NAME_SIZE - 1 characters and a null one
// is stored as an empty string.
void Overlay::SetTableProfileName(const char* name) {
  if (!mapProfileNames || mnProfileNames >= mnProfileCapacity || !mapProfileNames[mnProfileNames]) return;
  snprintf(mapProfileNames[mnProfileNames++], PROFILE_NAME_SIZE, "%s", name ? name : "");
}

// ---- Layers --------------------------------------------------------------------------

VM::VMObject* Overlay::AddElement(OverlayElement* e) {
  // On a bad layer or a full one the element is not stored, and the overlay takes no ownership of
  // it. Once stored, it is the overlay that deletes it.
  int l = e->mLayer;
  if (l < 0 || l >= NUM_LAYERS || manLayerCount[l] >= LAYER_SIZE) return nullptr;
  mapLayers[l][manLayerCount[l]++] = e;
  return e->GetZephyrTable();
}

// Finds the element through its mLayer, so that field must match the layer it is stored in.
// Outside a pass the element is deleted at once and e is dangling on return; during a pass it
// stays allocated until HostEndTick. An element not found in its layer is left alone.
void Overlay::RemoveElement(OverlayElement* e) {
  int l = e->mLayer;
  if (l < 0 || l >= NUM_LAYERS) return;
  for (int i = 0; i < manLayerCount[l]; i++) {
    if (mapLayers[l][i] != e) continue;
    if (IsTickingLayers()) {
      // The pass may be inside this element's update: scripts lose it now,
      // the memory goes at the end.
      e->mbHostRemoved = 1;
      e->ZephyrDeactivate();
      mbHostRemovals = 1;
      return;
    }
    SwapRemove(mapLayers[l], &manLayerCount[l], i);
    delete e;
    return;
  }
}

// Moves the slot but does not write e->mLayer, which the other functions use to find the element,
// so the caller has to keep the two in step. Asking for the layer it is already in moves it to the
// end of that layer, which works even when full because its slot is freed first.
bool Overlay::ChangeLayer(OverlayElement* e, int layer) {
  int l = e->mLayer;
  if (l < 0 || l >= NUM_LAYERS || layer < 0 || layer >= NUM_LAYERS) return false;
  // A full target keeps the element where it is rather than orphaning it.
  if (manLayerCount[layer] >= LAYER_SIZE && layer != l) return false;
  for (int i = 0; i < manLayerCount[l]; i++) {
    if (mapLayers[l][i] != e) continue;
    SwapRemove(mapLayers[l], &manLayerCount[l], i);
    mapLayers[layer][manLayerCount[layer]++] = e;
    return true;
  }
  return false;
}

bool Overlay::HostIsLastInLayer(const OverlayElement* e) const {
  const int l = e->mLayer;
  return l >= 0 && l < NUM_LAYERS && manLayerCount[l] > 0 && mapLayers[l][manLayerCount[l] - 1] == e;
}

// Takes the element off the streamed list without deleting it. This is what brings mnStreamed down
// to 0, the condition IsDynArrayCleared reports.
void Overlay::UnloadedStreamCB(OverlayElement* e) {
  for (int i = 0; i < mnStreamed; i++) {
    if (mapStreamed[i] != e) continue;
    SwapRemove(mapStreamed, &mnStreamed, i);
    return;
  }
}

// False means the list is full and e was not taken, so it remains the caller's to delete.
bool Overlay::AddPreloadElement(OverlayElement* e) {
  if (mnPreload >= LIST_SIZE) return false;
  mapPreload[mnPreload++] = e;
  return true;
}

// Takes ownership of the effect. During a layer pass the effect may be the one whose code is
// running, so it is chained through mpHostNextDead and deleted by HostEndTick.
void Overlay::HostDiscardEffect(ElementEffects* effect) {
  if (!effect) return;
  if (!IsTickingLayers()) {
    delete effect;
    return;
  }
  effect->mpHostNextDead = mpHostDeadEffects;
  mpHostDeadEffects = effect;
}

void Overlay::HostEndTick() {
  // Passes can nest, for instance when a script called from an update starts another one. The
  // count reaches 0 for the outermost pass, and until then its callers may still hold pointers to
  // marked elements.
  if (--mnHostTicking > 0) return;
  if (mbHostRemovals) {
    mbHostRemovals = 0;
    for (int l = 0; l < NUM_LAYERS; l++) {
      // Walked from the end so that the entry SwapRemove brings into slot i is one already
      // checked. Going upwards would skip it.
      for (int i = manLayerCount[l] - 1; i >= 0; i--) {
        OverlayElement* e = mapLayers[l][i];
        if (!e->mbHostRemoved) continue;
        SwapRemove(mapLayers[l], &manLayerCount[l], i);
        delete e;
      }
    }
  }
  while (ElementEffects* dead = mpHostDeadEffects) {
    // The head is advanced before the delete because the link is stored inside the effect being
    // freed.
    mpHostDeadEffects = dead->mpHostNextDead;
    delete dead;
  }
}

// Elements marked for removal by a script during the pass are not ticked
// again; the slots stay put until the pass ends, so no element is skipped.
void Overlay::TickLayers(int first, int last, Input* input, float dt, int tick) {
  // Raised for the whole walk, so that RemoveElement and HostDiscardEffect postpone their deletes.
  // It must be paired with the HostEndTick at the end, or postponed memory is never freed.
  mnHostTicking++;
  for (int l = first; l <= last; l++) {
    int i = 0;
    // The count is read again on each turn, so an element that an update appends to this layer or
    // a later one in the range is ticked in the same pass.
    while (i < manLayerCount[l]) {
      OverlayElement* e = mapLayers[l][i];
      // A marked element is not asked whether it can die, as HostEndTick is going to delete it;
      // deleting it here as well would be a double free.
      if (!e->mbHostRemoved && e->IsReadyToDie()) {
        SwapRemove(mapLayers[l], &manLayerCount[l], i);
        delete e;
        continue;  // the moved element is visited in this slot
      }
      if (!e->mbHostRemoved) e->Update(input, dt, tick);
      i++;
    }
  }
  HostEndTick();
}

// Called repeatedly while the game layers are being emptied. It ticks them with no input and a
// fixed step of 0.01, so elements can progress towards being ready to die, and returns nonzero
// once the streamed list is empty. Layers from NUM_GAME_LAYERS up are not touched.
int Overlay::IsDynArrayCleared() {
  int tick = (IsPaused() || mSystemConditions > 0) ? 1 : 0;
  mnHostTicking++;
  for (int l = 0; l < NUM_GAME_LAYERS; l++) {
    for (int i = 0; i < manLayerCount[l]; i++) {
      OverlayElement* e = mapLayers[l][i];
      if (e->mbHostRemoved) continue;
      if (e->IsReadyToDie()) {
        SwapRemove(mapLayers[l], &manLayerCount[l], i);
        delete e;  // the moved element waits for the next call
      } else {
        e->Update(nullptr, 0.01f, tick);
      }
    }
  }
  HostEndTick();
  return mnStreamed == 0;
}

// Both arrays are checked because IsPreloadFinished adds the element to both at once; room in just
// one would leave the element half registered.
bool Overlay::HostHasRoomFor(const OverlayElement* e) const {
  const int l = e->mLayer;
  return l >= 0 && l < NUM_LAYERS && manLayerCount[l] < LAYER_SIZE && mnStreamed < LIST_SIZE;
}

// The ready function runs before the element moves, and may add or remove
// elements or fill the layer: afterwards the element is looked up again (it
// is gone when the overlay was cleared) and its room checked once more.
int Overlay::IsPreloadFinished() {
  // The ready function below may call back into this function. The inner call answers 0, not
  // finished, rather than changing the list in the middle of the outer walk.
  if (mbHostPreloadWalk) return 0;
  int done = 1;
  for (int i = mnPreload - 1; i >= 0; i--) {
    if (i >= mnPreload) continue;  // the list shrank under a ready function
    OverlayElement* e = mapPreload[i];
    // An element not ready, or whose layer or the streamed list has no room, waits here.
    if (!e->IsReady() || !HostHasRoomFor(e)) {
      done = 0;
      continue;
    }
    // With no ready function set, or no script table for the element, the move goes ahead without
    // asking a script.
    VM::VMObject* t = mpStreamReadyFn ? e->GetZephyrTable() : nullptr;
    if (t) {
      mbHostPreloadWalk = 1;
      HostScriptCall().Table(t).Call(mpStreamReadyFn.Get());
      mbHostPreloadWalk = 0;
      // The search compares addresses and does not dereference e, which may have been deleted by
      // the ready function. The walk then goes on from the slot where e was found, since swaps may
      // have moved it.
      int at = mnPreload - 1;
      while (at >= 0 && mapPreload[at] != e) at--;
      if (at < 0) continue;
      i = at;
      if (!HostHasRoomFor(e)) {
        done = 0;
        continue;
      }
    }
    // From here the layer owns the element, and the streamed list only tracks that its textures
    // are in use.
    mapStreamed[mnStreamed++] = e;
    mapLayers[e->mLayer][manLayerCount[e->mLayer]++] = e;
    SwapRemove(mapPreload, &mnPreload, i);
  }
  // Also tests the count, since a ready function may have added elements that this walk did not
  // visit.
  return done && mnPreload == 0;
}

// A counter rather than a flag, so overlapping conditions can be held at once: two calls with on
// set need two with it clear before the state machine runs again.
void Overlay::SetSystemCondition(int on) {
  if (on)
    mSystemConditions++;
  else
    mSystemConditions--;
}

void Overlay::ResetSubtitlesToDesc() {
  auto* d = static_cast<const OverlayDesc*>(mpDesc);
  HostNamesGiver given("overlay", DESC_TYPE);
  if (d) SetSubtitlePositioning(d->subtitleX, d->subtitleY, d->subtitleWidth, (int)d->subtitleAlign);
}

void Overlay::SetSubtitlePositioning(float x, float y, float w, int alignHash) {
  // x, y and w are fractions of the screen. A y of 0.5 becomes half of ORTHO_H, while x and w are
  // additionally passed through the HD conversion.
  mSubtitleX = OverlayElement::GetHDPosX(0, x * ORTHO_W);
  mSubtitleY = y * ORTHO_H;
  mSubtitleW = OverlayElement::GetHDPosW(0, w * ORTHO_W);
  mSubtitleAlign = (u32)alignHash == kAlignLeft ? 2 : (u32)alignHash == kAlignRight ? 4 : 1;
  // Host: another word centres as the centred one does; said once.
  if (mSubtitleAlign == 1 && (u32)alignHash != kAlignCentre && alignHash != 0)
    HostNames_ReportLack("horizontal alignment", (u32)alignHash);
}

// ---- State machine and update -------------------------------------------------------

int Overlay::IsPaused() const {
  // The order of the tests decides: locked states pause whatever else is set, then a menu or
  // profile load follows the pause choice given to RunUser, then a skippable movie does. The
  // cutscene bit counts only when none of these applies.
  if (mState >= STATE_GAME_LOCK) return 1;
  if (mState == STATE_MENU || mState == STATE_PROFILE_LOAD) return mbMenuPause;
  if (mpMovie && !mbMovieNoSkip) return mbMenuPause;
  return (mCutsceneFlags & 2) ? 1 : 0;
}

void Overlay::SetCutscenePaused(int on) {
  if (on)
    mCutsceneFlags |= 2;
  else
    mCutsceneFlags &= (u8)~2;
}

void Overlay::SetCutsceneRenderBar(float amount) {
  mCutsceneBar = amount < 0.0f ? 0.0f : amount > 1.0f ? 1.0f : amount;
}

// Bit 2 belongs to SetCutscenePaused and is carried over, so changing the render flags cannot
// unpause a cutscene. With the pause bit set, passing 5 stores 7 and passing 0 stores 2.
void Overlay::SetCutsceneRenderFlag(int flags) { mCutsceneFlags = (u8)(flags | (mCutsceneFlags & 2)); }

void Overlay::EnableDarkenFrame(int on, float darkness) {
  mbDarkenFrame = (u8)(on != 0);
  mDarkness = darkness;
}

// Pausing is refused while the iris is active, while a fade is moving, and while the screen is
// fully faded even if the fade has come to rest.
int Overlay::IsPauseAllowedNow() const {
  return mbPauseAllowed && mIris.state == OverlayIris::IDLE && mFadeAmount < 1.0f && mFadeRate == 0.0f;
}

// Opens a menu and returns 0 if one is already open. The state is entered before fn runs, so fn
// sees the menu as active and a nested RunUser from it is refused. A null fn still opens the menu.
int Overlay::RunUser(VM::VMObject* fn, int pause, int soundPause, int player, int passPlayer) {
  if (mState == STATE_MENU || mMenuActive) return 0;
  mPlayer = player;
  mState = STATE_MENU;
  mbMenuPause = (u8)pause;
  mSoundPaused = soundPause;
  mMenuActive = 1;
  if (fn) {
    if (passPlayer) {
      HostScriptCall().Number((float)player).Call(fn);
    } else {
      HostScriptCall().Call(fn);
    }
  }
  return 1;
}

int Overlay::RunUser(int nameHash, int pause, int soundPause, int player, int passPlayer) {
  HostNames_LookedUp("script function", (u32)nameHash);
  VM::VarType* v = VM::IsCreated() ? VM::GetVar((u32)nameHash) : nullptr;
  VM::VMObject* fn = v ? VM::GetFunction(v) : nullptr;
  // Host: the engine's own function that the scripts do not define is named
  // as the names table writes it, with who looks it up (the menu opens
  // empty without it).
  if (!fn && VM::IsCreated())
    for (u32 i = 0; const NameRef* r = NameRef_At(i); i++)
      if (r->from == NameRefFrom::ENGINE && r->kind == NameKind::SCRIPT_FUNCTION && NameRef_Hash(*r) == (u32)nameHash) {
        if (r->name) HostNames_Remember((u32)nameHash, r->name);
        HostNames_ReportLack("script function", (u32)nameHash, r->owner);
        break;
      }
  return RunUser(fn, pause, soundPause, player, passPlayer);
}

// The state change goes through mPendingState, so mState stays STATE_MENU until the next Update.
// Until then RunUser refuses to open another menu, although mMenuActive is already 0.
void Overlay::ExitRunUser(VM::VMObject* fn) {
  if (fn) HostScriptCall().Call(fn);
  mPlayer = 1;
  mPendingState = STATE_NORMAL;
  mMenuActive = 0;
  if (ControllerMgr::GetInstance()) {
    for (int c = 0; c < 4; c++) {
      if (Input* in = ControllerMgr::GetChannelInput(c)) {
        Input_Clear(in);
        Input_ClearEdge(in);
        // The players' records of this frame were made before the menu
        // took the press: the world update after it must not see it, nor
        // a button held as the menu closes until it is let go.
        if (PlayerInput* pi = PlayerInputMgr::GetPlayerInput(in)) pi->HostClearPresses();
      }
    }
    ControllerMgr::StopRumbling();
  }
  mbMenuPause = 0;
  mSoundPaused = 0;
}

void Overlay::UpdateNormal(float dt) {
  mIris.Update(dt);
  // The message alpha is held while a fade is moving and carries on from the same value
  // afterwards.
  if (mFadeRate == 0.0f) {
    auto* d = static_cast<const OverlayDesc*>(SafeDesc());
    if (d) {
      // The chosen rate is added in both cases, so fading out depends on fadeOutRate being
      // negative. At a rate of -2 and a dt of 0.1, an alpha of 0.15 would reach -0.05 and is
      // clamped to 0.
      mMessageAlphaRate = mMessageRequests ? d->fadeInRate : d->fadeOutRate;
      mMessageAlpha += mMessageAlphaRate * dt;
      mMessageAlpha = mMessageAlpha < 0.0f ? 0.0f : mMessageAlpha > 1.0f ? 1.0f : mMessageAlpha;
    }
  }
  UpdateEffects(dt);
}

void Overlay::CallWithInput(VM::VMObject* fn, float dt) {
  // The menu player's script input table; nil while the input manager has none.
  Input* in = ControllerMgr::GetInstance() ? ControllerMgr::GetPlayerInput(mPlayer) : nullptr;
  VM::VMObject* table = in ? InputMgr::GetScriptInput(in) : nullptr;
  HostScriptCall().Table(table).Number(dt).Call(fn);
}

void Overlay::UpdateStateMenu(float dt) {
  Input* in = ControllerMgr::GetInstance() ? ControllerMgr::GetPlayerInput(mPlayer) : nullptr;
  if (in) in->flags |= 0x08 | 0x10;
  // Just the top function of the stack is called; those below it wait until it is popped. With an
  // empty stack the menu closes itself, unless a stream-ready function is set, in which case the
  // menu state is kept.
  if (mnRunUser > 0) {
    CallWithInput(mapRunUser[mnRunUser - 1].Get(), dt);
  } else if (!mpStreamReadyFn) {
    ExitRunUser(nullptr);
  }
  UpdateEffects(dt);
}

void Overlay::SetHUD(int mode, int arg) {
  Overlay* o = mpOverlay;
  // Repeating the current mode queues nothing. The script call is delayed, so mHUDMode records the
  // requested mode before the HUD functions have run.
  if (!o || mode == o->mHUDMode) return;
  const u32 fn = mode == 1 ? 0xE21088A0u : 0x74879A8Au;  // hud_show, hud_hide
  HostNames_Handed(fn, HOSTNAMES_ENGINE, "the overlay's HUD switch", mode == 1 ? "hud_show" : "hud_hide");
  HostScriptCall().Number((float)arg).Delayed(fn);
  o->mHUDMode = (u8)mode;
}

namespace {

void CallPointerLost(VM::VMObject* fn, int channel, int lost) {
  HostScriptCall().Number((float)(channel + 1)).Bool(lost).Call(fn);
}

}  // namespace

// Tracks each channel's pointer, its lost state with five frames of
// hysteresis, the cursor's visibility ramp and position.
void Overlay::UpdateCursors(float dt) {
  if (!ControllerMgr::GetInstance()) return;
  for (int c = 0; c < 4; c++) {
    Input* in = ControllerMgr::GetChannelInput(c);
    // A disconnected channel that still has a player carries on below, so in may be null from here
    // and its pointer counts as out of sight.
    if (!(in && in->connected) && ControllerMgr::GetChannelPlayer(c) == 0) {
      maCursorX[c] = maCursorY[c] = -1.0f;
      continue;
    }
    const bool enabled = mab2DCursor[c] || mab3DCursor[c];
    if (in && (in->flags & 0x20)) {
      // The counter moves between 0 and 5, one step an update. A pointer missing for four updates
      // and then back raises no call; at five it is reported lost, and it has to be seen until the
      // counter is back at 0 before it is reported found.
      if (maPointerHysteresis[c] > 0) maPointerHysteresis[c]--;
      if (mpPointerLostFn && mabPointerLost[c] && maPointerHysteresis[c] <= 0 && enabled) {
        mabPointerLost[c] = 0;
        CallPointerLost(mpPointerLostFn.Get(), c, 0);
      }
      // The ramp moves by dt towards 1 while the pointer is seen and towards 0 while it is not, so
      // it changes gradually even when no script function is set.
      maCursorRamp[c] = maCursorRamp[c] + dt > 1.0f ? 1.0f : maCursorRamp[c] + dt;
    } else {
      if (maPointerHysteresis[c] < 5) maPointerHysteresis[c]++;
      if (mpPointerLostFn && !mabPointerLost[c] && maPointerHysteresis[c] >= 5 && mab2DCursor[c]) {
        mabPointerLost[c] = 1;
        CallPointerLost(mpPointerLostFn.Get(), c, 1);
      }
      maCursorRamp[c] = maCursorRamp[c] - dt < 0.0f ? 0.0f : maCursorRamp[c] - dt;
    }
    if (enabled) {
      // A pending switch is acted on once and then cleared. The 2D cursor is handled first, so
      // when both are pending the 3D one waits for the next update.
      if (mab2DCursor[c] && mab2DSwitchPending[c]) {
        if (in) ControllerMgr::TurnWiiPointerOn(in);
        mab2DSwitchPending[c] = 0;
      } else if (mab3DCursor[c] && mab3DSwitchPending[c]) {
        if (in) ControllerMgr::TurnWiiPointerOn(in);
        mab3DSwitchPending[c] = 0;
      }
      if (in) {
        // Pointer coordinates run from -1 to 1. An x of -1 gives 0 and 1 gives ORTHO_W; y is
        // flipped, so 1 gives 0 and -1 gives ORTHO_H.
        maCursorX[c] = (in->pointerX + 1.0f) * 0.5f * ORTHO_W;
        maCursorY[c] = (in->pointerY - 1.0f) / -2.0f * ORTHO_H;
      }
    } else {
      // With both cursors off, a pending switch means turning the pointer off. Both flags are
      // cleared even without an input, so an old request does not fire later.
      for (u8* pending : {&mab2DSwitchPending[c], &mab3DSwitchPending[c]}) {
        if (*pending && in) ControllerMgr::TurnWiiPointerOff(in);
        *pending = 0;
      }
    }
  }
}

void Overlay::Update(float dt) {
  Overlay* o = mpOverlay;
  if (!o) return;
  // Changes requested during the last frame take effect here, before any state code runs, and the
  // state being left is kept in mReturnState.
  if (o->mPendingState >= 0) {
    o->mReturnState = o->mState;
    o->mState = o->mPendingState;
    o->mPendingState = -1;
  }
  o->Update3DCursorMove(dt);
  // Both the overlay record and at least one effect record are needed. Until then the effect
  // lookup is retried each frame and the menu is the one state that still runs.
  bool ready = SafeDesc() != nullptr && o->mNumEffectDescs != 0;
  if (!ready) {
    if (o->mNumEffectDescs == 0)
      o->mNumEffectDescs =
          DescMgr::FindAllByType((int)kEffectDescType, reinterpret_cast<void**>(o->mapEffectDescs), MAX_EFFECTS);
    if (o->mState == STATE_MENU) o->UpdateStateMenu(dt);
  } else {
    o->UpdateCursors(dt);
    if (o->mSystemConditions > 0 || o->mSystemRequest) {
      // The system path: the state machine stays frozen.
      o->mSystemRequest = 0;
      if (o->mState == STATE_NORMAL) o->UpdateNormal(dt);
      o->RestartFailedMovie();
    } else {
      if (o->mpMovie) o->UpdateMovie(dt);
      switch (o->mState) {
        case STATE_INIT: o->mState = STATE_NORMAL; break;
        case STATE_NORMAL: o->UpdateNormal(dt); break;
        case STATE_MENU: o->UpdateStateMenu(dt); break;
        case STATE_BAD_STREAMING: break;
        case STATE_PROFILE_LOAD: o->UpdateStateProfileLoad(dt); break;
        case STATE_TABLE_SAVE: o->UpdateStateTableSave(dt); break;
        case STATE_TABLE_LOAD: o->UpdateStateTableLoad(dt); break;
        case STATE_TABLE_RELOAD: o->UpdateStateTableReload(dt); break;
        case STATE_BOOT_CHECK: o->UpdateStateBootCheck(dt); break;
        default: o->UpdateStateGameLock(dt); break;  // 9 and above
      }
    }
  }
  // The value -1 marks settings not yet taken from the record, so this runs once, in the first
  // update that finds it, and also switches the pointers off.
  if (o->mCursorSettings == -1) {
    if (auto* d = static_cast<const OverlayDesc*>(SafeDesc())) {
      o->mCursorSettings = 0;
      o->mCursorSize = d->cursorSize;
      if (ControllerMgr::GetInstance()) ControllerMgr::TurnAllWiiPointersOff();
    }
  }
  // Natives queued before the overlay existed: one a frame, the last first.
  DeferredOverlayRegisterDFun* deferred = DeferredOverlayRegisterDFun::Instance();
  if (deferred->mCount > 0) {
    const DeferredOverlayRegisterDFun::Entry& e = deferred->maEntries[--deferred->mCount];
    RegisterDFun(e.name, e.debugName, e.argCount, e.fn, e.user);
  }
  // Worked out after the state machine, so a menu opened or closed directly in this update already
  // affects how the elements are ticked.
  int tick = (o->IsPaused() || o->mSystemConditions > 0) ? 1 : 0;
  Input* input = ControllerMgr::GetInstance() ? ControllerMgr::GetPlayerInput(o->mPlayer) : nullptr;
  o->TickLayers(0, NUM_LAYERS - 1, input, dt, tick);
  // Runs after the layers were ticked, so an element admitted now gets its first Update in the
  // next frame. Its return value is not needed here.
  o->IsPreloadFinished();
  if (o->mpUnderwater) o->mpUnderwater->Update(dt);
  o->mClock += dt;
  // A system condition freezes the fade along with the state machine, while the clock, the layers
  // and the buttons go on.
  if (o->mSystemConditions <= 0) o->UpdateFading(dt);
  o->UpdateButtons(dt);
}
