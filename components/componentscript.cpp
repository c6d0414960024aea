// Script calls of the component framework (see componentscript.h).

#include "components/componentscript.h"

void (*ComponentScript_pfHook)(u32, ComponentContainer*, bool, int) = nullptr;

void ComponentScript_Call(u32 fn, ComponentContainer* container, bool withMsg, int msg) {
  if (fn && ComponentScript_pfHook) ComponentScript_pfHook(fn, container, withMsg, msg);
}
