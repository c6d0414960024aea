// The baker's record of what it made in its output folder ("disc.baked" at
// the folder's root, host/dvd.h): each file's path, the checksum of the
// bytes it wrote there and the stamp of the sources it baked them from.
// The baker removes, rewrites and tables only the files its record lists;
// an output is kept only while its bytes and its sources' stamp are what
// the record says. Host code, main thread.
//
// The record is text, one file a line after its first:
//   bake record 1
//   CHECKSUM STAMP PATH     (16 hex digits each; "- -" for a file about to
//                            be written, whose bytes are not known yet)
// in the order of the lower-cased paths: paths that differ only in case are
// one name, as to the drive.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/types.h"

namespace disc {

struct Made {
  std::string path;    // as spelt in the folder, relative to it
  bool known = false;  // hash and stamp hold (else: about to be written)
  u64 hash = 0, stamp = 0;
};
// Keyed by the lower-cased path.
using MadeRecord = std::map<std::string, Made>;

std::string LowerPath(const std::string& path);

// The record of the folder out into *record. *found is false (and the
// record empty) when there is none; false with a message when it is
// damaged or not a regular file.
bool ReadMadeRecord(const std::string& out, MadeRecord* record, bool* found, std::string* err);
// Writes the record (under its temporary name, then moved into place).
bool WriteMadeRecord(const std::string& out, const MadeRecord& record, std::string* err);

// The XXH3-64 of bytes, and of the regular file at path (false when it is
// no regular file or cannot be read; links are not followed).
u64 BytesHash(const void* bytes, size_t size);
bool FileHash(const std::string& path, u64* hash);

// What the folder out holds that is no folder (files, links, FIFOs...), by
// path relative to it, in name order, without following links.
std::vector<std::string> FolderEntries(const std::string& out);
// The first of them not in skip, looked for folder by folder in name order
// (a large folder is not walked whole); empty when it holds none.
std::string FirstEntry(const std::string& out, const std::set<std::string>& skip = {});

}  // namespace disc
