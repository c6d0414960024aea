// Checks of the text forms the game reads as they are (descriptors, Zephyr
// scripts, string tables), through the engine's own readers where it has
// them, and the baked forms some of them need for aliased names.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "components/archetypes.h"
#include "components/componentfactory.h"
#include "components/datacaps.h"
#include "components/descmgr.h"
#include "core/brixheap.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/stringmgr.h"
#include "core/xmlparse.h"
#include "game/componentlinks.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/flexlexer.h"
#include "script/vm_remap.h"
#include "sound/soundmgr.h"
#include "tools/bake/bake.h"
#include "tools/bakelib/dataset_writer.h"
#include "tools/bakelib/desctypes.h"
#include "tools/bakelib/descwriter.h"
#include "tools/bakelib/zephyrimage.h"

namespace disc {

bool InitEngine() {
  EngineHeapScope engine;
  Mem_HostInit();
  OSInit();
  OSHostSetReportEnabled(false);  // the checks give their own messages
  if (!DescMgr::Create(4 << 20)) return false;
  bakelib::RegisterDescTypes();
  // The component types and their settings tables, for the archetype checks.
  Game_LinkComponentFactories();
  if (!ArchetypeMgr::Create() || !ComponentFactoryMgr::Create()) return false;
  return DScriptMgr::Create(3072, 1280, 4096);
}

void CloseEngine() {
  EngineHeapScope engine;
  // The game's "sfxbanks" reader brings the sound manager up (its heap in
  // MEM2): a bake leaves the process without one, as it found it.
  Keystone::Sound::SoundMgrSingleton::DestroySingleton();
  DScriptMgr::Destroy();
  ComponentFactoryMgr::Destroy();
  ArchetypeMgr::Destroy();
  DescMgr::Destroy();
}

namespace {

std::string Lower(const char* s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return out;
}

// The attribute names of a row's attribute text, as the game's readers
// walk it (both quote forms): the names its fields can be read under.
std::vector<std::string> AttributeNames(const char* a) {
  std::vector<std::string> names;
  char name[XML_VALUE_SIZE], value[XML_VALUE_SIZE];
  while ((a = XML_HostNextAttribute(a, name, value)) != nullptr) names.push_back(Lower(name));
  return names;
}

// Empty when the field's text value is within its cap (or it has none),
// else what is wrong with it.
std::string BeyondCap(const DataCap* cap, const std::string& field, const std::string& value) {
  if (!cap || value.empty()) return "";
  const char* text = value.c_str();
  char* end = nullptr;
  double v = strtod(text, &end);
  if (end != text && DataCap_Allows(cap, v)) return "";
  char why[160];
  if (cap->least > 0.0f)
    snprintf(why, sizeof why, "'%s' = %s is beyond its cap (at least %g, at most %g)", field.c_str(), text,
             (double)cap->least, (double)cap->most);
  else
    snprintf(why, sizeof why, "'%s' = %s is beyond its cap (at most %g)", field.c_str(), text, (double)cap->most);
  return why;
}

// Empty when text holds want numbers (whole ones when integers), else what
// is wrong with it: the game's conversion ("%d", "%f") leaves what it
// cannot read at 0, so "ten" would be read as 0.
std::string LacksNumbers(const std::string& field, const std::string& text, int want, bool integers) {
  int ints[4];
  float floats[3];
  const int read = integers ? sscanf(text.c_str(), "%d %d %d %d", &ints[0], &ints[1], &ints[2], &ints[3])
                            : sscanf(text.c_str(), "%f %f %f", &floats[0], &floats[1], &floats[2]);
  if (text.empty() || read >= want) return "";
  char why[200];
  snprintf(why, sizeof why, "'%s' = %s is not %s: the game reads what is not a number there as 0", field.c_str(),
           text.c_str(),
           want == 1   ? (integers ? "a whole number" : "a number")
           : want == 3 ? "three numbers"
                       : "four whole numbers");
  return why;
}

// LacksNumbers for a descriptor field of a number code (others: empty).
std::string NotNumbers(const DescriptorEntry* e, const std::string& field, const std::string& text) {
  const u32 code = e->type;
  if (code == DESC_GROUP || code == DESC_BOOL || code == DESC_RESERVED ||
      (code >= DESC_CRC && code <= DESC_PARSE && code != DESC_COLOUR))
    return "";
  const int want = code == DESC_VECTOR ? 3 : code == DESC_COLOUR ? 4 : 1;
  return LacksNumbers(field, text, want, code == DESC_INT || code == DESC_COLOUR);
}

// LacksNumbers for an archetype's setting of type code, the row's tag
// telling an integer or a colour from a flag or a name (others: empty).
std::string SettingNotNumbers(u32 code, const std::string& tag, const std::string& field, const std::string& text) {
  const bool oneFloat = code == 0 || code == 1 || code == 4 || code > 16 || (code >= 11 && code <= 13);
  if (oneFloat) return LacksNumbers(field, text, 1, false);
  if (code == 3) return LacksNumbers(field, text, 3, false);
  if (code == 2 && tag == "int") return LacksNumbers(field, text, 1, true);
  if ((code == 2 && tag == "color") || code == 14 || code == 15) return LacksNumbers(field, text, 4, true);
  return "";
}

// Empty when the field's value, as the game stores it, lies in the field's
// declared range (or it has none), else what is wrong with it.
std::string OutsideRange(XML* xml, const DescriptorEntry* e, const std::string& field, const std::string& text) {
  // Numbers only: names, texts, bit sets and parsed words have no range.
  const u32 code = e->type;
  if (code == DESC_CRC || code == DESC_LODCRC || code == DESC_TEXT || code == DESC_BITFIELD || code == DESC_PARSE)
    return "";
  u8 stored[16] = {};
  double value = 0;
  if (!Desc_ReadAttribute(xml, e, stored) || !Desc_ClampField(e, stored, &value)) return "";
  // The range as the file writes the field (degrees for an angle), the
  // game's own rule for its clamp.
  char why[200], range[80] = "its range";
  if (Desc_HasRange(e)) {
    memcpy(range, "its range ", 10);
    Desc_RangeText(e, range + 10, sizeof range - 10);
  }
  snprintf(why, sizeof why, "'%s' = %s is outside %s", field.c_str(), text.c_str(), range);
  return why;
}

// The fields a sub-row of tag may carry (a selecting attribute: null);
// false when no group has that tag.
bool GroupFields(const DescMgr::DescType* t, const std::string& tag,
                 std::map<std::string, const DescriptorEntry*>* fields) {
  bool found = false;
  for (int g = 0; g < t->fieldCount; g++) {
    const DescriptorEntry& e = t->fields[g];
    if (e.type != DESC_GROUP || Lower(e.tag.get()) != tag) continue;
    found = true;
    if (e.select) fields->emplace(Lower(e.select.get()), nullptr);
    for (int i = g + 1; i < t->fieldCount && t->fields[i].type != DESC_GROUP; i++)
      fields->emplace(Lower(t->fields[i].tag.get()), &t->fields[i]);
  }
  return found;
}

// The text of attribute name of the current row, lower-cased ("" when absent).
std::string Attr(XML* xml, const char* name) {
  char value[XML_VALUE_SIZE];
  XML_Tag1z(xml, name, value, sizeof value, true);
  return value;
}

// A byte by its code, with the name of a mark or control byte: never the
// byte itself, which a terminal would not show.
std::string ByteName(int b) {
  static const std::map<int, const char*> kNames = {{0x00, "a zero byte"},
                                                    {0x09, "a tab"},
                                                    {0x0A, "a line feed"},
                                                    {0x0B, "a vertical tab"},
                                                    {0x0C, "a form feed"},
                                                    {0x0D, "a carriage return"},
                                                    {0x1A, "an end-of-file mark"},
                                                    {0x1B, "an escape"},
                                                    {0x7F, "a delete"},
                                                    {0xEF, "the first byte of a UTF-8 mark"}};
  char code[64];
  if (b < 0) return "the end of the file";
  auto name = kNames.find(b);
  if (name != kNames.end()) {
    snprintf(code, sizeof code, "byte 0x%02X (%s)", b, name->second);
  } else if (b < 0x20) {
    snprintf(code, sizeof code, "byte 0x%02X (a control byte)", b);
  } else if (b < 0x7F) {
    snprintf(code, sizeof code, "byte 0x%02X ('%c')", b, (char)b);
  } else {
    snprintf(code, sizeof code, "byte 0x%02X", b);
  }
  return code;
}

// The game's own rule for the text form refused the file: where and why.
bool NotText(const std::string& file, const HostTextFault& f, std::string* err) {
  *err = Where(file, (int)f.line, "%s at offset %u: %s; the game refuses the file", ByteName(f.byte).c_str(), f.offset,
               f.what);
  return false;
}

// The game's own reader run on a desc file, in a scratch group flushed
// after it, with the aliases applied to hashed fields: every desc it
// stores, in read order, and its verdict (a file the game refuses is one
// it does not read to its "</descriptors>" row).
constexpr int kBakeGroup = 0x42414B45;
const Aliases* gDescAliases;
struct ReadDesc {
  u32 name, type;
  std::vector<u8> record;
};
std::vector<ReadDesc>* gReadDescs;

u32 AliasedDescHash(const char* text) { return gDescAliases->Hash(text); }

void KeepReadDesc(u32 name, u32 type, const void* record) {
  const DescMgr::DescType* t = DescMgr::FindType(type);
  const u8* bytes = static_cast<const u8*>(record);
  gReadDescs->push_back({name, type, std::vector<u8>(bytes, bytes + (t ? t->size : 0))});
}

bool GameReadsDescs(const bake::Bytes& text, const Aliases& aliases, std::vector<ReadDesc>* read) {
  gDescAliases = &aliases;
  gReadDescs = read;
  DescMgr::mpfHostNameHash = AliasedDescHash;
  DescMgr::mpfHostDescRead = KeepReadDesc;
  bool whole = DescMgr::AddXML(reinterpret_cast<const char*>(text.data()), (int)text.size(), kBakeGroup);
  DescMgr::mpfHostNameHash = nullptr;
  DescMgr::mpfHostDescRead = nullptr;
  DescMgr::Flush(kBakeGroup);
  return whole;
}

// Why the game's reader did not reach the file's "</descriptors>" row, at
// the line of the row to blame.
bool NotReadWhole(const std::string& file, const bake::Bytes& text, std::string* err) {
  HostXMLUnclosed fault;
  if (!XML_HostFindUnclosed(reinterpret_cast<const char*>(text.data()), (int)text.size(), &fault)) {
    *err = Where(file, 0, "the game's reader does not reach its '</descriptors>' row, so the game refuses the file");
    return false;
  }
  if (Lower(fault.tag) == "descriptors" && !fault.closeLine) {
    *err = Where(file, 0, "the file ends before its '</descriptors>' row; the game refuses it");
    return false;
  }
  const char* refused =
      "so the game's reader, which closes rows by depth, does not reach the file's "
      "'</descriptors>' row and refuses the file";
  if (!fault.tag[0])
    *err = Where(file, (int)fault.line, "'<%s>' closes no row, %s", fault.close, refused);
  else if (fault.closeLine)
    *err = Where(file, (int)fault.line, "'<%s>' is not closed: '<%s>' on line %u closes it, %s", fault.tag, fault.close,
                 fault.closeLine, refused);
  else
    *err = Where(file, (int)fault.line, "'<%s>' is not closed before the end of the file, %s", fault.tag, refused);
  return false;
}

bool BinaryDescs(const std::string& file, const std::vector<ReadDesc>& read, int group, size_t expected,
                 bake::Bytes* binary, std::string* err) {
  if (read.size() != expected) {
    *err = Where(file, 0, "only %zu of its %zu descriptors could be read for the binary form", read.size(), expected);
    return false;
  }
  bakelib::DescFileWriter out;
  for (const ReadDesc& d : read) {
    const DescMgr::DescType* t = DescMgr::FindType(d.type);
    if (!out.AddHost(d.name, (u32)group, t, d.record.data())) {
      *err = Where(file, 0, "descriptor type '%s' has no binary form", t->tag);
      return false;
    }
  }
  *binary = out.Bytes();
  return true;
}

// Reads the next row; returns the line it starts on.
int NextRow(XML* xml) {
  XML_GetRow(xml, nullptr);
  return (int)xml->rowLine;
}

}  // namespace

bool CheckDescriptors(const std::string& file, const bake::Bytes& text, const Aliases& aliases, int group,
                      bake::Bytes* binary, std::string* err) {
  EngineHeapScope engine;
  binary->clear();
  HostTextFault fault;
  if (!XML_HostCheckText(reinterpret_cast<const char*>(text.data()), (int)text.size(), &fault))
    return NotText(file, fault, err);
  // The game's verdict first: what its reader refuses is refused here.
  std::vector<ReadDesc> read;
  if (!GameReadsDescs(text, aliases, &read)) return NotReadWhole(file, text, err);
  // Then every row of a type read by its field table: its groups and
  // fields known, its numbers in range. Other rows are passed over by
  // depth, as the game's reader passes over them.
  size_t descs = 0;        // of known types
  std::string aliased;     // the first aliased name a hashed field gives
  std::string unknownTag;  // the first type the game does not know
  int unknownLine = 0;     // its line
  size_t unknowns = 0;     // descriptors of unknown types
  std::vector<std::string> unknownTypes;
  XML* xml = new XML;
  XML_Init(xml, 1.0f, reinterpret_cast<const char*>(text.data()), (int)text.size());
  const DescMgr::DescType* type = nullptr;  // the open descriptor's type
  std::string typeTag;                      // its tag
  std::string descName;                     // its name
  int skipAbove = -1;                       // rows deeper than this are passed over (-1: none)
  bool open = false, ok = true;
  while (ok && !xml->end) {
    int line = NextRow(xml);
    if (xml->special || !xml->tag[0]) continue;
    if (skipAbove >= 0) {
      if (xml->depth <= skipAbove) skipAbove = -1;
      continue;
    }
    std::string tag = Lower(xml->tag);
    bool closed = xml->closes > 0;
    const int before = xml->depth - (xml->opens - xml->closes);  // the depth the row starts at
    if (tag == "descriptors" || tag == "/descriptors") continue;
    if (!open) {
      if (tag[0] == '/') continue;  // the game's reader passes over it
      type = DescMgr::FindType(Keystone::Crc32(tag.c_str()).Value());
      if (type && Lower(type->tag) != tag) type = nullptr;
      if (!type) {
        // One warning a file, at its end: a line per descriptor buries the faults.
        if (std::find(unknownTypes.begin(), unknownTypes.end(), Lower(xml->tag)) == unknownTypes.end())
          unknownTypes.push_back(Lower(xml->tag));
        if (unknownTag.empty()) unknownTag = xml->tag, unknownLine = line;
        unknowns++;
      } else {
        descs++;
      }
      if (type && !type->parseXML && type->fields) {
        for (const std::string& a : AttributeNames(xml->attributes)) {
          if (a == "name") continue;
          *err = Where(file, line, "'%s' descriptor: unknown attribute '%s'", tag.c_str(), a.c_str());
          ok = false;
        }
      }
      if (!type || type->parseXML || !type->fields) {
        if (!closed) skipAbove = before;
        continue;
      }
      typeTag = tag;
      descName = Attr(xml, "name");
      open = !closed;
      continue;
    }
    if (tag == "/" + typeTag) {
      open = false;
      continue;
    }
    std::map<std::string, const DescriptorEntry*> fields;
    if (tag[0] == '/' || !GroupFields(type, tag, &fields)) {
      *err = Where(file, line, "'%s' descriptor: unknown field group '%s'", typeTag.c_str(), xml->tag);
      ok = false;
      break;
    }
    for (const std::string& a : AttributeNames(xml->attributes)) {
      auto field = fields.find(a);
      if (field != fields.end()) {
        std::string beyond =
            BeyondCap(DataCap_FindDescField(type->type, tag.c_str(), a.c_str()), a, Attr(xml, a.c_str()));
        if (beyond.empty() && field->second) beyond = NotNumbers(field->second, a, Attr(xml, a.c_str()));
        if (beyond.empty() && field->second) beyond = OutsideRange(xml, field->second, a, Attr(xml, a.c_str()));
        if (!beyond.empty()) {
          *err = Where(file, line, "'%s' descriptor '%s': %s in '%s'", typeTag.c_str(), descName.c_str(),
                       beyond.c_str(), tag.c_str());
          ok = false;
          break;
        }
        if (field->second && field->second->type == DESC_CRC && aliased.empty() && aliases.Has(Attr(xml, a.c_str())))
          aliased = Attr(xml, a.c_str());
        continue;
      }
      *err = Where(file, line, "'%s' descriptor: unknown field '%s' in '%s'", typeTag.c_str(), a.c_str(), tag.c_str());
      ok = false;
      break;
    }
    if (!closed) skipAbove = before;
  }
  delete xml;
  if (ok && unknowns) {
    std::string list;
    for (const std::string& t : unknownTypes) list += (list.empty() ? "" : ", ") + t;
    fprintf(stderr, "%s\n",
            Where(file, unknownLine,
                  "warning: %zu descriptors of %zu types the game does not know are passed over by its reader (%s)",
                  unknowns, unknownTypes.size(), list.c_str())
                .c_str());
  }
  if (!ok || aliased.empty()) return ok;
  if (group < 0) {
    *err = Where(file, 0, "names '%s' by its alias, so it ships binary: give its load group ('ship group=N')",
                 aliased.c_str());
    return false;
  }
  if (!unknownTag.empty()) {
    *err = Where(file, 0, "names '%s' by its alias, so it ships binary, which cannot hold the unknown type '%s'",
                 aliased.c_str(), unknownTag.c_str());
    return false;
  }
  return BinaryDescs(file, read, group, descs, binary, err);
}

namespace {

// The words of a compiled image's texts after its records (from at) as
// the aliases rename the functions: a function the engine calls by a fixed
// hash keeps the name its source gave it.
void RemapImageTexts(bake::Bytes* image, size_t at, const Aliases& aliases) {
  if (image->size() < at + 8 || ReadBE32(&(*image)[at]) != DScriptMgr::IMAGE_TEXTS) return;
  const u32 count = ReadBE32(&(*image)[at + 4]);
  at += 8;
  for (u32 i = 0; i < count && image->size() >= at + 8; i++) {
    WriteBE32(&(*image)[at], aliases.Remap(ReadBE32(&(*image)[at])));
    at += 8 + ((ReadBE32(&(*image)[at + 4]) + 3ull) & ~3ull);
  }
}

}  // namespace

bool CheckScript(const std::string& file, const bake::Bytes& text, const Aliases& aliases, bake::Bytes* image,
                 std::string* err) {
  EngineHeapScope engine;
  image->clear();
  std::string tag = "bake:" + file;
  const char* data = text.empty() ? "" : reinterpret_cast<const char*>(text.data());
  if (!DScriptMgr::LoadScript(data, (int)text.size(), tag.c_str())) {
    int line = 0;
    const char* why = DScriptMgr::GetLoadError(&line);
    *err = Where(file, line, "script does not compile: %s", why[0] ? why : "no reason given");
    return false;
  }
  bake::Bytes compiled = ZephyrImage_Write(Keystone::Crc32(tag.c_str()).Value());
  // Records: {name CRC, parameters, words, code}; rename the aliased ones,
  // and the aliased global and field names their code uses.
  bool aliased = false;
  u32 count = ReadBE32(&compiled[4]);
  auto remap = [](u32 key, void* user) { return static_cast<const Aliases*>(user)->Remap(key); };
  size_t at = 8;
  for (size_t i = 0; i < count; i++) {
    u32 key = ReadBE32(&compiled[at]), words = ReadBE32(&compiled[at + 8]);
    if (aliases.Remap(key) != key) {
      WriteBE32(&compiled[at], aliases.Remap(key));
      aliased = true;
    }
    int changed = VM_HostRemapCodeKeys(&compiled[at + 12], (int)words, remap, const_cast<Aliases*>(&aliases));
    if (changed < 0) {
      *err = Where(file, 0, "compiled code of function 0x%08X is malformed", key);
      return false;
    }
    aliased |= changed > 0;
    at += 12 + 4 * (size_t)words;
  }
  RemapImageTexts(&compiled, at, aliases);
  if (aliased) *image = compiled;
  return true;
}

bool CheckStrings(const std::string& file, const bake::Bytes& text, const Aliases& aliases, bake::Bytes* binary,
                  std::string* err) {
  EngineHeapScope engine;
  binary->clear();
  // The game's loader first, on a manager of its own: what it refuses (the
  // text rule, or a file after which it holds no string) is refused here.
  StringMgr strings(DB_STRINGS_KILOBYTES, DB_STRINGS_MAX);
  HostTextFault fault;
  if (strings.HostLoadFile(text.data(), (u32)text.size(), &fault)) {
    if (fault.what == StringMgr::HOST_NO_STRING) {
      *err = Where(file, 0,
                   "the file holds no string (only blank lines or comments); the game refuses a language "
                   "file after which it holds no string");
      return false;
    }
    return NotText(file, fault, err);
  }
  // The lines as the game reads them (a mark skipped, lines ending at CR,
  // LF or a zero byte, leading blanks dropped).
  std::vector<std::pair<std::string, int>> lines;
  StringMgr::HostTextLines reader(text.data(), (u32)text.size());
  static char row[StringMgr::MAX_LINE + 1];
  while (reader.Next(row)) {
    if (reader.length > StringMgr::MAX_LINE) {
      *err = Where(file, (int)reader.number, "line longer than %u characters", StringMgr::MAX_LINE);
      return false;
    }
    lines.push_back({row, (int)reader.number});
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  bool aliased = false;
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].first.empty() || lines[i].first[0] == '#') continue;
    char hashed[StringMgr::MAX_IDENTIFIER + 1];  // as the game hashes it
    if (StringMgr::HostIdentifier(lines[i].first.c_str(), hashed) > StringMgr::MAX_IDENTIFIER ||
        strpbrk(hashed, " \t")) {
      *err = Where(file, lines[i].second, "'%s' is not a string identifier", lines[i].first.c_str());
      return false;
    }
    const std::string id = hashed;
    if (i + 1 == lines.size()) {
      *err = Where(file, lines[i].second, "identifier '%s' has no text line", id.c_str());
      return false;
    }
    pairs.push_back({id, lines[++i].first});
    aliased |= aliases.Has(id);
  }
  // The game's string manager holds them all, or some screen goes blank.
  std::set<u32> ids;
  size_t bytes = 0;
  for (const auto& [id, line] : pairs) {
    static char expanded[StringMgr::MAX_LINE + 1];
    strings.ParseString(expanded, sizeof expanded, line.c_str());
    if (ids.insert(aliases.Hash(id)).second) bytes += strlen(expanded) + 1;
  }
  if (ids.size() > DB_STRINGS_MAX) {
    *err = Where(file, 0, "holds %zu strings; the game's string manager holds %u", ids.size(), DB_STRINGS_MAX);
    return false;
  }
  if (strings.Count() < ids.size()) {
    *err = Where(file, 0,
                 "its %zu strings do not fit the game's string heap of %u KB: each costs its text, its terminator "
                 "and the heap's block around it (%zu bytes of text and terminators here), and only %u of them "
                 "were stored",
                 ids.size(), DB_STRINGS_KILOBYTES, bytes, strings.Count());
    return false;
  }
  if (!aliased) return true;
  // The binary form holds the strings as the text reader made them.
  std::vector<std::pair<u32, std::string>> out;
  for (const auto& [id, line] : pairs) {
    static char expanded[StringMgr::MAX_LINE + 1];
    strings.ParseString(expanded, sizeof expanded, line.c_str());
    out.push_back({aliases.Hash(id), expanded});
  }
  *binary = bake::StringFileImage(out);
  return true;
}

