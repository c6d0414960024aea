// libFuzzer target: the disc builder's link of the disc as the game holds
// it, on whole load sets: the text of disc/ (every file a manifest ships,
// the manifests and the alias table, so each mission's set is there whole),
// read once, with the input's patches: every 5 input bytes are (file, offset
// high, middle, low, byte), the file picked modulo their number and the
// offset modulo its size plus one, where one past the end cuts the file to
// byte modulo its size. The builder checks each shipped file (as its bake
// step does), the records the game looks up by name, and links the disc
// (tools/bake/link.cpp). A refusal names a source; and whatever it passes,
// the game's readers load each set in one descriptor manager of the game's
// capacity without a refusal or a desc without room, and every name a
// record gives at a place of the engine's table (a descriptor, world,
// mission or animation table, looked up as the game looks it up; a string,
// in every language file) resolves in every set that holds the record (the
// boot files' and the static group's records in each mission's set, the
// title's and the credits' worlds in the static group too). (The
// builder's other files come with the other targets, but records.cpp:
// util.cpp with bake_fuzz, checks.cpp with desc_check_fuzz, manifest.cpp
// with manifest_fuzz, city.cpp with city_manifest_fuzz, gltfread.cpp with
// gltf_fuzz, rows.cpp with text_rows_fuzz.) The input is small: libFuzzer keeps its corpus in the engine's
// heaps.

#include <filesystem>
#include <set>
#include <strings.h>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "components/archetypes.h"
#include "components/componentfactory.h"
#include "game/missiondesc.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "tools/bake/link.cpp"
#include "tools/bake/made.cpp"
#include "tools/bake/records.cpp"

extern const char* const kFuzzSourceDir;  // source_dir.cpp

namespace {

struct InFile {
  std::string path;
  bake::Bytes bytes;
};

// The disc's text, as the seed of every input: each folder's manifest and
// the files its ship and strings steps name (the home menu's folder, whose
// files are binary, left out), and the alias table.
void ReadDisc(const std::string& disc, const std::string& rel, std::vector<InFile>* files) {
  if (rel == "global/hbm") return;
  const std::string manifest = rel.empty() ? "manifest" : rel + "/manifest";
  InFile m{manifest, {}};
  std::string err;
  if (disc::ReadFile(disc + "/" + manifest, &m.bytes, &err)) {
    std::vector<disc::Step> steps;
    disc::ReadManifest(manifest, std::string(m.bytes.begin(), m.bytes.end()), &steps, &err);
    files->push_back(std::move(m));
    for (const disc::Step& s : steps) {
      if (s.kind != "ship" && s.kind != "strings") continue;
      for (const std::string& w : s.args) {
        if (disc::IsGroupWord(w)) continue;
        InFile f{rel.empty() ? w : rel + "/" + w, {}};
        if (disc::ReadFile(disc + "/" + f.path, &f.bytes, &err)) files->push_back(std::move(f));
      }
    }
  }
  for (const std::string& sub : disc::SubFolders(disc + (rel.empty() ? "" : "/" + rel)))
    ReadDisc(disc, rel.empty() ? sub : rel + "/" + sub, files);
}

void Patch(std::vector<InFile>* files, const unsigned char* data, size_t size) {
  for (size_t i = 0; i + 5 <= size; i += 5) {
    bake::Bytes& b = (*files)[data[i] % files->size()].bytes;
    if (b.empty()) continue;
    const size_t at = ((size_t)data[i + 1] << 16 | (size_t)data[i + 2] << 8 | data[i + 3]) % (b.size() + 1);
    if (at == b.size())
      b.resize(data[i + 4] % b.size());
    else
      b[at] = data[i + 4];
  }
}

bool WriteAll(const std::string& path, const bake::Bytes& bytes) {
  std::error_code e;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), e);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// Each ship and strings step of the manifests given, checked and written to
