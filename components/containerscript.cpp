// The script class "componentcontainer" and the global "componentmgr" (see
// containerscript.h).

#include "components/containerscript.h"

#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/impulsecomponent.h"
#include "components/texscrollcomponent.h"
#include "components/trailcomponent.h"
#include "core/brixmtx.h"
#include "core/crc32.h"
#include "core/reversecrc32mgr.h"
#include "core/streamunittypes.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

namespace {

// Lets scripts create containers, place them, link them into trees and send them messages. A
// method native takes its container from the call through This(), takes a second container from an
// argument through ContainerOf(), and passes the work on to ComponentContainer. The two creation
// natives turn a position table into a matrix, call ComponentContainerMgr and record the new
// container's lock as the script's, which is the lock that "release" later gives back. Row arrays
// tie the script names to the natives, and the class tables made from them are held through two
// file-level pointers until ContainerScript_Destroy.
constexpr u32 kMgrGlobal = 0xAF1306DE;  // Keystone::Crc32("componentmgr")

VM::VMObject* gContainerClass = nullptr;
VM::VMObject* gMgrClass = nullptr;

ComponentContainer* ContainerOf(const VM::VarType* v) {
  void* p = ZephyrObject::GetThis(v, ComponentContainer::ZEPHYR_TYPE);
  // The void pointer is first taken as the ZephyrObject base and only then cast down, so the
  // compiler can adjust the address if that base does not lie at the start of the container. A
  // direct cast from void* would lose that adjustment.
  return p ? static_cast<ComponentContainer*>(static_cast<ZephyrObject*>(p)) : nullptr;
}

// The container bound to the call; null (the call does nothing) when there is none.
ComponentContainer* This() { return ScriptClass_This<ComponentContainer>(ComponentContainer::ZEPHYR_TYPE); }

bool IsBool(const VM::VarType* v) { return v->type == VM::T_BOOLEAN; }

void ReturnId(int result, int id) {
  if (VM::VarType* v = VM::AbsSlot(result)) VM::Put(v, VM::T_USERDATA, (u32)id);
}

void ReturnContainerTable(int result, ComponentContainer* c) {
  VM::VMObject* t = c ? c->GetZephyrTable() : nullptr;
  if (t) {
    VM::ReturnTable(result, t);
  } else {
    VM::ReturnNil(result);
  }
}

// ---- "componentcontainer" ------------------------------------------------------

void DName(int nArgs, int result) {
  ComponentContainer* c = This();
  if (!c) return VM::ReturnNil(result);
  const VM::VarType* up = ScriptArgs(nArgs, "ComponentContainer::DName").Arg(1);
  // nArgs counts the container itself, so 2 means one argument was given. name(true) on a
  // container without a parent gives its own name, not nil.
  bool parent = nArgs == 2 && IsBool(up) && VM::GetBool(up) && c->GetParent();
  ReturnId(result, parent ? c->GetParent()->GetName() : c->GetName());
}

void DMessage(int nArgs, int result) {
  // Setting nil first means that each early return below already has its result in place.
  VM::ReturnNil(result);
  ComponentContainer* c = This();
  if (!c) return;
  const ScriptArgs a(nArgs, "ComponentContainer::DMessage");
  const VM::VarType* msg = a.Arg(1);
  // With no flag the second value sent is 0; message('msg', true) sends 1. A third argument that
  // is not a boolean is an error and sends nothing.
  if (nArgs == 2 && VM::IsUserdata(msg)) {
    c->SendMsg((int)msg->value, 0);
  } else if (nArgs == 3 && VM::IsUserdata(msg) && IsBool(a.Arg(2))) {
    c->SendMsg((int)msg->value, VM::GetBool(a.Arg(2)) ? 1 : 0);
  } else {
    VM::Error("Error: Syntax is container:message('msg')");
    return;
  }
  VM::NativeDidWork();  // sent, whatever a component reports on it
}

void DRelease(int, int result) {
  VM::ReturnNil(result);
  ComponentContainer* c = This();
  if (!c) return;
  // A script gives back only the locks scripts took: the engine's holders
  // (a person's weapon, an attachment) keep theirs whatever a script does.
  if (!c->HostReleaseScriptLock())
    VM::Error("componentcontainer:release - Error, container %08x holds no lock of a script\n", (u32)c->GetName());
}

void DAddChild(int nArgs, int result) {
  VM::ReturnNil(result);
  ComponentContainer* c = This();
  if (!c) return;
  const ScriptArgs a(nArgs, "ComponentContainer::DAddChild");
  // Four arguments are the container, the child and two flags. Both flags are required, and
  // neither has a default.
  if (nArgs < 4 || !VM::IsTable(a.Arg(1)) || !IsBool(a.Arg(2)) || !IsBool(a.Arg(3))) {
    VM::Error("Error: Syntax is container:addchild(child, isownedbyparent, islocalspace)");
    return;
  }
  ComponentContainer* child = ContainerOf(a.Arg(1));
  // A table that is not a container passes the type test above but yields null here; this ends as
  // a call that did nothing, without an error report.
  if (!child) return VM::NativeDidNothing();
  if (!c->AttachChild(child, VM::GetBool(a.Arg(2)), VM::GetBool(a.Arg(3))))
    VM::Error("componentcontainer:addchild - Error, container %08x would become its own ancestor\n",
              (u32)child->GetName());
}

void DRemoveChild(int nArgs, int result) {
  VM::ReturnNil(result);
  ComponentContainer* c = This();
  if (!c) return;
  const ScriptArgs a(nArgs, "ComponentContainer::DRemoveChild");
  if (nArgs < 2 || !VM::IsTable(a.Arg(1))) {
    VM::Error("Error: Syntax is container:removechild(child)");
    return;
  }
  ComponentContainer* child = ContainerOf(a.Arg(1));
  if (!child) return VM::NativeDidNothing();
  if (!c->DetachChild(child))
    VM::Error("componentcontainer:removechild - Error, container %08x is no child of %08x\n", (u32)child->GetName(),
              (u32)c->GetName());
}

// Without a bound container the answer is false, where the other getters give nil.
void DIsAttached(int, int result) {
  ComponentContainer* c = This();
  VM::ReturnBool(result, c && c->GetParent() ? 1 : 0);
}

void DGetPosition(int, int result) {
  ComponentContainer* c = This();
  // The angle in the table is a fixed 0, whatever way the container is turned, so a script cannot
  // read the rotation from it.
  VM::VMObject* t = c ? DScriptMgr::PosAngle2Table(c->GetCompPos(), 0.0f) : nullptr;
  if (t) {
    VM::ReturnTable(result, t);
  } else {
    VM::ReturnNil(result);
  }
}

void DSetPosition(int nArgs, int result) {
  VM::ReturnNil(result);
  ComponentContainer* c = This();
  if (!c) return;
  ScriptArgs a(nArgs, "ComponentContainer::DSetPosition");
  VM::VMObject* t = a.CheckTable(1);
  // t is used only after this test, because CheckTable may have found no table.
  if (!a.Ok()) return;
  V_t p;
  // The null asks for no angle: only the table's position is applied.
  DScriptMgr::Table2PosAngle(t, &p, nullptr);
  c->SetCompPos(&p);
  c->SetPos(&p);  // also sets CCF_MOVABLE
}

void DCopyMatrix(int nArgs, int result) {
  VM::ReturnNil(result);
  ComponentContainer* c = This();
  if (!c) return;
  ScriptArgs a(nArgs, "ComponentContainer::DCopyMatrix");
  ComponentContainer* other = a.CheckTable(1) ? ContainerOf(a.Arg(1)) : nullptr;
  if (!other) return VM::NativeDidNothing();
  // A local copy keeps the source matrix steady while the two setters run, even when a container
  // is told to copy itself.
  Mtx_t m = *other->GetCompMtx();
  c->SetCompMtx(&m);
  c->SetMtx(&m);  // also sets CCF_MOVABLE
}

void DReset(int, int result) {
  VM::ReturnNil(result);
  if (ComponentContainer* c = This()) c->PersistenceReset();
}

// ---- "componentmgr" --------------------------------------------------------------

// The placement of a position table: rotation about y by 90 degrees less
// the table's angle, translation (x, y, z).
void Placement(const VM::VMObject* table, Mtx_t* m) {
  V_t p;
  float angle;
  DScriptMgr::Table2PosAngle(table, &p, &angle);
  // An angle of 0 gives a rotation of about 1.5708 radians, and an angle of 1.5707964 gives none.
  // The rotation must be built before the translation goes into row 3 of the same matrix.
  Mtx_EulerY(m, 1.5707964f - angle);
  m->m[3][0] = p.x;
  m->m[3][1] = p.y;
  m->m[3][2] = p.z;
  m->m[3][3] = 1.0f;
}

// The archetype or instance name, the position table and the delete flag;
// null when any is missing or of another type.
VM::VMObject* CreateArgs(const ScriptArgs& a) {
  // The count includes the manager table, so 4 means three arguments. It is tested first, so the
  // type tests look only at arguments that were passed.
  if (a.Count() < 4 || !VM::IsUserdata(a.Arg(1)) || !VM::IsTable(a.Arg(2)) || !IsBool(a.Arg(3))) return nullptr;
  return VM::GetTable(a.Arg(2));
}

void DCreate(int nArgs, int result) {
  VM::ReturnNil(result);
  const ScriptArgs a(nArgs, "ComponentContainerMgr::DCreate");
  VM::VMObject* place = CreateArgs(a);
  if (!place) {
    VM::Error(
        "ComponentContainerMgr::DCreate - Error, Syntax is componentmgr:create('archetype', position, "
        "instantdelete) ***\n");
    return;
  }
  Mtx_t m;
  Placement(place, &m);
  // The int cast selects the overload that takes an archetype name; DCreateFromRomInstance passes
  // a unit pointer instead.
  ComponentContainer* c =
      ComponentContainerMgr::CreateContainer(&m, (int)a.Arg(1)->value, VM::GetBool(a.Arg(3)), 0, 0, nullptr);
  if (!c) {
    VM::Error("ComponentContainerMgr::DCreate - Error, Couldn't create container, no space left in pool\n");
    return;
  }
  // Without this record a later release() from the script would find no script lock and report an
  // error. It is made before the table reaches the script.
  c->HostAddScriptLock();  // the creation lock is the script's
  ReturnContainerTable(result, c);
  VM::NativeDidWork();  // made, whatever its components report at their set-up
}

void DCreateFromRomInstance(int nArgs, int result) {
  VM::ReturnNil(result);
  const ScriptArgs a(nArgs, "ComponentContainerMgr::DCreateFromRomInstance");
  VM::VMObject* place = CreateArgs(a);
  if (!place) {
    VM::Error(
        "ComponentContainerMgr::DCreateFromRomInstance - Error, Syntax is "
        "componentmgr:createfromrominstance('name', position, instantdelete) ***\n");
    return;
  }
  u32 id = a.Arg(1)->value;
  RomInstanceStr* entry = RomInstanceStr::Create(id, 0, 0);
  if (!entry) {
    char hex[16];
    VM::Error("ComponentContainerMgr::DCreateFromRomInstance - Error, couldn't find rom instance '%s'",
              Keystone::NameOrHex(id, hex));
    return;
  }
  Mtx_t m;
  Placement(place, &m);
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, entry, VM::GetBool(a.Arg(3)), 0, nullptr);
  // This gives back the reference taken by Create above. It stands before the test of c, so the
  // failure path returns it too.
  entry->Delete(0);
  if (!c) {
    VM::Error(
        "ComponentContainerMgr::DCreateFromRomInstance - Error, Couldn't create container, no space left "
        "in pool\n");
    return;
  }
  c->HostAddScriptLock();  // the creation lock is the script's
  ReturnContainerTable(result, c);
  VM::NativeDidWork();  // made, whatever its components report at their set-up
}

}  // namespace

