// ZephyrObject: the base of every engine object that scripts can see.
//
// Each object has a script table, made on first use and locked by the object
// while it lives. The table's class table holds the class's native methods;
// its own entry under THIS_KEY (the this-userdata) holds the engine object's
// address, or 0 once the object is deactivated or destroyed. A method call
// passes the table as argument 0 and the native finds its object with
// GetThis. A script that keeps the table after the object is gone keeps a
// valid table whose this-userdata is 0, so methods find nothing.
//
// The class-table pattern of a subclass: a static class-table pointer; its
// GetZephyrClass makes the table on first call (no class table of its own,
// locked) and adds the natives with DScriptMgr::AddClassFunction, base
// methods included (a table searches only its own class table); a static
// DestroyZephyrClass unlocks it at shutdown.
//
// Objects must live in engine memory (heap or statics): their address is
// stored in a 32-bit script value. Main thread only.
#pragma once

#include "core/ptr32.h"
#include "script/scriptfunctionref.h"
#include "script/vm.h"

class ZephyrObject {
 public:
  static constexpr u32 THIS_KEY = 0x66A3F26C;
  static constexpr int DEFAULT_TYPE = (int)0xE35E00DF;  // Keystone::Crc32("default")

  ZephyrObject();
  virtual ~ZephyrObject();
  ZephyrObject(const ZephyrObject&) = delete;
  ZephyrObject& operator=(const ZephyrObject&) = delete;

  // Fills a newly made script table; the base stores the this-userdata.
  virtual void InitZephyrFields(VM::VMObject* table);
  // Whether typeCrc names this class or a base; the base accepts "default".
  virtual bool IsZephyrType(int typeCrc);
  // The class table; the base has none.
  virtual VM::VMObject* GetZephyrClass();

  // The script table, made (and locked) on first call, and again when the
  // VM that made it is gone; null when the VM has no room for it.
  VM::VMObject* GetZephyrTable();
  // Unbinds and releases the table, if any.
  void ClrZephyrTable();
  // Binds (this) or hides (0) the object through its table's this-userdata.
  void ZephyrActivate();
  void ZephyrDeactivate();

  // Host: the object's handle in the object table (script/objectref.h); 0
  // when it has none (no room, or retired by HostRetireHandle).
  u32 HostHandle() const { return mnHostHandle; }
  // Host: from here on the object's handles resolve to null: for teardown
  // that may reach holders before the destructor runs.
  void HostRetireHandle();
  // Host: the handle the object was made with, kept after it is retired and
  // never given to another object: a key that names this object alone,
  // readable until its memory goes (0 when it had no handle).
  u32 HostIdentity() const { return mnHostIdentity; }

  // v is a table bound to a live object.
  static bool IsCreated(const VM::VarType* v);
  // The object bound to argument 0 of the running native, or to v; null for
  // a value that is not a table, a table without a bound live object, or an
  // object whose IsZephyrType does not accept typeCrc (0 accepts any): a
  // subclass's IsZephyrType must accept the type its natives pass, and its
  // bases'.
  static void* GetThis(int typeCrc);
  static void* GetThis(const VM::VarType* v, int typeCrc);

  // Script natives (registered as globals by the script manager).
  static void DIsCreated(int nArgs, int resultSlot);
  static void DIsTable(int nArgs, int resultSlot);
  static void DIsUserdata(int nArgs, int resultSlot);
  static void DPauseScriptTimer(int nArgs, int resultSlot);

 protected:
  // Locked while held; empty once its VM is destroyed (never unlocked in another).
  HostScriptFunctionRef mpZephyrTable;

 private:
  u32 mnHostHandle;
  u32 mnHostIdentity;
};
