// GameOptions_ family: defaults, accessors with their sound and controller
// side effects, and the record's save-file form.

#include "game/gameoptions.h"

#include <cmath>
#include <cstdio>

#include "core/bereader.h"
#include "core/controllermgr.h"
#include "core/db.h"
#include "core/input.h"
#include "sound/soundmgr.h"

namespace {

// Keeps the player's options in one plain record and pushes changes out to the sound manager, the
// controllers and the file database. Setters store a value and then forward it where something
// must react, while getters only read the record. GameOptions_Write and GameOptions_Read turn the
// record into 17 big-endian words and back, and reading replaces an impossible language or volume
// by its default. GameOptions_ApplyChanges takes over an edited copy, comparing it with the live
// record first so that only differing sound and vibration settings are sent.
constexpr u32 GROUP_MUSIC = 1, GROUP_SFX = 2 | 4, GROUP_VO = 8;
// Shared by GameOptions_Init and GameOptions_Read, so a rejected saved volume ends up at the same
// value as in a new record.
constexpr f32 kDefaultVolumeSfx = 1.0f, kDefaultVolumeBgm = 0.75f, kDefaultVolumeVo = 1.0f;

// A volume a setter could have stored (they clamp to 0..1).
bool VolumeInRange(f32 v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

f32 Clamp01(f32 v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The groups are bits, so one call can carry several: GROUP_SFX is 2 | 4 = 6.
void SendVolume(u32 groups, f32 v) {
  Keystone::Sound::SoundMgrSingleton::Instance().SetGroupVolume(groups, Clamp01(v));
}

// Only modes 0 to 2 are forwarded; with a larger one the current output mode stays as it is.
void SendOutput(AudioOutput_t mode) {
  if (mode <= 2)
    Keystone::Sound::SoundMgrSingleton::Instance().SetOutputMode((Keystone::Sound::SoundMgr::OutputMode)mode);
}

void SetFlag(GameOptions* o, u32 bit, int on) {
  if (on)
    o->flags |= bit;
  else
    o->flags &= ~bit;
}

}  // namespace

// Fills the record without sending volumes, output mode or language anywhere. Vibration is the
// exception, as its setter also updates the connected controllers.
void GameOptions_Init(GameOptions* o) {
  o->subtitles = 1;
  o->language = System_DefaultLanguage();
  o->reserved8 = 0;
  o->flags = 0;
  o->aimDeadZone = 0.4f;
  o->reserved20 = 0.5f;
  o->reserved24 = 0.5f;
  o->reserved28 = 0;
  o->reserved32 = 0;
  o->reserved36 = 3;
  o->volumeSfx = kDefaultVolumeSfx;
  o->volumeBgm = kDefaultVolumeBgm;
  o->volumeVo = kDefaultVolumeVo;
  o->audioOutput = 1;
  o->reserved56 = 1;
  o->reserved60 = 0;
  o->reserved64 = 3;
  // Must come after flags is zeroed, or the vibration bit would be lost again. The last argument 0
  // keeps the controllers from giving a test rumble.
  GameOptions_VibrationSet(o, 1, 0);
  o->flags &= ~(GAMEOPTIONS_PITCH_INVERTED | GAMEOPTIONS_YAW_INVERTED);
}

u32 GameOptions_Sizeof() { return GAMEOPTIONS_SIZE; }

// The caller's buffer must hold 17 * 4 = 68 bytes. Field order here and in GameOptions_Read has to
// stay the same, since the form carries no field names.
void GameOptions_Write(const GameOptions* o, u8* out) {
  // The zeros hold the places of the float fields, which are written over them below. Word 4 is at
  // byte 4 * 4 = 16, the place of aimDeadZone, and word 10 is at byte 40, the place of volumeSfx.
  const u32 words[17] = {o->subtitles,  (u32)o->language, o->reserved8,  o->flags, 0, 0, 0,
                         o->reserved28, o->reserved32,    o->reserved36, 0,        0, 0, o->audioOutput,
                         o->reserved56, o->reserved60,    o->reserved64};
  for (int i = 0; i < 17; i++) WriteBE32(out + 4 * i, words[i]);
  WriteBEF32(out + 16, o->aimDeadZone);
  WriteBEF32(out + 20, o->reserved20);
  WriteBEF32(out + 24, o->reserved24);
  WriteBEF32(out + 40, o->volumeSfx);
  WriteBEF32(out + 44, o->volumeBgm);
  WriteBEF32(out + 48, o->volumeVo);
}

// Only fills the record; the sound manager, controllers and database are not told of the loaded
// values.
void GameOptions_Read(GameOptions* o, const u8* in) {
  HostBEReader r(in, GAMEOPTIONS_SIZE, "GameOptions_Read");
  o->subtitles = r.U32();
  o->language = (TextLanguage_t)r.S32();
  o->reserved8 = r.U32();
  o->flags = r.U32();
  o->aimDeadZone = r.F32();
  o->reserved20 = r.F32();
  o->reserved24 = r.F32();
  o->reserved28 = r.U32();
  o->reserved32 = r.U32();
  o->reserved36 = r.U32();
  o->volumeSfx = r.F32();
  o->volumeBgm = r.F32();
  o->volumeVo = r.F32();
  o->audioOutput = r.U32();
  o->reserved56 = r.U32();
  o->reserved60 = r.U32();
  o->reserved64 = r.U32();

  // A saved field no setter could have stored (a damaged or foreign file
  // whose checksum still holds) takes its default; one report names them all.
  char bad[192] = "";
  // snprintf returns the length it wanted, not what fitted, so used can pass the end of bad. The
  // check in note then drops further entries instead of writing outside the buffer.
  int used = 0;
  auto note = [&](const char* field, double value) {
    if (used >= 0 && (size_t)used < sizeof bad)
      used += snprintf(bad + used, sizeof bad - used, "%s%s %g", used ? ", " : "", field, value);
  };
  // The language is read as a signed number, so a negative value is caught here as well as one
  // past the last language.
  if (o->language < 0 || o->language >= TEXTLANGUAGE_COUNT) {
    note("language", o->language);
    o->language = System_DefaultLanguage();
  }
  struct Volume {
    const char* name;
    f32* field;
    f32 byDefault;
  };
  const Volume volumes[] = {{"effects volume", &o->volumeSfx, kDefaultVolumeSfx},
                            {"music volume", &o->volumeBgm, kDefaultVolumeBgm},
                            {"voice volume", &o->volumeVo, kDefaultVolumeVo}};
  for (const Volume& v : volumes) {
    // The range test also rejects NaN and infinities, which a damaged word can decode to.
    if (VolumeInRange(*v.field)) continue;
    note(v.name, *v.field);
    *v.field = v.byDefault;
  }
  // used is still 0 when every checked field was good, so nothing is reported then.
  if (used > 0) {
    char why[256];
    snprintf(why, sizeof why, "saved %s out of range; defaults used", bad);
    r.Fail(why);
  }
}

u32 GameOptions_isSubtitlesDisplayed(const GameOptions* o) { return o->subtitles; }
void GameOptions_DisplaySubtitlesSet(GameOptions* o, u32 on) { o->subtitles = on; }

void GameOptions_LanguageSet(GameOptions* o, TextLanguage_t lang) {
  o->language = lang;
  DB_SetLanguage(lang);
}

bool GameOptions_isVibrationOn(const GameOptions* o) { return o->flags & GAMEOPTIONS_VIBRATION; }

// Stores the choice and mirrors it into the rumble flag of each connected controller. Channels
// without a connected input are skipped and keep their old flag.
void GameOptions_VibrationSet(GameOptions* o, int on, int feedback) {
  SetFlag(o, GAMEOPTIONS_VIBRATION, on);
  for (int c = 0; c < ControllerMgr::NUM_CHANNELS; c++) {
    Input* in = ControllerMgr::GetChannelInput(c);
    if (!in || !in->connected) continue;
    if (!on) {
      in->flags &= ~INPUT_FLAG_RUMBLE;
      continue;
    }
    in->flags |= INPUT_FLAG_RUMBLE;
    // The pulse lets the player feel the new setting; it comes after the rumble flag is set and
    // only when the caller asked for it.
    if (feedback && ControllerMgr::IsChannelConnected(c)) Input_Rumble(in, 0.15f, 1.0f);
  }
}

bool GameOptions_isPitchInverted(const GameOptions* o) { return o->flags & GAMEOPTIONS_PITCH_INVERTED; }
void GameOptions_PitchInvertedSet(GameOptions* o, int on) { SetFlag(o, GAMEOPTIONS_PITCH_INVERTED, on); }
bool GameOptions_isYawInverted(const GameOptions* o) { return o->flags & GAMEOPTIONS_YAW_INVERTED; }
void GameOptions_YawInvertedSet(GameOptions* o, int on) { SetFlag(o, GAMEOPTIONS_YAW_INVERTED, on); }

void GameOptions_RevertToDefaultLookInversion(GameOptions* o) {
  o->flags &= ~(GAMEOPTIONS_PITCH_INVERTED | GAMEOPTIONS_YAW_INVERTED);
}

f32 GameOptions_AimDeadZone(const GameOptions* o) { return o->aimDeadZone; }

f32 GameOptions_VolumeSfx(const GameOptions* o) { return o->volumeSfx; }
// The record and the sound manager both get the clamped value: 1.5 is stored as 1 and sent as 1.
void GameOptions_VolumeSfxSet(GameOptions* o, f32 v) {
  o->volumeSfx = Clamp01(v);
  SendVolume(GROUP_SFX, v);
}
f32 GameOptions_VolumeBgm(const GameOptions* o) { return o->volumeBgm; }
void GameOptions_VolumeBgmSet(GameOptions* o, f32 v) {
  o->volumeBgm = Clamp01(v);
  SendVolume(GROUP_MUSIC, v);
}
f32 GameOptions_VolumeVo(const GameOptions* o) { return o->volumeVo; }
void GameOptions_VolumeVoSet(GameOptions* o, f32 v) {
  o->volumeVo = Clamp01(v);
  SendVolume(GROUP_VO, v);
}

AudioOutput_t GameOptions_AudioOutput(const GameOptions* o) { return o->audioOutput; }
// The mode is stored as given, even when SendOutput does not forward it.
void GameOptions_AudioOutputSet(GameOptions* o, AudioOutput_t mode) {
  o->audioOutput = mode;
  SendOutput(mode);
}

// The comparisons need the old values in dst, so the whole-record copy has to come last.
void GameOptions_ApplyChanges(GameOptions* dst, const GameOptions* src) {
  // XOR leaves the bit set only when the two records disagree on vibration, so an unchanged
  // setting does not touch the controllers.
  if ((dst->flags ^ src->flags) & GAMEOPTIONS_VIBRATION)
    GameOptions_VibrationSet(dst, src->flags & GAMEOPTIONS_VIBRATION, 0);
  if (dst->volumeSfx != src->volumeSfx) SendVolume(GROUP_SFX, src->volumeSfx);
  if (dst->volumeBgm != src->volumeBgm) SendVolume(GROUP_MUSIC, src->volumeBgm);
  if (dst->volumeVo != src->volumeVo) SendVolume(GROUP_VO, src->volumeVo);
  if (dst->audioOutput != src->audioOutput) SendOutput(src->audioOutput);
  *dst = *src;
}
