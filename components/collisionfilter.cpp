// Collision layers and the group filter: the 52 layer names, the layer table
// that InitGroupFilter builds (held as 64 masks of 64 bits, symmetric), and
// the collision rule for two filter infos. Main thread only.

#include <cstdlib>

#include "components/havokphysics.h"
#include "core/crc32.h"
#include "core/hostnames.h"

// clang-format off
const char* const HavokPhysics::mapzLayers[HAVOK_NUM_LAYERS] = {
    "layer_none",           "layer_static",          "layer_static_ncc",          "layer_static_nlc",
    "layer_static_nvlc",    "layer_dynamic",         "layer_dynamic_chain",       "layer_dynamic_ncc",
    "layer_dynamic_nvlc",   "layer_dynamic_pushbox", "layer_pressure_plate",      "layer_debris",
    "layer_ragdoll",        "layer_ragdoll_finish",  "layer_grapple",             "layer_grappletarget",
    "layer_pushbox_ray",    "layer_projectile",      "layer_player",              "layer_ai",
    "layer_car",            "layer_car_ncc",         "layer_phantom",             "layer_trigger_player",
    "layer_trigger_ai",     "layer_trigger_phantom", "layer_trigger_pushbox",     "layer_zone",
    "layer_eventbox_player", "layer_eventbox_ai",    "layer_wall_car",            "layer_wall_camera",
    "layer_wall_player",    "layer_wall_ai",         "layer_wall_playercar",      "layer_wall_person",
    "layer_wall_personcar", "layer_wall_personcamera", "layer_wall_vision",       "layer_wall_ragdoll_finish",
    "layer_wall_bullet",    "layer_bullet",          "layer_camera",              "layer_vision",
    "layer_lockon",         "layer_wheel",           "layer_explosion",           "layer_ring",
    "layer_peg",            "layer_person_collision", "layer_phantom_aionly",     "layer_shadewisp"};

namespace {

// Which of layers 1..51 each layer 1..51 meets besides layer 0. A leading
// '~' names the layers it does not meet instead.
const char* const kLayerRows[HAVOK_NUM_LAYERS] = {
    nullptr,
    "~1,13,15,23-40,47,48,50,51",                        // 1 static
    "1,3,5-9,11,12,14,16-22,41,43-46,49,50",             // 2 static_ncc
    "~13,15,23-40,44,47,48,51",                          // 3 static_nlc
    "1,3,5-9,11,12,14,16-22,41,42,45,46,49,50",          // 4 static_nvlc
    "~6,13,15,23-40,46,47,51",                           // 5 dynamic
    "1-4,6,10-12,14,16-22,41-46,49,50",                  // 6 dynamic_chain
    "1-5,7-12,14,16,17,19-22,41,43-45,49,50",            // 7 dynamic_ncc
    "1-5,7-12,14,16-22,41,42,45,49,50",                  // 8 dynamic_nvlc
    "~6,10,13,15,16,23-25,27-40,47,48,51",               // 9 dynamic_pushbox
    "1,3,5-8,11,12,14,16-22,41-46,49,50",                // 10 pressure_plate
    "1-10,12,17",                                        // 11 debris
    "1-12,14,16,17,20-22,41,44,45,49,50",                // 12 ragdoll
    "39",                                                // 13 ragdoll_finish
    "1-10,12,15,17",                                     // 14 grapple
    "14",                                                // 15 grappletarget
    "1-8,10,12,17",                                      // 16 pushbox_ray
    "1-12,14,16,20-22,43-45,49,50",                      // 17 projectile
    "1-6,8-10,18-22,32,34-37,49",                        // 18 player
    "1-10,18-22,33,35-37,50",                            // 19 ai
    "1-10,12,17-21,30,34,36,41,42",                      // 20 car
    "1-10,12,17-21,30,34,36,41",                         // 21 car_ncc
    "1-10,12,17-19,25,49",                               // 22 phantom
    "27,28",                                             // 23 trigger_player
    "27,29",                                             // 24 trigger_ai
    "22",                                                // 25 trigger_phantom
    "9",                                                 // 26 trigger_pushbox
    "23,24",                                             // 27 zone
    "23",                                                // 28 eventbox_player
    "24",                                                // 29 eventbox_ai
    "20,21",                                             // 30 wall_car
    "42",                                                // 31 wall_camera
    "18",                                                // 32 wall_player
    "19",                                                // 33 wall_ai
    "18,20,21",                                          // 34 wall_playercar
    "18,19",                                             // 35 wall_person
    "18-21",                                             // 36 wall_personcar
    "18,19,42",                                          // 37 wall_personcamera
    "43",                                                // 38 wall_vision
    "13",                                                // 39 wall_ragdoll_finish
    "41",                                                // 40 wall_bullet
    "1-10,12,20,21,40,41",                               // 41 bullet
    "1,3-6,8-10,20,31,37",                               // 42 camera
    "1-3,5-7,9,10,17,38",                                // 43 vision
    "1,2,5-7,9,10,12,17",                                // 44 lockon
    "1-10,12,17",                                        // 45 wheel
    "1-4,6,9,10",                                        // 46 explosion
    "48",                                                // 47 ring
    "5,47",                                              // 48 peg
    "1-10,12,17,18,22",                                  // 49 person_collision
    "2-10,12,17,19",                                     // 50 phantom_aionly
    "51",                                                // 51 shadewisp
};
// clang-format on

// The bits of layers 1..51 that a row names.
u64 RowMask(const char* row) {
  // A leading '~' only sets a flag here; the list after it is parsed the same way in both forms
  // and inverted at the end.
  bool except = *row == '~';
  if (except) row++;
  u64 bits = 0;
  while (*row) {
    char* end;
    // strtol leaves end on the first character after the number: '-' for a range, ',' before
    // another item, or the terminator. A single number is treated as a range of one, so "18,20,21"
    // sets bits 18, 20 and 21, and "18-21" sets bits 18 to 21.
    long a = strtol(row, &end, 10);
    long b = a;
    if (*end == '-') b = strtol(end + 1, &end, 10);
    // The 64-bit constant matters: layer numbers reach 51, beyond what a 32-bit shift can hold.
    for (long i = a; i <= b; i++) bits |= 1ull << i;
    // Step over the comma, or stay on the terminator so that the loop ends.
    row = *end == ',' ? end + 1 : end;
  }
  // Bits 1 to 51 only. Bit 0 is left out because InitGroupFilter sets it for each layer itself,
  // and bits 52 and up stay clear so that an inverted row cannot name layers that do not exist.
  // Row 3, for example, excludes 24 layers (13, 15, 23 to 40, 44, 47, 48 and 51) and so yields 27
  // bits.
  const u64 named = ((1ull << HAVOK_NUM_LAYERS) - 1) & ~1ull;
  return except ? named & ~bits : bits;
}

}  // namespace

