// Script class "overlay" (see overlayclass.h): the registration list, the
// class table, the deferred registration and the natives that belong to the
// overlay core (pause, wide screen, darkened frame).

#include "ui/overlayclass.h"

#include "core/boot_all.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"
#include "ui/overlay.h"

// Binds the script class "overlay" to static functions of Overlay: the row list pairs script names
// with natives, and building the class table from it makes them callable. Natives from other
// modules take a second path. Before the overlay exists they wait in a small queue, and once
// Overlay::mpOverlay is set the same call goes straight into the class table through
// Overlay::RegisterDFun, which builds the table first if it is missing. CharFrameReg uses that
// path for one native. The natives defined here write their answer to the given result slot, and
// without an overlay they answer nil and change nothing.
VM::VMObject* Overlay_pClassTable = nullptr;

namespace {

// Script name, debug name (names the function record only), argument count
// counting the "overlay" table (-1: any), native; in registration order.
// clang-format off
const ScriptClassRow kRows[] = {
    {"entergamelock", "overlay_entergamelock", 6, Overlay::DEnterGameLock},  // 1
    {"useextendedmem", "overlay_useextendedmem", 2, Overlay::DUseExtendedMem},  // 2
    {"isgamelock", "overlay_isgamelock", 1, Overlay::DIsGameLock},  // 3
    {"isstreamedloading", "overlay_isstreamedloading", 1, Overlay::DIsStreamedLoading},  // 4
    {"enablesaving", "overlay_enablesaving", 2, Overlay::DNothing},  // 5
    {"enable", "overlay_enable", 1, Overlay::DEnable},  // 6
    {"enabletitlebackground", "overlay_enabletitlebackground", 2, Overlay::DEnableTitleBackground},  // 7
    {"enabletitlecenter", "overlay_enabletitlecenter", 2, Overlay::DEnableTitleCenter},  // 8
    {"disable", "overlay_disable", 1, Overlay::DDisable},  // 9
    {"playmovie", "overlay_playmovie", -1, Overlay::DPlayMovie},  // 10
    {"ismovieplaying", "overlay_ismovieplaying", -1, Overlay::DIsMoviePlaying},  // 11
    {"setmonoeffectcolor", "overlay_setmonoeffectcolor", 4, Overlay::DSetMonoEffectColor},  // 12
    {"setgeleffectcolor", "overlay_setgeleffectcolor", 7, Overlay::DSetGelEffectColor},  // 13
    {"setmonoeffect", "overlay_setmonoeffect", 3, Overlay::DSetMonoEffect},  // 14
    {"setblureffect", "overlay_setblureffect", 3, Overlay::DSetBlurEffect},  // 15
    {"setcontrasteffect", "overlay_setcontrasteffect", 3, Overlay::DSetContrastEffect},  // 16
    {"setdepthblureffect", "overlay_setdepthblureffect", 3, Overlay::DSetDepthBlurEffect},  // 17
    {"setgeleffect", "overlay_setgeleffect", 3, Overlay::DSetGelEffect},  // 18
    {"setbloomeffect", "overlay_setbloomeffect", 3, Overlay::DSetBloomEffect},  // 19
    {"setstrobeeffect", "overlay_setstrobeeffect", 3, Overlay::DSetStrobeEffect},  // 20
    {"setmotionblureffect", "overlay_setmotionblureffect", 2, Overlay::DSetMotionBlurEffect},  // 21
    {"enabledarkenframe", "overlay_enabledarkenframe", -1, Overlay::DEnableDarkenFrame},  // 22
    {"enablepause", "overlay_enablepause", 2, Overlay::DEnablePause},  // 23
    {"ispaused", "overlay_ispaused", -1, Overlay::DIsPaused},  // 24
    {"iswidescreen", "overlay_ispwidescreen", 1, Overlay::DIsWideScreen},  // 25
    {"resetsubtitles", "overlay_resetsubtitles", 1, Overlay::DResetSubtitles},  // 26
    {"setsubtitlepositioning", "overlay_setsubtitlepositioning", 5, Overlay::DSetSubtitlePositioning},  // 27
    {"registertexturestrreadycb", "overlay_registertexturestrreadycb", 2, Overlay::DRegisterTextureStrReadyCB},  // 28
    {"addtexture", "overlay_addtexture", -1, Overlay::DAddTexture},  // 29
    {"addtexturestr", "overlay_addtexture", -1, Overlay::DAddTextureStr},  // 30
    {"addcounter", "overlay_addcounter", 16, Overlay::DAddCounter},  // 31
    {"addtextnew", "overlay_addtextnew", -1, Overlay::DAddTextNew},  // 32
    {"addtexthd", "overlay_addtexthd", -1, Overlay::DAddTextHD},  // 33
    {"addcounternew", "overlay_addcounternew", 17, Overlay::DAddCounterNew},  // 34
    {"addusertext", "overlay_addusertext", -1, Overlay::DAddUserText},  // 35
    {"addcountersimple", "overlay_addcountersimple", 11, Overlay::DAddCounterSimple},  // 36
    {"addbar", "overlay_addbar", -1, Overlay::DAddBar},  // 37
    {"addrollerscore", "overlay_addrollerscore", -1, Overlay::DAddRollerScore},  // 38
    {"addcheckbox", "overlay_addcheckbox", 11, Overlay::DAddCheckBox},  // 39
    {"addmusicbar", "overlay_addmusicbar", -1, Overlay::DAddMusicBar},  // 40
    {"addslider", "overlay_addslider", 12, Overlay::DAddSlider},  // 41
    {"addbutton", "overlay_addbutton", -1, Overlay::DAddButton},  // 42
    {"addsystembutton", "overlay_addsystembutton", -1, Overlay::DAddSystemButton},  // 43
    {"addcompcontainer", "overlay_addcompcontainer", 11, Overlay::DAddCompContainer},  // 44
    {"addcircularelement", "overlay_addcircularelement", 13, Overlay::DAddCircularElement},  // 45
    {"setinteracttextyoffset", "overlay_setinteracttextyoffset", 2, Overlay::DSetInteractTextYOffset},  // 46
    {"pushfunction", "overlay_pushfunction", 2, Overlay::DPushFunction},  // 47
    {"popfunction", "overlay_popfunction", 1, Overlay::DPopFunction},  // 48
    {"clearfunctions", "overlay_clearfunctions", 1, Overlay::DClearFunctions},  // 49
    {"runuser", "overlay_runuser", -1, Overlay::DRunUser},  // 50
    {"fadein", "overlay_fadein", -1, Overlay::DFadeIn},  // 51
    {"fadeout", "overlay_fadeout", -1, Overlay::DFadeOut},  // 52
    {"loadfadingtexture", "overlay_loadfadingtexture", 3, Overlay::DLoadFadingTexture},  // 53
    {"freefadingtexture", "overlay_freefadingtexture", 1, Overlay::DFreeFadingTexture},  // 54
    {"addkeyboard", "overlay_addkeyboard", -1, Overlay::DAddKeyboard},  // 55
    {"numsavegames", "overlay_numsavegames", 1, Overlay::DNumSaveGames},  // 56
    {"getsavename", "overlay_getsavename", 2, Overlay::DGetSaveName},  // 57
    {"getsavedescstring", "overlay_getsavedescstring", 2, Overlay::DGetSaveDescString},  // 58
    {"getsavedescid", "overlay_getsavedescid", 2, Overlay::DGetSaveDescId},  // 59
    {"reloadprofiles", "overlay_reloadprofiles", -1, Overlay::DReloadProfiles},  // 60
    {"issaveused", "overlay_issaveused", 2, Overlay::DIsSaveUsed},  // 61
    {"isgamesaved", "overlay_isgamesaved", 2, Overlay::DIsGameSaved},  // 62
    {"isdefaultname", "overlay_isdefaultname", 2, Overlay::DIsDefaultName},  // 63
    {"setnewsave", "overlay_setnewsave", 3, Overlay::DSetNewSave},  // 64
    {"setdefaultsavename", "overlay_setdefaultsavename", 2, Overlay::DSetDefaultSaveName},  // 65
    {"setdefaultsavedesc", "overlay_setdefaultsavedesc", 2, Overlay::DSetDefaultSaveDesc},  // 66
    {"setdefaultsaveindex", "overlay_setdefaultsaveindex", 2, Overlay::DSetDefaultSaveIndex},  // 67
    {"savetable", "overlay_savetable", -1, Overlay::DSaveTable},  // 68
    {"loadtable", "overlay_loadtable", -1, Overlay::DLoadTable},  // 69
    {"reloadtables", "overlay_reloadtables", -1, Overlay::DReloadTables},  // 70
    {"gettableprofilename", "overlay_gettableprofilename", 2, Overlay::DGetTableProfileName},  // 71
    {"iscurrentplayerinput", "overlay_iscurrentplayerinput", 2, Overlay::DIsCurrentPlayerInput},  // 72
    {"dobootcheck", "overlay_dobootcheck", -1, Overlay::DDoBootCheck},  // 73
    {"numsgstatusindices", "overlay_numsgstatusindices", 1, Overlay::DNothing},  // 74
    {"setsgstatusindex", "overlay_setsgstatusindex", 2, Overlay::DNothing},  // 75
    {"deletesave", "overlay_deletesave", 2, Overlay::DDeleteSave},  // 76
    {"isvibration", "overlay_isvibration", 1, Overlay::DIsVibration},  // 77
    {"setvibration", "overlay_setvibration", 2, Overlay::DSetVibration},  // 78
    {"setvolumebg", "overlay_setvolumebg", 2, Overlay::DSetVolumeBg},  // 79
    {"setvolumesfx", "overlay_setvolumesfx", 2, Overlay::DSetVolumeSfx},  // 80
    {"setvolumevoice", "overlay_setvolumevoice", 2, Overlay::DSetVolumeVoice},  // 81
    {"getvolumebg", "overlay_getvolumebg", 1, Overlay::DGetVolumeBg},  // 82
    {"getvolumesfx", "overlay_getvolumesfx", 1, Overlay::DGetVolumeSfx},  // 83
    {"getvolumevoice", "overlay_getvolumevoice", 1, Overlay::DGetVolumeVoice},  // 84
    {"getaudiotype", "overlay_getaudiotype", 1, Overlay::DGetAudioType},  // 85
    {"setaudiotype", "overlay_setaudiotype", 2, Overlay::DSetAudioType},  // 86
    {"exitrunuser", "overlay_exitrunuser", -1, Overlay::DExitRunUser},  // 87
    {"issubtitles", "overlay_issubtitles", 1, Overlay::DIsSubtitles},  // 88
    {"setsubtitles", "overlay_setsubtitles", 2, Overlay::DSetSubtitles},  // 89
    {"restorecontrollerdefaults", "overlay_restorecontrollerdefaults", 1, Overlay::DRestoreControllerDefaults},  // 90
    {"restoreaudiodefaults", "overlay_restoreaudiodefaults", 1, Overlay::DRestoreAudioDefaults},  // 91
    {"setpitchinversion", "overlay_setpitchinversion", 2, Overlay::DSetPitchInversion},  // 92
    {"getpitchinversion", "overlay_getpitchinversion", 1, Overlay::DGetPitchInversion},  // 93
    {"setyawinversion", "overlay_setyawinversion", 2, Overlay::DSetYawInversion},  // 94
    {"getyawinversion", "overlay_getyawinversion", 1, Overlay::DGetYawInversion},  // 95
    {"setloadingiconenable", "overlay_setloadingiconenable", 2, Overlay::DSetLoadingIconEnable},  // 96
    {"setstartmissionprompticonenable", "overlay_setstartmissionprompticonenable", 2, Overlay::DSetStartMissionPromptIconEnable},  // 97
    {"setsystemcondition", "overlay_setsystemcondition", 2, Overlay::DSetSystemCondition},  // 98
    {"setsavestate", "overlay_setsavestate", 2, Overlay::DSetSaveState},  // 99
    {"requestcontinue", "overlay_requestcontinue", 2, Overlay::DRequestContinue},  // 100
    {"removeallelement", "overlay_removeallelement", 1, Overlay::DRemoveAllElement},  // 101
    {"getlanguage", "overlay_getlanguage", 1, Overlay::DGetLanguage},  // 102
    {"setlanguage", "overlay_setlanguage", 2, Overlay::DSetLanguage},  // 103
    {"setstringloadedcb", "overlay_setstringloadedcb", -1, Overlay::DSetStringLoadedCB},  // 104
    {"getstring", "overlay_getstring", 2, Overlay::DGetString},  // 105
    {"setcursorenable", "overlay_setcursorenable", -1, Overlay::DSetCursorEnable},  // 106
    {"setcursorcolor", "overlay_setcursorcolor", 5, Overlay::DSetCursorColor},  // 107
    {"set3dcursorenable", "overlay_set3dcursorenable", -1, Overlay::DSet3DCursorEnable},  // 108
    {"set3dcursormesh", "overlay_set3dcursormesh", 2, Overlay::DSet3DCursorMesh},  // 109
    {"getcursorpos", "overlay_getcursorpos", 2, Overlay::DGetCursorPos},  // 110
    {"setcursoroffscreencb", "overlay_setcursoroffscreencb", 2, Overlay::DSetCursorOffscreenCB},  // 111
    {"movecursorpos", "overlay_movecursorpos", -1, Overlay::DMoveCursorPos},  // 112
    {"enableuserbit", "overlay_enableuserbit", -1, Overlay::DEnableUserBit},  // 113
    {"isuserbitset", "overlay_isuserbitset", 2, Overlay::DIsUserBitSet},  // 114
    {"set3deffectenabled", "overlay_set3deffectenabled", 2, Overlay::DSet3dEffectEnabled},  // 115
    {"set3dcolorscheme", "overlay_set3dcolorscheme", 2, Overlay::DSet3dColorScheme},  // 116
    {"set3dcameradistance", "overlay_set3dcameradistance", 2, Overlay::DSet3dCameraDistance},  // 117
    {"set3dhalftoningenabled", "overlay_set3dhalftoningenabled", 2, Overlay::DSet3dHalfToningEnabled},  // 118
    {"get3deffectenabled", "overlay_get3deffectenabled", 1, Overlay::DGet3dEffectEnabled},  // 119
    {"set3dskewvalue", "overlay_set3dskewvalue", 2, Overlay::DSet3dSkewValue},  // 120
    {"numcontrollersconnected", "overlay_numcontrollersconnected", 1, Overlay::DNumControllersConnected},  // 121
    {"irisopen", "overlay_irisopen", -1, Overlay::DIrisOpen},  // 122
    {"irisclose", "overlay_irisclose", -1, Overlay::DIrisClose},  // 123
    {"underwatereffect", "overlay_underwatereffect", 2, Overlay::DUnderwaterEffect},  // 124
    {"enable_atd", "overlay_enableatd", 1, Overlay::DEnableAtd},  // 125
    {"check_memorystick_swap", "overlay_check_memorystick_swap", -1, Overlay::DCheckMemoryStickSwap},  // 126
    {"clear_memorystick", "overlay_clear_memorystick", -1, Overlay::DNothing},  // 127
};
// clang-format on
static_assert(sizeof kRows / sizeof kRows[0] == 127, "the overlay class has 127 natives");
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kOverlayListed("overlay", {kRows});

}  // namespace