namespace {

const Aliases* gNameAliases;  // the aliases the archetype reader applies while a check runs
bool gNamesAliased;

u32 AliasedName(const char* text) {
  gNamesAliased |= gNameAliases->Has(text);
  return gNameAliases->Hash(text);
}

}  // namespace

bool CheckArchetypes(const std::string& file, const bake::Bytes& text, const Aliases& aliases, bake::Bytes* binary,
                     std::string* err) {
  EngineHeapScope engine;
  static const std::set<std::string> kFields = {"float",  "bool",      "crc32",   "int",     "color",
                                                "list",   "multilist", "markpos", "markmtx", "boundbox",
                                                "vector", "string32",  "texture"};
  static const std::set<std::string> kArchetypeAttrs = {"name",       "parent",  "deprecated",   "persistent",
                                                        "globalsave", "factory", "updatescript", "eventscript"};
  binary->clear();
  HostTextFault fault;
  if (!XML_HostCheckText(reinterpret_cast<const char*>(text.data()), (int)text.size(), &fault))
    return NotText(file, fault, err);
  XML* xml = new XML;
  XML_Init(xml, 1.0f, reinterpret_cast<const char*>(text.data()), (int)text.size());
  struct Made {
    std::string fullName;
    u32 factory;
    int line;
  };
  std::vector<Made> made;
  std::set<std::string> names;       // full names defined so far
  std::string archetype, component;  // the open ones ("" when none)
  const ArchetypeMgr::Registration* reg = nullptr;
  u32 componentType = 0;
  std::string list;  // the open list's closing tag
  bool ok = true;
  auto fail = [&](int line, const std::string& what) {
    *err = Where(file, line, "%s", what.c_str());
    ok = false;
  };
  while (ok && !xml->end) {
    int line = NextRow(xml);
    if (xml->special || !xml->tag[0]) continue;
    std::string tag = Lower(xml->tag);
    bool selfClosed = xml->opens - xml->closes <= 0;
    if (tag == "archetypes" || tag == "/archetypes" || tag == "renaming" || tag == "/renaming" || tag == "rename") {
      continue;
    } else if (tag == "archetype") {
      if (!archetype.empty()) {
        fail(line, "archetype '" + Attr(xml, "name") + "' inside archetype '" + archetype + "'");
        break;
      }
      for (const std::string& a : AttributeNames(xml->attributes))
        if (!kArchetypeAttrs.count(a)) fail(line, "archetype: unknown attribute '" + a + "'");
      std::string name = Attr(xml, "name"), parent = Attr(xml, "parent");
      if (name.empty()) fail(line, "archetype without a name");
      if (!parent.empty() && !names.count(parent))
        fail(line, "archetype '" + name + "': unknown parent '" + parent + "'");
      std::string factory = Attr(xml, "factory");
      archetype = parent.empty() ? name : parent + "|" + name;
      made.push_back({archetype, factory.empty() ? 0 : aliases.Hash(factory), line});
      if (selfClosed) {
        names.insert(archetype);
        archetype.clear();
      }
    } else if (tag == "/archetype") {
      if (archetype.empty()) fail(line, "'</archetype>' closes nothing");
      if (!component.empty()) fail(line, "component '" + component + "' is not closed");
      names.insert(archetype);
      archetype.clear();
    } else if (tag == "component") {
      std::string type = Attr(xml, "type");
      component = Attr(xml, "name");
      componentType = aliases.Hash(type);
      reg = ArchetypeMgr::FindRegistration(componentType);
      if (archetype.empty())
        fail(line, "component '" + component + "' outside an archetype");
      else if (component.empty())
        fail(line, "component without a name");
      else if (!reg)
        fail(line, "component '" + component + "': unknown component type '" + type + "'");
      if (selfClosed) component.clear();
    } else if (tag == "/component") {
      if (component.empty()) fail(line, "'</component>' closes nothing");
      if (!list.empty()) fail(line, "'<" + list.substr(1) + ">' is not closed");
      component.clear();
    } else if (kFields.count(tag)) {
      std::string name = Attr(xml, "name");
      if (component.empty()) {
        fail(line, "field '" + name + "' outside a component");
        break;
      }
      const ComponentStructDescEntry* e = Component_FindField(reg->table, (unsigned)reg->count, aliases.Hash(name));
      if (!e) {
        fail(line, "component '" + component + "' has no field '" + name + "'");
        break;
      }
      bool listType = e->type == CSD_LIST || e->type == CSD_CONVERTEDLIST;
      if ((tag == "list") != listType || (tag == "multilist") != (e->type == CSD_MULTILIST)) {
        fail(line, "field '" + name + "' of component '" + component + "' is not a '" + tag + "'");
        break;
      }
      std::string beyond = BeyondCap(DataCap_FindSetting(componentType, e->name), name, Attr(xml, "value"));
      if (beyond.empty()) beyond = SettingNotNumbers(e->type, tag, name, Attr(xml, "value"));
      if (!beyond.empty()) {
        fail(line, "archetype '" + archetype + "', component '" + component + "': field " + beyond);
        break;
      }
      if ((tag == "list" || tag == "multilist") && !selfClosed) list = "/" + tag;
    } else if (tag == "item" || tag == "mllist" || tag == "mlitem" || tag == "/mllist") {
      if (list.empty()) fail(line, "'<" + tag + ">' outside a list");
    } else if (tag == "/list" || tag == "/multilist") {
      if (list != tag) fail(line, "'<" + tag + ">' closes nothing");
      list.clear();
    } else {
      fail(line, "unknown row '<" + tag + ">'");
    }
  }
  if (ok && !archetype.empty()) fail(0, "archetype '" + archetype + "' is not closed");
  delete xml;
  if (!ok) return false;
  // The game's reader, with the aliases applied: every archetype the rows
  // define must be one it builds. Names with aliases: the game gets the
  // binary form, built from what the reader made.
  gNameAliases = &aliases;
  gNamesAliased = false;
  ArchetypeMgr::mpfHostNameHash = AliasedName;
  ArchetypeMgr::ParseFile(reinterpret_cast<const char*>(text.data()), (int)text.size());
  ArchetypeMgr::mpfHostNameHash = nullptr;
  bakelib::ArchetypeFileWriter out;
  for (const Made& m : made) {
    const Archetype* a = ArchetypeMgr::Find((int)aliases.Hash(m.fullName));
    if (!a) {
      *err = Where(file, m.line, "archetype '%s' is not built by the game's reader", m.fullName.c_str());
      return false;
    }
    if (gNamesAliased && !out.Add(a, m.factory, false)) {
      *err = Where(file, m.line, "archetype '%s' has no binary form", m.fullName.c_str());
      return false;
    }
  }
  if (gNamesAliased) *binary = out.Bytes();
  return true;
}

}  // namespace disc
