// Every component factory that the engine's sources define is in this
// program, whatever the linker kept: the factories pre-registered here are
// listed by class against the factory objects declared in the sources.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cxxabi.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <typeinfo>

#include "components/componentfactory.h"
#include "game/componentlinks.h"
#include "tests/support/testutil.h"

namespace {

std::string Unqualified(const std::string& name) {
  size_t at = name.rfind("::");
  return at == std::string::npos ? name : name.substr(at + 2);
}

// "Base<FirstArgument" or the plain class name, without namespaces or blanks.
std::string Key(std::string name) {
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  size_t end = name.find_first_of(",>");
  if (end != std::string::npos) name.resize(end);
  size_t open = name.find('<');
  if (open == std::string::npos) return Unqualified(name);
  return Unqualified(name.substr(0, open)) + "<" + Unqualified(name.substr(open + 1));
}

std::string Demangled(const std::type_info& t) {
  int status = 0;
  char* s = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && s ? s : t.name();
  free(s);
  return out;
}

bool IsWord(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isalnum((unsigned char)c) && c != '_') return false;
  return true;
}

// The text without // comments, blanks collapsed to one space.
std::string Clean(const std::string& text) {
  std::string out;
  bool comment = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\n') comment = false;
    if (comment) continue;
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      comment = true;
      continue;
    }
    if (isspace((unsigned char)c)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// "Type gName" (a file-scope factory object), else false.
bool FactoryObject(std::string statement, std::string* type) {
  size_t brace = statement.find_last_of("{}");
  if (brace != std::string::npos) statement = statement.substr(brace + 1);
  while (!statement.empty() && statement.front() == ' ') statement.erase(0, 1);
  while (!statement.empty() && statement.back() == ' ') statement.pop_back();
  if (statement.rfind("static ", 0) == 0) statement.erase(0, 7);
  size_t space = statement.rfind(' ');
  if (space == std::string::npos) return false;
  std::string name = statement.substr(space + 1);
  *type = statement.substr(0, space);
  std::string base = type->substr(0, type->find('<'));
  return name.size() > 1 && name[0] == 'g' && isupper((unsigned char)name[1]) && IsWord(name) && IsWord(base) &&
         isupper((unsigned char)base[0]) && base.find("Fact") != std::string::npos;
}

// The factory objects declared at file scope in folder's units, by key, each
// with the unit that declares it; type aliases ("using A = B;") resolved.
void ScanFolder(const std::string& folder, std::map<std::string, std::string>* factories) {
  std::string dir = Test_SourceDir() + "/" + folder;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::map<std::string, std::string> aliases, declared;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    bool unit = name.size() > 4 && name.compare(name.size() - 4, 4, ".cpp") == 0;
    bool header = name.size() > 2 && name.compare(name.size() - 2, 2, ".h") == 0;
    if (!unit && !header) continue;
    std::vector<u8> bytes = Test_ReadFile(dir + "/" + name);
    std::string text = Clean(std::string(bytes.begin(), bytes.end()));
    size_t at = 0;
    for (size_t semi; (semi = text.find(';', at)) != std::string::npos; at = semi + 1) {
      std::string statement = text.substr(at, semi - at), type;
      size_t u = statement.find("using ");
      size_t eq = statement.find(" = ");
      if (u != std::string::npos && eq != std::string::npos && eq > u) {
        aliases[statement.substr(u + 6, eq - u - 6)] = statement.substr(eq + 3);
      } else if (FactoryObject(statement, &type)) {
        declared[type] = folder + "/" + name;
      }
    }
  }
  closedir(d);
  for (const auto& [type, unit] : declared) {
    auto alias = aliases.find(type);
    (*factories)[Key(alias != aliases.end() ? alias->second : type)] = unit;
  }
}

TEST(FactoryLinks, EveryFactoryOfTheSourcesIsInTheProgram) {
  std::map<std::string, std::string> declared;
  for (const char* folder : {"components", "character", "player", "ai", "gameplay"}) ScanFolder(folder, &declared);
  ASSERT_GE(declared.size(), 40u) << "the scan finds the factory objects";
  Game_LinkComponentFactories();  // the folders above components/ are linked by the game's list
  std::set<std::string> linked;
  for (int i = 0; i < ComponentFactoryMgr::HostNumPreRegistered(); i++) {
    const ComponentFactory& f = *ComponentFactoryMgr::HostPreRegistered(i);
    linked.insert(Key(Demangled(typeid(f))));
  }
  for (const auto& [key, unit] : declared) EXPECT_TRUE(linked.count(key)) << key << " (" << unit << ") is not linked";
}

// What the linker keeps can hide a missing line (a unity build compiles a unit
// together with others that are referenced): every unit that declares a factory
// also defines a link function, and the lists call each one.
TEST(FactoryLinks, EveryFactoryUnitIsNamedInTheLinkLists) {
  std::map<std::string, std::string> declared;
  for (const char* folder : {"components", "character", "player", "ai", "gameplay"}) ScanFolder(folder, &declared);
  std::string lists;
  for (const char* list : {"components/factorylinks.cpp", "game/componentlinks.cpp"}) {
    std::vector<u8> bytes = Test_ReadFile(Test_SourceDir() + "/" + list);
    lists += Clean(std::string(bytes.begin(), bytes.end()));
  }
  std::set<std::string> units;
  for (const auto& [key, unit] : declared) units.insert(unit);
  for (const std::string& unit : units) {
    if (unit.compare(unit.size() - 2, 2, ".h") == 0) continue;  // a factory declared in a header
    std::vector<u8> bytes = Test_ReadFile(Test_SourceDir() + "/" + unit);
    std::string text = Clean(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> links;
    for (size_t at = 0; (at = text.find("ForceLink() {", at)) != std::string::npos; at++) {
      size_t start = text.find_last_of(" :", at - 1) + 1;
      links.push_back(text.substr(start, at + 9 - start));
    }
    ASSERT_FALSE(links.empty()) << unit << " declares a factory but defines no link function";
    bool listed = false;
    for (const std::string& link : links)
      for (size_t at = 0; !listed && (at = lists.find(link + "();", at)) != std::string::npos; at++)
        listed = at == 0 || (!isalnum((unsigned char)lists[at - 1]) && lists[at - 1] != '_');
    EXPECT_TRUE(listed) << unit << ": " << links[0] << " is not called by the link lists";
  }
}

}  // namespace
