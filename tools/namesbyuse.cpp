// The names table proved by use: merges the record of places (*.names, see
// core/hostnames.h) that the game runs and the test programs wrote into one
// folder, and fails on every place that handed a name over without its
// entry in the names table (components/namerefs.cpp: a row of a kind or a
// label, or a word that names nothing with its reason), whether or not
// anything looked the name up; on every look-up by a data name whose name
// no place of the table handed over with that kind and derivation, naming
// the places it came from; and on a record that filled.
//
//   namesbyuse FOLDER [--pending FILE] [--aliases FILE]   (the ctest "names_by_use")
//
// FILE lists look-ups still without their row, one line each as this
// program says them (the text after "namesbyuse: "), # for comments; they
// are said and pass. The aliases FILE (the disc's "aliases") gives the
// hashes of the names the engine knows by a fixed hash, as a place written
// by its hash alone is matched.
//
// A game run's look-up made outside any handing scope (a native's call, or
// a scope that hands kept names over again) fails when a native whose row
// hands that kind handed its name: a name a native hands and something looks
// up later keeps its origin.
// A look-up passes when one of the places that handed its name over is a
// row of its kind (a descriptor's type where the row gives one; the record
// gives a look-up made during a native's call of a name that call handed
// the call's places alone, so another place that handed the same name
// never passes it) whose
// derivation is the one applied (a level suffix of a level the row links), or, handed over from
// nowhere, when its hash is an engine row of its kind. A test program's
// look-ups are held to the natives of the game it calls (a native of a class
// the table knows) and to the look-ups made during a native's call, as the
// in-play check counts a test's natives only: its records and archetypes
// are its fixtures', and it looks names up itself, so the game runs prove
// the descriptor fields and settings, and the handing places (a test
// hands natives words that name nothing on purpose, to see them refused).

#include <dirent.h>

#include <cctype>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <strings.h>

#include "components/namerefs.h"
#include "core/crc32.h"

namespace {

struct Place {
  int from = 0;
  std::string owner, name, how;
  unsigned arg = 0;
  unsigned field = 0;
};

std::vector<std::string> Split(const std::string& s, char by) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t next = s.find(by, at);
    out.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) return out;
    at = next + 1;
  }
}

// A place as the record writes it, "from,owner,name,arg,field,derivation".
bool ParsePlace(const std::string& ps, Place* p) {
  const std::vector<std::string> pw = Split(ps, ',');
  if (pw.size() != 6) return false;
  p->from = atoi(pw[0].c_str());
  p->owner = pw[1];
  p->name = pw[2];
  p->arg = (unsigned)atoi(pw[3].c_str());
  p->field = (unsigned)strtoul(pw[4].c_str(), nullptr, 16);
  p->how = pw[5];
  return true;
}

// The disc's hash aliases (a name the engine knows by a fixed hash), lower-cased.
std::map<std::string, u32> gAliases;

u32 Crc(const std::string& s) { return Keystone::Crc32(s.c_str()).Value(); }

// The hash the engine knows a name by: its alias, else its CRC.
u32 NameHash(const char* name) {
  std::string lower = name;
  for (char& c : lower) c = (char)tolower((unsigned char)c);
  const auto at = gAliases.find(lower);
  return at != gAliases.end() ? at->second : Crc(lower);
}

void ReadAliases(const char* path) {
  FILE* f = fopen(path, "r");
  if (!f) return;
  char line[512], name[256];
  unsigned hash;
  while (fgets(line, sizeof line, f))
    if (line[0] != '#' && sscanf(line, " %255[^ =] = 0x%x", name, &hash) == 2) {
      std::string lower = name;
      for (char& c : lower) c = (char)tolower((unsigned char)c);
      gAliases[lower] = hash;
    }
  fclose(f);
}

bool Same(const char* a, const std::string& b) { return a && strcasecmp(a, b.c_str()) == 0; }

// The same name, written out or as "0x" and its hash on either side; a
// table's "SETTING.KEY" part by part.
bool SameName(const char* row, const std::string& written) {
  if (!row) return false;
  if (strcasecmp(row, written.c_str()) == 0) return true;
  const char* dot = strchr(row, '.');
  const size_t writtenDot = written.find('.');
  if (dot && writtenDot != std::string::npos)
    return SameName(std::string(row, (size_t)(dot - row)).c_str(), written.substr(0, writtenDot)) &&
           SameName(dot + 1, written.substr(writtenDot + 1));
  char hex[16];
  snprintf(hex, sizeof hex, "0x%08X", NameHash(row));
  if (strcasecmp(hex, written.c_str()) == 0) return true;
  // Two names of one hash (the aliases give a shared setting a name each).
  return written.compare(0, 2, "0x") != 0 && NameHash(row) == NameHash(written.c_str());
}