// Until InitGroupFilter replaces the table, all layers meet one another and only the group test in
// IsCollisionEnabled can refuse a pair.
HavokPhysics::MyGroupFilter::MyGroupFilter() {
  for (u64& m : mCollisionLookupTable) m = ~0ull;
}

// A filter info carries the layer in its low 6 bits and a group in its upper 16. Two infos with
// the same group never collide, whatever their layers, but group 0 means no group and gives no
// such exemption. So 0x00030005 and 0x00030012 are refused for sharing group 3, while 0x00000005
// and 0x00030012 go on to the table, where layer 5 meets layer 18.
bool HavokPhysics::MyGroupFilter::IsCollisionEnabled(u32 a, u32 b) const {
  if ((a >> 16) != 0 && (a >> 16) == (b >> 16)) return false;
  // Only the row of a is consulted, so the answer is independent of argument order only while the
  // table is symmetric. A change to one entry of kLayerRows therefore needs its counterpart in the
  // other layer's row. The mask by 63 keeps the index inside the 64 rows.
  return (mCollisionLookupTable[a & 63] >> (b & 63)) & 1;
}

hkBool HavokPhysics::MyGroupFilter::isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const {
  return IsCollisionEnabled(a.getCollisionFilterInfo(), b.getCollisionFilterInfo());
}

// The ray takes part like a body, through its own filter info, so a ray given a non-zero group
// passes through bodies of that group.
hkBool HavokPhysics::MyGroupFilter::isCollisionEnabled(const hkpWorldRayCastInput& in, const hkpCollidable& c) const {
  return IsCollisionEnabled(in.m_filterInfo, c.getCollisionFilterInfo());
}

void HavokPhysics::InitGroupFilter() {
  if (!mpGroupFilter) return;
  u64* t = mpGroupFilter->mCollisionLookupTable;
  // Layer 0 meets everything, including the unnamed layers 52 to 63.
  t[0] = ~0ull;
  // Plain assignment drops the constructor's all-ones masks, which the OR below could not clear.
  // It also makes a second call build the same table. Layers 52 to 63 get nothing more than this
  // bit.
  for (u32 i = 1; i < 64; i++) t[i] = 1;  // everything meets layer 0
  // Starts at 1 because the row of layer 0 is null and RowMask reads through its argument. Layer
  // 39, with the row "13", ends up as 0x2001: bit 13 plus bit 0.
  for (u32 i = 1; i < HAVOK_NUM_LAYERS; i++) t[i] |= RowMask(kLayerRows[i]);
}

// Hashes the layer names one after another on each call until one matches. An unknown hash and the
// hash of "layer_none" both give 0, so a caller that has to tell them apart must ask
// HostIsCollisionLayer.
unsigned HavokPhysics::Crc32ToCollisionLayer(unsigned hash) {
  for (u32 i = 0; i < HAVOK_NUM_LAYERS; i++)
    if (Keystone::Crc32(mapzLayers[i]).Value() == hash) return i;
  // A zero hash counts as no layer given and becomes layer 0 without a report.
  if (hash) HostNames_ReportLack("collision layer", hash);  // Host: read as layer 0
  return 0;
}

bool HavokPhysics::HostIsCollisionLayer(unsigned hash) {
  for (u32 i = 0; i < HAVOK_NUM_LAYERS; i++)
    if (Keystone::Crc32(mapzLayers[i]).Value() == hash) return true;
  return false;
}

// The inverse of Crc32ToCollisionLayer for the named layers. Numbers from 52 up give 0; they can
// occur, since a 6-bit layer field reaches 63. A negative layer converted to unsigned by the
// caller lands in the same branch.
int HavokPhysics::CollisionLayerToCrc32(unsigned layer) {
  return layer < HAVOK_NUM_LAYERS ? (int)Keystone::Crc32(mapzLayers[layer]).Value() : 0;
}