// The address of Overlay_pClassTable is handed over, not its value, so that the build can store
// the new table there. The rows are the same array that kOverlayListed names at program start, so
// a native added to kRows reaches both, and the static_assert on the row count must then be
// changed with it.
void InitOverlayClassTable() { ScriptClass_Build(&Overlay_pClassTable, "overlay", kRows); }

// Hands out the real registration array, not a copy, so what a caller sees is what the class table
// is built from. count is written without a check and must point to a valid size_t.
const ScriptClassRow* OverlayClass_HostRows(size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  // kRows has static storage, so the pointer stays valid for the whole program and the caller must
  // not free it.
  return kRows;
}

// Adds one native to the class table beyond those in kRows. It works on the table alone and does
// not look at Overlay::mpOverlay; choosing between now and later is the job of
// DeferredOverlayRegisterDFun::RegisterDFun, which calls this once an overlay exists.
void Overlay::RegisterDFun(const char* name, const char* debugName, int argCount, VM::NativeFn fn, void* user) {
  // Building on demand lets a native be added before anything else has made the table. The fixed
  // rows go in first, so an added native always follows them.
  if (!Overlay_pClassTable) InitOverlayClassTable();
  // The pointer is tested again because the build leaves it null when there is no script manager;
  // the call then adds nothing.
  if (Overlay_pClassTable) DScriptMgr::AddClassFunction(Overlay_pClassTable, name, debugName, argCount, fn, user, nullptr,
                                                           "overlay");
}

