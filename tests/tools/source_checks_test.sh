#!/usr/bin/env bash
# The person-field, unit-list, native-slot, throwing-new, fixed-name,
# native-name and look-up checks, run on
# small fixture trees: each must pass a clean tree and fail on the fault it
# looks for.
# Usage: source_checks_test.sh [source root]
set -uo pipefail
src="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$src/tests/tools/expect.sh"
# tool NAME TREE: the source check NAME run on TREE.
tool() { perl "$src/tools/sourcechecks/$1.pl" "$2"; }

# A fresh tree with a person record, a setter and an empty exception list.
person_tree() {
  rm -rf "$tmp/p" && mkdir -p "$tmp/p/character" "$tmp/p/player" "$tmp/p/ai" "$tmp/p/core" "$tmp/p/tools/sourcechecks"
  cat >"$tmp/p/character/personsim.h" <<'H'
class PersonSim {
 public:
  void SetMood(int mood) { mnMood = mood; }
  // ---- Record ----
  int mnMood;
  float mfHealth;  // mfNotAField in a comment
  V_t mvPos;
 private:
  int mnPrivate;
};
H
  printf 'struct V_t { float x, y, z; };\nvoid V_Copy(V_t* out, const V_t* a);\nfloat V_Dot(const V_t* a, const V_t* b);\n' \
    >"$tmp/p/core/brixvect.h"
  : >"$tmp/p/tools/sourcechecks/personfields_others.txt"
  printf 'void Steer(PersonSim* p) {\n  p->SetMood(2);\n  float d = V_Dot(&p->mvPos, &p->mvPos);\n  if (p->mnMood == 1) return;\n}\n' \
    >"$tmp/p/player/steer.cpp"
  # Writes inside character/ are the person's own.
  printf 'void PersonSim::Hurt() { mfHealth -= 1; this->mnMood = 0; }\n' >"$tmp/p/character/personsim.cpp"
}

person_tree
expect 0 "personfields: reads and setters only" "" tool personfields "$tmp/p"
for write in 'p->mfHealth = 0;' 'p->mfHealth -= 1;' 'p->mnMood++;' '--p->mnMood;' 'GetPerson()->mvPos.y = 1;' \
  'V_Copy(&p->mvPos, &v);' 'V_t* w = &p->mvPos;' 'V_t& r = p->mvPos;'; do
  person_tree
  printf 'void Cheat(PersonSim* p) { %s }\n' "$write" >"$tmp/p/ai/cheat.cpp"
  expect 1 "personfields: a write from ai/: $write" "" tool personfields "$tmp/p"
done
person_tree
printf 'void F(PersonSim* p) {\n  // p->mfHealth = 0;\n  const V_t& r = p->mvPos;\n  bool b = p->mfHealth <= 0;\n}\n' >"$tmp/p/ai/reads.cpp"
expect 0 "personfields: comments, const bindings and comparisons" "" tool personfields "$tmp/p"
# Another class's field of the same name: listed, it passes; the list
# line goes stale once the write is gone.
person_tree
printf 'void Ai::Set(Agent* a) { a->mnMood = 3; }\n' >"$tmp/p/ai/agent.cpp"
expect 1 "personfields: an unlisted same-named write" "" tool personfields "$tmp/p"
echo 'ai/agent.cpp a->mnMood  # Agent' >"$tmp/p/tools/sourcechecks/personfields_others.txt"
expect 0 "personfields: a listed same-named write" "" tool personfields "$tmp/p"
rm "$tmp/p/ai/agent.cpp"
expect 1 "personfields: a stale list line" "" tool personfields "$tmp/p"

