// Tuning desc rows (see descrows.h).

#include "player/descrows.h"

#include <cstring>

#include "host/os.h"

// Turns tuning rows into either an editor field table or a record filled with defaults; both read
// the same rows, so the defaults shown and the defaults stored agree.
int DescRows_Build(const DescRow* rows, int n, DescriptorEntry* fields) {
  fields[0] = DescEntry_Group("settings", 0);
  for (int i = 0; i < n; i++) {
    const DescRow& r = rows[i];
    DescriptorEntry e = r.type == DESC_VECTOR ? DescEntry_Vector(r.tag, r.offset, r.def[0], r.def[1], r.def[2])
                        : r.type == DESC_BOOL ? DescEntry_Int(DESC_BOOL, r.tag, r.offset, r.def[0] != 0.0f ? 1 : 0)
                                              : DescEntry_Float(r.type, r.tag, r.offset, r.def[0]);
    e.minimum = r.min;
    e.maximum = r.max;
    e.step = r.step;
    fields[i + 1] = e;
  }
  return n + 1;
}

void DescRows_Defaults(const DescRow* rows, int n, void* record) {
  u8* base = static_cast<u8*>(record);
  for (int i = 0; i < n; i++) {
    const DescRow& r = rows[i];
    if (r.type == DESC_VECTOR) {
      memcpy(base + r.offset, r.def, 12);
    } else if (r.type == DESC_BOOL) {
      // A flag is stored as a 4-byte integer, not as the row's float: 1.0f copied raw would read
      // back as 0x3F800000 instead of 1.
      const s32 v = r.def[0] != 0.0f ? 1 : 0;
      memcpy(base + r.offset, &v, 4);
    } else {
      memcpy(base + r.offset, &r.def[0], 4);
    }
  }
}