// ---- Deferred registration -----------------------------------------------------------

DeferredOverlayRegisterDFun* DeferredOverlayRegisterDFun::Instance() {
  // A function-local static is set up on the first call, so a module may queue a native from its
  // own startup code without depending on the order in which source files are initialised. mCount
  // has no initialiser in the class, and the 0 here is what states that the queue starts empty.
  static DeferredOverlayRegisterDFun sQueue = {0, {}};
  return &sQueue;
}

// Chooses between registering now and queueing, so a caller need not know whether the overlay has
// been created yet. On the queued path the two name pointers and user are stored as they are, and
// whatever they point to has to stay alive until the entry is registered.
void DeferredOverlayRegisterDFun::RegisterDFun(const char* name, const char* debugName, int argCount, VM::NativeFn fn,
                                               void* user) {
  // Entries already waiting are left alone on this path, so a native registered now can enter the
  // table before one that was queued earlier. Callers must not rely on the order between the two.
  if (Overlay::mpOverlay) {
    Overlay::RegisterDFun(name, debugName, argCount, fn, user);
    return;
  }
  // Keeps mCount within 0 to MAX_ENTRIES, and so the write below within the array. With four
  // entries queued mCount is 4, the test holds, and index 4, one past the last slot, is never
  // written.
  if (mCount >= MAX_ENTRIES) {
    OSReport("DeferredOverlayRegisterDFun::RegisterDFun - Error, queue full: %s not registered\n", name);
    return;
  }
  // mCount is both the number of entries and the next free index: the first native goes to
  // maEntries[0] and leaves mCount at 1, the fourth goes to maEntries[3] and leaves it at 4. The
  // last queued entry is therefore at mCount - 1.
  maEntries[mCount++] = Entry{name, debugName, argCount, fn, user};
}

