// The character desc types: registration, the text reader of "character",
// its fix-up and byte-order hook, and the level-name helpers.

#include "gfx/characterdesc.h"

#include <cstdio>
#include <cstring>

#include "components/descmgr.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "core/xmlparse.h"
#include "host/os.h"

namespace {

// kRowCharacter has no branch of its own in CharacterDesc_XML, so such a row is passed over like
// an unknown one.
enum { kRowCharacter = 0, kRowSkin, kRowSkeleton, kRowDamage, kRowRagdoll, kRowClose };

const XMLKeyword kRows[] = {{kRowCharacter, "character"}, {kRowSkin, "skin"},       {kRowSkeleton, "skeleton"},
                            {kRowDamage, "damage"},       {kRowRagdoll, "ragdoll"}, {kRowClose, "/character"},
                            {XML_KEYWORD_END, nullptr}};

// Filled by CharacterDesc_Register; static storage keeps the table valid after that call returns.
DescriptorEntry gPaletteFields[4];

// Host: the text is remembered, so that a name that finds nothing is named as written.
// Host: attr, when given, is the place the name is handed over from (see
// core/hostnames.h).
u32 Hash(const char* text, const char* attr = nullptr) {
  const u32 hash = Keystone::Crc32(text).Value();
  HostNames_Remember(hash, text);
  // An empty text is still hashed and remembered, but it is not handed over as a field's name.
  if (attr && text[0]) HostNames_Handed(hash, HOSTNAMES_FIELD, "character", attr);
  return hash;
}

// The name of a level of detail: name and "_lodN".
u32 LodHash(const char* name, int level, const char* attr) {
  // The extra 16 bytes leave room for the suffix, which is five characters for levels 0 to 3,
  // after the longest attribute value.
  char text[XML_VALUE_SIZE + 16], how[16];
  snprintf(how, sizeof how, "_lod%d", level);
  snprintf(text, sizeof text, "%s%s", name, how);
  // Only the base name carries attr. For "hero" and level 2 this hashes "hero_lod2", then records
  // it as derived from "hero" by "_lod2"; the full name's hash is returned.
  const u32 hash = Hash(text);
  HostNames_Derived(hash, Hash(name, attr), how);
  return hash;
}

// The attribute's text ("" when absent).
void Attr(XML* xml, const char* name, char* out) { XML_Tag1z(xml, name, out, XML_VALUE_SIZE, false); }

}  // namespace

bool CharacterDesc_Register() {
  // The offsets mirror CharacterPaletteDesc: the sections start at byte 4, after count, and within
  // each 12-byte section name is at 0, first at 4 and num at 8. A change to either struct must be
  // repeated here.
  gPaletteFields[0] =
      DescEntry_Group("palsection", 4, CHARACTERPALETTE_MAX_SECTIONS, sizeof(CharacterPaletteSection), 0);
  gPaletteFields[1] = DescEntry_Int(DESC_CRC, "name", 0, 0);
  gPaletteFields[2] = DescEntry_Int(DESC_INT, "first", 4, 0);
  gPaletteFields[3] = DescEntry_Int(DESC_INT, "num", 8, 256);
  bool ok = DescMgr::RegisterType((int)CHARACTER_DESC_TYPE, "character", CharacterDesc_XML, CharacterDesc_Fixup,
                                  sizeof(CharacterDesc), nullptr, 0, CharacterDesc_FlipEndian);
  // The &= does not short-circuit, so the palette type is registered even when "character" was
  // refused. This type is described by its field table, where "character" relies on its own
  // functions.
  ok &= DescMgr::RegisterType((int)CHARACTERPALETTE_DESC_TYPE, "characterpalette", nullptr, nullptr,
                              sizeof(CharacterPaletteDesc), gPaletteFields, 4, nullptr);
  return ok;
}

// Writes only useLod, the level names, the shadow-map names and one. The other fields keep what
// they held, which is why CharacterDesc_XML zeroes the record first.
void CharacterDesc_Init(CharacterDesc* desc, const char* mesh, const char* limbs, const char* skeleton,
                        const char* shadowMapLimbs, const char* shadowMapSkeleton, int useLod) {
  desc->useLod = useLod ? 1 : 0;
  u32 empty = Hash("");
  for (int i = 0; i < CHARACTER_NUM_LEVELS; i++) {
    // Without useLod only level 0 is filled, and it still takes the suffix: mesh "hero" becomes
    // "hero_lod0", not "hero".
    if (i > 0 && !useLod) {
      desc->mesh[i] = empty;
      desc->limbs[i] = empty;
      desc->skeleton[i] = 0;
      continue;
    }
    desc->mesh[i] = mesh[0] ? LodHash(mesh, i, "mesh") : empty;  // left out: no level's name
    desc->limbs[i] = limbs[0] ? LodHash(limbs, i, "limbs") : empty;
    desc->skeleton[i] = LodHash(skeleton, i, "skeleton");
  }
  desc->shadowMapLimbs = shadowMapLimbs[0] ? Hash(shadowMapLimbs, "shadowmaplimbs") : 0;
  desc->shadowMapSkeleton = shadowMapSkeleton[0] ? Hash(shadowMapSkeleton, "shadowmapskeleton") : 0;
  desc->one = 1.0f;
}

