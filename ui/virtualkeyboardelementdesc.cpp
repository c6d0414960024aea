// The "virtualkeyboardelement" desc type: its field table and fix-up (see
// virtualkeyboardelementdesc.h).

#include "ui/virtualkeyboardelementdesc.h"

#include "components/descmgr.h"

namespace {

// Describes the keyboard's settings record to the descriptor manager. Registration first fills a
// static table that maps each tag to an offset in the record, with a type and a default, then
// hands over the table together with the fix-up. The fix-up later rescales the two key opacities
// in a loaded record.
constexpr u32 kType = 0xFD8A0B6E;  // "virtualkeyboardelement"
// Counts group entries as well as fields and must equal the number of entries BuildTable adds. The
// index there is unchecked, so a new field without a higher count would write past the array.
constexpr int kFieldCount = 57;

// Built at run time (the entries hold addresses of literals); static
// storage because the descriptor manager keeps a pointer to it.
DescriptorEntry gFields[kFieldCount];

#define OFS(f) (u32) offsetof(VirtualKeyboardElementDesc, f)

// The index restarts at 0 on each call, so running it again rewrites the same entries. Unless a
// line says otherwise, floats default to 0, textures to 0 (none) and booleans to 1.
void BuildTable() {
  int n = 0;
  auto F = [&n](const char* tag, u32 offset, f32 def = 0.0f) {
    gFields[n++] = DescEntry_Float(DESC_FLOAT, tag, offset, def);
  };
  auto C = [&n](const char* tag, u32 offset) { gFields[n++] = DescEntry_Int(DESC_CRC, tag, offset, 0); };
  auto B = [&n](const char* tag, u32 offset) { gFields[n++] = DescEntry_Int(DESC_BOOL, tag, offset, 1); };
  auto G = [&n](const char* tag) { gFields[n++] = DescEntry_Group(tag, 0); };
  G("type");
  B("qwertykb", OFS(qwertykb));
  // Tags such as "x" and "textscale" recur under several groups with different offsets, so an
  // entry has to stay below its own group line.
  G("settings");
  F("x", OFS(x));
  F("y", OFS(y));
  F("xwidescreen", OFS(xWide));
  F("ywidescreen", OFS(yWide));
  F("keysize", OFS(keySize));
  F("keysizews", OFS(keySizeWide));
  F("lineindent", OFS(lineIndent));
  F("keygap", OFS(keyGap));
  F("keygapwidescreen", OFS(keyGapWide));
  F("linegap", OFS(lineGap));
  C("keytexture", OFS(keyTexture));
  // The default is in file units, so it becomes full opacity, 1.0, after the fix-up.
  F("keyalpha", OFS(keyAlpha), 255.0f);
  F("keyselectedalpha", OFS(keySelectedAlpha), 255.0f);
  F("textscale", OFS(textScale), 1.0f);
  F("textscalews", OFS(textScaleWide), 1.0f);
  F("highlightscale", OFS(highlightScale), 1.0f);
  F("highlightvalue", OFS(highlightValue), 1.0f);
  B("highlightbutton", OFS(highlightButton));
  G("specialkeys");
  F("spacewidth", OFS(spaceWidth));
  F("spacewidthws", OFS(spaceWidthWide));
  F("specialleftx", OFS(specialLeftX));
  F("specialrightx", OFS(specialRightX));
  F("widescreenleftx", OFS(wideLeftX));
  F("widescreenrightx", OFS(wideRightX));
  F("specialy", OFS(specialY));
  F("widescreeny", OFS(wideY));
  F("specialwidth", OFS(specialWidth));
  F("widescreenwidth", OFS(wideWidth));
  C("spacekeytexture", OFS(spaceKeyTexture));
  C("backkeytexture", OFS(backKeyTexture));
  C("enterkeytexture", OFS(enterKeyTexture));
  C("shiftkeytexture", OFS(shiftKeyTexture));
  C("cancelkeytexture", OFS(cancelKeyTexture));
  B("textenabled", OFS(textEnabled));
  F("textscale", OFS(specialTextScale), 1.0f);
  F("textscalews", OFS(specialTextScaleWide), 1.0f);
  F("highlighttextscale", OFS(highlightTextScale), 1.0f);
  G("input");
  F("x", OFS(inputX));
  F("y", OFS(inputY));
  F("width", OFS(inputWidth));
  F("height", OFS(inputHeight));
  C("texture", OFS(inputTexture));
  G("background");
  F("x", OFS(bgX));
  F("y", OFS(bgY));
  F("width", OFS(bgWidth));
  F("height", OFS(bgHeight));
  C("sidetextureid", OFS(sideTexture));
  G("prompttext");
  F("x", OFS(promptX));
  F("y", OFS(promptY));
  F("textscale", OFS(promptScale), 1.0f);
}

#undef OFS

}  // namespace

// The descriptor manager fixes each record up once.
void VirtualKeyboardElementDesc_Fixup(void* record) {
  auto* d = static_cast<VirtualKeyboardElementDesc*>(record);
  // Changes the record in place, so it must run once per record: 255 becomes 1.0, and a second
  // pass would make that about 0.004.
  d->keyAlpha *= 1.0f / 255.0f;
  d->keySelectedAlpha *= 1.0f / 255.0f;
}

void VirtualKeyboardElementDesc_Register() {
  // The table is filled before its address is passed on.
  BuildTable();
  DescMgr::RegisterType((int)kType, "virtualkeyboardelement", nullptr, VirtualKeyboardElementDesc_Fixup,
                        sizeof(VirtualKeyboardElementDesc), gFields, kFieldCount, nullptr);
}
