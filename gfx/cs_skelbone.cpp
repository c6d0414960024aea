// The bone-name table and its two lookups.

#include "gfx/cs_skelbone.h"

#include <cstring>

// Gives each bone type its name and translates between number and text in both directions. A
// string's position in the table is the type itself, so moving, inserting or removing an entry
// changes what the types stored in skeletons and animations mean. Number to name is a direct
// index; name to number is a linear search. They treat failure differently: a bad number yields
// the name at 0, while a bad name yields -1.
const char* const apzSkelBoneNames[SKELBONE_NUM_TYPES] = {
    "unknown",        "head",          "neck",          "neck1",         "neck2",         "neck3",
    "neck4",          "ponytail1",     "ponytail11",    "ponytail12",    "ponytail13",    "ponytail14",
    "ponytail2",      "ponytail21",    "ponytail22",    "ponytail23",    "ponytail24",    "hair0",
    "hair01",         "hair02",        "hair03",        "hair04",        "hair05",        "hair11",
    "hair12",         "hair13",        "hair2",         "hair21",        "hair22",        "hair23",
    "root",           "pelvis",        "spine",         "spine1",        "spine2",        "spine3",
    "spine4",         "l clavicle",    "l upperarm",    "l forearm",     "l hand",        "l finger0",
    "l finger01",     "l finger02",    "l finger1",     "l finger11",    "l finger12",    "l finger2",
    "l finger21",     "l finger22",    "l finger3",     "l finger31",    "l finger32",    "l finger4",
    "l finger41",     "l finger42",    "r clavicle",    "r upperarm",    "r forearm",     "r hand",
    "r finger0",      "r finger01",    "r finger02",    "r finger1",     "r finger11",    "r finger12",
    "r finger2",      "r finger21",    "r finger22",    "r finger3",     "r finger31",    "r finger32",
    "r finger4",      "r finger41",    "r finger42",    "l thigh",       "l calf",        "l foot",
    "l toe0",         "l toe01",       "l toe02",       "l toe1",        "l toe11",       "l toe12",
    "l toe2",         "l toe21",       "l toe22",       "l toe3",        "l toe31",       "l toe32",
    "l toe4",         "l toe41",       "l toe42",       "r thigh",       "r calf",        "r foot",
    "r toe0",         "r toe01",       "r toe02",       "r toe1",        "r toe11",       "r toe12",
    "r toe2",         "r toe21",       "r toe22",       "r toe3",        "r toe31",       "r toe32",
    "r toe4",         "r toe41",       "r toe42",       "tail",          "tail1",         "tail2",
    "tail3",          "tail4",         "l tail",        "l tail1",       "l tail2",       "l tail3",
    "l tail4",        "r tail",        "r tail1",       "r tail2",       "r tail3",       "r tail4",
    "l jacket1",      "l jacket2",     "l jacket3",     "r jacket1",     "r jacket2",     "r jacket3",
    "c jacket1",      "c jacket2",     "hood",          "l dress1",      "l dress11",     "l dress12",
    "l dress13",      "l dress2",      "l dress21",     "l dress22",     "l dress23",     "l dress3",
    "l dress31",      "l dress32",     "l dress33",     "l dress4",      "l dress41",     "l dress42",
    "l dress43",      "r dress1",      "r dress11",     "r dress12",     "r dress13",     "r dress2",
    "r dress21",      "r dress22",     "r dress23",     "r dress3",      "r dress31",     "r dress32",
    "r dress33",      "r dress4",      "r dress41",     "r dress42",     "r dress43",     "l ear",
    "r ear",          "l eye",         "l eyeball",     "l eyetop",      "l eyebottom",   "l eyelidtop",
    "l eyelidbottom", "r eye",         "r eyeball",     "r eyetop",      "r eyebottom",   "r eyelidtop",
    "r eyelidbottom", "tongue",        "mouth",         "mouthtop1",     "mouthtop2",     "mouthtop3",
    "mouthtop4",      "mouthtop5",     "mouthbottom1",  "mouthbottom2",  "mouthbottom3",  "mouthbottom4",
    "mouthbottom5",   "cape",          "l cape0",       "l cape01",      "l cape02",      "l cape1",
    "l cape11",       "l cape12",      "r cape0",       "r cape01",      "r cape02",      "r cape1",
    "r cape11",       "r cape12",      "m cape0",       "m cape01",      "m cape02",      "r frontleg0",
    "r frontleg01",   "r frontleg02",  "r frontleg03",  "r frontleg04",  "r middleleg0",  "r middleleg01",
    "r middleleg02",  "r middleleg03", "r middleleg04", "r backleg0",    "r backleg01",   "r backleg02",
    "r backleg03",    "r backleg04",   "l frontleg0",   "l frontleg01",  "l frontleg02",  "l frontleg03",
    "l frontleg04",   "l middleleg0",  "l middleleg01", "l middleleg02", "l middleleg03", "l middleleg04",
    "l backleg0",     "l backleg01",   "l backleg02",   "l backleg03",   "l backleg04",
};

void SkelBone_TypeToString2(int type, char* out) {
  // Both ends are tested because type is signed: 31 gives "pelvis", while -1 and 239 both give
  // entry 0. The caller can't tell such a fallback from a real type 0.
  const char* name = (type >= 0 && type < SKELBONE_NUM_TYPES) ? apzSkelBoneNames[type] : apzSkelBoneNames[0];
  // The copy has no length limit, so out must hold the longest entry. That is now "l
  // eyelidbottom", 14 characters plus the terminator; a new name may have at most 15 characters to
  // keep within SKELBONE_NAME_MAX.
  strcpy(out, name);
}

// Compares entry by entry from type 0, so an unknown name costs 239 comparisons. Repeated lookups
// are better done once and the number kept.
int SkelBone_StringToType(const char* name) {
  if (!name) return -1;
  // Relies on the table being full: with fewer strings than SKELBONE_NUM_TYPES the remaining
  // entries would be null, and strcmp must not be given null.
  for (int i = 0; i < SKELBONE_NUM_TYPES; i++) {
    // The whole string has to match, so "neck" gives 2 and not the 3 of "neck1".
    if (strcmp(apzSkelBoneNames[i], name) == 0) return i;
  }
  // Test for -1 before storing the result: in the unsigned 16-bit SkelBone::type it would become
  // 65535. Type 0 is not a failure here, since "unknown" is itself an entry.
  return -1;
}
