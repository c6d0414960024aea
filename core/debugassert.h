// QS_ASSERT(cond): a check of an internal invariant (a pool's own element,
// an index the code itself computed), never of outside input, which is
// checked and reported instead. On in debug builds and sanitizer builds,
// where a false condition prints its place and aborts through OSPanic; off
// in release builds, where the condition is not evaluated. Any thread.
#pragma once

#include "host/os.h"

#if !defined(NDEBUG) || defined(QS_ASAN)
#define QS_ASSERT_ON 1
#define QS_ASSERT(cond) ((cond) ? (void)0 : OSPanic(__FILE__, __LINE__, "assertion failed: %s", #cond))
#else
#define QS_ASSERT_ON 0
#define QS_ASSERT(cond) ((void)sizeof(!(cond)))
#endif
