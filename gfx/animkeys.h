// Animation keys: the record of every key type (host order once loaded) and
// the per-type interpolators that turn two neighbouring keys and a fraction
// into a value. Key times are in ticks of 1/4800 s, stored as the first f32
// of a key except in KeyLinQ14, which stores a frame number (160 ticks each).
//
// Keys are word-aligned records inside a track (animtrack.h); the distance
// between keys is the track's stride, so a key may carry trailing words that
// no interpolator reads. The track code looks at nothing but a key's time;
// everything else goes through AnimKey_aInterpolators, whose null entries
// mean the operation does not exist for that type.
//
// Pure functions over caller storage; nothing allocates; any thread.
#pragma once

#include "core/brixmath.h"

enum AnimKeyType_t : u8 {
  ANIMKEY_LINF = 0,
  ANIMKEY_LINV = 1,
  ANIMKEY_LINQ = 2,
  ANIMKEY_LINQV = 3,
  ANIMKEY_BEZF = 4,
  ANIMKEY_BEZV = 5,
  ANIMKEY_TYPE6 = 6,  // no interpolator
  ANIMKEY_TYPE7 = 7,  // no interpolator
  ANIMKEY_TCBQ = 8,
  ANIMKEY_SPLV = 9,
  ANIMKEY_NOTE = 10,
  ANIMKEY_LINQ16 = 11,
  ANIMKEY_LINV_SCALE = 12,  // layout of ANIMKEY_LINV
  ANIMKEY_BEZV_SCALE = 13,  // layout of ANIMKEY_BEZV
  ANIMKEY_LINQ8 = 14,
  ANIMKEY_CATV = 15,
  ANIMKEY_LINQ14 = 16,
  ANIMKEY_STPV = 17,
  ANIMKEY_NUM_TYPES = 18
};

// Tick rate of animation time and ticks per frame of a KeyLinQ14 key.
constexpr f32 ANIM_TICKS_PER_SECOND = 4800.0f;
constexpr f32 ANIM_TICKS_PER_FRAME = 160.0f;

struct KeyLinF {
  f32 time;
  f32 value;
};
struct KeyLinV {
  f32 time;
  V_t value;
};
struct KeyLinQ {
  f32 time;
  Q_t rotation;
};
struct KeyLinQV {
  f32 time;
  Q_t rotation;
  V_t position;
};
struct KeyBezF {
  f32 time;
  f32 inTangent;
  f32 outTangent;
  f32 value;
};
struct KeyBezV {
  f32 time;
  V_t inTangent;
  V_t outTangent;
  V_t value;
};
// Tension, continuity, bias and eases are carried but not applied.
struct KeyTcbQ {
  f32 time;
  f32 tension, continuity, bias, easeIn, easeOut;
  Q_t rotation;
};
// A track whose stride is at least KEYSPLV_NORMAL_WORDS also carries a
// normal after the key (see SplVTrack_InterpN).
struct KeySplV {
  f32 time;
  V_t value;
  V_t inControl;
  V_t outControl;
};
struct KeyLinQ16 {
  f32 time;
  s16 x, y, z, w;
};
struct KeyLinQ8 {
  f32 time;
  s8 x, y, z, w;
};
struct KeyCatV {
  f32 time;
  V_t value;
  V_t previous;
  V_t next;
};
// x, y, z whole; the low byte of w is packed into their two lowest bits.
struct KeyLinQ14 {
  s16 x, y, z;
  u8 wHigh;
  u8 frame;
};
struct KeyStpV {
  f32 time;
  V_t value;
};

// A note key (type 10): events fired as time passes over it (notetrack.h).
struct KeyNote {
  f32 time;
  f32 rumbleA;
  f32 rumbleB;
  f32 timeScale;
  u32 flags;
  u32 soundId;
  u32 spawnArchetype;
  u32 scriptFunction;
  u32 messageId;
};

static_assert(sizeof(KeyLinF) == 8);
static_assert(sizeof(KeyLinV) == 16);
static_assert(sizeof(KeyLinQ) == 20);
static_assert(sizeof(KeyLinQV) == 32);
static_assert(sizeof(KeyBezF) == 16);
static_assert(sizeof(KeyBezV) == 40);
static_assert(sizeof(KeyTcbQ) == 40);
static_assert(sizeof(KeySplV) == 40);
static_assert(sizeof(KeyLinQ16) == 12);
static_assert(sizeof(KeyLinQ8) == 8);
static_assert(sizeof(KeyCatV) == 40);
static_assert(sizeof(KeyLinQ14) == 8);
static_assert(sizeof(KeyStpV) == 16);
static_assert(sizeof(KeyNote) == 36);