// out as its bake step does; false when a step refuses (or lacks) a file.
bool BakeText(const std::string& src, const std::string& out, const std::vector<InFile>& files,
              const disc::Aliases& aliases, std::set<std::string>* named) {
  for (const InFile& m : files) {
    if (m.path != "manifest" && (m.path.size() < 9 || m.path.compare(m.path.size() - 9, 9, "/manifest") != 0)) continue;
    const std::string dir = m.path.size() > 8 ? m.path.substr(0, m.path.size() - 9) : "";
    std::vector<disc::Step> steps;
    std::string err;
    if (!disc::ReadManifest(src + "/" + m.path, std::string(m.bytes.begin(), m.bytes.end()), &steps, &err))
      return false;
    for (const disc::Step& s : steps) {
      if (s.kind != "ship" && s.kind != "strings") continue;
      int group = -1;
      for (const std::string& w : s.args) {
        if (disc::IsGroupWord(w)) {
          group = atoi(w.c_str() + 6);
          continue;
        }
        const std::string rel = dir.empty() ? w : dir + "/" + w, path = src + "/" + rel;
        bake::Bytes text, baked;
        if (!disc::ReadFile(path, &text, &err) || text.empty()) return false;
        const std::string ext = rel.substr(rel.rfind('.') == std::string::npos ? rel.size() : rel.rfind('.'));
        bool ok = true;
        if (s.kind == "strings")
          ok = disc::CheckStrings(path, text, aliases, &baked, &err);
        else if (ext == ".ddf")
          ok = disc::CheckDescriptors(path, text, aliases, group, &baked, &err);
        else if (ext == ".ds")
          ok = disc::CheckScript(path, text, aliases, &baked, &err);
        else if (ext == ".at")
          ok = disc::CheckArchetypes(path, text, aliases, &baked, &err);
        if (!ok) {
          if (err.compare(0, path.size(), path) != 0) __builtin_trap();
          return false;
        }
        if (!WriteAll(out + "/" + rel, baked.empty() ? text : baked)) return false;
        named->insert(rel);
      }
    }
  }
  return true;
}

