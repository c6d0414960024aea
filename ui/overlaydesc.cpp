// The "overlay" desc type: its field table and fix-up (see overlaydesc.h).

#include "ui/overlaydesc.h"

#include "components/descmgr.h"

namespace {

// Describes the "overlay" record to the descriptor manager and converts its one byte-style colour
// after loading. OverlayDesc_Register fills gFields through BuildTable, then hands over that
// table, the record size and OverlayDesc_Fixup, which later works on a record in place. Each row
// ties a tag to a byte offset in OverlayDesc and a default, so the table and the struct have to
// change together.
constexpr u32 kOverlayType = 0xB9FF3CBE;  // "overlay"
// Has to equal the number of rows BuildTable appends; a row added there needs this raised with it,
// as it sizes gFields and is passed to the manager.
constexpr int kFieldCount = 83;

// The table holds addresses of literals, so it is built at run time; it
// lives in static storage as the descriptor manager keeps a pointer to it.
DescriptorEntry gFields[kFieldCount];

#define OFS(f) (u32) offsetof(OverlayDesc, f)

// The lambdas capture n by reference, so each call appends at the next slot. Tags such as "x" and
// "width" recur with different offsets, so a row's place after its group row is what tells them
// apart.
void BuildTable() {
  int n = 0;
  auto F = [&n](const char* tag, u32 offset, f32 def) { gFields[n++] = DescEntry_Float(DESC_FLOAT, tag, offset, def); };
  auto C = [&n](const char* tag, u32 offset, s32 def = 0) { gFields[n++] = DescEntry_Int(DESC_CRC, tag, offset, def); };
  auto G = [&n](const char* tag, u32 offset = 0) { gFields[n++] = DescEntry_Group(tag, offset); };
  G("fading");
  F("inrate", OFS(fadeInRate), 2.0f);
  F("outrate", OFS(fadeOutRate), -2.0f);
  F("fulltime", OFS(fadeFullTime), 0.5f);
  F("red", OFS(fadeRed), 0);
  F("green", OFS(fadeGreen), 0);
  F("blue", OFS(fadeBlue), 0);
  // Stored at the very end of the struct, offset 360, although its row sits in the "fading" group;
  // row order need not follow field order.
  F("camswtichfadingtime", OFS(camSwitchFadingTime), 0.4f);
  G("interacttext");
  F("x", OFS(interactX), 0);
  F("y", OFS(interactY), 0);
  F("size", OFS(interactSize), 1.0f);
  C("tex", OFS(interactTex));
  C("poitex", OFS(interactPoiTex));
  F("width", OFS(interactWidth), 0.2f);
  F("height", OFS(interactHeight), 0.1f);
  G("subtitles");
  F("y", OFS(subtitleY), 0.24f);
  F("x", OFS(subtitleX), 0.24f);
  F("width", OFS(subtitleWidth), 0.5f);
  C("align", OFS(subtitleAlign), (s32)0x66D24070);
  F("spacing", OFS(subtitleSpacing), 0.04f);
  F("scale", OFS(subtitleScale), 1.0f);
  G("loadicon");
  F("x", OFS(loadIconX), 0);
  F("y", OFS(loadIconY), 0);
  F("width", OFS(loadIconWidth), 0);
  F("height", OFS(loadIconHeight), 0);
  C("texture", OFS(loadIconTexture));
  C("highlight", OFS(loadIconHighlight));
  G("startmissionprompticon");
  F("staytime", OFS(promptStayTime), 0);
  F("fadetime", OFS(promptFadeTime), 0);
  F("x", OFS(promptX), 0);
  F("y", OFS(promptY), 0);
  F("width", OFS(promptWidth), 0);
  F("height", OFS(promptHeight), 0);
  C("texture", OFS(promptTexture));
  G("continueprompt");
  F("x", OFS(contX), 0);
  F("y", OFS(contY), 0);
  F("width", OFS(contWidth), 0);
  F("height", OFS(contHeight), 0);
  C("texture_ps2", OFS(contTexturePs2));
  C("texture_wii", OFS(contTextureWii));
  C("text", OFS(contText));
  C("font", OFS(contFont));
  // Colour and alpha defaults are on the 0..255 scale because the fix-up divides them too; 255
  // ends up as 1.0.
  gFields[n++] = DescEntry_Vector("color", OFS(contColor), 255, 255, 255);
  F("alpha", OFS(contAlpha), 255);
  F("staytime", OFS(contStayTime), 0);
  F("fadetime", OFS(contFadeTime), 0);
  G("titletextures");
  C("top", OFS(titleTop));
  C("bottom", OFS(titleBottom));
  gFields[n++] = DescEntry_Int(DESC_BOOL, "enabletitlebackground", OFS(enableTitleBackground), 1);
  gFields[n++] = DescEntry_Int(DESC_BOOL, "enabletitlecenter", OFS(enableTitleCenter), 1);
  F("centerscalewidth", OFS(centerScaleWidth), 1.0f);
  F("centerscaleheight", OFS(centerScaleHeight), 1.0f);
  F("centeryoffset", OFS(centerYOffset), 0);
  // An array group: 11 slots of 4 bytes, with the filled count kept in titleCenterCount. The
  // "name" offset is relative to a slot, so slot 2 lies at 196 + 2 * 4 = 204.
  gFields[n++] = DescEntry_Group("titlecentertexture", OFS(titleCenterTexture), 11, 4, OFS(titleCenterCount));
  C("name", 0);
  G("gameovertextures");
  C("top", OFS(gameOverTop));
  C("bottom", OFS(gameOverBottom));
  G("3dcursor");
  C("mesh", OFS(cursor3dMesh));
  F("xpos", OFS(cursor3dPos[0]), -1.95f);
  F("ypos", OFS(cursor3dPos[1]), -3.395f);
  F("zpos", OFS(cursor3dPos[2]), -5.0f);
  F("width", OFS(cursor3dWidth), 4.8f);
  F("height", OFS(cursor3dHeight), 3.62f);
  F("xangle", OFS(cursor3dAngle[0]), 0);
  F("yangle", OFS(cursor3dAngle[1]), 0);
  F("zangle", OFS(cursor3dAngle[2]), 0);
  G("cursor");
  F("size", OFS(cursorSize), 0.05f);
  F("xoffset", OFS(cursorXOffset), 0);
  F("yoffset", OFS(cursorYOffset), 0);
  F("safeframex", OFS(cursorSafeFrameX), 0.1f);
  F("safeframey", OFS(cursorSafeFrameY), 0.1f);
  // Slots are 8 bytes here, with the two hashes at 0 and 4: the clicked texture of slot 1 is at
  // 328 + 8 + 4 = 340.
  gFields[n++] = DescEntry_Group("cursortexture", OFS(cursorTexture), 4, sizeof(OverlayDesc::cursorTexture[0]),
                                 OFS(cursorTextureCount));
  C("texture", 0);
  C("clickedtexture", 4);
}

#undef OFS

}  // namespace

// The descriptor manager fixes each record up once.
void OverlayDesc_Fixup(void* record) {
  auto* d = static_cast<OverlayDesc*>(record);
  // Scales in place, so a second run on the same record would shrink the values again: 255 becomes
  // 1.0, then about 0.004.
  for (f32& c : d->contColor) c *= 1.0f / 255.0f;
  d->contAlpha *= 1.0f / 255.0f;
}

void OverlayDesc_Register() {
  // Has to come before RegisterType, which receives gFields by address. Building again rewrites
  // the same rows, as n restarts at 0.
  BuildTable();
  DescMgr::RegisterType((int)kOverlayType, "overlay", nullptr, OverlayDesc_Fixup, sizeof(OverlayDesc), gFields,
                        kFieldCount, nullptr);
}
