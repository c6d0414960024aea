// VOSoundComponent ("vosound"): lets a placed object speak a voice-over line
// through the AI's voice-over manager. The play message starts the line
// with the object as the speaker and the function held by a named script
// global as the line lookup; the stop message stops whatever the speaker
// says. The speaker is known to the manager by the address of the
// container's world position (row 3 of its world matrix); when the component
// goes, so does that speaker (its line stopped, its finish callback queued),
// so a container made later at the same address inherits nothing. No
// persistence. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "script/vm.h"

struct VOSoundSettings {
  u32 isActive;  // read, not used
  u32 playMsg;
  u32 stopMsg;
  u32 line;    // the line id (name hash)
  u32 lookup;  // name hash of the global holding the lookup function (0: none)
  u32 flag;    // nonzero: the manager's flag argument is 1
};
static_assert(sizeof(VOSoundSettings) == 24);

class VOSoundComponent : public ComponentWith<VOSoundComponent, VOSoundSettings> {
 public:
  static constexpr int TYPE = (int)0xD5DAB379;  // Keystone::Crc32("vosound")
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 6;

  using ComponentWith::ComponentWith;
  ~VOSoundComponent() override;
  void Message(int msg) override;

  // The function held by the script global of that name hash; null for 0, a
  // missing global, another type, or no script manager.
  static VM::VMObject* DSFuncFromCrc32(u32 hash);
};

// Referenced by whoever needs the factory linked in (it registers itself).
void VOSoundComponentFactoryForceLink();
