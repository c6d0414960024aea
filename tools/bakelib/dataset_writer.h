// Writers of baked images, big-endian as on the disc: HashCompact indices,
// VarArrays, data sets and binary string files. Header-only, so that both
// the baker (tools/bake.cpp) and the tests include it by path. Host code on
// std::vector; nothing here touches engine state.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tools/bakelib/bytes.h"

namespace bake {

struct Item {
  u32 key;
  Bytes bytes;
};

struct ArrayOptions {
  u32 typeId = 0;
  u32 conversionId = 0;
  u32 alignLog2 = 4;     // data area and item alignment (items at least 4)
  int buckets = -1;      // -1: one per element (at least one)
  u32 elementSize = 12;  // bytes per index element; the tail is zero
  bool magic = false;    // "vaps" (a data set's top-level array)
  u32 extra = 0;         // the word at +16
};

// Index elements, in the order given: {key, aux, offset}.
struct Element {
  u32 key, aux, offset;
};

// A HashCompact image: elements grouped by bucket (key mod B), in the order
// given within a bucket; bucket table at +32, element table after it.
inline Bytes HashCompactImage(const std::vector<Element>& elements, u32 buckets, u32 elementSize = 12) {
  std::vector<Element> sorted = elements;
  if (buckets)
    std::stable_sort(sorted.begin(), sorted.end(),
                     [buckets](const Element& a, const Element& b) { return a.key % buckets < b.key % buckets; });
  u32 n = (u32)sorted.size();
  Bytes out;
  PutU32(out, buckets);
  PutU32(out, n);
  PutU32(out, 32);
  PutU32(out, 32 + 4 * buckets);
  PutU32(out, elementSize);
  out.resize(32, 0);
  for (u32 b = 0, i = 0; b < buckets; b++) {
    while (i < n && sorted[i].key % buckets < b) i++;
    PutU32(out, i);
  }
  for (const Element& e : sorted) {
    PutU32(out, e.key);
    PutU32(out, e.aux);
    PutU32(out, e.offset);
    out.resize(out.size() + elementSize - 12, 0);
  }
  return out;
}

// A VarArray image over items laid out in the order given.
inline Bytes VarArrayImage(const std::vector<Item>& items, const ArrayOptions& opt = {}) {
  size_t alignment = (size_t)1 << opt.alignLog2;
  size_t itemAlignment = std::max<size_t>(alignment, 4);
  Bytes data;
  std::vector<Element> elements;
  for (const Item& it : items) {
    PadTo(data, itemAlignment);
    elements.push_back({it.key, (u32)it.bytes.size(), (u32)data.size()});
    data.insert(data.end(), it.bytes.begin(), it.bytes.end());
  }
  u32 buckets = opt.buckets >= 0 ? (u32)opt.buckets : std::max<u32>(1, (u32)items.size());
  Bytes index = HashCompactImage(elements, buckets, opt.elementSize);
  Bytes out;
  PutU32(out, opt.magic ? 0x76617073u : 0);
  PutU32(out, 0);
  PutU32(out, (u32)items.size());
  out.push_back(0);
  out.push_back((u8)opt.alignLog2);
  out.push_back(0);
  out.push_back(0);
  PutU32(out, opt.extra);
  PutU32(out, opt.typeId);
  PutU32(out, opt.conversionId);
  PutU32(out, 32 + (u32)index.size());
  out.insert(out.end(), index.begin(), index.end());
  PadTo(out, alignment);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// One inner array of a data set: its slot (type id) and items.
struct DatasetArray {
  u32 type;
  std::vector<Item> items;
  u32 conversionId = 0;
};

// A data set: a "vaps" top array whose items (keyed by type) are the inner
// arrays in the order given.
inline Bytes DatasetImage(const std::vector<DatasetArray>& arrays, u32 alignLog2 = 4) {
  std::vector<Item> inner;
  for (const DatasetArray& a : arrays) {
    ArrayOptions opt;
    opt.typeId = a.type;
    opt.conversionId = a.conversionId;
    opt.alignLog2 = alignLog2;
    inner.push_back({a.type, VarArrayImage(a.items, opt)});
  }
  ArrayOptions top;
  top.magic = true;
  top.alignLog2 = alignLog2;
  return VarArrayImage(inner, top);
}

// A binary string file: 0x1BADBABE, then {id, length, text and its zero}.
inline Bytes StringFileImage(const std::vector<std::pair<u32, std::string>>& strings) {
  Bytes out;
  PutU32(out, 0x1BADBABE);
  for (const auto& [id, text] : strings) {
    PutU32(out, id);
    PutU32(out, (u32)text.size() + 1);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
  }
  return out;
}

}  // namespace bake
