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

// The image a target reads: with the first byte odd, the rest of the input
// as it stands (an exact-size copy, so that any read past the end is
// caught); else the good sample overwritten by the rest (*fromSample set).
// size must be at least 1.
inline std::vector<uint8_t> FuzzImage(const std::vector<uint8_t>& good, const uint8_t* data, size_t size,
                                      bool* fromSample) {
  *fromSample = !(data[0] & 1);
  if (!*fromSample) return std::vector<uint8_t>(data + 1, data + size);
  std::vector<uint8_t> image = good;
  FuzzOverwrite(image, data + 1, size - 1);
  return image;
}