// The game's readers on what the link passed: each set in one manager of
// the game's size, every file loaded whole; each field that names a record
// or a string finds it in every set that holds its record.
void GameLoads(disc::linking::Linker& l) {
  std::vector<StringMgr*> languages;
  for (u32 i = 0; const char* path = DB_HostLanguageFile(i); i++) {
    bake::Bytes bytes;
    std::string err;
    if (!disc::ReadFile(l.out + "/" + path, &bytes, &err)) continue;
    StringMgr* m = new (std::nothrow) StringMgr(DB_STRINGS_KILOBYTES, DB_STRINGS_MAX);
    if (!m) __builtin_trap();
    if (m->HostLoadFile(bytes.data(), (u32)bytes.size(), nullptr)) __builtin_trap();
    languages.push_back(m);
  }
  // (record type, record name, field offset) -> whether every set resolved it.
  std::map<std::tuple<u32, u32, u32>, bool> resolved;
  for (const disc::linking::LoadSet& set : l.sets) {
    const bool boot = &set == &l.sets[0], staticsOfMissions = &set == &l.sets[1] && l.sets.size() > 2;
    DescMgr::Destroy();
    if (!DescMgr::Create(GAME_DESC_HEAP_BYTES)) __builtin_trap();
    bakelib::RegisterDescTypes();
    for (const auto& [file, group] : set.files) {
      if (file.size() < 4 || file.compare(file.size() - 4, 4, ".ddf") != 0 || !l.files.count(file)) continue;
      bake::Bytes bytes;
      std::string err;
      if (!disc::ReadFile(l.out + "/" + file, &bytes, &err)) __builtin_trap();
      const char* data = reinterpret_cast<const char*>(bytes.data());
      bool loaded = bytes.size() >= 4 && ReadBE32(bytes.data()) == DescMgr::FILE_MAGIC
                        ? DescMgr::LoadFile(data, (int)bytes.size())
                        : DescMgr::AddXML(data, (int)bytes.size(), group);
      if (!loaded || DescMgr::mHostNoRoom) __builtin_trap();
    }
    if (boot) continue;
    for (u32 t = 0; const DescMgr::DescType* type = DescMgr::FindTypeAt(t); t++) {
      if (!type->fields) continue;
      if (staticsOfMissions && strcasecmp(type->tag, "titlescreenworld") != 0 &&
          strcasecmp(type->tag, "creditsscreenworld") != 0)
        continue;
      std::vector<void*> records(DescMgr::MAX_DESCS);
      const int n = DescMgr::FindAllByType((int)type->type, records.data(), (int)records.size());
      const char* row = "";
      for (int f = 0; f < type->fieldCount; f++) {
        const DescriptorEntry& e = type->fields[f];
        if (e.type == DESC_GROUP) row = e.strideOrLength ? nullptr : e.tag.get();
        if (!row || e.type != DESC_CRC) continue;  // plain groups' hashed fields
        const NameRef* ref = NameRef_FindField(type->tag, row, e.tag.get());
        if (!ref) continue;
        const char* target = ref->kind == NameKind::DESC        ? ref->descType
                             : ref->kind == NameKind::ANIMTABLE ? "animtable"
                             : ref->kind == NameKind::WORLD     ? "world"
                             : ref->kind == NameKind::MISSION   ? "mission"
                                                                : nullptr;
        if (!target && ref->kind != NameKind::STRING && ref->kind != NameKind::DESC) continue;
        for (int r = 0; r < n; r++) {
          const u32 name = DescMgr::HostNameOf(records[r]);
          if (type->type == MISSION_DESC_TYPE && name != set.missionHash) continue;
          u32 value;
          memcpy(&value, static_cast<const u8*>(records[r]) + e.offset, 4);
          if (value == 0) continue;
          bool found = true;
          if (ref->kind == NameKind::STRING) {
            for (StringMgr* m : languages) found &= m->HostHas(value);
          } else {
            found = DescMgr::FindID((int)value, target ? (int)Keystone::Crc32(target).Value() : -1) != nullptr;
          }
          resolved.insert({{type->type, name, e.offset}, true}).first->second &= found;
        }
      }
    }
  }
  for (const auto& [key, found] : resolved)
    if (!found) __builtin_trap();
  for (StringMgr* m : languages) delete m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const bool ready = disc::InitEngine();
  static const std::vector<InFile> base = [] {
    std::vector<InFile> files{{"aliases", {}}};
    std::string err;
    disc::ReadFile(std::string(kFuzzSourceDir) + "/disc/aliases", &files[0].bytes, &err);
    ReadDisc(std::string(kFuzzSourceDir) + "/disc", "", &files);
    return files;
  }();
  if (!ready || base.size() < 2) return 0;
  std::vector<InFile> files = base;
  Patch(&files, data, size);
  // One folder for the process: the script checks know a script by its
  // path, so each input's scripts replace the last one's.
  static const std::string dir = "/tmp/qs_link_fuzz_" + std::to_string(getpid());
  const std::string src = dir + "/src", out = dir + "/out";
  std::error_code e;
  std::filesystem::remove_all(dir, e);
  bool written = true;
  for (const InFile& f : files) written &= WriteAll(src + "/" + f.path, f.bytes);
  // The alias table as the builder loads it.
  std::string err;
  disc::Aliases aliases;
  if (written && !aliases.Load(src + "/aliases", &err)) written = false;
  std::set<std::string> outputs;
  if (written && BakeText(src, out, files, aliases, &outputs)) {
    bool named = disc::CheckNamedRecords(src, out, outputs, &err);
    bool linked = named && disc::LinkDisc(src, out, aliases, &err);
    if (!named || !linked) {
      // Every refusal names a source or the engine's own look-up on it.
      if (err.find(src) == std::string::npos) __builtin_trap();
    } else {
      disc::linking::Linker l(src, out, aliases, &err);
      if (!l.Read()) __builtin_trap();
      GameLoads(l);
      DescMgr::Destroy();
      if (!DescMgr::Create(4 << 20)) __builtin_trap();
      bakelib::RegisterDescTypes();
    }
  }
  // The checked scripts go, with what their loading made.
  for (const InFile& f : files)
    if (f.path.size() > 3 && f.path.compare(f.path.size() - 3, 3, ".ds") == 0)
      DScriptMgr::UnloadScript(("bake:" + src + "/" + f.path).c_str(), 0);
  VM::CollectGarbage();
  // And the archetypes: a file read again keeps the lists of the last read
  // (they live until the manager goes), so the manager starts afresh.
  ComponentFactoryMgr::Destroy();
  ArchetypeMgr::Destroy();
  if (!ArchetypeMgr::Create() || !ComponentFactoryMgr::Create()) __builtin_trap();
  std::filesystem::remove_all(dir, e);
  return 0;
}
