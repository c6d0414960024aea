// Scripts driving containers: the class "componentcontainer" and the global
// "componentmgr" (a table of snippets run against containers built from
// baked archetypes), and the archetype's event and update scripts.

#include <cmath>
#include <cstring>

#include "components/componentfactory.h"
#include "components/timercomponent.h"
#include "core/brixmtx.h"
#include "core/inplay.h"
#include "tests/components/enginecomp_fixture.h"

namespace comptest {
namespace {

// The counters are globals that Build sets to 0 before a snippet runs. On 'stop' the container
// releases itself while its own message is still being delivered.
const char kScript[] = R"(
function onevent(c, msg)
  events = events + 1
  lastmsg = msg
  lastname = c:name()
  if msg == 'stop' then c:release() end
end
function onupdate(c)
  updates = updates + 1
end
)";

// A (1, "node") root at (1, 2, 3); B (2, "leaf") its child; C (3, "leaf",
// delete-when-unlocked) a root at (12, 0, 0); D (4, "timed") a root; E (5,
// "node", delete-when-unlocked) a root. Every snippet is f(a, b, c, d, e).
struct World {
  // A snippet may delete c or e, which leaves the pointer dangling. Checks of such snippets look
  // the id up with FindContainer and do not follow the pointer.
  ComponentContainer *a, *b, *c, *d, *e;
  VM::VarType result;
  std::string error;  // the last VM error text when the snippet reported one
};

struct Snippet {
  const char* what;
  const char* source;
  std::function<void(World&)> check;
  // For example, a:message('hit') followed by b:name() counts 2: one call in onevent and one in
  // the snippet. A call through a released container's table adds nothing.
  int names = 0;  // the calls of "name" (the event script's too) that find a live container
};

bool IsUserdata(const VM::VarType& v, u32 value) { return v.type == VM::T_USERDATA && v.value == value; }
bool IsBool(const VM::VarType& v, bool b) { return v.type == VM::T_BOOLEAN && (v.value != 0) == b; }
void ExpectPos(const V_t* p, float x, float y, float z) {
  EXPECT_FLOAT_EQ(p->x, x);
  EXPECT_FLOAT_EQ(p->y, y);
  EXPECT_FLOAT_EQ(p->z, z);
}
// The void pointer is cast to ZephyrObject first and only then down to ComponentContainer. Casting
// straight to the derived type would skip any offset between base and derived object. A value of
// another type gives null.
ComponentContainer* ContainerOf(const VM::VarType& v) {
  void* p = ZephyrObject::GetThis(&v, ComponentContainer::ZEPHYR_TYPE);
  return p ? static_cast<ComponentContainer*>(static_cast<ZephyrObject*>(p)) : nullptr;
}

const Snippet kSnippets[] = {
    {"name gives the id as a userdata", "function f(a, b, c, d, e) return a:name() end",
     [](World& w) { EXPECT_TRUE(IsUserdata(w.result, 1)); }, 1},
    {"name(true) on a root gives its own id", "function f(a, b, c, d, e) return a:name(true) end",
     [](World& w) { EXPECT_TRUE(IsUserdata(w.result, 1)); }, 1},
    {"name(true) on a child gives the parent's id", "function f(a, b, c, d, e) return b:name(true) end",
     [](World& w) { EXPECT_TRUE(IsUserdata(w.result, 1)); }, 1},
    {"message reaches the components and the event script, not the children",
     "function f(a, b, c, d, e) a:message('hit') return b:name() end",
     [](World& w) {
       // B has a probe too, so the missing "2:hit" is what shows that the message stayed with A.
       EXPECT_EQ(gLog, (std::vector<std::string>{"1:hit"}));
       EXPECT_EQ(EngineCompTest::Number("events"), 1.0f);
       EXPECT_TRUE(IsUserdata(*EngineCompTest::Global("lastmsg"), H("hit")));
       EXPECT_TRUE(IsUserdata(*EngineCompTest::Global("lastname"), 1));
       EXPECT_TRUE(IsUserdata(w.result, 2)) << "the caller's values survive the nested script call";
     },
     2},
    {"message with true reaches every descendant", "function f(a, b, c, d, e) a:message('hit', true) end",
     [](World&) {
       // B's probe hears the message, but events stays at 1 because the "leaf" archetype names no
       // event script.
       EXPECT_EQ(gLog, (std::vector<std::string>{"1:hit", "2:hit"}));
       EXPECT_EQ(EngineCompTest::Number("events"), 1.0f);
     },
     1},
    {"message with a number is refused", "function f(a, b, c, d, e) a:message(3) end",
     [](World& w) {
       EXPECT_TRUE(gLog.empty());
       EXPECT_EQ(w.error, "Error: Syntax is container:message('msg')");
     }},
    {"getposition held by a script past its container's release gives nil",
     "function f(a, b, c, d, e) local g = c.getposition c:release() return g(c) end",
     [](World& w) {
       // Releasing C's only lock deletes it at once, while the local g still holds the native
       // function. Calling that with the dead container's table must give nil without reporting an
       // error.
       EXPECT_EQ(w.result.type, VM::T_NIL);
       EXPECT_TRUE(w.error.empty()) << w.error;
     }},
    {"isattached on a child", "function f(a, b, c, d, e) return b:isattached() end",
     [](World& w) { EXPECT_TRUE(IsBool(w.result, true)); }},
    {"isattached on a root", "function f(a, b, c, d, e) return a:isattached() end",
     [](World& w) { EXPECT_TRUE(IsBool(w.result, false)); }},
    {"getposition gives the world translation and angle 0",
     "function f(a, b, c, d, e) local p = a:getposition() return p.x + p.y * 10 + p.z * 100 + p.angle * 1000 end",
     [](World& w) { EXPECT_EQ(VM::GetNumber(&w.result), 321.0f); }},
    {"setposition moves a child's local translation; the next frame places it under its parent",
     "function f(a, b, c, d, e) b:setposition({x = 4, y = 5, z = 6, angle = 90}) end",
     [](World& w) {
       // Until the next frame the composed position simply equals the new local one, with the
       // parent not yet applied.
       ExpectPos(w.b->GetPos(), 4, 5, 6);
       ExpectPos(w.b->GetCompPos(), 4, 5, 6);
       EXPECT_TRUE(w.b->GetFlags() & CCF_MOVABLE);
       // The frame composes B with its parent: (4, 5, 6) under A at (1, 2, 3) gives (5, 7, 9).
       ComponentContainerMgr::Update(0.1f);
       ComponentFactoryMgr::Update(0.1f);
       ExpectPos(w.b->GetCompPos(), 5, 7, 9);
     }},
    {"copymatrix takes the other's world matrix", "function f(a, b, c, d, e) c:copymatrix(a) end",
     [](World& w) {
       // C is a root, so the matrix taken from A serves as both its local and its world matrix.
       ExpectPos(w.c->GetPos(), 1, 2, 3);
       ExpectPos(w.c->GetCompPos(), 1, 2, 3);
       EXPECT_TRUE(w.c->GetFlags() & CCF_MOVABLE);
     }},
    {"setposition without a position is refused", "function f(a, b, c, d, e) b:setposition() end",
     [](World& w) {
       // B has no offset of its own and so sits at A's place, (1, 2, 3). The unset movable flag
       // shows that the refusal came before anything was changed.
       ExpectPos(w.b->GetCompPos(), 1, 2, 3);
       EXPECT_FALSE(w.b->GetFlags() & CCF_MOVABLE);
       EXPECT_NE(w.error.find("DSetPosition - Error, argument 1 is missing"), std::string::npos) << w.error;
     }},
    {"copymatrix without a container is refused", "function f(a, b, c, d, e) c:copymatrix('a') end",
     [](World& w) {
       ExpectPos(w.c->GetPos(), 12, 0, 0);
       EXPECT_NE(w.error.find("DCopyMatrix - Error, argument 1 is a"), std::string::npos) << w.error;
     }},
    {"reset stops a started timer that does not start on", "function f(a, b, c, d, e) d:message('go') d:reset() end",
     [](World& w) { EXPECT_FALSE(static_cast<TimerComponent*>(w.d->GetComponent(0))->IsOn()); }},
    {"addchild keeps the child's place in the world", "function f(a, b, c, d, e) a:addchild(c, false, false) end",
     [](World& w) {
       EXPECT_EQ(w.c->GetParent(), w.a);
       EXPECT_EQ(w.a->GetChild(), w.c) << "put at the front";
       // The local position becomes the world position less the parent's: (12, 0, 0) - (1, 2, 3) =
       // (11, -2, -3).
       ExpectPos(w.c->GetPos(), 11, -2, -3);
       // Without ownership the parent takes no lock, so only the creation lock remains.
       EXPECT_EQ(w.c->GetLockCount(), 1);
       EXPECT_EQ(w.c->GetDepth(), 0) << "the depth stays";
     }},
    {"addchild in local space keeps the local matrix", "function f(a, b, c, d, e) a:addchild(c, false, true) end",
     [](World& w) { ExpectPos(w.c->GetPos(), 12, 0, 0); }},
    {"addchild owned by the parent adds one lock",
     "function f(a, b, c, d, e) a:addchild(c, true, true) a:addchild(c, true, true) end",
     [](World& w) {
       // One lock from creation and one from the parent. Adding the same child again must not take
       // a third, since removechild gives back just one.
       EXPECT_EQ(w.c->GetLockCount(), 2) << "once, however often it is added";
       EXPECT_TRUE(w.c->GetFlags() & CCF_OWNEDBYPARENT);
     }},
    {"removechild gives back the parent's last lock: a delete-when-unlocked child goes",
     "function f(a, b, c, d, e) a:addchild(c, true, true) c:release() a:removechild(c) return c:name() end",
     [](World& w) {
       // The locks go from 1 to 2 with addchild, to 1 with release and to 0 with removechild. The
       // last step deletes C, so c:name() finds nothing.
       EXPECT_EQ(ComponentContainerMgr::FindContainer(3), nullptr);
       EXPECT_EQ(w.a->GetChild(), w.b);
       EXPECT_EQ(w.result.type, VM::T_NIL) << "its table reaches nothing";
     }},
    {"addchild with wrong arguments is refused", "function f(a, b, c, d, e) a:addchild(c, 1, false) end",
     [](World& w) {
       // The number 1 is not accepted in place of a boolean, and the refusal leaves C a root.
       EXPECT_EQ(w.c->GetParent(), nullptr);
       EXPECT_EQ(w.error, "Error: Syntax is container:addchild(child, isownedbyparent, islocalspace)");
     }},
    {"addchild of an ancestor is refused", "function f(a, b, c, d, e) b:addchild(a, false, false) end",
     [](World& w) {
       // A is B's parent, so linking it below B would close a loop in the tree. Only the presence
       // of an error is checked, not its wording.
       EXPECT_EQ(w.a->GetParent(), nullptr);
       EXPECT_FALSE(w.error.empty());
     }},
    {"addchild of another parent's child moves it", "function f(a, b, c, d, e) c:addchild(b, false, true) end",
     [](World& w) {
       EXPECT_EQ(w.b->GetParent(), w.c);
       EXPECT_EQ(w.a->GetChild(), nullptr) << "unlinked from the old parent's list";
       EXPECT_EQ(w.c->GetChild(), w.b);
     }},
    {"removechild with a table that is no container", "function f(a, b, c, d, e) a:removechild(5) end",
     [](World& w) { EXPECT_EQ(w.error, "Error: Syntax is container:removechild(child)"); }},
    {"removechild of a container that is no child does nothing", "function f(a, b, c, d, e) a:removechild(c) end",
     [](World& w) {
       // Neither A's child list nor C's place may change when the two are not related.
       EXPECT_EQ(w.a->GetChild(), w.b);
       ExpectPos(w.c->GetPos(), 12, 0, 0);
     }},
    {"removechild leaves the child where it was, as a root", "function f(a, b, c, d, e) a:removechild(b) end",
     [](World& w) {
       EXPECT_EQ(w.b->GetParent(), nullptr);
       EXPECT_EQ(w.a->GetChild(), nullptr);
       // B's offset under A was zero. Once it is a root its local position has to carry the world
       // position itself, so it becomes (1, 2, 3).
       ExpectPos(w.b->GetPos(), 1, 2, 3);
     }},
    {"release drops the creation lock", "function f(a, b, c, d, e) c:release() return c:isattached() end",
     [](World& w) {
       // C's single lock was handed to the script in Build, so one release is enough to delete it.
       EXPECT_EQ(ComponentContainerMgr::FindContainer(3), nullptr);
       EXPECT_FALSE(VM::GetAsBool(&w.result)) << "its table reaches nothing";
     }},
    {"a method called without its object finds none, whatever the last call left",
     "function f(a, b, c, d, e) a:name() return b.name() end",
     [](World& w) { EXPECT_EQ(w.result.type, VM::T_NIL); }, 1},
    {"release without a script's lock is refused", "function f(a, b, c, d, e) a:release() a:release() end",
     [](World& w) {
       // Build never gives A a script lock, so even the first of the two releases is refused and
       // the count stays at 1.
       EXPECT_EQ(w.a->GetLockCount(), 1) << "the creator's lock stays";
       EXPECT_FALSE(w.error.empty());
     }},
    {"release of a lock the script did not take is refused: the engine's holder keeps it",
     "function f(a, b, c, d, e) c:release() b:release() end",
     [](World& w) {
       // C is released first to show that a script lock held on one container does not entitle the
       // script to release another.
       EXPECT_EQ(w.b->GetLockCount(), 1);
       EXPECT_EQ(ComponentContainerMgr::FindContainer(3), nullptr) << "the script's own lock went";
       EXPECT_NE(w.error.find("holds no lock of a script"), std::string::npos) << w.error;
     }},
    {"a container its own event script releases goes in the manager's update",
     "function f(a, b, c, d, e) e:message('stop') return e:name() end",
     [](World& w) {
       // During the delivery the lock count falls to 0, but the container stays alive, so e:name()
       // still answers 5. Removal waits for the manager's next update.
       EXPECT_TRUE(IsUserdata(w.result, 5));
       EXPECT_EQ(w.e->GetLockCount(), 0);
       ComponentContainerMgr::Update(0.1f);
       EXPECT_EQ(ComponentContainerMgr::FindContainer(5), nullptr);
     },
     2},
    {"componentmgr:create places a new container",
     "function f(a, b, c, d, e) return componentmgr:create('leaf', {x = 1, y = 2, z = 3, angle = 30}, true) end",
     [](World& w) {
       ComponentContainer* n = ContainerOf(w.result);
       ASSERT_NE(n, nullptr);
       // A container made by a script gets id 0, so it is reached through the returned table and
       // not by looking up an id.
       EXPECT_EQ(n->GetName(), 0);
       EXPECT_EQ(n->GetArchetype()->name, H("leaf"));
       EXPECT_EQ(n->GetLockCount(), 1) << "the script holds the creation lock";
       EXPECT_TRUE(n->GetFlags() & CCF_DELETEWHENUNLOCKED);
       EXPECT_FALSE(n->GetFlags() & CCF_PERSISTENT);
       Mtx_t m;
       // The script's angle is in degrees and is turned into a rotation about Y of 90 degrees less
       // the angle: for 30 that is 60 degrees, or about 1.0472 radians.
       Mtx_EulerY(&m, 1.5707964f - 30.0f * 3.14159265f / 180.0f);
       for (int r = 0; r < 3; r++)
         for (int k = 0; k < 3; k++) EXPECT_NEAR(n->GetMtx()->m[r][k], m.m[r][k], 1e-6);
       // The loop above compares only the 3 by 3 rotation part, so the translation and the corner
       // element are checked on their own.
       ExpectPos(n->GetPos(), 1, 2, 3);
       EXPECT_EQ(n->GetMtx()->m[3][3], 1.0f);
     }},
    {"componentmgr:create of an unknown archetype",
     "function f(a, b, c, d, e) return componentmgr:create('nothing', {}, true) end",
     [](World& w) {
       EXPECT_EQ(w.result.type, VM::T_NIL);
       EXPECT_EQ(w.error, "ComponentContainerMgr::DCreate - Error, Couldn't create container, no space left in pool\n");
     }},
    {"componentmgr:create with wrong arguments",
     "function f(a, b, c, d, e) return componentmgr:create('leaf', 5, true) end",
     [](World& w) {
       EXPECT_EQ(w.result.type, VM::T_NIL);
       EXPECT_EQ(w.error,
                 "ComponentContainerMgr::DCreate - Error, Syntax is componentmgr:create('archetype', position, "
                 "instantdelete) ***\n");
     }},
    {"componentmgr:createfromrominstance of an instance that does not exist",
     "function f(a, b, c, d, e) return componentmgr:createfromrominstance('ghost', {}, false) end",
     [](World& w) {
       EXPECT_EQ(w.result.type, VM::T_NIL);
       // The text goes on with the instance's name, so only its beginning is compared: rfind with
       // position 0 succeeds just for a prefix.
       EXPECT_EQ(
           w.error.rfind("ComponentContainerMgr::DCreateFromRomInstance - Error, couldn't find rom instance '", 0), 0u)
           << w.error;
     }},
    {"componentmgr:createfromrominstance with wrong arguments",
     "function f(a, b, c, d, e) return componentmgr:createfromrominstance(1, {}, false) end",
     [](World& w) {
       EXPECT_EQ(w.error,
                 "ComponentContainerMgr::DCreateFromRomInstance - Error, Syntax is "
                 "componentmgr:createfromrominstance('name', position, instantdelete) ***\n");
     }},
};

class ScriptContainer : public EngineCompTest {
 protected:
  void SetUp() override {
    EngineCompTest::SetUp();
    // Only "node" has scripts, so the events and updates counters can move only through A and E.
    // "leaf" has nothing but a probe, and "timed" holds the timer as component 0.
    Bake({
        {"node", {Probe()}, "onevent", "onupdate"},
        {"leaf", {Probe()}},
        {"timed",
         {{"timer", H("timer"),
           [](bakelib::OverrideWriter& w) {
             // Nothing makes this timer start on, so it stays off until "go" arrives. The reset
             // snippet relies on that to tell a reset timer from a running one.
             w.Word(0x8541406C, H("go"));
             w.Float(0x865F80C0, 2.0f);
           }}}},
    });
  }
  World Build() {
    World w{};
    w.a = Make("node", 1);
    V_t p{1, 2, 3};
    w.a->SetPos(&p);
    // A's world matrix must be up to date before B is made under it. The snippets expect B at (1,
    // 2, 3) without a frame having passed.
    w.a->UpdateCompMtx();
    w.b = Make("leaf", 2, w.a);
    // The last argument asks for deletion when the lock count reaches 0. A, B and D are made
    // without it.
    w.c = Make("leaf", 3, nullptr, 1);
    w.c->HostAddScriptLock();  // C's creation lock is the script's, as componentmgr:create hands it
    V_t q{12, 0, 0};
    w.c->SetPos(&q);
    w.c->UpdateCompMtx();
    w.d = Make("timed", 4);
    w.e = Make("node", 5, nullptr, 1);
    w.e->HostAddScriptLock();
    // The scripts compute events + 1, which needs a number to start from. Setting the counters
    // after the containers exist keeps creation out of the counts.
    for (const char* g : {"events", "updates"}) {
      VM::VarType zero;
      VM::SetNumber(&zero, 0);
      VM::SetVar(H(g), &zero);
    }
    gLog.clear();
    return w;
  }
};

// The in-play report counts "name" only for the calls that find a live
// container: none for a released container's table or a call without one.
TEST_F(ScriptContainer, SnippetsDriveContainers) {
  // The report's count keeps running across snippets, so the loop compares the difference around a
  // single call of f.
  const u32 nameKey = InPlay_NameKey("componentcontainer_name");
  for (const Snippet& s : kSnippets) {
    SCOPED_TRACE(s.what);
    // The snippet is appended to the common script, so f and the event functions are loaded
    // together, before the containers that use them are built.
    Load(std::string(kScript) + s.source);
    World w = Build();
    // A raised error count tells that this snippet reported something. The last error text alone
    // could not, because it may come from an earlier snippet.
    unsigned errors = VM::GetErrorCount();
    const u32 names = InPlay_Acts(INPLAY_NATIVE, nameKey);
    w.result = Call("f", {Table(w.a), Table(w.b), Table(w.c), Table(w.d), Table(w.e)});
    if (VM::GetErrorCount() != errors) w.error = VM::GetLastError();
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, nameKey) - names, (u32)s.names);
    s.check(w);
    // The next snippet defines its own f under the same script path, so this one is unloaded
    // before it is loaded.
    DScriptMgr::UnloadScript("test/scripts/comp.ds", 0);
    Reset();
  }
}

