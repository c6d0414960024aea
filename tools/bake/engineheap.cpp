// The baker in a program whose operator new is the engine's (a test that
// runs RunBake in its own process): every block is engine memory already,
// so there is no host heap to switch to and no scope to keep.

#include "tools/bake/bake.h"

namespace disc {

void UseHostHeap() {}

EngineHeapScope::EngineHeapScope() {}
EngineHeapScope::~EngineHeapScope() {}

}  // namespace disc
