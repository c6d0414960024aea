// The records the engine looks up by a fixed name (components/namedrecords.h),
// checked on what was baked: each descriptor file of the list that the disc
// has is read with the game's own reader (the binary or the text form, into
// a fresh descriptor manager) and each needed record of it is looked up as
// the engine looks it up. A record with the engine's defaults may be absent:
// a warning names it, and the disc is baked.

#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>

#include "components/descmgr.h"
#include "components/namedrecords.h"
#include "core/byteorder.h"
#include "tools/bake/bake.h"
#include "tools/bake/made.h"
#include "tools/bakelib/desctypes.h"

namespace disc {

namespace {

constexpr int kScratchGroup = 0x7EC0;  // the text form's load group here

// An empty descriptor manager with every type registered; false when it
// cannot be made.
bool FreshDescMgr() {
  DescMgr::Destroy();
  if (!DescMgr::Create(4 << 20)) return false;
  bakelib::RegisterDescTypes();
  return true;
}

// A descriptor manager holding only the descs of bytes, read as the game's
// handler reads the file; false when it cannot be made.
bool ReadAsTheGame(const bake::Bytes& bytes) {
  if (!FreshDescMgr()) return false;
  const char* data = reinterpret_cast<const char*>(bytes.data());
  if (bytes.size() >= 4 && ReadBE32(bytes.data()) == DescMgr::FILE_MAGIC)
    DescMgr::LoadFile(data, (int)bytes.size());
  else
    DescMgr::AddXML(data, (int)bytes.size(), kScratchGroup);
  return true;
}

}  // namespace

bool CheckNamedRecords(const std::string& src, const std::string& out, const std::set<std::string>& named,
                       std::string* err) {
  std::map<std::string, std::string> onDisc;  // by the lower-cased name the drive finds it by
  for (const std::string& n : named) onDisc[LowerPath(n)] = n;
  // The baker's own strings stay host memory; only the manager's work runs
  // in the engine heaps.
  std::string loaded;  // the file the manager holds now
  bool ok = true;
  for (u32 i = 0; const NamedRecord* r = NamedRecord_At(i); i++) {
    const auto file = onDisc.find(LowerPath(r->file));
    if (file == onDisc.end()) continue;  // not on this disc
    const std::string baked = out + "/" + file->second;
    if (loaded != r->file) {
      bake::Bytes bytes;
      if (!ReadFile(baked, &bytes, err)) return false;
      bool read;
      {
        EngineHeapScope engine;
        read = ReadAsTheGame(bytes);
      }
      if (!read) {
        *err = Where(baked, 0, "cannot be read: no memory for its descriptors");
        return false;
      }
      loaded = r->file;
    }
    bool held;
    {
      EngineHeapScope engine;
      held = NamedRecord_HostHeld((NamedRecordId)i);
    }
    if (held) continue;
    char lack[160];
    NamedRecord_Lack(*r, lack, sizeof lack);
    if (r->hasDefaults) {
      fprintf(stderr, "bake: %s\n", Where(src + "/" + r->file, 0, "warning: %s; %s", lack, r->absence).c_str());
      continue;
    }
    // Removed, so that the next bake bakes and checks it again.
    remove(baked.c_str());
    *err = Where(src + "/" + r->file, 0, "%s; %s", lack, r->absence);
    ok = false;
    break;
  }
  bool fresh;
  {
    EngineHeapScope engine;
    fresh = FreshDescMgr();
  }
  if (!fresh) {
    *err = Where(out, 0, "no memory for the descriptor manager");
    return false;
  }
  return ok;
}

}  // namespace disc
