// Fixed-size integer and float types of the console platform, used throughout
// the engine. Sizes are as on the console, except that pointers are 8 bytes on
// this host (see core/ptr32.h for the 4-byte address fields of fixed records).
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;
typedef float f32;
typedef double f64;
typedef int BOOL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

static_assert(sizeof(f32) == 4 && sizeof(f64) == 8, "IEEE floats expected");
