// The "person" descriptor's field table and its registration. The table is
// built at run time (its entries hold addresses) into static storage, which
// the descriptor manager keeps pointers into.

#include "character/personsimdesc.h"

#include <cstddef>

#include "character/attackattributes.h"
#include "components/descmgr.h"
#include "components/namerefs.h"
#include "components/triggermgr.h"
#include "core/bitfield.h"

namespace {

// Build makes exactly 202 Add calls, so the table ends up full. A new row needs this number raised
// with it: with 203 rows and the old bound, the last "attribute" row would reach Add when gCount
// is already 202 and be left out.
constexpr int kNumFields = 202;
DescriptorEntry gFields[kNumFields];
// Does two jobs: the next free slot while Build runs, and afterwards the sign that the table
// exists. It starts at zero as a static, which is what makes the first PersonSimDesc_Fields call
// build.
int gCount;

// Rows are kept in call order, and that order carries meaning: a field row has no link to its
// group other than coming after it. A row past the capacity is ignored rather than written outside
// gFields.
void Add(DescriptorEntry e) {
  if (gCount < kNumFields) gFields[gCount++] = e;
}
// Opens a group at offset 0, so the rows below it give offsets from the start of the record.
void Group(const char* tag) { Add(DescEntry_Group(tag, 0)); }
// Opens a repeated group. offset is where element 0 lies, count the capacity, stride the element
// size, and counter the offset of the record field holding the number of elements. The rows below
// it give offsets inside one element, so interest_type of interest_list element 1 lies at 620 + 1
// * 8 + 4 = 632.
void Array(const char* tag, u32 offset, u32 count, u32 stride, u32 counter) {
  Add(DescEntry_Group(tag, offset, count, stride, counter));
}
// DescEntry_Float takes only a default, so the limits are set on the entry before it is copied
// into the table. For the cosine types the default is in degrees while the limits are in stored
// form: 45 goes with 0 to 1.
void Num(u32 type, const char* tag, u32 offset, f32 def, f32 lo, f32 hi) {
  DescriptorEntry e = DescEntry_Float(type, tag, offset, def);
  e.minimum = lo;
  e.maximum = hi;
  Add(e);
}
void F(const char* tag, u32 offset, f32 def, f32 lo, f32 hi) { Num(DESC_FLOAT, tag, offset, def, lo, hi); }
// Sets no limits. Integer rows that need them are wrapped in DescEntry_Ranged instead, as
// "numsubdivisions" is.
void I(u32 type, const char* tag, u32 offset, s32 def) { Add(DescEntry_Int(type, tag, offset, def)); }
void Flag(const char* tag, u32 offset, s32 def) { I(DESC_BOOL, tag, offset, def); }
// The cast only satisfies the signed parameter and keeps the 32 bits: 0xF114E180 travels as
// -250289792 and is the same hash when read back as u32. Leaving out def gives 0.
void Hash(const char* tag, u32 offset, u32 def = 0) { I(DESC_CRC, tag, offset, (s32)def); }

// The default is worked out while the table is being built, by parsing "neutral" against the
// trigger manager's own name list. That list therefore has to be ready before the first
// PersonSimDesc_Fields call, since the result stays in the row from then on.
void TriggerBits(const char* tag, u32 offset) {
  const char** names = TriggerMgr_GetParseArrayString();
  Add(DescEntry_Names(DESC_BITFIELD, tag, offset, names, TriggerMgr::NUM_TYPES,
                      ParseBitField("neutral", names, TriggerMgr::NUM_TYPES)));
}

// The cast binds tighter than a following +, so O(weapons) + 4 is 204 + 4 = 208, a byte offset and
// not an element index.
#define O(field) (u32) offsetof(PersonSimDesc, field)

// Rows follow the grouping of the text form, not the order of the struct; the offset alone ties a
// tag to its member. A tag may repeat in different groups: "movespeed" is offset 284 under "block"
// and 484 under "ledge". Moving a row below another heading therefore changes which text sets it.
void Build() {
  gCount = 0;
  Group("object");
  Flag("rigidbody", O(rigidBody), 0);
  Flag("HorizontalProxy", O(horizontalProxy), 0);
  Flag("raytestbigcapsule", O(rayTestBigCapsule), 1);
  F("proxylength", O(proxyLength), 0, 0, 2);
  F("proxyradius", O(proxyRadius), 0.4f, 0, 1);
  Group("spawn");
  Flag("isspawnwithalpha", O(isSpawnWithAlpha), 0);
  Group("bulletphantom");
  Hash("shape", O(phantomShape));
  Group("shadow");
  Hash("texture", O(shadowTexture), PERSON_DEFAULT_SHADOW_TEXTURE);
  F("scale_x", O(shadowScaleX), 1, 0, 10);
  F("scale_z", O(shadowScaleZ), 1, 0, 10);
  F("offset_y", O(shadowOffsetY), 0.05f, 0, 10);
  F("light_offset_y", O(lightOffsetY), 0, 0, 100);
  F("light_radius", O(lightRadius), 3, 0, 7);
  Group("speed");
  F("max", O(maxSpeed), 4, 0, 60);
  F("walk", O(walkSpeed), 1.5f, 0, 60);
  F("bwdfactor", O(bwdFactor), 0.5f, 0, 1);
  F("strafefactor", O(strafeFactor), 0.8f, 0, 1);
  F("runfwdthreshold", O(runFwdThreshold), 0.5f, 0, 1);
  F("runbwdthreshold", O(runBwdThreshold), 0.5f, 0, 1);
  F("runstrafethreshold", O(runStrafeThreshold), 0.5f, 0, 1);
  F("TurnSpeed", O(turnSpeed), 9.43f, 0, 12.57f);
  // The default of 45 degrees corresponds to a stored cosine of about 0.7071. A cosine falls as
  // the angle grows, so the limit 0 stands for 90 degrees and 1 for 0 degrees.
  Num(DESC_COSANGLE, "strafeangle", O(strafeAngleCos), 45, 0, 1);
  Flag("analogmovespd", O(analogMoveSpd), 1);
  Group("air");
  F("jumpspeed", O(jumpSpeed), 5, 0, 30);
  F("doublejumpspeed", O(doubleJumpSpeed), 5, 0, 30);
  F("extragravity", O(airExtraGravity), 1, -30, 30);
  F("standsideaccel", O(standSideAccel), 2, 0, 10);
  F("standfwdaccel", O(standFwdAccel), 2, 0, 10);
  F("movesideaccel", O(moveSideAccel), 2, 0, 10);
  F("movefwdaccel", O(moveFwdAccel), 2, 0, 10);
  F("hitdifficulty", O(hitDifficulty), 0, 0, 1);
  F("fallfarspeed", O(fallFarSpeed), 6, 0, 100);
  F("fallveryfarspeed", O(fallVeryFarSpeed), 12, 0, 100);
  Hash("votagfall", O(voTagFall));
  Hash("votagjump", O(voTagJump));
  Hash("votagdoublejump", O(voTagDoubleJump));
  Group("walljump");
  F("walljumpverticalspeed", O(wallJumpVerticalSpeed), 10, 0, 30);
  F("walljumphorizontalspeed", O(wallJumpHorizontalSpeed), 10, 0, 30);
  F("walljumpleavingspeedlimit", O(wallJumpLeavingSpeedLimit), 2, 0, 30);
  F("walljumpfreezetime", O(wallJumpFreezeTime), 0.4f, 0, 2);
  F("walljumpstalltime", O(wallJumpStallTime), 0.35f, 0, 2);
  // A plain float despite the tag: 0.8 is stored as the number itself, with no degree or cosine
  // conversion.
  F("maxwalljumpangle", O(maxWallJumpAngle), 0.8f, 0, 1);
  Hash("walljumpsound", O(wallJumpSound));
  Group("ground");
  F("maxgrounddist", O(maxGroundDist), 1.5f, 0, 2);
  // Same tag as in "air", but a separate member at offset 144 with its own default of -5; the
  // range allows either sign.
  F("extragravity", O(groundExtraGravity), -5, -30, 30);
  Num(DESC_COSANGLE, "groundthreshold", O(groundThresholdCos), 45, 0, 1);
  Flag("footstepsounds", O(footstepSounds), 0);
  Group("land");
  F("hardspeed", O(hardSpeed), 10, 0, 30);
  F("veryhardspeed", O(veryHardSpeed), 15, 0, 30);
  F("veryhardtime", O(veryHardTime), 1, 0.01f, 5);
  F("veryharddamage", O(veryHardDamage), 0.1f, 0.01f, 5);
  Hash("votagveryhard", O(voTagVeryHard));
  Group("health");
  // Like TriggerBits, but with the attack type names and a default of no bits set.
  Add(DescEntry_Names(DESC_BITFIELD, "attackableflags", O(attackableFlags), g_attackTypesStrings, NUM_ATTACK_TYPES, 0));
  Flag("hurtbyexplosions", O(hurtByExplosions), 0);
  Flag("hurtbyzones", O(hurtByZones), 0);
  F("damagefactor", O(damageFactor), 1, 0, 10);
  Hash("votaghit", O(voTagHit));
  Flag("ishitsubstate", O(isHitSubState), 0);
  Hash("hitSubStateAnimMask", O(hitSubStateAnimMask), 0xF114E180);
  Hash("hitSound", O(hitSound));
  F("adjustment", O(adjustment), 0, 0, 0.01f);
  Flag("enableregenerate", O(enableRegenerate), 0);
  F("healthregenrate", O(healthRegenRate), 0.05f, 0, 1);
  F("timetoregen", O(timeToRegen), 5, 0, 10000);
  F("minregentime", O(minRegenTime), 5, 0, 10000);
  F("addmaxhealth", O(addMaxHealth), 0.2f, 0, 1);
  Hash("regensfx", O(regenSfx));
  F("shieldhealth", O(shieldHealth), 0, 0, 10);
  Hash("shielddebriseffect", O(shieldDebrisEffect));
  Group("energy");
  F("maxenergy", O(maxEnergy), 1, 0, 1);
  F("regenrate", O(energyRegenRate), 0.1f, 0, 1);
  Group("triggers");
  TriggerBits("group", O(triggerGroup));
  Flag("attract", O(attract), 0);
  F("heatfactor", O(heatFactor), 1, 0, 10);
  F("poi_listener_radius", O(poiListenerRadius), 10, 0, 50);
  Group("glide");
  F("minfwdvel", O(glideMinFwdVel), 0, 0, 10);
  F("fwdvel", O(glideFwdVel), 6, 0, 10);
  F("downvel", O(glideDownVel), 3.426f, 0, 10);
  // Unlike the cosine rows, a DESC_ANGLE default is written in radians: 0.523599 is 30 degrees,
  // and the upper limit is a full turn.
  Num(DESC_ANGLE, "turnspeed", O(glideTurnSpeed), 0.523599f, 0, 6.28319f);
  Group("specialeffects");
  Hash("body", O(bodyEffect));
  Hash("eyecenter", O(eyeCenterEffect));
  Hash("eyeleft", O(eyeLeftEffect));
  Hash("eyeright", O(eyeRightEffect));
  // Five tags share the weapons array, each 4 bytes after the last, so "head" lands on weapons[4]
  // at 204 + 16 = 220. The order here has to match the index order noted on the member.
  Hash("handleft", O(weapons) + 0);
  Hash("handright", O(weapons) + 4);
  Hash("footleft", O(weapons) + 8);
  Hash("footright", O(weapons) + 12);
  Hash("head", O(weapons) + 16);
  Hash("spawneffect", O(spawnEffect));
  Hash("deatheffect", O(deathEffect));
  Flag("mirrorcharacter", O(mirrorCharacter), 0);
  Hash("stunned", O(stunnedEffect));
  F("stunoffsety", O(stunOffsetY), 0, 0, 5);
  F("hitoffsety", O(hitOffsetY), 0.6f, 0, 5);
  F("laserinvultime", O(laserInvulTime), 0.5f, 0, 5);
  Group("melee");
  Flag("canattackwhilehit", O(canAttackWhileHit), 0);
  F("damagemultiplier", O(damageMultiplier), 1, 0, 100);
  TriggerBits("affectedgroup", O(affectedGroup));
  Group("block");
  F("reflectcost", O(reflectCost), 0.2f, 0, 1);
  F("movespeed", O(blockMoveSpeed), 0, 0, 1);
  F("recoverytime", O(recoveryTime), 2.5f, 0, 10);
  F("freezetime", O(freezeTime), 0, 0, 10);
  F("freezeenergy", O(freezeEnergy), 0, 0, 10);
  F("blockopacity", O(blockOpacity), 1, 0, 1);
  Flag("superblock", O(superBlock), 0);
  Group("stun");
  Flag("ismeleehitstun", O(isMeleeHitStun), 0);
  Flag("pushbackstun", O(pushbackStun), 0);
  F("stundamagefactor", O(stunDamageFactor), 1, 0, 10);
  Hash("stunanim", O(stunAnim));
  Hash("breakblockanim", O(breakBlockAnim));
  Group("sound");
  Hash("deathbottomlesspit", O(deathBottomlessPit));
  Hash("deathtemptation", O(deathTemptation));
  Hash("2ddeathbottomlesspit", O(deathBottomlessPit2d));
  Hash("2ddeathtemptation", O(deathTemptation2d));
  Hash("jumpingsound", O(jumpingSound));
  Group("rumble");
  F("length", O(rumbleLength), 0.5f, 0, 1);
  F("force", O(rumbleForce), 50, 0, 100);
  Group("movementmode");
  Hash("mode", O(movementMode), PERSON_MODE_NORMAL);
  Hash("spline", O(spline));
  F("SplineWidth", O(splineWidth), 0, 0, 15);
  F("CorrectionSpeed", O(correctionSpeed), 0.5f, 0, 5);
  Group("ledge");
  F("hangtime", O(hangTime), 0.2f, 0, 5);
  F("animupoffset", O(animUpOffset), 1.7f, 0, 5);
  F("animinfwdoffset", O(animInFwdOffset), 0.4f, 0, 2);
  F("animoutfwdoffset", O(animOutFwdOffset), 0.8f, 0, 2);
  Num(DESC_COSANGLE, "grabangle", O(grabAngleCos), 30, 0, 1);
  F("grabspeedlimit", O(grabSpeedLimit), 2, 0, 10);
  F("movespeed", O(ledgeMoveSpeed), 2, 0, 10);
  Group("Throw");
  Hash("marker", O(throwMarker));
  Hash("impulsenote", O(throwImpulseNote));
  Hash("createnote", O(throwCreateNote));
  Group("Properties");
  Hash("archetype", O(archetype), 0x712A52D2);
  Group("knockback");
  Flag("faceplayer", O(facePlayer), 1);
  F("knockbackspeed", O(knockbackSpeed), 1, 0.1f, 20);
  F("recoverspeed", O(recoverSpeed), 1, 0.1f, 20);
  Group("stability");
  F("stabilityregenrate", O(stabilityRegenRate), 0, 0, 1);
  Group("pushboxfreeform");
  F("pushspeed", O(pushSpeed), 3, 0, 10);
  F("pushthreshold", O(pushThreshold), 0.5f, 0, 1);
  Group("webshot");
  F("webspeed", O(webSpeed), 10, 0, 100);
  F("grapplespeed", O(grappleSpeed), 10, 0, 100);
  F("webmaxlength", O(webMaxLength), 10, 0, 100);
  F("startslack", O(webStartSlack), 1, 0, 100);
  F("endslack", O(webEndSlack), 10, 0, 100);
  F("radius", O(webRadius), 10, 0, 100);
  // The lower limit of 1 matches the default, so zero segments lies outside the declared range.
  Add(DescEntry_Ranged(DescEntry_Int(DESC_INT, "numsubdivisions", O(webNumSubdivisions), 1), 1,
                       PERSON_WEB_MAX_SUBDIVISIONS));
  Add(DescEntry_Ranged(DescEntry_Int(DESC_INT, "numfaces", O(webNumFaces), 1), 1, PERSON_WEB_MAX_FACES));
  Hash("texture", O(webTexture));
  F("endspeed", O(webEndSpeed), 10, 0.5f, 100);
  // The angle is the full opening and the stored value is the cosine of half of it: 60 gives cos
  // 30, about 0.8660, and 70 below gives cos 35, about 0.8192.
  Num(DESC_COSHALFANGLE, "horzangle", O(webHorzAngleHalfCos), 60, 0, 1);
  Num(DESC_COSHALFANGLE, "vertangle", O(webVertAngleHalfCos), 70, 0, 1);
  Group("ladder");
  F("speed", O(ladderSpeed), 3, 0, 10);
  F("attachangle", O(ladderAttachAngle), 0.5f, 0, 1);
  // The three components are separate rows at 692, 696 and 700; only Y has a default other than
  // zero.
  F("attachoffsetX", O(ladderAttachOffset) + 0, 0, 0, 10);
  F("attachoffsetY", O(ladderAttachOffset) + 4, 1.7f, 0, 10);
  F("attachoffsetZ", O(ladderAttachOffset) + 8, 0, 0, 10);
  F("splineattachZ", O(ladderSplineAttachZ), 0, -10, 10);
  Group("bone_manipulation");
  // From here to the next heading, offsets are relative to one 56-byte element, so O must not be
  // used: forward_axis is 32 here and 560 + 32 = 592 in the record.
  Array("bone_manipulator", O(boneManipulators), 1, sizeof(PersonSimBoneManipulatorDesc), O(numBoneManipulators));
  // The 32 is the size of boneName and has to change together with it.
  Add(DescEntry_Sized(DESC_TEXT, "bonename", offsetof(PersonSimBoneManipulatorDesc, boneName), 32));
  Hash("forward_axis", offsetof(PersonSimBoneManipulatorDesc, forwardAxis), 0x62D277AF);
  Num(DESC_ANGLE, "max_horiz_angle", offsetof(PersonSimBoneManipulatorDesc, maxHorizAngle), 1.5708f, 0, 3.14159f);
  Num(DESC_ANGLE, "max_vert_angle", offsetof(PersonSimBoneManipulatorDesc, maxVertAngle), 1.5708f, 0, 3.14159f);
  F("turnspeed", offsetof(PersonSimBoneManipulatorDesc, turnSpeed), 1, 0, 60);
  Hash("interest_list_name", offsetof(PersonSimBoneManipulatorDesc, interestListName));
  Array("interest_list", O(interestLists), PERSONSIMDESC_MAX_INTEREST_LISTS, sizeof(PersonSimInterestListDesc),
        O(numInterestLists));
  Hash("name", offsetof(PersonSimInterestListDesc, name));
  Hash("interest_type", offsetof(PersonSimInterestListDesc, interestType));
  // A plain group again, which brings the offsets back to the record start before attackCallback
  // and the outcome array.
  Group("attackoutcomes");
  Hash("attackcallback", O(attackCallback));
  Array("attackoutcome", O(attackOutcomes), PERSONSIMDESC_MAX_OUTCOMES, sizeof(PersonSimAttackOutcome),
        O(numAttackOutcomes));
  F("damagefactor", offsetof(PersonSimAttackOutcome, damageFactor), 1, -10, 10);
  F("attributefactor", offsetof(PersonSimAttackOutcome, attributeFactor), 1, -10, 10);
  I(DESC_CRC, "type", offsetof(PersonSimAttackOutcome, type), -1);
  I(DESC_CRC, "attribute", offsetof(PersonSimAttackOutcome, attribute), -1);
}

#undef O

}  // namespace

