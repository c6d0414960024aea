// The baker: writes big-endian disc files from host files.
//
//   bake dataset OUT SLOT:NAME=FILE ...   a data set; each item is FILE's
//                                         bytes under Crc32(NAME) in the
//                                         array of type SLOT (0 to 23)
//   bake strings OUT NAME=TEXT ...        a binary string file; each string
//                                         under Crc32(NAME)
//
// Item bytes are copied as they are: records must already be big-endian.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tools/bakelib/dataset_writer.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: bake dataset OUT SLOT:NAME=FILE ...\n"
          "       bake strings OUT NAME=TEXT ...\n");
  return 2;
}

bool ReadWhole(const char* path, bake::Bytes* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  u8 buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

bool WriteWhole(const char* path, const bake::Bytes& bytes) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// "SLOT:NAME=FILE" into the array of its slot.
bool AddItem(const char* arg, std::vector<bake::DatasetArray>* arrays) {
  char* end = nullptr;
  unsigned long slot = strtoul(arg, &end, 10);
  const char* eq = end ? strchr(end, '=') : nullptr;
  if (end == arg || *end != ':' || !eq || slot >= 24) return false;
  std::string name(end + 1, (size_t)(eq - end - 1));
  bake::Item item{(u32)Keystone::Crc32(name.c_str()), {}};
  if (!ReadWhole(eq + 1, &item.bytes)) {
    fprintf(stderr, "bake: cannot read %s\n", eq + 1);
    return false;
  }
  for (bake::DatasetArray& a : *arrays)
    if (a.type == slot) {
      a.items.push_back(item);
      return true;
    }
  arrays->push_back({(u32)slot, {item}});
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  bake::Bytes out;
  if (!strcmp(argv[1], "dataset")) {
    std::vector<bake::DatasetArray> arrays;
    for (int i = 3; i < argc; i++)
      if (!AddItem(argv[i], &arrays)) return Usage();
    out = bake::DatasetImage(arrays);
  } else if (!strcmp(argv[1], "strings")) {
    std::vector<std::pair<u32, std::string>> strings;
    for (int i = 3; i < argc; i++) {
      const char* eq = strchr(argv[i], '=');
      if (!eq) return Usage();
      std::string name(argv[i], (size_t)(eq - argv[i]));
      strings.push_back({(u32)Keystone::Crc32(name.c_str()), eq + 1});
    }
    out = bake::StringFileImage(strings);
  } else {
    return Usage();
  }
  if (!WriteWhole(argv[2], out)) {
    fprintf(stderr, "bake: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