// No "_lodN" is added, so the caller passes complete names. The level's skeleton is left alone,
// and a level outside 0 to 3 is ignored without a report.
void CharacterDesc_SetMesh(CharacterDesc* desc, int level, const char* mesh, const char* limbs) {
  if (level < 0 || level >= CHARACTER_NUM_LEVELS) return;
  desc->mesh[level] = Hash(mesh);
  desc->limbs[level] = Hash(limbs);
}

bool CharacterDesc_AddSkin(CharacterDesc* desc, const char* skin, int group, const char* billboard) {
  // Both checks come before the first write, so a refused skin leaves the record and its count
  // unchanged.
  if (desc->numSkins >= (u32)CHARACTER_MAX_SKINS) {
    OSReport("CharacterDesc - Error, %s: more than %d skins, '%s' refused\n", desc->name, CHARACTER_MAX_SKINS, skin);
    return false;
  }
  if (group < 0 || group >= CHARACTER_NUM_GROUPS) {
    OSReport("CharacterDesc - Error, %s: skin '%s' in texture group %d (0 to 4)\n", desc->name, skin, group);
    return false;
  }
  // The three skin arrays run in parallel: slot n of each belongs to the same skin.
  u32 n = desc->numSkins++;
  desc->skinTexture[n] = Hash(skin, "skin.name");
  desc->skinGroup[n] = (u32)group;
  desc->skinBillboard[n] = Hash(billboard, "skin.billboard");
  return true;
}

int CharacterDesc_XML(XML* xml, void* record) {
  CharacterDesc* desc = static_cast<CharacterDesc*>(record);
  // Starts numSkins and numDamage at 0, so rows append from the first slot, and supplies the
  // terminator for the name copied below.
  memset(desc, 0, sizeof *desc);
  char name[XML_VALUE_SIZE], mesh[XML_VALUE_SIZE], limbs[XML_VALUE_SIZE], skeleton[XML_VALUE_SIZE];
  char smLimbs[XML_VALUE_SIZE], smSkeleton[XML_VALUE_SIZE], text[XML_VALUE_SIZE];
  Attr(xml, "name", name);
  // Keeps at most 31 characters, so the last byte stays zero. The returned id is hashed from the
  // local name, so shortening the stored copy does not change it.
  memcpy(desc->name, name, strnlen(name, sizeof desc->name - 1));
  Attr(xml, "mesh", mesh);
  Attr(xml, "limbs", limbs);
  Attr(xml, "skeleton", skeleton);
  Attr(xml, "shadowmaplimbs", smLimbs);
  Attr(xml, "shadowmapskeleton", smSkeleton);
  int useLod = 0;
  XML_Tag1b(xml, "uselod", &useLod);
  CharacterDesc_Init(desc, mesh, limbs, skeleton, smLimbs, smSkeleton, useLod);
  Attr(xml, "alphatype", text);
  desc->alphaType = Hash(text, "alphatype");
  Attr(xml, "defaultanimtable", text);
  // Only the first character is tested, so any value starting with "0" picks the default table; an
  // absent attribute gives the hash of "".
  desc->defaultAnimTable = text[0] == '0' ? CHARACTER_DEFAULT_ANIMTABLE : Hash(text, "defaultanimtable");
  Attr(xml, "collision", text);
  desc->collision = Hash(text, "collision");
  // Without this return the loop would go on to read rows that follow the element.
  if (xml->opens - xml->closes <= 0) return (int)Hash(name);  // <character .../> holds no rows
  while (!xml->end) {
    XML_GetRow(xml, kRows);
    if (xml->keyword == (u32)kRowClose) break;
    if (xml->keyword == (u32)kRowSkin) {
      char billboard[XML_VALUE_SIZE];
      int group = 0;
      Attr(xml, "name", text);
      XML_Tag1i(xml, "group", &group);
      Attr(xml, "billboard", billboard);
      // The result is ignored: a refused skin has been reported, and reading goes on with the next
      // row.
      CharacterDesc_AddSkin(desc, text, group, billboard);
    } else if (xml->keyword == (u32)kRowSkeleton) {
      f32 offset = 0.0f;
      XML_Tag1f(xml, "offset", &offset);
      desc->skeletonOffset = offset;
    } else if (xml->keyword == (u32)kRowDamage) {
      Attr(xml, "character", text);
      // Stores the id only; CharacterDesc_Fixup turns it into a pointer later.
      if (desc->numDamage < (u32)CHARACTER_MAX_DAMAGE) desc->damage[desc->numDamage++].raw = Hash(text, "damage.character");
    } else if (xml->keyword == (u32)kRowRagdoll) {
      Attr(xml, "name", text);
      desc->ragdoll = Hash(text, "ragdoll.name");
    }
    // Reached by every row but the closing one, recognised or not, once its attributes have been
    // read.
    XML_SkipSection(xml);
  }
  return (int)Hash(name);
}

