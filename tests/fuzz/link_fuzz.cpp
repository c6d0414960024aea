// libFuzzer target: the disc builder's link of the disc as the game holds
// it, on whole load sets (seeded with disc/'s text: every file a manifest
// ships, with the manifests and the alias table, so each mission's set is
// there whole). The
// input is a list of files, each "\x01PATH\n" then its bytes. The builder
// checks each shipped file (as its bake step does), the records the game
// looks up by name, and links the disc (tools/bake/link.cpp). A refusal
// names a source; and whatever it passes, the game's readers load each set
// in one descriptor manager of the game's capacity without a refusal or a
// desc without room, and every name a record gives at a place of the
// engine's table (a descriptor, world, mission or animation table, looked up
// as the game looks it up; a string, in every language file) resolves in a
// set that holds the record. (The builder's other files come with the other
// targets, but records.cpp: util.cpp with bake_fuzz, checks.cpp with desc_check_fuzz,
// manifest.cpp with manifest_fuzz, city.cpp with city_manifest_fuzz,
// gltfread.cpp with gltf_fuzz.)

#include <filesystem>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "game/missiondesc.h"
#include "tools/bake/link.cpp"
#include "tools/bake/records.cpp"

namespace {

struct InFile {
  std::string path;
  bake::Bytes bytes;
};

// A path the builder may write: a relative one of plain characters.
bool PlainPath(const std::string& p) {
  if (p.empty() || p.size() > 120 || p[0] == '/' || p.find("..") != std::string::npos || p.back() == '/') return false;
  for (char c : p)
    if (!(isalnum((unsigned char)c) || c == '/' || c == '_' || c == '.' || c == '-')) return false;
  return true;
}

bool Split(const unsigned char* data, size_t size, std::vector<InFile>* files) {
  size_t at = 0;
  while (at < size) {
    if (data[at] != 1) return false;
    const unsigned char* nl = static_cast<const unsigned char*>(memchr(data + at, '\n', size - at));
    if (!nl) return false;
    InFile f{std::string(reinterpret_cast<const char*>(data + at + 1), nl - data - at - 1), {}};
    if (!PlainPath(f.path)) return false;
    const unsigned char* next = static_cast<const unsigned char*>(memchr(nl + 1, 1, data + size - nl - 1));
    const unsigned char* end = next ? next : data + size;
    f.bytes.assign(nl + 1, end);
    files->push_back(std::move(f));
    at = end - data;
  }
  return !files->empty();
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
              const disc::Aliases& aliases) {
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
      }
    }
  }
  return true;
}

// The game's readers on what the link passed: each set in one manager of
// the game's size, every file loaded whole; each field that names a record
// or a string finds it in some set that holds its record.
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
  // (record type, record name, field offset) -> whether some set resolved it.
  std::map<std::tuple<u32, u32, u32>, bool> resolved;
  for (const disc::linking::LoadSet& set : l.sets) {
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
    for (u32 t = 0; const DescMgr::DescType* type = DescMgr::FindTypeAt(t); t++) {
      if (!type->fields) continue;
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
          resolved[{type->type, name, e.offset}] |= found;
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
  std::vector<InFile> files;
  if (!ready || !Split(data, size, &files)) return 0;
  // One folder for the process: the script checks know a script by its
  // path, so each input's scripts replace the last one's.
  static const std::string dir = "/tmp/qs_link_fuzz_" + std::to_string(getpid());
  const std::string src = dir + "/src", out = dir + "/out";
  bool written = true;
  for (const InFile& f : files) written &= WriteAll(src + "/" + f.path, f.bytes);
  // The alias table, when the input holds one, as the builder loads it.
  std::string err;
  disc::Aliases aliases;
  if (written && access((src + "/aliases").c_str(), F_OK) == 0 && !aliases.Load(src + "/aliases", &err))
    written = false;
  if (written && BakeText(src, out, files, aliases)) {
    bool named = disc::CheckNamedRecords(src, out, &err);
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
  std::error_code e;
  std::filesystem::remove_all(dir, e);
  return 0;
}