bool KindIs(const NameRef& r, const std::string& kind, const std::string& type) {
  if (kind == "descriptor") {
    if (r.kind == NameKind::ANIMTABLE) return type == "animtable";
    if (r.kind == NameKind::MISSION) return type == "mission";
    if (r.kind == NameKind::WORLD) return type == "world";
    return r.kind == NameKind::DESC && (!r.descType || type.empty() || Same(r.descType, type));
  }
  if (kind == "sound bank") return r.kind == NameKind::SOUND_PROJECT;
  // A placed object is found by name as a marker is (one look-up finds both).
  if (kind == "marker" || kind == "placed object") return r.kind == NameKind::MARKER || r.kind == NameKind::OBJECT;
  return kind == NameKind_Name(r.kind);
}

// The row's derivation is the one applied: the same suffix, or a level
// suffix of a row that links every level ("_lodN").
bool HowIs(const NameRef& r, const std::string& how) {
  if (how.empty()) return !r.suffix || !r.suffix[0];
  if (!r.suffix) return false;
  if (how == r.suffix) return true;
  const size_t n = strlen(r.suffix);
  return n > 1 && r.suffix[n - 1] == 'N' && how.size() >= n && how.compare(0, n - 1, r.suffix, n - 1) == 0 &&
         how.find_first_not_of("0123456789", n - 1) == std::string::npos && atoi(how.c_str() + n - 1) < r.levels;
}

bool RowFits(const NameRef& r, const Place& p) {
  if ((int)r.from != p.from) return false;
  switch (r.from) {
    case NameRefFrom::FIELD: {
      const size_t dot = p.name.find('.');
      const std::string row = dot == std::string::npos ? "" : p.name.substr(0, dot);
      const std::string attr = dot == std::string::npos ? p.name : p.name.substr(dot + 1);
      if (!Same(r.owner, p.owner)) return false;
      if (Same(r.name, attr)) return true;
      return Same(r.name, row + "." + attr);
    }
    case NameRefFrom::NATIVE:
      // Known by its name alone, as the baker's link matches a call (the
      // object's class is the script's at run time).
      if (!Same(r.name, p.name) || r.arg != p.arg) return false;
      return p.field == 0 ? !r.tableField : r.tableField && Crc(r.tableField) == p.field;
    case NameRefFrom::SETTING: return SameName(r.owner, p.owner) && SameName(r.name, p.name);
    case NameRefFrom::ITEM:
      return SameName(r.owner, p.owner) && SameName(r.name, p.name) && r.arg == p.arg &&
             (p.field == 0 ? !r.tableField : r.tableField && Crc(r.tableField) == p.field);
    // A place of the engine's own: who hands the name over and what it is.
    case NameRefFrom::ENGINE: return Same(r.owner, p.owner) && Same(r.name, p.name);
    default: return false;
  }
}

// True when the table knows the place's owner (a game type, component or
// native class), so that a test program's place is held to the table.
bool OwnerKnown(const Place& p) {
  for (u32 i = 0; const NameRef* r = NameRef_At(i); i++)
    if ((int)r->from == p.from && SameName(r->owner, p.owner)) return true;
  for (u32 i = 0; const NameRefNone* r = NameRef_NoneAt(i); i++)
    if ((int)r->from == p.from && SameName(r->owner, p.owner)) return true;
  return false;
}

// A name the record knows by its hash alone ("0x..."), written as the
// table or the aliases write it when one of them has that hash.
std::string Readable(const std::string& written) {
  if (written.size() != 10 || written.compare(0, 2, "0x") != 0) return written;
  const u32 hash = (u32)strtoul(written.c_str() + 2, nullptr, 16);
  for (const auto& [name, h] : gAliases)
    if (h == hash) return name;
  for (u32 i = 0; const NameRef* r = NameRef_At(i); i++) {
    if (r->owner && r->owner[0] && NameHash(r->owner) == hash) return r->owner;
    if (r->name && NameHash(r->name) == hash) return r->name;
  }
  for (u32 i = 0; const NameRefNone* r = NameRef_NoneAt(i); i++) {
    if (NameHash(r->owner) == hash) return r->owner;
    // A group's names are blank-separated.
    for (const std::string& n : Split(r->name, ' '))
      if (!n.empty() && NameHash(n.c_str()) == hash) return n;
  }
  return written;
}

