// Header-only writer of the big-endian stream formats: hash indexes
// (HashCompact images), ordinary stream files (a baked array whose index
// names each unit's data) and the duplicated-data file of a city. Used by
// the tests and the baker; the readers check everything this writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bake {

inline void PutBE32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = (uint8_t)(x >> 24);
  v[at + 1] = (uint8_t)(x >> 16);
  v[at + 2] = (uint8_t)(x >> 8);
  v[at + 3] = (uint8_t)x;
}

inline void AppendBE32(std::vector<uint8_t>& v, uint32_t x) {
  v.resize(v.size() + 4);
  PutBE32(v, v.size() - 4, x);
}

inline void AppendBE16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back((uint8_t)(x >> 8));
  v.push_back((uint8_t)x);
}

inline void PadTo(std::vector<uint8_t>& v, size_t multiple) {
  while (v.size() % multiple) v.push_back(0);
}

inline uint32_t KeyOf(const std::vector<uint8_t>& e) {
  return ((uint32_t)e[0] << 24) | ((uint32_t)e[1] << 16) | ((uint32_t)e[2] << 8) | e[3];
}

// A HashCompact image: header, bucket table, elements grouped by bucket
// (key mod buckets; table order kept within a bucket). Each element is
// elementSize bytes starting with its big-endian key.
inline std::vector<uint8_t> HashCompact(uint32_t buckets, uint32_t elementSize,
                                        std::vector<std::vector<uint8_t>> elements) {
  if (buckets > 0) {
    std::stable_sort(elements.begin(), elements.end(), [&](const auto& a, const auto& b) {
      return KeyOf(a) % buckets < KeyOf(b) % buckets;
    });
  }
  std::vector<uint8_t> v;
  AppendBE32(v, buckets);
  AppendBE32(v, (uint32_t)elements.size());
  AppendBE32(v, 32);
  AppendBE32(v, 32 + 4 * buckets);
  AppendBE32(v, elementSize);
  v.resize(32, 0);
  for (uint32_t b = 0; b < buckets; b++) {
    uint32_t first = 0;
    while (first < elements.size() && KeyOf(elements[first]) % buckets < b) first++;
    AppendBE32(v, first);
  }
  for (auto e : elements) {
    e.resize(elementSize, 0);
    v.insert(v.end(), e.begin(), e.end());
  }
  return v;
}

// {key, aux, offset} element.
inline std::vector<uint8_t> Element3(uint32_t key, uint32_t aux, uint32_t offset) {
  std::vector<uint8_t> e;
  AppendBE32(e, key);
  AppendBE32(e, aux);
  AppendBE32(e, offset);
  return e;
}

struct StreamItem {
  uint32_t id;
  std::vector<uint8_t> data;
};

// An ordinary stream file: a baked array image (32-byte header, index, the
// data area at the data alignment) whose elements are {unit id, data size,
// offset of the data from the data area}. Items are 128-byte aligned.
inline std::vector<uint8_t> StreamFile(const std::vector<StreamItem>& items, uint32_t buckets = 0,
                                       uint32_t alignLog2 = 7) {
  if (buckets == 0) buckets = (uint32_t)items.size() / 2 + 1;
  std::vector<std::vector<uint8_t>> elements;
  uint32_t offset = 0;
  for (const StreamItem& it : items) {
    elements.push_back(Element3(it.id, (uint32_t)it.data.size(), offset));
    offset += ((uint32_t)it.data.size() + 127) / 128 * 128;
  }
  std::vector<uint8_t> index = HashCompact(buckets, 12, elements);
  std::vector<uint8_t> v;
  AppendBE32(v, 0x76617073);
  AppendBE32(v, 0);
  AppendBE32(v, (uint32_t)items.size());
  AppendBE16(v, (uint16_t)alignLog2);
  AppendBE16(v, 0);
  AppendBE32(v, 0);
  AppendBE32(v, 0);            // type id
  AppendBE32(v, 0x5354524D);  // conversion id
  AppendBE32(v, (uint32_t)(32 + index.size()));
  v.insert(v.end(), index.begin(), index.end());
  PadTo(v, (size_t)1 << alignLog2);
  for (const StreamItem& it : items) {
    v.insert(v.end(), it.data.begin(), it.data.end());
    PadTo(v, 128);
  }
  return v;
}

