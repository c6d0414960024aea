// Every component type of the sample disc with a persistence block, in the
// running sample mission: each made from the first archetype of the disc
// whose component of that type has a block, its state changed, saved, reset
// and loaded: the state is back (its block reads as it was written) and save
// and load each advance by exactly its block size. A block cut short,
// written past its end or read in another order than it was written fails
// its row; the emitter's row checks its 1/0 block through its own calls.

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "components/archetypes.h"
#include "components/componentcontainermgr.h"
#include "components/paramparticlescomponent.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "tests/tools/disc_flow_fixture.h"

namespace {

// A name of the disc's sources as the baker hashes it: its alias in
// disc/aliases, else its CRC.
u32 NameHash(const std::string& name) {
  static std::map<std::string, u32> aliases;
  if (aliases.empty()) {
    const std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/disc/aliases");
    const std::string source(text.begin(), text.end());
    const std::regex line("(^|\\n)([a-z0-9_]+) = (0x[0-9A-Fa-f]+)");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), line); it != std::sregex_iterator(); ++it)
      aliases[(*it)[2]] = (u32)std::stoul((*it)[3], nullptr, 16);
  }
  auto at = aliases.find(name);
  return at != aliases.end() ? at->second : Keystone::Crc32(name.c_str()).Value();
}

using Block = std::vector<u8>;

Block Words(std::initializer_list<u32> words) {
  Block b(words.size() * 4);
  size_t at = 0;
  for (u32 w : words) WriteBE32(&b[at += 4] - 4, w);
  return b;
}

std::string Hex(const Block& b) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < b.size(); i++) {
    if (i && i % 4 == 0) s += ' ';
    s += kDigits[b[i] >> 4];
    s += kDigits[b[i] & 15];
  }
  return s;
}

// The component's block, written into a buffer with guard bytes after it; a
// failure when the save does not end exactly at its size or writes past it.
Block Save(Component* c, unsigned size) {
  std::vector<u8> buffer(size + 8, 0xA5);
  void* end = c->PersistenceSave(buffer.data());
  EXPECT_EQ(static_cast<u8*>(end) - buffer.data(), (ptrdiff_t)size) << "the save's end";
  for (unsigned i = size; i < size + 8; i++) EXPECT_EQ(buffer[i], 0xA5) << "written past the block at " << i;
  buffer.resize(size);
  return buffer;
}

// Loads block (held in a buffer of exactly its size, so that the sanitizer
// sees a read past it); a failure when the load does not end at its size.
void Load(Component* c, const Block& block) {
  std::vector<u8> exact(block);
  void* end = c->PersistenceLoad(exact.data());
  EXPECT_EQ(static_cast<u8*>(end) - exact.data(), (ptrdiff_t)exact.size()) << "the load's end";
}

// A block whose every word differs from the reset one: 0 becomes 1 and
// anything else 0 (an on flag turns off, a count or time goes to 0).
Block Flipped(const Block& reset) {
  Block b(reset);
  for (size_t at = 0; at + 4 <= b.size(); at += 4) WriteBE32(&b[at], ReadBE32(&b[at]) ? 0 : 1);
  return b;
}

u32 FloatBits(float f) {
  u32 w;
  memcpy(&w, &f, 4);
  return w;
}

// A type's block size and how its state is changed: by loading a block
// other than its reset one (the flipped block unless the row gives one), or
// by its own calls (change). fixed: why its state cannot change in the
// sample mission (its size and its advances are still checked).
struct Row {
  unsigned size;
  Block (*changed)(const Block& reset) = Flipped;
  void (*change)(Component*) = nullptr;
  const char* fixed = nullptr;
};

// The emitter's block is 1 while a continuous emitter is on, else 0; the
// change leaves it the other way round from its reset state.
void ParticlesOnAndOff(Component* comp) {
  auto* p = static_cast<ParamParticlesComponent*>(comp);
  const bool wasOn = p->IsOn();
  p->Start();
  ASSERT_TRUE(p->IsOn());
  EXPECT_EQ(Hex(Save(p, 4)), "00000001") << "a continuous emitter that is on";
  p->Stop();
  p->Update(1.0f / 60);
  EXPECT_EQ(Hex(Save(p, 4)), "00000000") << "a stopped emitter";
  if (!wasOn) p->Start();
}