// The place has its entry: a row of any kind (or a label), or a word that
// names nothing (a field read by its own reader, without its row, by either
// form of its attribute).
bool HasEntry(const Place& p) {
  // The engine's own places say who hands the name over and why.
  if (p.from == (int)NameRefFrom::ENGINE) return true;
  for (u32 i = 0; const NameRef* r = NameRef_At(i); i++)
    if (RowFits(*r, p)) return true;
  const std::string owner = Readable(p.owner), name = Readable(p.name);
  if (NameRef_NoName((NameRefFrom)p.from, owner.c_str(), name.c_str())) return true;
  for (u32 i = 0; const NameRefNone* n = NameRef_NoneAt(i); i++) {
    if ((int)n->from != p.from || !SameName(n->owner, p.owner)) continue;
    if (p.from == (int)NameRefFrom::NATIVE && n->arg == p.arg && Same(n->name, p.name)) return true;
    if (p.from != (int)NameRefFrom::SETTING) continue;
    // A group's names are blank-separated; a setting by its hash; a
    // table's value of a key without its row ("SETTING.KEY") by the table's.
    const std::string table = p.name.substr(0, p.name.find('.'));
    for (const std::string& word : Split(n->name, ' '))
      if (!word.empty() && (SameName(word.c_str(), p.name) || SameName(word.c_str(), table))) return true;
  }
  if (p.from != (int)NameRefFrom::FIELD || name.find('.') != std::string::npos) return false;
  // A top row's attribute by the type's own reader, which knows no row name.
  for (u32 i = 0; const NameRefNone* n = NameRef_NoneAt(i); i++) {
    if (n->from != NameRefFrom::FIELD || strcasecmp(n->owner, owner.c_str()) != 0) continue;
    const char* dot = strchr(n->name, '.');
    if (dot && strcasecmp(dot + 1, name.c_str()) == 0) return true;
  }
  return false;
}

