// Writers of the sound kit's host formats (see host/soundkit.h): sample banks
// (".fsb") and event projects (".fev"), big-endian. Header-only, for the
// baker and the tests; host code on std::vector.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "host/types.h"

namespace bake {

// Builds two big-endian file images in memory, a sample bank and an event project, each a fixed
// header, then tables, then variable-length data. Both functions work out the block offsets first,
// allocate a zeroed buffer and fill it in place, so bytes not written stay zero. They share no
// state; the caller fills the plain structs and gets back a byte vector.
struct SubSound {
  u32 rate = 48000;
  u32 channels = 1;
  std::vector<s16> samples;  // channels interleaved
};

// A sample bank with the sub-sounds in order, data after the table.
inline std::vector<u8> SampleBankImage(const std::vector<SubSound>& subs) {
  u32 count = (u32)subs.size();
  // Two sub-sounds give dataOffset 32 + 16 * 2 = 64; with 100 and 50 samples, dataSize is 300
  // bytes.
  u32 tableOffset = 32, dataOffset = tableOffset + 16 * count, dataSize = 0;
  for (const SubSound& s : subs) dataSize += (u32)s.samples.size() * 2;
  std::vector<u8> out(dataOffset + dataSize, 0);
  u8* p = out.data();
  WriteBE32(p, 0x51534642);
  WriteBE32(p + 4, 1);
  WriteBE32(p + 8, count);
  WriteBE32(p + 12, tableOffset);
  WriteBE32(p + 16, dataOffset);
  WriteBE32(p + 20, dataSize);
  u32 at = 0;
  for (u32 i = 0; i < count; i++) {
    const SubSound& s = subs[i];
    u8* e = p + tableOffset + 16 * i;
    // Relative to dataOffset, not to the file: after a first sub-sound of 100 samples the second
    // one's entry holds 200.
    WriteBE32(e, at);
    // Length in samples per channel: 200 interleaved stereo values give 100. Zero channels gives 0
    // instead of a division by zero.
    WriteBE32(e + 4, s.channels ? (u32)s.samples.size() / s.channels : 0);
    WriteBE32(e + 8, s.rate);
    WriteBE16(e + 12, (u16)s.channels);
    for (s16 v : s.samples) {
      WriteBE16(p + dataOffset + at, (u16)v);
      at += 2;
    }
  }
  return out;
}

struct ProjectEvent {
  u32 projectId = 0;
  std::string name = "event";
  u16 group = 0, category = 0;
  u16 bank = 0xFFFF, subSound = 0;  // bank 0xFFFF: silent
  bool is3D = false, oneShot = true;
  f32 volume = 1.0f, minDistance = 1.0f, maxDistance = 100.0f;
  u32 durationMs = 0, fadeOutMs = 0;
  u16 maxInstances = 1;
};

struct ProjectCategory {
  std::string name;
  f32 volume = 1.0f;
};

struct Project {
  std::vector<std::string> groups;
  std::vector<ProjectCategory> categories;
  std::vector<std::string> banks;  // sample bank file names without ".fsb"
  std::vector<ProjectEvent> events;
};

inline std::vector<u8> EventProjectImage(const Project& pr) {
  std::vector<u8> strings;
  // Appends s with a terminating zero and returns its offset within the string block. "ab" then
  // "c" give 0 and 3; repeated names are stored again.
  auto name = [&](const std::string& s) {
    u32 at = (u32)strings.size();
    strings.insert(strings.end(), s.begin(), s.end());
    strings.push_back(0);
    return at;
  };
  // Each table starts where the previous one ends. With one entry in each list: cats 56, banks 64,
  // events 68, strOffset 116.
  u32 groups = 48, cats = groups + 8 * (u32)pr.groups.size(), banks = cats + 8 * (u32)pr.categories.size();
  u32 events = banks + 4 * (u32)pr.banks.size(), strOffset = events + 48 * (u32)pr.events.size();
  std::vector<u8> out(strOffset, 0);
  u8* p = out.data();
  WriteBE32(p, 0x51534556);
  WriteBE32(p + 4, 1);
  WriteBE32(p + 8, (u32)pr.groups.size());
  WriteBE32(p + 12, groups);
  WriteBE32(p + 16, (u32)pr.categories.size());
  WriteBE32(p + 20, cats);
  WriteBE32(p + 24, (u32)pr.banks.size());
  WriteBE32(p + 28, banks);
  WriteBE32(p + 32, (u32)pr.events.size());
  WriteBE32(p + 36, events);
  WriteBE32(p + 40, strOffset);
  // Entries are 8 bytes, but only the name offset is written; the second word stays 0.
  for (size_t i = 0; i < pr.groups.size(); i++) WriteBE32(p + groups + 8 * i, name(pr.groups[i]));
  for (size_t i = 0; i < pr.categories.size(); i++) {
    WriteBE32(p + cats + 8 * i, name(pr.categories[i].name));
    WriteBEF32(p + cats + 8 * i + 4, pr.categories[i].volume);
  }
  for (size_t i = 0; i < pr.banks.size(); i++) WriteBE32(p + banks + 4 * i, name(pr.banks[i]));
  for (size_t i = 0; i < pr.events.size(); i++) {
    const ProjectEvent& e = pr.events[i];
    u8* q = p + events + 48 * i;
    WriteBE32(q, e.projectId);
    WriteBE32(q + 4, name(e.name));
    WriteBE16(q + 8, e.group);
    WriteBE16(q + 10, e.category);
    WriteBE16(q + 12, e.bank);
    WriteBE16(q + 14, e.subSound);
    // Bit 0 is is3D, bit 1 oneShot; a default event gives 2.
    WriteBE32(q + 16, (e.is3D ? 1u : 0u) | (e.oneShot ? 2u : 0u));
    WriteBEF32(q + 20, e.volume);
    WriteBEF32(q + 24, e.minDistance);
    WriteBEF32(q + 28, e.maxDistance);
    WriteBE32(q + 32, e.durationMs);
    WriteBE32(q + 36, e.fadeOutMs);
    WriteBE16(q + 40, e.maxInstances);
  }
  // Known only now, since the loops above fill strings as they write the tables. The insert below
  // may reallocate out, so p must not be used after it.
  WriteBE32(out.data() + 44, (u32)strings.size());
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

}  // namespace bake