const std::map<std::string, Row> kRows = {
    {"aiavoid", {4}},
    {"aicreate", {4}},
    {"aimapctrl", {4}},
    {"aiworlddbentry", {4}},
    // Enabled, the step count (the setting, not restored) and the direction.
    {"animationcontrol", {12, [](const Block& r) { return Words({0, ReadBE32(&r[4]), 0xFFFFFFFFu}); }}},
    {"animator", {8}},
    {"attacklistener", {4}},
    {"attract", {4}},
    {"bounce", {4}},
    {"breakable", {4, [](const Block&) { return Words({4}); }}},  // 4 when broken
    // On, then the cursor's flags, time and value.
    {"camera", {16, [](const Block&) { return Words({1, 0, FloatBits(0.75f), FloatBits(0.25f)}); }}},
    {"cameraanimator", {4}},
    {"camerashake", {4}},
    {"collisionlistener", {4}},
    {"cutscene", {4}},
    {"decal", {4}},
    {"flock", {4}},
    {"fpilistener", {4}},
    {"halo", {4}},
    {"health", {8, [](const Block&) { return Words({0, FloatBits(0.375f)}); }}},
    {"heat", {4, [](const Block&) { return Words({FloatBits(2.5f)}); }}},
    {"hinticon", {4}},
    {"hotspot", {4}},
    {"interact", {4}},
    {"laser", {4}},
    {"ledge", {4}},
    {"light", {4}},
    {"lightning", {4}},
    {"lockon", {4}},
    {"mesh", {4}},
    {"meshanim", {4}},
    {"meshblinking", {4}},
    {"meshrotate", {4}},
    {"meshshearing", {4}},
    {"meshshockwave", {4}},
    {"messageinterpreter", {4}},
    {"missioncheck", {4}},
    {"objectlock", {4}},
    {"paramparticles", {4, Flipped, ParticlesOnAndOff}},
    {"particleattack", {4, [](const Block&) { return Words({4}); }}},  // 4 when active
    {"path", {4}},
    {"personeventbox", {8}},
    // On and dynamic bytes (28, 29): the pose is saved only for a body.
    {"physicaldynamic", {32, [](const Block& r) {
                           Block b(r);
                           b[28] ^= 1;
                           return b;
                         }}},
    {"physicaldynamicshape", {32, [](const Block& r) {
                                Block b(r);
                                b[28] ^= 1;
                                return b;
                              }}},
    {"physical", {4, [](const Block& r) { return Words({ReadBE32(&r[0]) ? 0u : 4u}); }}},  // 4 when on
    {"physicalshape", {4}},
    {"projecteddecal", {4}},
    // On, the container's world position, and the constant 1.
    {"pushboxfreeform",
     {20, [](const Block&) { return Words({0, FloatBits(1.5f), FloatBits(2.5f), FloatBits(-3.5f), 1}); }}},
    {"railcamera", {4}},
    {"randomcreation", {4}},
    {"raycast", {4}},
    // On, the start end free, the ground plane (normal, distance).
    {"rope",
     {20, [](const Block&) { return Words({0x01010000u, 0, FloatBits(1.0f), 0, FloatBits(-2.5f)}); }}},
    {"seekerfumeemitter", {4}},
    {"shadow", {4}},
    {"sound", {4, Flipped, nullptr, "it plays only with the proving ground's sound bank"}},
    {"splinepath", {4}},
    {"statecontrol", {4}},
    // On, status; the facing and the start position.
    {"struggle",
     {28, [](const Block&) {
        return Words({0x00020000u, FloatBits(0.6f), FloatBits(0.0f), FloatBits(-0.8f), FloatBits(4.0f),
                      FloatBits(0.5f), FloatBits(-6.0f)});
      }}},
    {"struggleanimation", {4, Flipped, nullptr, "its block carries nothing"}},
    // On, the time left, the state index.
    {"timedstatecontrol", {12, [](const Block&) { return Words({1, FloatBits(2.5f), 1}); }}},
    {"timer", {8, [](const Block&) { return Words({1, FloatBits(2.5f)}); }}},  // on, the time left
    {"trail", {4}},
    {"tree", {4, Flipped, nullptr, "its tree exists only with the proving ground's tree data"}},
    {"trigger", {4}},
    // The phase, then the u and v speeds.
    {"uvacceleratescroll", {12, [](const Block&) { return Words({0, FloatBits(0.5f), FloatBits(-0.25f)}); }}},
    {"uvscroll", {4}},
    {"vision", {4}},
    {"water", {4}},
    {"window", {4}},
    {"zone", {4, Flipped, nullptr, "its box comes from a placed instance"}},
};

