// DScriptMgr: the engine's single entry to the script language (static
// members only). It creates the VM, registers natives as globals or as
// methods of class tables, loads script files (a compiled image or source
// text compiled on the spot) and unloads them, calls script functions at once
// or at the end of the frame (the delayed-call queue), runs script timers,
// keeps the script clock and the pause count, and provides the built-in
// natives. Every function of a loaded file is a global tagged with the
// Keystone::Crc32 of the file's path, so unloading the path removes them.
//
// Compiled image (big-endian): magic 0x1BADBABE, function count N, then N
// records {name CRC, parameter count, word count W, W code words}. An image
// is checked whole before anything of it is stored.
//
// Main thread only. Natives and delayed calls may queue further delayed
// calls and create timers while Update runs.
//
// Units: dscriptmgr.cpp (creation, natives, calls, timers),
// dscriptmgr_load.cpp (LoadScript), dscriptmgr_builtins.cpp (the built-in
// natives), scripttable.cpp (table images and position tables).
#pragma once

#include "core/brixmath.h"
#include "core/ptr32.h"
#include "script/vm.h"

struct DynArray;
struct Queue;

class DScriptMgr {
 public:
  static constexpr u32 IMAGE_MAGIC = 0x1BADBABE;
  // Host: the baker's trailer after an image's records: this word, a count,
  // then per text its name constant's word, its length and its bytes padded
  // to whole words. The texts a name constant was written with, so that a
  // name the code hands over is named as written; the records' reader never
  // looks past the last record.
  static constexpr u32 IMAGE_TEXTS = 0x54455854;  // "TEXT"
  static constexpr int MAX_DELAYED_CALLS = 100;
  static constexpr int MAX_DELAYED_ARGS = 10;

  // One queued call; its function and String, Table and Function arguments
  // are locked while it waits.
  struct DelayCall {
    int nArgs;
    VM::VarType args[MAX_DELAYED_ARGS];
    Ptr32<VM::VMObject> fn;
  };

  // Creates the VM with the three sizes (the game passes 3072, 1280, 4096),
  // the queue and the timer array, and registers the built-ins. False (and
  // nothing made) when the VM cannot be created or memory runs out.
  static bool Create(unsigned objects, unsigned tables, unsigned entries);
  static void Destroy();
  static bool IsCreated();
  // Advances the script clock, updates the timers, runs the delayed calls.
  static void Update(float dt);

  // A native as the global Keystone::Crc32(name); nArgs -1 means any.
  static void AddFunction(const char* name, int nArgs, VM::NativeFn fn, void* user);
  // A native as the method key of a class table; nArgs counts the object
  // (argument 0); fullName only names the function record. Host: actedName,
  // when given, names the row in the in-play report instead (a base class's
  // row registered under several classes is one row there).
  static void AddClassFunction(VM::VMObject* classTable, const char* key, const char* fullName, int nArgs,
                               VM::NativeFn fn, void* user, const char* actedName = nullptr,
                               const char* cls = nullptr);
  // Host: the class (as scripts write it; "" for a global) and the script
  // name of the native whose function record is named nameCrc, kept while
  // the record of places is on (see core/hostnames.h), with the place ids
  // of its arguments 0 to HOST_NATIVE_PLACES - 1 (0 until the caller keeps
  // one there); false when unknown.
  static constexpr int HOST_NATIVE_PLACES = 16;
  static bool HostNativePlace(u32 nameCrc, const char** cls, const char** name, u32** places);

