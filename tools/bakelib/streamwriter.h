// Header-only writer of the big-endian stream files, over the baked-array
// writers of dataset_writer.h: ordinary stream files (a baked array whose
// index names each unit's data) and the duplicated-data file of a city. Used
// by the tests and the baker; the readers check everything this writes.
#pragma once

#include "tools/bakelib/dataset_writer.h"

namespace bake {

// An ordinary stream file: items {unit id, data} at 128-byte alignment.
inline Bytes StreamFile(const std::vector<Item>& items, int buckets = -1) {
  ArrayOptions opt;
  opt.alignLog2 = 7;
  opt.buckets = buckets;
  return VarArrayImage(items, opt);
}

// One (cell, previous cell) block of a duplicated-data file: the copies of
// six kinds (cells, ROM instances, collision shapes, textures, mesh data,
// meshes).
struct DuplBlock {
  u32 cell;
  u32 previousCell;
  std::vector<Item> kinds[6];
};

// A duplicated-data file: a leading sector, the blocks' copies each followed
// by the block's six tables {id, offset of the copy, size}, then the top
// table area (whole sectors just before the last one) and the trailer
// sector, whose first word is the top table's size.
inline Bytes DuplDataFile(const std::vector<DuplBlock>& blocks) {
  constexpr size_t kSector = 2048;
  Bytes v(kSector, 0);
  std::vector<std::pair<u32, u32>> placed;  // block offset, size
  for (const DuplBlock& b : blocks) {
    std::vector<Element> tables[6];
    for (int k = 0; k < 6; k++) {
      for (const Item& it : b.kinds[k]) {
        PadTo(v, 16);
        tables[k].push_back({it.key, (u32)v.size(), (u32)it.bytes.size()});
        v.insert(v.end(), it.bytes.begin(), it.bytes.end());
      }
    }
    PadTo(v, 16);
    u32 start = (u32)v.size();
    for (const std::vector<Element>& t : tables) {
      Bytes image = HashCompactImage(t, (u32)t.size());
      v.insert(v.end(), image.begin(), image.end());
    }
    placed.push_back({start, (u32)v.size() - start});
  }
  // Top table: 20-byte elements {cell, u16 0, u16 n, three words}, then per
  // element in table order its previous cells, block offsets and sizes.
  std::vector<Element> cells;
  for (const DuplBlock& b : blocks) {
    auto it = std::find_if(cells.begin(), cells.end(), [&](const Element& e) { return e.key == b.cell; });
    if (it == cells.end())
      cells.push_back({b.cell, 1, 0});
    else
      it->aux++;
  }
  u32 buckets = (u32)cells.size();
  Bytes top = HashCompactImage(cells, buckets, 20);
  for (u32 i = 0; i < cells.size(); i++) {
    u32 cell = ReadBE32(top.data() + 32 + 4 * buckets + 20 * i);
    for (int part = 0; part < 3; part++) {
      for (size_t j = 0; j < blocks.size(); j++) {
        if (blocks[j].cell != cell) continue;
        PutU32(top, part == 0 ? blocks[j].previousCell : part == 1 ? placed[j].first : placed[j].second);
      }
    }
  }
  u32 topSize = (u32)top.size();
  PadTo(v, kSector);
  v.insert(v.end(), top.begin(), top.end());
  PadTo(v, kSector);
  Bytes trailer(kSector, 0);
  WriteBE32(trailer.data(), topSize);
  v.insert(v.end(), trailer.begin(), trailer.end());
  return v;
}

}  // namespace bake