// Builds the table on the first call and returns the same static array on later ones, so the
// caller must not free it. count may be null when only the rows are wanted.
const DescriptorEntry* PersonSimDesc_Fields(int* count) {
  if (gCount == 0) Build();
  if (count) *count = gCount;
  return gFields;
}

bool PersonSimDesc_IsMovementMode(u32 hash) { return hash == PERSON_MODE_NORMAL || hash == PERSON_MODE_SPLINE; }

bool PersonSimDesc_IsAxis(u32 hash) { return hash == 0x8CDC1683 || hash == 0xFBDB2615 || hash == 0x62D277AF; }

// ATTACK_ALL is tested on its own, so "all" passes whatever the attack type list itself accepts.
bool PersonSimDesc_IsOutcomeType(u32 hash) { return hash == ATTACK_ALL || AttackType_IsKnownOrNone(hash); }

// Fetching the fields first makes sure the table is built and counted before its address is handed
// over. The word checks are then installed per name kind, and the type is registered last with the
// record size.
void PersonSimDesc_Register() {
  int count = 0;
  const DescriptorEntry* fields = PersonSimDesc_Fields(&count);
  DescMgr::HostLabelWords(NameKind::MOVEMENT_MODE, PersonSimDesc_IsMovementMode);
  DescMgr::HostLabelWords(NameKind::BONE_AXIS, PersonSimDesc_IsAxis);
  DescMgr::HostLabelWords(NameKind::ATTACK_TYPE, PersonSimDesc_IsOutcomeType);
  DescMgr::HostLabelWords(NameKind::ATTACK_ATTRIBUTE, AttackAttribute_IsKnown);
  DescMgr::RegisterType((int)PERSONSIMDESC_TYPE, "person", nullptr, nullptr, sizeof(PersonSimDesc), fields, count,
                        nullptr);
}