void CharacterDesc_Fixup(void* record) {
  CharacterDesc* desc = static_cast<CharacterDesc*>(record);
  // Clamping comes before the damage loop, which would otherwise index past its two slots.
  if (desc->numSkins > (u32)CHARACTER_MAX_SKINS) {
    OSReport("CharacterDesc - Error, %s: %u skins, only %d kept\n", desc->name, desc->numSkins, CHARACTER_MAX_SKINS);
    desc->numSkins = CHARACTER_MAX_SKINS;
  }
  if (desc->numDamage > (u32)CHARACTER_MAX_DAMAGE) desc->numDamage = CHARACTER_MAX_DAMAGE;
  // The pointer replaces the id in the same four bytes, so this must run once per record: a second
  // pass would look pointers up as ids.
  for (u32 i = 0; i < desc->numDamage; i++)
    desc->damage[i] =
        static_cast<const CharacterDesc*>(DescMgr::FindID((int)desc->damage[i].raw, (int)CHARACTER_DESC_TYPE));
}

void CharacterDesc_FlipEndian(void* record) {
  u8* p = static_cast<u8*>(record);
  // Skips the 32 name bytes and swaps the other 352 as 88 words. This works because every field
  // after name is four bytes wide; a narrower field would be scrambled.
  for (u32 at = offsetof(CharacterDesc, useLod); at < sizeof(CharacterDesc); at += 4) SwapBE32InPlace(p + at);
  if (!gHostNamesRecording) return;
  // Host: the binary record holds the names as the text reader made them
  // (a level's name, never its base): each from its attribute.
  const CharacterDesc* d = static_cast<const CharacterDesc*>(record);
  const u32 empty = Keystone::Crc32("").Value();
  // Follows CharacterDesc_Init: without useLod the higher levels hold no real names.
  for (int l = 0; l < CHARACTER_NUM_LEVELS && (l == 0 || d->useLod); l++) {
    char how[16];
    snprintf(how, sizeof how, "_lod%d", l);
    HostNames_HandedAs(d->mesh[l], how, HOSTNAMES_FIELD, "character", "mesh");
    if (d->limbs[l] != empty) HostNames_HandedAs(d->limbs[l], how, HOSTNAMES_FIELD, "character", "limbs");
    HostNames_HandedAs(d->skeleton[l], how, HOSTNAMES_FIELD, "character", "skeleton");
  }
  HostNames_Handed(d->shadowMapLimbs, HOSTNAMES_FIELD, "character", "shadowmaplimbs");
  HostNames_Handed(d->shadowMapSkeleton, HOSTNAMES_FIELD, "character", "shadowmapskeleton");
  // The count comes straight from the record here, so it is bounded again: a count of 30 stops at
  // 21 instead of reading on into skinGroup.
  for (u32 i = 0; i < d->numSkins && i < (u32)CHARACTER_MAX_SKINS; i++) {
    HostNames_Handed(d->skinTexture[i], HOSTNAMES_FIELD, "character", "skin.name");
    HostNames_Handed(d->skinBillboard[i], HOSTNAMES_FIELD, "character", "skin.billboard");
  }
  HostNames_Handed(d->alphaType, HOSTNAMES_FIELD, "character", "alphatype");
  // The default is a fixed id, not the hash of a text in the attribute, so there is no name to
  // hand over.
  if (d->defaultAnimTable != CHARACTER_DEFAULT_ANIMTABLE)
    HostNames_Handed(d->defaultAnimTable, HOSTNAMES_FIELD, "character", "defaultanimtable");
  HostNames_Handed(d->collision, HOSTNAMES_FIELD, "character", "collision");
  for (u32 i = 0; i < d->numDamage && i < (u32)CHARACTER_MAX_DAMAGE; i++)
    HostNames_Handed(d->damage[i].raw, HOSTNAMES_FIELD, "character", "damage.character");
  HostNames_Handed(d->ragdoll, HOSTNAMES_FIELD, "character", "ragdoll.name");
}