// Registration is a side effect of construction, and the object itself holds no data. The
// constructor is private, so Instance() is the only way for other code to trigger it.
CharFrameReg::CharFrameReg() {
  // Both names are string literals, which live as long as the program, as the queue requires of
  // pointers it keeps.
  DeferredOverlayRegisterDFun::Instance()->RegisterDFun("addcharacterframe", "overlay_addcharacterframe", 14,
                                                        DAddCharacterFrame, nullptr);
}

CharFrameReg* CharFrameReg::Instance() {
  // The constructor runs only when control first passes here, so the native is submitted once per
  // program run. Later calls return the same object and register nothing, even if the class table
  // has been replaced in the meantime.
  static CharFrameReg sInstance;
  return &sInstance;
}

// ---- Core natives ----------------------------------------------------------------------

// (overlay [, on [, darkness]]): nothing while the cut-scene flag bit 2 is
// set; alone it darkens at 0.5, with on it sets the switch at 0.5, with a
// darkness it takes that too. Nil.
void Overlay::DEnableDarkenFrame(int nArgs, int resultSlot) {
  // Nil is written before any test, so each early return below already has its answer in place.
  VM::ReturnNil(resultSlot);
  Overlay* o = mpOverlay;
  // The mask 4 selects bit 2 alone: flags of 6 (binary 110) stop the call, flags of 3 (binary 011)
  // do not. This comes before the arguments are read, so during such a cut-scene they are not even
  // checked.
  if (!o || (o->mCutsceneFlags & 4)) return;
  // nArgs counts the "overlay" table itself, so 1 means that the script passed nothing of its own.
  if (nArgs <= 1) {
    o->EnableDarkenFrame(1, 0.5f);
    return;
  }
  ScriptArgs a(nArgs, "Overlay::DEnableDarkenFrame");
  // Argument 0 is the table, 1 the switch and 2 the darkness, so index 2 may be read only when
  // nArgs is at least 3. With nArgs of 2 the default 0.5 is used and no number is checked.
  const float darkness = nArgs >= 3 ? a.CheckNumber(2) : 0.5f;
  // Tested after the number has been read and before the overlay is touched, so a bad argument
  // leaves the darkening as it was.
  if (!a.Ok()) return;
  // The darkness is passed on even when the switch is off: a call with false and no third argument
  // hands over 0 and 0.5.
  o->EnableDarkenFrame(VM::GetBool(a.Arg(1)) != 0, darkness);
}

