// PersonSimDesc: the "person" descriptor, the tuning record of one kind of
// character. The record image (1,044 bytes, host order in memory) is the
// binary descriptor file's layout, so every field keeps its byte offset.
// Angles given in degrees by the text form are stored as radians, cosines
// or half-angle cosines as each field says.
#pragma once

#include "host/types.h"

// Lays out the tuning record for one kind of character, with the constants that size it and supply
// some of its defaults. Three small row structs are embedded as fixed arrays, each paired with a
// counter field in the record. The field table maps text tags to byte offsets in these structs, so
// member order here and table offsets describe the same bytes. PersonSimDesc_Register passes that
// table and the record size to the descriptor manager, while PersonSimDesc_Fields gives the table
// alone. The three Is functions only test hashes and change nothing.
constexpr u32 PERSONSIMDESC_TYPE = 0x34DCD176;  // Keystone::Crc32("person")
// Used both for the array in the record and for the capacity in the field table, so the two stay
// equal. Changing it changes the image size: 21 rows would make 1,060 bytes and stop the build at
// the size check.
constexpr int PERSONSIMDESC_MAX_OUTCOMES = 20;
// Also sizes an array in the middle of the record, so a change would move pushSpeed and every
// member after it.
constexpr int PERSONSIMDESC_MAX_INTEREST_LISTS = 2;
// Only the upper limit of the table row; no array in the record is sized by it, so the layout does
// not depend on it.
constexpr int PERSON_WEB_MAX_SUBDIVISIONS = 100;  // "webshot" "numsubdivisions": segments drawn per rope
constexpr int PERSON_WEB_MAX_FACES = 16;          // "webshot" "numfaces": strips drawn per rope
// Also the default for "mode", so a record that names no mode gets this one.
constexpr u32 PERSON_MODE_NORMAL = 0x218568E4;  // "normal"
constexpr u32 PERSON_MODE_SPLINE = 0x35F655E9;  // "spline"

// One element of boneManipulators. Its size is the array stride in the field table, and its rows
// there use offsets within this struct.
struct PersonSimBoneManipulatorDesc {
  // Held in the record itself rather than through a pointer, so the image is complete on its own.
  // The table row repeats the length 32.
  char boneName[32];
  u32 forwardAxis;    // hash of "x", "y" or "z"
  // The default is 1.5708, a quarter turn, and the upper limit 3.14159, a half turn; maxVertAngle
  // has the same.
  f32 maxHorizAngle;  // radians
  f32 maxVertAngle;   // radians
  f32 turnSpeed;
  // No row of the field table names this word. It holds offset 48, which keeps interestListName at
  // 52 and the struct at 56 bytes.
  u32 unparsed48;
  u32 interestListName;
};
// The record depends on this: boneManipulators starts at 560, and 560 + 56 puts numInterestLists
// at 616.
static_assert(sizeof(PersonSimBoneManipulatorDesc) == 56);

// Two hashes, both defaulting to 0. Element 0 lies at 620 and element 1 at 628 in the record.
struct PersonSimInterestListDesc {
  u32 name;
  u32 interestType;
};
static_assert(sizeof(PersonSimInterestListDesc) == 8);

// {type, attribute, damagefactor, attributefactor}; -1 in type or attribute
// when the row did not give it.
struct PersonSimAttackOutcome {
  // Signed so that the -1 marker can be written plainly; a real hash uses the same 32 bits and can
  // also look negative.
  s32 type;
  s32 attribute;
  // Both factors default to 1 and have limits of -10 to 10, so a negative factor is within the
  // declared range.
  f32 damageFactor;
  f32 attributeFactor;
};
static_assert(sizeof(PersonSimAttackOutcome) == 16);

// The shadow texture a person record that names none gets.
constexpr u32 PERSON_DEFAULT_SHADOW_TEXTURE = 0xA246D003;

