// Physics kit host layer: the allocator hooks, the allocation funnel that
// Bullet and every kit object go through, reference counting, the kit's main
// and thread memory and the base system's start and stop. Main thread only.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "host/os.h"
#include "host/physkit_local.h"

namespace {

// Routes the kit's and, once the base system is started, Bullet's allocations through one
// replaceable pair of hooks. hkAllocateChunk and hkDeallocateChunk are the funnel: thread memory
// and the Bullet adapters call them, and they call whatever hkSystemMalloc and hkSystemFree point
// to. A single base-system record holds the error callback and references to the two memory
// objects from init until quit.
void* DefaultMalloc(int size, int alignment) {
  void* p = nullptr;
  // posix_memalign refuses alignments smaller than a pointer, so a request for 4 is raised to 8 on
  // a 64-bit host.
  size_t align = alignment < (int)sizeof(void*) ? sizeof(void*) : (size_t)alignment;
  if (posix_memalign(&p, align, size > 0 ? (size_t)size : 1) != 0) return nullptr;
  return p;
}

void DefaultFree(void* p) { free(p); }

void* BulletAlignedAlloc(size_t size, int alignment) { return hkAllocateChunk((int)size, alignment); }
void* BulletAlloc(size_t size) { return hkAllocateChunk((int)size, 16); }
void BulletFree(void* p) { hkDeallocateChunk(p); }

struct BaseSystem {
  bool initialized = false;
  hkMemory* memory = nullptr;
  hkThreadMemory* threadMemory = nullptr;
  hkErrorReportFunction report = nullptr;
  void* reportObject = nullptr;
};
BaseSystem gBase;

}  // namespace

// These two belong together: a block from one allocator is later handed to the current free hook,
// so replace both before anything is allocated.
hkSystemMallocFunc hkSystemMalloc = DefaultMalloc;
hkSystemFreeFunc hkSystemFree = DefaultFree;

// Does not return null: a failed or negative request panics, which is why KitNew can construct in
// the block without a check. Zero bytes become one, so a null from the hook means failure.
void* hkAllocateChunk(int nbytes, int alignment) {
  if (alignment < 16) alignment = 16;
  if (nbytes < 0) OSPanic(__FILE__, __LINE__, "physics kit: bad allocation size %d", nbytes);
  void* p = hkSystemMalloc(nbytes > 0 ? nbytes : 1, alignment);
  if (!p) OSPanic(__FILE__, __LINE__, "physics kit: out of memory (%d bytes)", nbytes);
  return p;
}

void hkDeallocateChunk(void* p) {
  if (p) hkSystemFree(p);
}

// The object may be gone when this returns; a caller must not touch it unless it holds another
// reference.
void hkReferencedObject::removeReference() const {
  if (--m_referenceCount == 0) delete this;
}

void KitReport(const char* fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  // Messages longer than 255 characters are cut to fit the buffer.
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  if (gBase.report)
    gBase.report(text, gBase.reportObject);
  else
    OSReport("%s\n", text);
}

hkThreadMemory::hkThreadMemory(hkMemory* mainMemory)
    : m_maxNumElemsOnFreeList(mainMemory ? mainMemory->m_maxNumElemsOnFreeList : 0), m_memory(mainMemory) {
  if (m_memory) m_memory->addReference();
}

hkThreadMemory::~hkThreadMemory() {
  if (m_memory) m_memory->removeReference();
}

void* hkThreadMemory::allocateChunk(int nbytes, HK_MEMORY_CLASS) { return hkAllocateChunk(nbytes, 16); }

void hkThreadMemory::deallocateChunk(void* p, int, HK_MEMORY_CLASS) { hkDeallocateChunk(p); }

void hkThreadMemory::setStackArea(void* buffer, int nbytes) {
  m_stack = buffer;
  m_stackSize = buffer ? nbytes : 0;
}

hkResult hkBaseSystem::init(hkMemory* memoryManager, hkThreadMemory* threadMemory,
                            hkErrorReportFunction errorReportFunction, void* errorReportObject) {
  // A second init leaves the running setup as it is and takes no references.
  if (gBase.initialized) {
    KitReport("hkBaseSystem::init: already initialised");
    return HK_FAILURE;
  }
  gBase.initialized = true;
  gBase.memory = memoryManager;
  gBase.threadMemory = threadMemory;
  gBase.report = errorReportFunction;
  gBase.reportObject = errorReportObject;
  if (memoryManager) memoryManager->addReference();
  if (threadMemory) threadMemory->addReference();
  // Bullet's own blocks take the same road as the kit's objects.
  btAlignedAllocSetCustomAligned(BulletAlignedAlloc, BulletFree);
  btAlignedAllocSetCustom(BulletAlloc, BulletFree);
  return HK_SUCCESS;
}

hkResult hkBaseSystem::quit() {
  if (!gBase.initialized) return HK_FAILURE;
  hkThreadMemory* thread = gBase.threadMemory;
  hkMemory* memory = gBase.memory;
  // The record is cleared before the references are dropped, so destructors run from here already
  // see the system as stopped and their reports go to OSReport.
  gBase = BaseSystem();
  if (thread) thread->removeReference();
  if (memory) memory->removeReference();
  return HK_SUCCESS;
}

hkBool hkBaseSystem::isInitialized() { return gBase.initialized; }