# Unit lists.
unit_tree() {
  rm -rf "$tmp/u" && mkdir -p "$tmp/u/ui"
  printf '// Thing: a widget.\n// Units: thing.cpp, thing_draw.cpp.\n#pragma once\nclass Thing {\n void A();\n void B();\n};\n' \
    >"$tmp/u/ui/thing.h"
  printf '// Thing (see thing.h).\nvoid Thing::A() {}\n' >"$tmp/u/ui/thing.cpp"
  printf '// Thing drawing.\nvoid Thing::B() {}\nstatic int x = Other::Call(1);\n' >"$tmp/u/ui/thing_draw.cpp"
  printf 'namespace Ns {\nvoid Free();\n}\n' >"$tmp/u/ui/ns.h"
  printf 'void Ns::Free() {}\n' >"$tmp/u/ui/ns_a.cpp"
  printf 'int Ns::Other() { return 1; }\n' >"$tmp/u/ui/ns_b.cpp"
}
unit_tree
expect 0 "unitlist: every unit named; a namespace is not checked" "" tool unitlist "$tmp/u"
printf 'bool Thing::C(int a,\n             int b) {\n  return a < b;\n}\n' >"$tmp/u/ui/thing_more.cpp"
expect 1 "unitlist: a third unit not named" "" tool unitlist "$tmp/u"
unit_tree
sed -i 's/ thing.cpp, / xthing.cpp, /' "$tmp/u/ui/thing.h"
expect 1 "unitlist: a name that only ends like the unit (xthing.cpp) does not count" "" tool unitlist "$tmp/u"

# Slots read by hand in natives.
slot_tree() {
  rm -rf "$tmp/s" && mkdir -p "$tmp/s/ui" "$tmp/s/script"
  printf 'static VarType* Slot(int slot);\nfloat f = GetNumber(Slot(0));\n' >"$tmp/s/script/vm.h"
  printf 'void D(int n, int) {\n  ScriptArgs a(n, "D");\n  // VM::Slot(1) in a comment\n  float f = VM::GetNumber(a.Arg(1));\n}\n' \
    >"$tmp/s/ui/el.cpp"
}
slot_tree
expect 0 "nativeslots: reads through the reader; the VM's own accessors" "" tool nativeslots "$tmp/s"
for read in 'VM::Slot(0)->value' 'VM::GetNumber(2)' 'VM::GetFunction( 1)' 'VM::IsTable(0)'; do
  slot_tree
  printf 'void E(int, int) { int x = %s; }\n' "$read" >"$tmp/s/ui/hand.cpp"
  expect 1 "nativeslots: $read" "" tool nativeslots "$tmp/s"
done

# Throwing news.
new_tree() {
  rm -rf "$tmp/n" && mkdir -p "$tmp/n/game" "$tmp/n/host"
  printf 'class hkpShape {};\nclass hkpPhantom : public hkpShape {};\n' >"$tmp/n/host/physkit.h"
  printf 'class MyPhantom : public hkpPhantom {};\nclass Deeper final : public MyPhantom {};\n' >"$tmp/n/game/phantoms.h"
  cat >"$tmp/n/game/mgr.cpp" <<'C'
// A new Mgr in a comment; OSReport("no new Mgr in a string");
Mgr* m = new (std::nothrow) Mgr();
Slot* s = new (page) Slot;
hkpShape* k = new hkpShape;
Deeper* d = new Deeper;
void* operator new(size_t n);
C
}
new_tree
expect 0 "nothrownew: nothrow, placement, kit objects, comments and strings" "" tool nothrownew "$tmp/n"
for made in 'new Mgr()' 'new Mgr' 'new u8[16]' 'new ns::Mgr(1)' 'new Keystone::Thing<int>'; do
  new_tree
  printf 'void* p = %s;\n' "$made" >"$tmp/n/game/bad.cpp"
  expect 1 "nothrownew: $made" "" tool nothrownew "$tmp/n"
done

