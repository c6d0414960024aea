// Sample TPL files for the save banner's images (no test framework, so the
// fuzz targets share it).
#pragma once

#include <vector>

#include "tools/bakelib/tplwriter.h"

// RGB5A3 TPL files of the given sizes, texel bytes from seed.
inline std::vector<u8> TestTpl(u32 count, u16 w, u16 h, int seed) {
  std::vector<bake::TplImage> images(count);
  for (u32 i = 0; i < count; i++) {
    images[i].format = GX_TF_RGB5A3;
    images[i].width = w;
    images[i].height = h;
    images[i].texels.resize(bake::TplLevelSize(GX_TF_RGB5A3, w, h));
    for (size_t k = 0; k < images[i].texels.size(); k++) images[i].texels[k] = (u8)(k * 3 + i * 17 + seed);
  }
  return bake::TplFile(images);
}