// Every member is 4 bytes wide or an array or struct built from 4-byte multiples, so no padding
// arises and each offset is the sum of the sizes before it. Flags take a whole u32 for the same
// reason. There are no pointers: textures, sounds and effects are held as hashes. A member
// inserted or removed in the middle shifts all later ones away from the file's layout.
struct PersonSimDesc {
  u32 rigidBody;                                     // 0
  u32 horizontalProxy;                               // 4
  u32 rayTestBigCapsule;                             // 8
  f32 proxyLength;                                   // 12
  f32 proxyRadius;                                   // 16
  u32 phantomShape;                                  // 20
  f32 maxSpeed;                                      // 24
  f32 walkSpeed;                                     // 28
  f32 bwdFactor;                                     // 32
  f32 strafeFactor;                                  // 36
  // A cosine, so a larger value means a narrower angle. The default of 45 degrees is about 0.7071.
  f32 strafeAngleCos;                                // 40
  f32 runFwdThreshold;                               // 44
  f32 runBwdThreshold;                               // 48
  f32 runStrafeThreshold;                            // 52
  f32 turnSpeed;                                     // 56
  f32 jumpSpeed;                                     // 60
  f32 doubleJumpSpeed;                               // 64
  f32 wallJumpVerticalSpeed;                         // 68
  f32 wallJumpHorizontalSpeed;                       // 72
  f32 wallJumpLeavingSpeedLimit;                     // 76
  f32 wallJumpFreezeTime;                            // 80
  f32 wallJumpStallTime;                             // 84
  // Filled as a plain float between 0 and 1, without the conversion that the members ending in Cos
  // go through.
  f32 maxWallJumpAngle;                              // 88
  u32 wallJumpSound;                                 // 92
  f32 airExtraGravity;                               // 96
  f32 standSideAccel;                                // 100
  f32 standFwdAccel;                                 // 104
  f32 moveSideAccel;                                 // 108
  f32 moveFwdAccel;                                  // 112
  f32 hitDifficulty;                                 // 116
  f32 fallFarSpeed;                                  // 120
  f32 fallVeryFarSpeed;                              // 124
  u32 voTagFall;                                     // 128
  u32 voTagJump;                                     // 132
  u32 voTagDoubleJump;                               // 136
  f32 maxGroundDist;                                 // 140
  f32 groundExtraGravity;                            // 144
  // Cosine of an angle given in degrees; the default of 45 is about 0.7071.
  f32 groundThresholdCos;                            // 148
  u32 footstepSounds;                                // 152
  f32 hardSpeed;                                     // 156
  f32 veryHardSpeed;                                 // 160
  f32 veryHardTime;                                  // 164
  f32 veryHardDamage;                                // 168
  u32 voTagVeryHard;                                 // 172
  // Shares its bit names and its "neutral" default with affectedGroup at 272.
  u32 triggerGroup;                                  // 176 trigger-type bits
  u32 attract;                                       // 180
  u32 attackableFlags;                               // 184 attack-type bits
  u32 bodyEffect;                                    // 188
  u32 eyeCenterEffect;                               // 192
  u32 eyeLeftEffect;                                 // 196
  u32 eyeRightEffect;                                // 200
  // Set by the "handleft" to "head" rows of "specialeffects", which address it by byte: index 3,
  // the right foot, is 204 + 12 = 216.
  u32 weapons[5];                                    // 204 hand left, hand right, foot left, foot right, head
  u32 stunnedEffect;                                 // 224
  f32 stunOffsetY;                                   // 228
  u32 isMeleeHitStun;                                // 232
  u32 pushbackStun;                                  // 236
  f32 stunDamageFactor;                              // 240
  u32 stunAnim;                                      // 244
  u32 breakBlockAnim;                                // 248
  f32 hitOffsetY;                                    // 252
  f32 laserInvulTime;                                // 256
  f32 heatFactor;                                    // 260
  u32 canAttackWhileHit;                             // 264
  f32 damageMultiplier;                              // 268
  u32 affectedGroup;                                 // 272
  f32 reflectCost;                                   // 276
  f32 recoveryTime;                                  // 280
  f32 blockMoveSpeed;                                // 284
  f32 freezeTime;                                    // 288
  f32 freezeEnergy;                                  // 292
  f32 blockOpacity;                                  // 296
  u32 superBlock;                                    // 300
  f32 damageFactor;                                  // 304
  u32 hurtByExplosions;                              // 308
  u32 hurtByZones;                                   // 312
  u32 voTagHit;                                      // 316
  u32 isHitSubState;                                 // 320
  u32 hitSubStateAnimMask;                           // 324
  u32 hitSound;                                      // 328
  u32 enableRegenerate;                              // 332
  f32 healthRegenRate;                               // 336
  // The table lists "timetoregen" before "minregentime", the reverse of the order here; the
  // offsets 344 and 340 keep each tag on its own member.
  f32 minRegenTime;                                  // 340
  f32 timeToRegen;                                   // 344
  f32 addMaxHealth;                                  // 348
  f32 maxEnergy;                                     // 352
  f32 energyRegenRate;                               // 356
  u32 regenSfx;                                      // 360
  f32 shieldHealth;                                  // 364
  u32 shieldDebrisEffect;                            // 368
  u32 deathTemptation;                               // 372
  u32 deathBottomlessPit;                            // 376
  u32 deathTemptation2d;                             // 380
  u32 deathBottomlessPit2d;                          // 384
  u32 jumpingSound;                                  // 388
  f32 rumbleLength;                                  // 392
  f32 rumbleForce;                                   // 396
  u32 analogMoveSpd;                                 // 400
  // Holds a hash, to be compared with the PERSON_MODE constants, not a small index.
  u32 movementMode;                                  // 404
  u32 spline;                                        // 408
  f32 splineWidth;                                   // 412
  f32 correctionSpeed;                               // 416
  u32 shadowTexture;                                 // 420
  f32 shadowScaleX;                                  // 424
  f32 shadowScaleZ;                                  // 428
  f32 shadowOffsetY;                                 // 432
  f32 lightOffsetY;                                  // 436
  f32 lightRadius;                                   // 440
  u32 mirrorCharacter;                               // 444
  f32 hangTime;                                      // 448
  // Two words that no table row fills. They cover 452 to 459 and keep animUpOffset at 460.
  u32 unused452[2];                                  // 452
  f32 animUpOffset;                                  // 460
  f32 animInFwdOffset;                               // 464
  f32 animOutFwdOffset;                              // 468
  // The default of 30 degrees is a cosine of about 0.8660.
  f32 grabAngleCos;                                  // 472
  f32 grabSpeedLimit;                                // 476
  // Also without a table row; it keeps ledgeMoveSpeed at 484.
  u32 unused480;                                     // 480
  f32 ledgeMoveSpeed;                                // 484
  u32 spawnEffect;                                   // 488
  u32 deathEffect;                                   // 492
  f32 adjustment;                                    // 496
  u32 isSpawnWithAlpha;                              // 500
  u32 throwMarker;                                   // 504
  u32 throwImpulseNote;                              // 508
  u32 throwCreateNote;                               // 512
  u32 archetype;                                     // 516
  u32 facePlayer;                                    // 520
  f32 knockbackSpeed;                                // 524
  f32 recoverSpeed;                                  // 528
  f32 stabilityRegenRate;                            // 532
  f32 poiListenerRadius;                             // 536
  f32 glideMinFwdVel;                                // 540
  f32 glideFwdVel;                                   // 544
  f32 glideDownVel;                                  // 548
  f32 glideTurnSpeed;                                // 552 radians
  // Counter for the array that follows, named as such in the table. The capacity is 1, so 0 and 1
  // are the only counts that fit.
  u32 numBoneManipulators;                           // 556
  PersonSimBoneManipulatorDesc boneManipulators[1];  // 560
  // Counter for interestLists, from 0 to PERSONSIMDESC_MAX_INTEREST_LISTS; elements past the count
  // are not part of the list.
  u32 numInterestLists;                              // 616
  PersonSimInterestListDesc interestLists[PERSONSIMDESC_MAX_INTEREST_LISTS];  // 620
  f32 pushSpeed;                                                              // 636
  f32 pushThreshold;                                                          // 640
  f32 webSpeed;                                                               // 644
  f32 grappleSpeed;                                                           // 648
  f32 webMaxLength;                                                           // 652
  f32 webStartSlack;                                                          // 656
  f32 webEndSlack;                                                            // 660
  f32 webRadius;                                                              // 664
  s32 webNumSubdivisions;                                                     // 668
  s32 webNumFaces;                                                            // 672
  u32 webTexture;                                                             // 676
  f32 webEndSpeed;                                                            // 680
  f32 ladderSpeed;                                                            // 684
  f32 ladderAttachAngle;                                                      // 688
  f32 ladderAttachOffset[3];                                                  // 692
  f32 ladderSplineAttachZ;                                                    // 704
  // Counter for attackOutcomes, which does not follow directly: attackCallback and the two web
  // angles lie between 708 and the array at 724.
  u32 numAttackOutcomes;                                                      // 708
  u32 attackCallback;                                                         // 712
  // Cosine of half the full angle, so a default of 60 degrees is stored as cos 30, about 0.8660.
  // Comparing it with the cosine of the full angle would give a cone of the wrong width.
  f32 webHorzAngleHalfCos;                                                    // 716
  f32 webVertAngleHalfCos;                                                    // 720
  // Last in the record: 724 + 20 * 16 = 1044, the whole image size.
  PersonSimAttackOutcome attackOutcomes[PERSONSIMDESC_MAX_OUTCOMES];          // 724
};
// Catches a member added, removed or resized, but not two members of equal size swapped, since the
// total stays the same. The offsets beside the members have to be checked by hand for that.
static_assert(sizeof(PersonSimDesc) == 1044, "the person descriptor image is 1,044 bytes");

// Registers the "person" type with the descriptor manager (202 field rows).
void PersonSimDesc_Register();
// The fixed lists of the descriptor's words: a movement mode; a bone
// manipulator's forward axis (x, y, z; any other reads as z); an attack
// outcome row's type (an attack type, or "all").
bool PersonSimDesc_IsMovementMode(u32 hash);
// Returns false for any other hash; it does not itself replace the value with z.
bool PersonSimDesc_IsAxis(u32 hash);
bool PersonSimDesc_IsOutcomeType(u32 hash);
// The field table (for tools and tests) and its row count.
const struct DescriptorEntry* PersonSimDesc_Fields(int* count);