// One (cell, previous cell) block of a duplicated-data file: the copies of
// six kinds (cells, ROM instances, collision shapes, textures, mesh data,
// meshes), each kind a list of items.
struct DuplBlock {
  uint32_t cell;
  uint32_t previousCell;
  std::vector<StreamItem> kinds[6];
};

// A duplicated-data file: the blocks' copies, then each block's six tables,
// then the top table area (at whole sectors before the last sector) and the
// trailer sector whose first word is the top table's size.
inline std::vector<uint8_t> DuplDataFile(const std::vector<DuplBlock>& blocks) {
  constexpr uint32_t kSector = 2048;
  std::vector<uint8_t> v(kSector, 0);  // a leading sector, so no offset is 0
  struct Placed {
    uint32_t offset, size;
  };
  std::vector<Placed> placed;
  for (const DuplBlock& b : blocks) {
    std::vector<std::vector<uint8_t>> tables[6];
    for (int k = 0; k < 6; k++) {
      for (const StreamItem& it : b.kinds[k]) {
        PadTo(v, 16);
        tables[k].push_back(Element3(it.id, (uint32_t)v.size(), (uint32_t)it.data.size()));
        v.insert(v.end(), it.data.begin(), it.data.end());
      }
    }
    PadTo(v, 16);
    uint32_t start = (uint32_t)v.size();
    for (int k = 0; k < 6; k++) {
      std::vector<uint8_t> t = HashCompact((uint32_t)tables[k].size(), 12, tables[k]);
      v.insert(v.end(), t.begin(), t.end());
    }
    placed.push_back({start, (uint32_t)v.size() - start});
  }
  // Top table: one element per cell, then per element its three arrays.
  std::vector<uint32_t> cells;
  for (const DuplBlock& b : blocks) {
    if (std::find(cells.begin(), cells.end(), b.cell) == cells.end()) cells.push_back(b.cell);
  }
  std::vector<std::vector<uint8_t>> elements;
  for (uint32_t c : cells) {
    std::vector<uint8_t> e;
    AppendBE32(e, c);
    uint16_t n = 0;
    for (const DuplBlock& b : blocks) n += b.cell == c;
    AppendBE16(e, 0);
    AppendBE16(e, n);
    e.resize(20, 0);
    elements.push_back(e);
  }
  uint32_t buckets = (uint32_t)cells.size();
  std::vector<uint8_t> top = HashCompact(buckets, 20, elements);
  // Arrays follow in the table's element order.
  for (uint32_t i = 0; i < cells.size(); i++) {
    uint32_t c = KeyOf(std::vector<uint8_t>(top.begin() + 32 + 4 * buckets + 20 * i,
                                            top.begin() + 32 + 4 * buckets + 20 * i + 4));
    for (int part = 0; part < 3; part++) {
      for (size_t j = 0; j < blocks.size(); j++) {
        if (blocks[j].cell != c) continue;
        AppendBE32(top, part == 0 ? blocks[j].previousCell
                                  : part == 1 ? placed[j].offset : placed[j].size);
      }
    }
  }
  uint32_t topSize = (uint32_t)top.size();
  PadTo(v, kSector);
  v.insert(v.end(), top.begin(), top.end());
  PadTo(v, kSector);
  std::vector<uint8_t> trailer(kSector, 0);
  PutBE32(trailer, 0, topSize);
  v.insert(v.end(), trailer.begin(), trailer.end());
  return v;
}

}  // namespace bake