// Words of a spline key that carries a normal (V_t at byte 40).
constexpr int KEYSPLV_NORMAL_WORDS = 13;

// (f, key a, key b, out): f is 0 at a and 1 at b; out receives the type's
// value width (AnimKeyType_NumFloats).
typedef void (*AnimKeyInterp_t)(f32 f, const f32* a, const f32* b, f32* out);
// (point, key a, key b, dist, time): squared distance from the point to the
// chord between the keys' values and the time of the closest point.
typedef void (*AnimKeyFindClosest_t)(const V_t* point, const f32* a, const f32* b, f32* dist, f32* time);

struct AnimKeyInterpolators {
  AnimKeyInterp_t value;
  AnimKeyInterp_t d1;  // first derivative with respect to f
  AnimKeyInterp_t d2;  // second derivative with respect to f
};

extern const AnimKeyInterpolators AnimKey_aInterpolators[ANIMKEY_NUM_TYPES];
extern const AnimKeyFindClosest_t AnimKey_aFindClosest[ANIMKEY_NUM_TYPES];

void KeyLinF_Interp(f32 f, const f32* a, const f32* b, f32* out);
void KeyLinV_Interp(f32 f, const f32* a, const f32* b, f32* out);
void KeyLinV_InterpD(f32 f, const f32* a, const f32* b, f32* out);
void KeyLinQ_Interp(f32 f, const f32* a, const f32* b, f32* out);
void KeyLinQV_Interp(f32 f, const f32* a, const f32* b, f32* out);
void KeyBezF_Interp(f32 f, const f32* a, const f32* b, f32* out);
void KeyBezV_Interp(f32 f, const f32* a, const f32* b, f32* out);
void KeyBezV_InterpD(f32 f, const f32* a, const f32* b, f32* out);
void KeyBezV_InterpD2(f32 f, const f32* a, const f32* b, f32* out);
void KeyTcbQ_Interp(f32 f, const f32* a, const f32* b, f32* out);
void KeySplV_Interp(f32 f, const f32* a, const f32* b, f32* out);
void KeySplV_InterpD(f32 f, const f32* a, const f32* b, f32* out);
void KeySplV_InterpD2(f32 f, const f32* a, const f32* b, f32* out);
// Does nothing on purpose: note keys are events, with no value between two.
void KeyNote_Interp(f32 f, const f32* a, const f32* b, f32* out);
void KeyLinQ16_Interp(f32 f, const f32* a, const f32* b, f32* out);
void KeyLinQ8_Interp(f32 f, const f32* a, const f32* b, f32* out);
void KeyCatV_Interp(f32 f, const f32* a, const f32* b, f32* out);
void KeyCatV_InterpD(f32 f, const f32* a, const f32* b, f32* out);
void KeyLinQ14_Interp(f32 f, const f32* a, const f32* b, f32* out);
void KeyStpV_Interp(f32 f, const f32* a, const f32* b, f32* out);

void KeyBezV_FindClosest(const V_t* point, const f32* a, const f32* b, f32* dist, f32* time);
void KeySplV_FindClosest(const V_t* point, const f32* a, const f32* b, f32* dist, f32* time);

// Table entries for a type; null when the operation does not exist for it
// (or the type is out of range). Never call a null entry.
AnimKeyInterp_t AnimKeyType_Interpolator(AnimKeyType_t type);
AnimKeyInterp_t AnimKeyType_InterpolatorD(AnimKeyType_t type);
AnimKeyInterp_t AnimKeyType_InterpolatorD2(AnimKeyType_t type);
AnimKeyFindClosest_t AnimKeyType_FindClosest(AnimKeyType_t type);

// Floats written by the type's value interpolator (0 for none).
int AnimKeyType_NumFloats(AnimKeyType_t type);
// Words of a key that evaluation reads: a track's stride must cover them.
int AnimKeyType_MinWords(AnimKeyType_t type);
// The key's time in ticks (a KeyLinQ14 key's frame number times 160).
f32 AnimKey_Time(AnimKeyType_t type, const f32* key);
// The four components of a quantised rotation key (types 11, 14, 16).
void KeyLinQ16_Decode(const f32* key, Q_t* q);
void KeyLinQ8_Decode(const f32* key, Q_t* q);
void KeyLinQ14_Decode(const f32* key, Q_t* q);

// Converts one key of the given type from disc order to host order in
// place, field by field, including its trailing words up to strideWords.
// The caller has checked that strideWords >= AnimKeyType_MinWords(type).
void AnimKey_FromBE(AnimKeyType_t type, void* key, int strideWords);
