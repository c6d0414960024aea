// Mutation of a good sample by fuzz input, shared by the fuzz targets that
// start from baked images: every 3 input bytes are (offset high, offset
// low, byte). FuzzPatch may also truncate; FuzzOverwrite keeps the size.
// Reaches past the first checks that raw bytes rarely pass. Host memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// An offset one past the end truncates the image to byte mod its size.
inline void FuzzPatch(std::vector<uint8_t>& image, const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 3 <= size && !image.empty(); i += 3) {
    size_t at = (size_t)(data[i] << 8 | data[i + 1]) % (image.size() + 1);
    if (at == image.size()) {
      image.resize(data[i + 2] % image.size());
    } else {
      image[at] = data[i + 2];
    }
  }
}

// Offsets wrap modulo the image size; only bytes change.
inline void FuzzOverwrite(std::vector<uint8_t>& image, const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 3 <= size && !image.empty(); i += 3) {
    size_t at = (size_t)(data[i] << 8 | data[i + 1]) % image.size();
    image[at] = data[i + 2];
  }
}