// (overlay, on): the pause-allowed byte. Nil.
void Overlay::DEnablePause(int nArgs, int resultSlot) {
  // As in DEnableDarkenFrame, nil is stored first and covers the returns for a missing overlay and
  // for missing arguments.
  VM::ReturnNil(resultSlot);
  if (!mpOverlay) return;
  ScriptArgs a(nArgs, "Overlay::DEnablePause");
  // Has to pass before Arg(1) is read; the count of 2 is the table plus the switch.
  if (!a.Need(2)) return;
  // The comparison reduces the script value to exactly 0 or 1 before it is narrowed to a byte.
  // Only the permission changes here; a pause already in effect is not ended by this call.
  mpOverlay->mbPauseAllowed = (u8)(VM::GetBool(a.Arg(1)) != 0);
}

// Gives three answers: true or false from the overlay's IsPaused(), and nil when there is no
// overlay to ask. Script arguments are ignored, which fits the row's argument count of -1.
void Overlay::DIsPaused(int, int resultSlot) {
  if (mpOverlay)
    VM::ReturnBool(resultSlot, mpOverlay->IsPaused() != 0);
  else
    VM::ReturnNil(resultSlot);
}

// The value comes from the global Quickstep_isWideScreen, not from the overlay. The overlay is
// still required, so that this native answers nil without one just as its neighbours do.
void Overlay::DIsWideScreen(int, int resultSlot) {
  if (mpOverlay)
    VM::ReturnBool(resultSlot, Quickstep_isWideScreen != 0);
  else
    VM::ReturnNil(resultSlot);
}