  // Runs a function now with the current frame's slots 0 .. nArgs-1 as
  // arguments; resultSlot is a slot of the current frame or -1.
  static void Call(unsigned nameCrc, int nArgs, int resultSlot);
  static void Call(VM::VMObject* fn, int nArgs, int resultSlot);
  // Queues a call for the end of the frame with copies of the current
  // frame's slots firstArgSlot .. +nArgs-1. Dropped silently when 100 calls
  // wait; refused (VM::Error) for more than 10 arguments or no function.
  static void DelayedCall(unsigned nameCrc, int nArgs, int firstArgSlot);
  static void DelayedCall(VM::VMObject* fn, int nArgs, int firstArgSlot);
  // Runs every queued call, oldest first, including those queued meanwhile.
  static void ExecuteDelayedCalls();
  static void RunDelayedCall(DelayCall* call);
  // Removes the most recently queued call of fn, if any.
  static void FlushDelayedCall(VM::VMObject* fn);
  // Empties the queue and destroys every timer.
  static void Flush();
  // Non-zero raises the pause count; 0 lowers it, never below 0.
  static void Pause(int pause);

  // Loads a script file: 1 when loaded; 0 when source text fails to parse or
  // compile, or an image is damaged (nothing of the file is stored then).
  // fileName is the path the file database knows the file by.
  static int LoadScript(const char* data, int size, const char* fileName);
  // Why the last LoadScript returned 0: the first syntax error's message and
  // line, or what stopped the compiler (line 0); "" after a load that worked.
  static const char* GetLoadError(int* line);
  // Removes the file's functions (and, in mode 0, every Nil, Boolean and
  // unflagged Number global).
  static void UnloadScript(const char* fileName, int mode);
  static void PrintStats() {}
  // Host: whether the global nameCrc holds a function (a script's, or a
  // native): what a loader checks a script it needs for. False without a VM.
  static bool HostHasFunction(unsigned nameCrc);

  // ---- Table images and position tables -----------------------------------
  // Writes the image of table's Booleans, Numbers and nested tables into
  // buffer; never at or past buffer + size. When it does not fit, the entries
  // that fit are written and the image is still closed properly (nothing at
  // all when size < 4).
  static void SaveTable(VM::VMObject* table, char* buffer, int size);
  // Reads an image from buffer + position, never at or past buffer + size;
  // a new, unlocked table (null when the VM has no room). Reading stops at a
  // truncated entry.
  static VM::VMObject* LoadTable(const char* buffer, int position, int size);
  // position := (x, y, z); *angle := the table's angle in radians (0 when it
  // has none), when angle is not null. Missing components read as 0.
  static void Table2PosAngle(const VM::VMObject* table, V_t* position, float* angle);
  // A new, unlocked table {x, y, z, angle}; angle is stored as given (degrees).
  static VM::VMObject* PosAngle2Table(const V_t* position, float angle);

  // ---- Built-in natives --------------------------------------------------------
  static void DPrint(int nArgs, int resultSlot);
  static void DRandom(int nArgs, int resultSlot);
  static void DIRandom(int nArgs, int resultSlot);
  static void DTimestamp(int nArgs, int resultSlot);
  static void DCrc32(int nArgs, int resultSlot);
  static void DVDist(int nArgs, int resultSlot);
  static void DMod(int nArgs, int resultSlot);
  static void DFMod(int nArgs, int resultSlot);
  static void DCreateTimer(int nArgs, int resultSlot);
  static void DPrintStats(int nArgs, int resultSlot);
  static void DResetStats(int nArgs, int resultSlot);
  static void DPrintAllVars(int nArgs, int resultSlot);

  // ---- State --------------------------------------------------------------------
  static Queue* mpDelayedCallQueue;
  static DynArray* mpTimerFuncs;  // TimerFunction*
  static u32 mvTimestamp;         // milliseconds since Create
  static int mvPauseRefCount;
  static char* mpSaveBuffer;
  static int mvSaveBufferSize;
  static int mvSavePos;
  static int mvLoadPos;
  static char mszLoadError[192];
  static int mnLoadErrorLine;

 private:
  static void RegisterBuiltins();
  static void ReleaseDelayCall(DelayCall* call);
  static void DestroyTimers();
  static int LoadImage(const char* data, int size, u32 fileCrc, const char* fileName);
  static int LoadSource(const char* data, int size, u32 fileCrc, const char* fileName);
};

static_assert(sizeof(DScriptMgr::DelayCall) == 88, "a delayed call is 88 bytes");
