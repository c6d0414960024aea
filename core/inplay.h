// InPlay: how often each registered kind acted in this process, one registry
// per kind of thing the game registers (component types, descriptor types,
// natives, ...). A registry's one central place (its factory, dispatch or
// state switch) registers its kinds and counts their acts with one call
// each; the report lists every registered kind with its count, so a kind
// that never acted shows as 0.
//
// The table is static (no engine heap), fixed at MAX_KINDS entries; a kind
// past it is dropped with one report. Counting is a lock-free lookup and an
// atomic add, so any thread may count; registering the same kind from two
// threads at once may keep either name.
//
// The report is written at exit when a path was set (the game's --acted
// FILE) or the environment names a folder (QS_ACTED_DIR: every process,
// test programs too, writes "<folder>/<program>-<pid>.acted").
#pragma once

#include <typeinfo>

#include "host/types.h"

enum InPlayRegistry {
  INPLAY_COMPONENT,    // component types by type CRC: first work beyond set-up (see Component_HostActed)
  INPLAY_DESC,         // descriptor types by type CRC: records found by a reader
  INPLAY_NATIVE,       // natives by function-record name: calls
  INPLAY_ELEMENT,      // overlay element classes: draws
  INPLAY_EFFECT,       // element effect kinds: starts
  INPLAY_STREAMUNIT,   // stream unit types: resolves
  INPLAY_FIXUP,        // data-set fix-up slots: records fixed up
  INPLAY_FLOWSTATE,    // game flow states: entries
  INPLAY_PERSONMODE,   // person modes: entries
  INPLAY_PLAYERSTATE,  // player states: updates
  INPLAY_CAMERA,       // player cameras: updates while current
  INPLAY_PLANSTEP,     // AI plan steps: switches-to
  INPLAY_AICLASS,      // "aiclass" records by name: agents that took the class
  INPLAY_NUM_REGISTRIES
};

constexpr int INPLAY_MAX_KINDS = 4096;
constexpr int INPLAY_NAME_LEN = 64;

// The registry's word in the report ("component", "native", ...); null
// past the count.
const char* InPlay_RegistryName(int registry);

// Lists a kind with count 0 under name (copied, cut at INPLAY_NAME_LEN - 1;
// null names it by its key in hex; blanks become '_'). A kind met before keeps its count and
// takes the name, if it had none.
void InPlay_Register(int registry, u32 key, const char* name);
// n more acts of the kind (listed, nameless, when it was not).
void InPlay_Count(int registry, u32 key, u32 n = 1);
// The acts counted for the kind so far (0 for one never met).
u32 InPlay_Acts(int registry, u32 key);
// True when the kind was registered or counted.
bool InPlay_IsListed(int registry, u32 key);

// The class name of a polymorphic object's dynamic type, readable and
// without namespaces ("CameraRail"; a template's argument for
// ComponentFactoryOf<T>); into buf.
const char* InPlay_TypeName(const std::type_info& type, char* buf, int size);

// The key of a registry keyed by class (overlay elements): cheap enough
// for every draw.
inline u32 InPlay_TypeKey(const std::type_info& type) { return (u32)type.hash_code(); }
// Lists the class under its readable name, keyed by InPlay_TypeKey.
void InPlay_RegisterType(int registry, const std::type_info& type);

// The kind's key from its name: the same hash for the same text, so a
// registry keyed by names (plan steps) counts and registers alike.
u32 InPlay_NameKey(const char* name);

// Host: writes the report to path: a header line (a game run's is followed
// by "# disc SUM", its disc table's checksum in hex, or "# disc untabled"),
// then one line per kind,
// "registry<TAB>name<TAB>count", registries in enum order and kinds in
// first-met order. False (reported) when the file cannot be written.
bool InPlay_Write(const char* path);
// Host: the report written at exit (the game's --acted FILE); empty: none
// beyond the environment's folder.
void InPlay_SetReportPath(const char* path);
// Host: the process's kind, written in the header ("run" for the game,
// "test" for any other program, the default); the in-play check counts a
// run's acts for every registry, a test's for the natives only.
void InPlay_SetProcessKind(const char* kind);
// Host: the process's kind as set ("test" unless set).
const char* InPlay_ProcessKind();