# Fixed names looked up in engine code: listed in the names table, or not.
names_tree() {
  rm -rf "$tmp/r" && mkdir -p "$tmp/r/components" "$tmp/r/game" "$tmp/r/ui"
  cat >"$tmp/r/components/namerefs.cpp" <<'C'
const NameRef kRefs[] = {
    Engine("the warning", "txt_warning", K::STRING, 0x56B343A4),
    Engine("the title", "txt_titlename", K::STRING, 0),
    EngineOptional("a hook", nullptr, K::SCRIPT_FUNCTION, 0x0FD5E9CE),
    Engine("a panel", "panel", K::TEXTURE, 0x11111111, kTextures),
    EngineRecord("the glow", "glow", "effect", kUniverse),
};
C
  printf 'namespace Fn { constexpr u32 FN_HOOK = 0x0FD5E9CE; }\n' >"$tmp/r/game/fns.h"
  cat >"$tmp/r/game/flow.cpp" <<'C'
constexpr u32 kWarning = 0x56B343A4;
const char* a = DB_GetString(kWarning);
const char* b = DB_GetString(Keystone::Crc32("TXT_TitleName"));
void H() { HostScriptCall().Call(Fn::FN_HOOK); }
void* t = _glTextureManager_Find(0x11111111);
// DB_GetString(0x12345678) in a comment
const char* c = DB_GetString(id);
void* g = FindEffect("glow");
void R(int n, int r) { Ramp(n, r, "Overlay::DSetGlow", "glow"); }
C
}
names_tree
expect 0 "namerefs: listed names (a constant, a hash of a literal, a header's constant, a record's name); run-time names" "" tool namerefs "$tmp/r"
for look in 'DB_GetString(0x12345678)' 'DB_GetStringUnicode(Keystone::Crc32("txt_gone"), out, 8)' \
  '_glTextureManager_Find(kGone)' 'ArchetypeMgr::Find(Keystone::Crc32("gone").Value())' 'HostScriptCall().Delayed(kGone)' \
  'FindEffect("gone")' 'Ramp(n, r, "Overlay::DSetGone", "gone")' 'DescMgr::FindName("gone", -1)' \
  'TexRomStr::Create(kGone, 0, 0)' 'u32 h, *a = &h; switch (n) { default: *a = 0x0BADF00D; } TexRomStr::Create(h, 0, 0)'; do
  names_tree
  printf 'constexpr u32 kGone = 0x0BADF00D;\nvoid F() { %s; }\n' "$look" >"$tmp/r/ui/gone.cpp"
  expect 1 "namerefs: $look" "" tool namerefs "$tmp/r"
done

# Natives that read a word or a text: in the names table, or listed as
# taking none; a native that reads neither needs nothing.
natives_tree() {
  rm -rf "$tmp/v" && mkdir -p "$tmp/v/components" "$tmp/v/game"
  cat >"$tmp/v/components/namerefs.cpp" <<'C'
    Native("world", "load", 1, K::FILE),
    NoneNative("world", "flag", "a flag"),
    // Native("world", "commented", 1, K::FILE),
C
  cat >"$tmp/v/game/world_script.cpp" <<'C'
u32 Key(ScriptArgs& a) { return a.CheckWord(1); }
void DLoad(int nArgs, int) { ScriptArgs a(nArgs, "load"); Load(a.CheckString(1)); }
void World::DFlag(int nArgs, int) { ScriptArgs a(nArgs, "flag"); u32 on; a.GetWord(1, &on); }
void DCount(int nArgs, int result) { VM::ReturnNumber(result, ScriptArgs(nArgs, "count").CheckNumber(1)); }
C
}
natives_tree
printf 'const ScriptClassRow kWorldClassRows[] = {
    {"load", nullptr, 2, DLoad},
    {"flag", nullptr, 2, World::DFlag},
    {"count", nullptr, 2, DCount}};
' \
  >>"$tmp/v/game/world_script.cpp"
expect 0 "nativenames: a row, a no-name entry, a native reading only numbers" "" tool nativenames "$tmp/v"
for body in 'ScriptArgs a(nArgs, "x"); Use(a.OptString(1, ""));' 'ScriptArgs a(nArgs, "x"); Use(Key(a));' \
  'ScriptArgs a(nArgs, "x"); Use(a.RawWord(2));'; do
  natives_tree
  printf 'void DCommented(int nArgs, int) { %s }
const ScriptClassRow kWorldClassRows[] = {{"commented", nullptr, 2, DCommented}};
' \
    "$body" >>"$tmp/v/game/world_script.cpp"
  expect 1 "nativenames: $body" "" tool nativenames "$tmp/v"