std::string Describe(const Place& p) {
  std::string s;
  switch ((NameRefFrom)p.from) {
    case NameRefFrom::FIELD: s = "the field '" + p.name + "' of the descriptor type '" + p.owner + "'"; break;
    case NameRefFrom::NATIVE:
      s = "argument " + std::to_string(p.arg) + " of the native '" + (p.owner.empty() ? "" : p.owner + ":") + p.name +
          "'";
      if (p.field) {
        char f[16];
        snprintf(f, sizeof f, "0x%08X", p.field);
        std::string field = Readable(f);
        // A field some row of the table names.
        for (u32 i = 0; const NameRef* r = NameRef_At(i); i++)
          if (r->tableField && Crc(r->tableField) == p.field) field = r->tableField;
        s += ", its table's field " + field;
      }
      break;
    case NameRefFrom::SETTING:
      s = "the setting '" + Readable(p.name) + "' of the component type '" + Readable(p.owner) + "'";
      break;
    case NameRefFrom::ITEM:
      if (p.field) {
        char f[16];
        snprintf(f, sizeof f, "0x%08X", p.field);
        s = "the option " + Readable(f) + " of a '" + p.name + "' item of the '" + p.owner + "' step";
      } else {
        s = "word " + std::to_string(p.arg) + " of a '" + p.name + "' item of the '" + p.owner + "' step";
      }
      break;
    default: s = p.owner + " (" + p.name + ")"; break;
  }
  if (!p.how.empty()) s += ", with '" + p.how + "' appended";
  if (const char* why = NameRef_NoName((NameRefFrom)p.from, Readable(p.owner).c_str(), Readable(p.name).c_str()))
    s += " (listed as taking no name: " + std::string(why) + ")";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const char* pendingFile = nullptr;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--pending") == 0) pendingFile = argv[i + 1];
    else if (strcmp(argv[i], "--aliases") == 0) ReadAliases(argv[i + 1]);
    else argc = 0;
  }
  if (argc < 2 || argc % 2) {
    fprintf(stderr, "usage: namesbyuse FOLDER [--pending FILE] [--aliases FILE]\n");
    return 2;
  }
  std::set<std::string> pending;
  if (pendingFile) {
    FILE* f = fopen(pendingFile, "r");
    if (!f) {
      fprintf(stderr, "namesbyuse: cannot read %s\n", pendingFile);
      return 2;
    }
    char line[1024];
    while (fgets(line, sizeof line, f)) {
      std::string l = line;
      while (!l.empty() && (l.back() == '\n' || l.back() == ' ')) l.pop_back();
      if (!l.empty() && l[0] != '#') pending.insert(l);
    }
    fclose(f);
  }
  DIR* dir = opendir(argv[1]);
  if (!dir) {
    fprintf(stderr, "namesbyuse: no records in %s\n", argv[1]);
    return 1;
  }
  std::vector<std::string> files;
  while (dirent* e = readdir(dir)) {
    const std::string n = e->d_name;
    if (n.size() > 6 && n.compare(n.size() - 6, 6, ".names") == 0) files.push_back(std::string(argv[1]) + "/" + n);
  }
  closedir(dir);
  std::set<std::string> said;
  unsigned looks = 0, runs = 0;
  for (const std::string& path : files) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) continue;
    char line[8192];
    bool run = false, headed = false;
    while (fgets(line, sizeof line, f)) {
      std::string l = line;
      if (!l.empty() && l.back() == '\n') l.pop_back();
      if (!headed) {
        headed = true;
        if (l.compare(0, 8, "# names ") != 0) break;  // a record cut short: nothing to trust
        run = l == "# names run";
        runs += run;
        continue;
      }
      if (l.compare(0, 6, "# full") == 0) {
        said.insert("the record " + path.substr(path.rfind('/') + 1) +
                    " filled: some names and places were not recorded, so nothing proves them");
        continue;
      }
      if (l.empty() || l[0] == '#') continue;
      const std::vector<std::string> w = Split(l, '\t');
      if (w.size() == 4 && w[0] == "handed") {
        // A place that handed a name over: its entry, whatever looks the name up.
        // A test program's: its fixtures', and words it hands a native on
        // purpose to see them refused.
        Place p;
        if (!run || !ParsePlace(w[1], &p) || HasEntry(p)) continue;
        said.insert(Describe(p) + " handed over a name ('" + Readable(w[3]) +
                    "'): not in the names table (a row of a kind, a label, or a word that names nothing and why)");
        continue;
      }
      if (w.size() != 6) continue;
      // A test program's own look-ups are its code's; those its natives make are the game's.
      if (!run && w[5] != "1") continue;
      looks++;
      const std::string &kind = w[0], &type = w[1], &name = w[3];
      const u32 hash = (u32)strtoul(w[2].c_str(), nullptr, 16);
      std::vector<Place> places;
      if (!w[4].empty()) {
        for (const std::string& ps : Split(w[4], ';')) {
          Place p;
          if (ParsePlace(ps, &p)) places.push_back(p);
        }
      }
      bool ok = false;
      std::vector<const Place*> unlisted;
      for (const Place& p : places) {
        // The engine's own record of a type, looked up by the name it gives.
        if (p.from == (int)NameRefFrom::ENGINE && kind == "descriptor" && Same(p.name.c_str(), type)) ok = true;
        for (u32 i = 0; const NameRef* r = NameRef_At(i); i++)
          if (RowFits(*r, p) && KindIs(*r, kind, type) && HowIs(*r, p.how)) ok = true;
        if (run || (p.from == (int)NameRefFrom::NATIVE && OwnerKnown(p))) unlisted.push_back(&p);
      }
      for (u32 i = 0; !ok && places.empty() && NameRef_At(i); i++) {
        const NameRef& r = *NameRef_At(i);
        if (r.from == NameRefFrom::ENGINE && NameRef_Hash(r) == hash && KindIs(r, kind, type)) ok = true;
      }
      const std::string what = kind + (type.empty() ? "" : " (" + type + ")") + " '" + name + "'";
      // Outside any handing scope, a name a native's row hands over with
      // this kind was kept and looked up later without the place it came
      // from: another place could pass it (or a row of the wrong kind).
      for (const Place& p : places) {
        if (!run || w[5] != "0" || p.from != (int)NameRefFrom::NATIVE) continue;
        bool itsKind = false;
        for (u32 i = 0; const NameRef* r = NameRef_At(i); i++)
          itsKind |= RowFits(*r, p) && KindIs(*r, kind, type) && HowIs(*r, p.how);
        if (itsKind)
          said.insert(kind + (type.empty() ? "" : " (" + type + ")") +
                      " looked up after the call that handed it over, without its origin: " + Describe(p) +
                      " handed it, and the code that keeps the name must keep that place and hand it again where it "
                      "looks the name up");
      }
      if (ok || (!run && unlisted.empty())) continue;
      if (unlisted.empty()) {
        said.insert(what + " looked up, handed over from nowhere (a name built at run time, or one the engine looks up "
                           "itself without its row)");
        continue;
      }
      for (const Place* p : unlisted)
        said.insert(what + " looked up, handed over from " + Describe(*p) + ": not in the names table with that kind");
    }
    fclose(f);
  }
  size_t failed = 0;
  for (const std::string& s : said) {
    const bool held = pending.count(s) != 0;
    printf("namesbyuse: %s%s\n", s.c_str(), held ? " (pending)" : "");
    failed += !held;
  }
  printf("namesbyuse: %u look-ups from %zu processes (%u game runs), %zu unlisted, %zu of them pending\n", looks,
         files.size(), runs, said.size(), said.size() - failed);
  return failed ? 1 : 0;
}
