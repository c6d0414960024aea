// A TrueType subsetter for the baker and for tests: the text manager reads
// its font from a 65,536-byte buffer, so the disc carries a subset of a
// larger font holding only the characters the game prints.
//
// The subset keeps glyph 0, the glyphs of the given character codes (looked
// up in the font's Unicode cmap) and every component of their composite
// glyphs, renumbered in that order. It writes head, hhea, maxp, hmtx, loca
// (long form), glyf, a format-4 cmap of the kept codes, a format-3 post and,
// when asked to keep hinting, the font's cvt, fpgm, prep and gasp. Without
// hinting the glyph instructions are dropped as well. Every offset and count
// read from the source is checked against its table; a font that cannot be
// read gives an empty result. Header-only; host memory, any thread.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/bakelib/bytes.h"

namespace bakelib {

namespace ttf_detail {

struct Table {
  const u8* data = nullptr;
  u32 size = 0;
};

inline u32 Tag(const char* t) { return (u32)(u8)t[0] << 24 | (u32)(u8)t[1] << 16 | (u32)(u8)t[2] << 8 | (u8)t[3]; }

class Reader {
 public:
  explicit Reader(const std::vector<u8>& font) : mFont(font) {}

  bool Open() {
    if (mFont.size() < 12) return false;
    u32 n = ReadBE16(&mFont[4]);
    if (12 + 16ull * n > mFont.size()) return false;
    for (u32 i = 0; i < n; i++) {
      const u8* r = &mFont[12 + 16 * i];
      u32 off = ReadBE32(r + 8), len = ReadBE32(r + 12);
      if ((u64)off + len > mFont.size()) return false;
      mTables[ReadBE32(r)] = Table{mFont.data() + off, len};
    }
    return true;
  }
  Table Get(const char* tag) const {
    auto it = mTables.find(Tag(tag));
    return it == mTables.end() ? Table{} : it->second;
  }

