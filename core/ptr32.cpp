// Ptr32 failure path.

#include "core/ptr32.h"

#include "host/os.h"

// Ends the program through OSPanic, so Ptr32_Encode never returns a truncated address.
void Ptr32_Refuse(const void* p) {
  OSPanic("ptr32", __LINE__, "address %p does not fit in a 32-bit field (not an engine address)", p);
}