TEST_F(ScriptContainer, EventAndUpdateScriptsReceiveTheirContainer) {
  Load(kScript);
  World w = Build();
  // The 1 makes the message go down to the children as well, so B does receive it.
  w.a->SendMsg((int)H("hit"), 1);
  EXPECT_EQ(Number("events"), 1.0f) << "B has no event script";
  EXPECT_TRUE(IsUserdata(*Global("lastname"), 1));
  EXPECT_TRUE(IsUserdata(*Global("lastmsg"), H("hit")));
  w.a->SendMsg(0, 1);
  EXPECT_EQ(Number("events"), 1.0f) << "message 0 is never delivered";
  ComponentContainerMgr::Update(0.1f);
  // onupdate runs once per container of the "node" archetype in one update, which gives 2.
  EXPECT_EQ(Number("updates"), 2.0f) << "A and E have the update script";
  // The table a script sees is the container's own, with its class.
  VM::VarType t = Table(w.a);
  // The way back from table to container has to end at the same object, not at a copy.
  EXPECT_EQ(ContainerOf(t), w.a);
  EXPECT_EQ(VM::GetTable(&t)->classTable.get(), w.a->GetZephyrClass());
}

TEST_F(ScriptContainer, TheManagerGlobalLivesWithTheManager) {
  ASSERT_NE(Global("componentmgr"), nullptr);
  EXPECT_EQ(Global("componentmgr")->type, VM::T_TABLE);
  ComponentContainerMgr::Destroy();
  // A missing global and one set to nil look the same to a script, so either is accepted.
  EXPECT_TRUE(Global("componentmgr") == nullptr || Global("componentmgr")->type == VM::T_NIL);
  ASSERT_TRUE(ComponentContainerMgr::Create());
  EXPECT_EQ(Global("componentmgr")->type, VM::T_TABLE);
}

}  // namespace
}  // namespace comptest