namespace {

// The number in a row is the native's argument count with the container included: 4 for the three
// arguments of addchild. The natives "name" and "message" accept more than one form, hold -1 and
// look at nArgs themselves.
const ScriptClassRow kComponentcontainerClassRows[] = {
    {"name", nullptr, -1, DName},
    {"message", nullptr, -1, DMessage},
    {"release", nullptr, 1, DRelease},
    {"addchild", nullptr, 4, DAddChild},
    {"removechild", nullptr, 2, DRemoveChild},
    {"isattached", nullptr, 1, DIsAttached},
    {"getposition", nullptr, 1, DGetPosition},
    {"setposition", nullptr, 2, DSetPosition},
    {"copymatrix", nullptr, 2, DCopyMatrix},
    {"reset", nullptr, 1, DReset},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kComponentcontainerClassRowsListed("componentcontainer", {kComponentcontainerClassRows});

}  // namespace

VM::VMObject* ComponentContainer::GetZephyrClass() {
  return ScriptClass_Build(&gContainerClass, "componentcontainer", kComponentcontainerClassRows);
}

void ComponentContainer::DestroyZephyrClass() { ScriptClass_Release(&gContainerClass); }

namespace {

const ScriptClassRow kComponentmgrClassRows[] = {
    {"create", nullptr, 4, DCreate},
    {"createfromrominstance", nullptr, 4, DCreateFromRomInstance},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kComponentmgrClassRowsListed("componentmgr", {kComponentmgrClassRows});

}  // namespace

// The class must exist before the table made from it, and the global is set only when both
// succeed; otherwise scripts find no manager under that name.
void ContainerScript_CreateMgrGlobal() {
  if (!DScriptMgr::IsCreated()) return;
  if (!ScriptClass_Build(&gMgrClass, "componentmgr", kComponentmgrClassRows)) return;
  if (VM::VMObject* mgr = VM::NewTable(gMgrClass)) VM::SetVarTable(kMgrGlobal, mgr);
}

void ContainerScript_Destroy() {
  // The global is set to nil before gMgrClass is released, because the table it holds was made
  // from that class. The releases below run even when the script manager is absent.
  if (DScriptMgr::IsCreated() && VM::GetVar(kMgrGlobal)) {
    VM::VarType nil{VM::T_NIL, 0, 0};
    VM::SetVar(kMgrGlobal, &nil);
  }
  ScriptClass_Release(&gMgrClass);
  ComponentContainer::DestroyZephyrClass();
  // These three classes belong to components, yet they are given back here together with the
  // container's.
  ImpulseComponent::DestroyZephyrClass();
  TrailComponent::DestroyZephyrClass();
  UVScrollComponent::DestroyZephyrClass();
}