class PersistenceBlocksTest : public DiscFlowFixture {
 protected:
  PersistenceBlocksTest() : DiscFlowFixture("persistence-nand") {}
};

TEST_F(PersistenceBlocksTest, EveryBlockOfTheDiscsComponentsComesBackAsItWasSaved) {
  // The types of the disc, each with the first archetype that has it.
  const std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/disc/global/scripts/archetyp.at");
  ASSERT_FALSE(text.empty());
  const std::string source(text.begin(), text.end());
  std::vector<std::string> archetypes;
  // A child archetype is known by its parent's name, "|" and its own.
  const std::regex archetype("<archetype name=\"([^\"]+)\"(?: parent=\"([^\"]+)\")?");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), archetype); it != std::sregex_iterator(); ++it)
    archetypes.push_back((*it)[2].matched ? (*it)[2].str() + "|" + (*it)[1].str() : (*it)[1].str());
  ASSERT_GT(archetypes.size(), 100u);
  std::map<std::string, u32> typeNames;
  const std::regex type("type=\"([a-z0-9_]+)\"");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), type); it != std::sregex_iterator(); ++it)
    typeNames[(*it)[1]] = NameHash((*it)[1]);

  EnterMission();
  if (HasFatalFailure()) return;
  const Mtx_t kPlace = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

  // Each type with the archetypes that have it, in file order.
  std::map<u32, std::vector<std::string>> archetypesOf;
  for (const std::string& name : archetypes) {
    const Archetype* a = ArchetypeMgr::Find((int)NameHash(name));
    ASSERT_NE(a, nullptr) << name;
    for (u32 i = 0; i < a->numComponents; i++) archetypesOf[a->components[i]->type].push_back(name);
  }

  const std::map<std::string, Row>& rows = kRows;
  std::set<std::string> tested;
  for (const auto& [name, hash] : typeNames) {
    auto of = archetypesOf.find(hash);
    if (of == archetypesOf.end()) continue;  // a field kind, not a component type
    // The first archetype whose component has a block (some blocks depend
    // on the settings); a type without one has no row.
    ComponentContainer* c = nullptr;
    Component* comp = nullptr;
    unsigned size = 0;
    std::string from;
    for (const std::string& archetype : of->second) {
      c = ComponentContainerMgr::CreateContainer(&kPlace, (int)NameHash(archetype), 1, 0, 0, nullptr);
      ASSERT_NE(c, nullptr) << archetype;
      comp = nullptr;
      for (unsigned i = 0; i < c->GetNumComponents() && !comp; i++)
        if ((u32)c->GetComponent(i)->GetType() == hash) comp = c->GetComponent(i);
      ASSERT_NE(comp, nullptr) << name << " in " << archetype;
      from = archetype;
      if ((size = comp->PersistenceSize()) > 0) break;
      // No block: a load reads nothing.
      u8 none[4] = {0xA5, 0xA5, 0xA5, 0xA5};
      EXPECT_EQ(comp->PersistenceLoad(none), (void*)none) << name << " in " << archetype;
      c->Release();
    }
    auto row = rows.find(name);
    if (size == 0) {
      EXPECT_EQ(row, rows.end()) << name << " has no block";
      continue;
    }
    SCOPED_TRACE(name + " (" + from + ")");
    tested.insert(name);
    if (row == rows.end())
      ADD_FAILURE() << "no row for " << name << ", a block of " << size;
    else
      EXPECT_EQ(size, row->second.size) << "its block size";
    comp->PersistenceReset();
    const Block reset = Save(comp, size);
    if (row == rows.end()) {
      c->Release();
      continue;
    }
    Block saved;
    if (row->second.change) {
      row->second.change(comp);
      saved = Save(comp, size);
    } else {
      const Block changed = row->second.fixed ? reset : row->second.changed(reset);
      Load(comp, changed);
      saved = Save(comp, size);
      EXPECT_EQ(Hex(saved), Hex(changed)) << "the loaded state, saved again";
    }
    if (!row->second.fixed) {
      EXPECT_NE(Hex(saved), Hex(reset)) << "the state changed";
    }
    comp->PersistenceReset();
    Load(comp, saved);
    EXPECT_EQ(Hex(Save(comp, size)), Hex(saved)) << "the state is back";
    c->Release();
  }
  for (const auto& [name, row] : rows) EXPECT_TRUE(tested.count(name)) << name << ": no archetype of the disc has it";
}

}  // namespace
