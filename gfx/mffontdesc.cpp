// The "font" desc: its text reader, its fix-up against the texture and the
// binary form's byte-order conversion.

#include "gfx/mffontdesc.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "components/descmgr.h"
#include "components/namedrecords.h"
#include "core/bereader.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/hostfields.h"
#include "core/hostnames.h"
#include "core/xmlparse.h"
#include "gfx/texobj.h"
#include "host/os.h"

namespace {

enum { kRowChar = 0, kRowClose = 1 };
const XMLKeyword kFontRows[] = {{kRowChar, "char"}, {kRowClose, "/font"}, {XML_KEYWORD_END, nullptr}};

// trunc(v) as an int; values outside the texture's reach (and NaN) are
// clamped, since the rectangles come from the disc.
int TruncPixels(f32 v) {
  if (!(v > -65536.0f)) return v < 0.0f ? -65536 : 0;
  if (v > 65536.0f) return 65536;
  return (int)v;
}

f32 ToCoord(int pixels, u32 size) { return (f32)((pixels * 1024) / (int)size) / 1024.0f; }

}  // namespace

int MFFontDesc_ParseXML(XML* xml, void* record) {
  MFFontDesc* desc = static_cast<MFFontDesc*>(record);
  memset(desc, 0, sizeof *desc);
  XML_Tag1z(xml, "name", desc->name, sizeof desc->name, false);
  char text[XML_VALUE_SIZE];
  XML_Tag1z(xml, "texture", text, sizeof text, false);
  desc->textureCrc = Keystone::Crc32(text).Value();
  HostNames_Remember(desc->textureCrc, text);
  HostNames_Handed(desc->textureCrc, HOSTNAMES_FIELD, "font", "texture");
  u32 count = 0;
  if (xml->opens - xml->closes > 0) {  // <font .../> holds no rows
    while (!xml->end) {
      XML_GetRow(xml, kFontRows);
      if (xml->keyword == (u32)kRowClose) break;
      if (xml->keyword == (u32)kRowChar && count < FONT_MAX_GLYPHS) {
        MyBitmapST& g = desc->glyphs[count++];
        int id = 0;
        XML_Tag1i(xml, "id", &id);
        g.code = (u32)id;
        XML_Tag4f(xml, "st", &g.left, &g.right, &g.top, &g.bottom);
      }
      XML_SkipSection(xml);
    }
  }
  const u32 name = Keystone::Crc32(desc->name).Value();
  HostNames_Remember(name, desc->name);  // a field it leaves out is told with its name
  return (int)name;
}

void MFFontDesc_Fixup(void* record) {
  MFFontDesc* desc = static_cast<MFFontDesc*>(record);
  TexRom* tex = static_cast<TexRom*>(DB_GetTex(desc->textureCrc));
  if (!tex) {
    // Host: the button font's is disc damage, which the fonts' set-up reports.
    if (strcasecmp(desc->name, NamedRecord_Get(NamedRecordId::BUTTON_FONT)->name) == 0) return;
    char giver[64];
    snprintf(giver, sizeof giver, "the font '%.32s'", desc->name);
    if (desc->textureCrc == 0)
      HostFields_ReportLeftOut(HostNeeded::FONT_TEXTURE, Keystone::Crc32(desc->name).Value());
    else
      HostNames_ReportLack("texture", desc->textureCrc, giver);
    return;
  }
  desc->texture = tex;
  u32 w = TexRom_Width(tex), h = TexRom_Height(tex);
  for (MyBitmapST& g : desc->glyphs) {
    g.left = ToCoord(TruncPixels(g.left), w);
    g.right = ToCoord(TruncPixels(g.right + 1.0f), w);
    g.top = ToCoord(TruncPixels(g.top), h);
    g.bottom = ToCoord(TruncPixels(g.bottom + 1.0f), h);
  }
}

void MFFontDesc_FlipEndian(void* record) {
  MFFontDesc* desc = static_cast<MFFontDesc*>(record);
  desc->textureCrc = ReadBE32(reinterpret_cast<const u8*>(&desc->textureCrc));
  desc->texture = nullptr;
  desc->zero[0] = desc->zero[1] = 0;
  for (MyBitmapST& g : desc->glyphs) {
    // Each field is read before it is written over in host order.
    HostBEReader r(&g, sizeof g, "MFFontDesc_FlipEndian");
    g.code = r.U32();
    g.left = r.F32();
    g.top = r.F32();
    g.right = r.F32();
    g.bottom = r.F32();
  }
  desc->name[sizeof desc->name - 1] = 0;
}

bool MFFontDesc_Register() {
  return DescMgr::RegisterType((int)MFFONTDESC_TYPE, "font", MFFontDesc_ParseXML, nullptr, sizeof(MFFontDesc), nullptr,
                               0, MFFontDesc_FlipEndian);
}