 private:
  const std::vector<u8>& mFont;
  std::map<u32, Table> mTables;
};

// Glyph of code in a format-4 subtable at sub (inside cmap); 0 when none.
inline u32 Format4Glyph(const Table& cmap, u32 sub, u32 code) {
  if (sub + 14 > cmap.size) return 0;
  const u8* s = cmap.data + sub;
  u32 segX2 = ReadBE16(s + 6);
  if (sub + 16ull + 4ull * segX2 > cmap.size) return 0;
  const u8* ends = s + 14;
  const u8* starts = ends + segX2 + 2;
  const u8* deltas = starts + segX2;
  const u8* ranges = deltas + segX2;
  for (u32 i = 0; i < segX2; i += 2) {
    if (code > ReadBE16(ends + i)) continue;
    if (code < ReadBE16(starts + i)) return 0;
    u32 ro = ReadBE16(ranges + i);
    if (!ro) return (code + ReadBE16(deltas + i)) & 0xFFFF;
    u64 at = (u64)(ranges + i - cmap.data) + ro + 2ull * (code - ReadBE16(starts + i));
    if (at + 2 > cmap.size) return 0;
    u32 g = ReadBE16(cmap.data + at);
    return g ? (g + ReadBE16(deltas + i)) & 0xFFFF : 0;
  }
  return 0;
}

// The (3, 1) format-4 subtable's offset, or 0.
inline u32 FindUnicodeFormat4(const Table& cmap) {
  if (cmap.size < 4) return 0;
  u32 n = ReadBE16(cmap.data + 2);
  if (4 + 8ull * n > cmap.size) return 0;
  for (u32 i = 0; i < n; i++) {
    const u8* r = cmap.data + 4 + 8 * i;
    u32 off = ReadBE32(r + 4);
    if (ReadBE16(r) == 3 && ReadBE16(r + 2) == 1 && off + 2ull <= cmap.size && ReadBE16(cmap.data + off) == 4)
      return off;
  }
  return 0;
}

inline u32 Checksum(const std::vector<u8>& t) {
  u32 sum = 0;
  for (size_t i = 0; i < t.size(); i += 4) {
    u32 w = 0;
    for (size_t k = 0; k < 4; k++) w = w << 8 | (i + k < t.size() ? t[i + k] : 0);
    sum += w;
  }
  return sum;
}

// Byte length of the composite description starting at g + 10, and its
// component glyph ids; false when it runs past the glyph.
inline bool CompositeParts(const u8* g, u32 size, std::vector<u32>* parts, u32* partsEnd, bool* hasInstr) {
  u32 p = 10;
  for (;;) {
    if (p + 4 > size) return false;
    u32 flags = ReadBE16(g + p);
    parts->push_back(ReadBE16(g + p + 2));
    p += 4 + ((flags & 1) ? 4 : 2);
    if (flags & 8)
      p += 2;
    else if (flags & 0x40)
      p += 4;
    else if (flags & 0x80)
      p += 8;
    if (p > size) return false;
    *hasInstr = *hasInstr || (flags & 0x100);
    if (!(flags & 0x20)) break;
  }
  *partsEnd = p;
  return true;
}

}  // namespace ttf_detail

// See the top. codes are Unicode values (Latin-1 bytes map to themselves).
inline std::vector<u8> TTF_Subset(const std::vector<u8>& font, const std::vector<u32>& codes, bool keepHinting) {
  using namespace ttf_detail;
  Reader r(font);
  if (!r.Open()) return {};
  Table head = r.Get("head"), hhea = r.Get("hhea"), maxp = r.Get("maxp"), hmtx = r.Get("hmtx");
  Table loca = r.Get("loca"), glyf = r.Get("glyf"), cmap = r.Get("cmap"), post = r.Get("post");
  if (head.size < 54 || hhea.size < 36 || maxp.size < 6 || !glyf.data) return {};
  u32 numGlyphs = ReadBE16(maxp.data + 4);
  u32 numMetrics = ReadBE16(hhea.data + 34);
  bool longLoca = ReadBE16(head.data + 50) != 0;
  if (!numMetrics || numMetrics > numGlyphs) return {};
  if (loca.size < (numGlyphs + 1) * (longLoca ? 4u : 2u)) return {};
  if (hmtx.size < 4 * numMetrics + 2 * (numGlyphs - numMetrics)) return {};
  u32 sub = FindUnicodeFormat4(cmap);
  if (!sub) return {};

  auto glyphSpan = [&](u32 g, u32* start, u32* end) {
    *start = longLoca ? ReadBE32(loca.data + 4 * g) : 2 * ReadBE16(loca.data + 2 * g);
    *end = longLoca ? ReadBE32(loca.data + 4 * g + 4) : 2 * ReadBE16(loca.data + 2 * g + 2);
    return *start <= *end && *end <= glyf.size;
  };

  // Kept glyphs: old id -> new id, in order of first need.
  std::vector<u32> order{0};
  std::map<u32, u32> newId{{0, 0}};
  std::vector<std::pair<u32, u32>> codeGlyphs;  // code, old glyph
  auto keep = [&](u32 g) {
    if (g < numGlyphs && !newId.count(g)) {
      newId[g] = (u32)order.size();
      order.push_back(g);
    }
  };
  std::vector<u32> sorted = codes;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (u32 c : sorted) {
    if (c > 0xFFFE) continue;
    u32 g = Format4Glyph(cmap, sub, c);
    if (!g || g >= numGlyphs) continue;
    keep(g);
    codeGlyphs.push_back({c, g});
  }
  for (size_t i = 0; i < order.size(); i++) {  // components, transitively
    u32 s, e;
    if (!glyphSpan(order[i], &s, &e)) return {};
    if (e - s < 10 || (s16)ReadBE16(glyf.data + s) >= 0) continue;
    std::vector<u32> parts;
    u32 end;
    bool instr = false;
    if (!CompositeParts(glyf.data + s, e - s, &parts, &end, &instr)) return {};
    for (u32 p : parts) {
      if (p >= numGlyphs) return {};
      keep(p);
    }
  }

  // glyf and loca.
  bake::Bytes glyfOut, locaOut;
  for (u32 g : order) {
    bake::PutU32(locaOut, (u32)glyfOut.size());
    u32 s, e;
    glyphSpan(g, &s, &e);
    if (e - s < 10) {
      bake::PadTo(glyfOut, 4);
      continue;
    }
    std::vector<u8> gl(glyf.data + s, glyf.data + e);
    s16 contours = (s16)ReadBE16(gl.data());
    if (contours < 0) {
      std::vector<u32> parts;
      u32 end;
      bool instr = false;
      CompositeParts(gl.data(), (u32)gl.size(), &parts, &end, &instr);
      u32 p = 10;
      for (;;) {  // renumber the components (and drop instructions when asked)
        u32 flags = ReadBE16(&gl[p]);
        WriteBE16(&gl[p + 2], (u16)newId[ReadBE16(&gl[p + 2])]);
        if (!keepHinting) WriteBE16(&gl[p], (u16)(flags & ~0x100u));
        p += 4 + ((flags & 1) ? 4 : 2);
        p += (flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0;
        if (!(flags & 0x20)) break;
      }
      if (!keepHinting) gl.resize(end);
    } else if (!keepHinting) {
      u32 at = 10 + 2 * (u32)contours;
      if (at + 2 > gl.size()) return {};
      u32 n = ReadBE16(&gl[at]);
      if (at + 2 + n > gl.size()) return {};
      gl.erase(gl.begin() + at + 2, gl.begin() + at + 2 + n);
      WriteBE16(&gl[at], 0);
    }
    bake::PutRaw(glyfOut, gl.data(), gl.size());
    bake::PadTo(glyfOut, 4);
  }
  bake::PutU32(locaOut, (u32)glyfOut.size());

  // hmtx: full metrics for every kept glyph.
  bake::Bytes hmtxOut;
  for (u32 g : order) {
    u32 m = g < numMetrics ? g : numMetrics - 1;
    bake::PutU16(hmtxOut, ReadBE16(hmtx.data + 4 * m));
    bake::PutU16(hmtxOut, g < numMetrics ? ReadBE16(hmtx.data + 4 * g + 2)
                                         : ReadBE16(hmtx.data + 4 * numMetrics + 2 * (g - numMetrics)));
  }

  // cmap: one segment per run of consecutive codes with consecutive glyphs.
  struct Seg {
    u32 start, end, glyph;
  };
  std::vector<Seg> segs;
  for (auto& [c, g] : codeGlyphs) {
    u32 ng = newId[g];
    if (!segs.empty() && segs.back().end + 1 == c && segs.back().glyph + (c - segs.back().start) == ng)
      segs.back().end = c;
    else
      segs.push_back({c, c, ng});
  }
  segs.push_back({0xFFFF, 0xFFFF, 0});
  u32 segCount = (u32)segs.size(), pow2 = 1, log2 = 0;
  while (pow2 * 2 <= segCount) pow2 *= 2, log2++;
  bake::Bytes sub4;
  bake::PutU16(sub4, 4);
  bake::PutU16(sub4, 16 + 8 * segCount);
  bake::PutU16(sub4, 0);
  bake::PutU16(sub4, 2 * segCount);
  bake::PutU16(sub4, 2 * pow2);
  bake::PutU16(sub4, log2);
  bake::PutU16(sub4, 2 * segCount - 2 * pow2);
  for (const Seg& s : segs) bake::PutU16(sub4, s.end);
  bake::PutU16(sub4, 0);
  for (const Seg& s : segs) bake::PutU16(sub4, s.start);
  for (const Seg& s : segs) bake::PutU16(sub4, s.start == 0xFFFF ? 1 : (s.glyph - s.start) & 0xFFFF);
  for (size_t i = 0; i < segs.size(); i++) bake::PutU16(sub4, 0);
  bake::Bytes cmapOut;
  bake::PutU16(cmapOut, 0);
  bake::PutU16(cmapOut, 1);
  bake::PutU16(cmapOut, 3);
  bake::PutU16(cmapOut, 1);
  bake::PutU32(cmapOut, 12);
  bake::PutRaw(cmapOut, sub4.data(), sub4.size());

  std::vector<u8> headOut(head.data, head.data + head.size);
  WriteBE32(&headOut[8], 0);
  WriteBE16(&headOut[50], 1);
  std::vector<u8> hheaOut(hhea.data, hhea.data + hhea.size);
  WriteBE16(&hheaOut[34], (u16)order.size());
  std::vector<u8> maxpOut(maxp.data, maxp.data + maxp.size);
  WriteBE16(&maxpOut[4], (u16)order.size());
  std::vector<u8> postOut(32, 0);
  if (post.size >= 32) memcpy(postOut.data(), post.data, 32);
  WriteBE32(&postOut[0], 0x00030000);

  std::map<u32, std::vector<u8>> out;
  out[Tag("head")] = headOut;
  out[Tag("hhea")] = hheaOut;
  out[Tag("maxp")] = maxpOut;
  out[Tag("hmtx")] = hmtxOut;
  out[Tag("loca")] = locaOut;
  out[Tag("glyf")] = glyfOut;
  out[Tag("cmap")] = cmapOut;
  out[Tag("post")] = postOut;
  if (keepHinting) {
    for (const char* t : {"cvt ", "fpgm", "prep", "gasp"}) {
      Table x = r.Get(t);
      if (x.data) out[Tag(t)] = std::vector<u8>(x.data, x.data + x.size);
    }
  }
  if (Table os2 = r.Get("OS/2"); os2.data) out[Tag("OS/2")] = std::vector<u8>(os2.data, os2.data + os2.size);

  // The file: offset table, directory (sorted by tag), tables 4-aligned.
  u32 n = (u32)out.size(), p2 = 1, l2 = 0;
  while (p2 * 2 <= n) p2 *= 2, l2++;
  bake::Bytes file;
  bake::PutU32(file, 0x00010000);
  bake::PutU16(file, n);
  bake::PutU16(file, 16 * p2);
  bake::PutU16(file, l2);
  bake::PutU16(file, 16 * n - 16 * p2);
  u32 offset = 12 + 16 * n;
  for (auto& [tag, data] : out) {
    bake::PutU32(file, tag);
    bake::PutU32(file, Checksum(data));
    bake::PutU32(file, offset);
    bake::PutU32(file, (u32)data.size());
    offset += ((u32)data.size() + 3) & ~3u;
  }
  size_t headAt = 0;
  for (auto& [tag, data] : out) {
    if (tag == Tag("head")) headAt = file.size();
    bake::PutRaw(file, data.data(), data.size());
    bake::PadTo(file, 4);
  }
  WriteBE32(&file[headAt + 8], 0xB1B0AFBAu - Checksum(file));
  return file;
}

// The printable Latin-1 codes: 0x20-0x7E and 0xA0-0xFF.
inline std::vector<u32> TTF_Latin1Codes() {
  std::vector<u32> c;
  for (u32 i = 0x20; i <= 0xFF; i++)
    if (i < 0x7F || i >= 0xA0) c.push_back(i);
  return c;
}

}  // namespace bakelib