done
# Every form of registration is read: a global function's call, a step
# table's row, the overlay's deferred call, a template's row; a reader of
# another file and an argument's raw value count.
natives_tree
cat >>"$tmp/v/game/world_script.cpp" <<'C'
void DGlobal(int nArgs, int) { ScriptArgs a(nArgs, "g"); Use(a.Arg(1)->value); }
void DStep(int nArgs, int) { ScriptArgs a(nArgs, "s"); Use(OtherKey(a)); }
void DDeferred(int nArgs, int) { ScriptArgs a(nArgs, "d"); Use(a.CheckWord(1)); }
template <int F> void DTemplated(int nArgs, int) { ScriptArgs a(nArgs, "t"); Use(a.CheckWord(1)); }
void Register() {
  DScriptMgr::AddFunction("global", 1, DGlobal, nullptr);
  Queue()->RegisterDFun("deferred", "overlay_deferred", 2, DDeferred, nullptr);
}
const StepFunction kSteps[] = {{"step", 1, DStep}};
const ScriptClassRow kWorldClassRows[] = {{"templated", nullptr, 2, DTemplated<3>}};
C
printf 'u32 OtherKey(ScriptArgs& a) { return a.RawWord(1); }\n' >"$tmp/v/game/other.cpp"
expect 1 "nativenames: every form read, none listed" "" tool nativenames "$tmp/v"
cat >>"$tmp/v/components/namerefs.cpp" <<'C'
    NoneNative("", "global", "a flag"),
    NoneNative("", "step", "a flag"),
    NoneNative("overlay", "deferred", "a flag"),
    NoneNative("world", "templated", "a flag"),
C
expect 0 "nativenames: every form read and listed" "" tool nativenames "$tmp/v"
# A row of another form, a body found nowhere, a registration by a name
# that is not quoted: each fails.
for rows in 'const ScriptClassRow kWorldClassRows[] = {{"lambda", nullptr, 1, [](int, int) {}}};' \
  'const ScriptClassRow kWorldClassRows[] = {{"nobody", nullptr, 1, DNowhere}};' \
  'void Add(const char* n) { DScriptMgr::AddFunction(n, 1, DLoad, nullptr); }'; do
  natives_tree
  printf '%s\n' "$rows" >>"$tmp/v/game/world_script.cpp"
  expect 1 "nativenames: $rows" "" tool nativenames "$tmp/v"
done

# The look-ups' check: a look-up that reports, its quiet probe and their
# callers pass; a look-up without its report, a probe that reports and a
# caller that reaches the look-up's finder itself fail.
lookups_tree() {
  rm -rf "$tmp/l" && mkdir -p "$tmp/l/components" "$tmp/l/game"
  cat >"$tmp/l/components/descmgr.cpp" <<'C'
void* DescMgr::FindID(int name, int type) {
  void* record = HostProbeFindID(name, type);
  if (!record && name) HostNames_ReportLack("descriptor", (u32)name);
  return record;
}

void* DescMgr::HostProbeFindID(int name, int type) {
  const DescEntry* e = Held(mpMgr->mpDescs, name, type);
  return e ? e->data.get() : nullptr;
}
C
  printf 'void F() { DescMgr::FindID(1, -1); DescMgr::HostProbeFindID(2, -1); }\n' >"$tmp/l/game/use.cpp"
}
lookups_tree
expect 0 "lookups: a look-up that reports, its probe and their callers" "" tool lookups "$tmp/l"
lookups_tree
sed -i '/HostNames_ReportLack/d' "$tmp/l/components/descmgr.cpp"
expect 1 "lookups: a look-up without its report" "" tool lookups "$tmp/l"
lookups_tree
printf 'void* DescMgr::HostProbeGet(int n) {\n  HostNames_ReportLack("descriptor", (u32)n);\n  return nullptr;\n}\n' \
  >>"$tmp/l/components/descmgr.cpp"
expect 1 "lookups: a probe that reports" "" tool lookups "$tmp/l"
lookups_tree
printf 'void G() { Held(mpMgr->mpDescs, 1, -1); }\n' >"$tmp/l/game/bypass.cpp"
expect 1 "lookups: a caller that reaches the finder itself" "" tool lookups "$tmp/l"

[ "$failures" -eq 0 ] && echo "source checks: all cases passed"
exit $((failures > 0))
