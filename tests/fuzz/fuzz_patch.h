// Mutation of a good sample by fuzz input, shared by the fuzz targets that
// start from baked images: every 3 input bytes are (offset high, offset
// low, byte); an offset one past the end truncates the image to byte mod
// its size instead. Reaches past the first checks that raw bytes rarely
// pass. Host memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
