// InputMgr (see inputmgr.h): life cycle and the per-channel script tables.

#include "player/inputmgr.h"

#include <new>

#include "core/boot_all.h"
#include "core/controllermgr.h"
#include "core/crc32.h"
#include "core/input.h"
#include "player/inputmgr_local.h"

// Publishes controller input to scripts through one table per channel, whose keys are CRC32
// hashes. Create makes the tables and the script global, and Destroy takes them down again. Update
// runs the input system first, then has UpdateScriptInput copy each connected, enabled channel's
// Input into its table. GetScriptInput leads from an Input back to its table. The two flags on the
// instance decide whether held and repeat states are published beside the presses.
InputMgr* InputMgr::mpInstance = nullptr;

// The index is the button's bit number: "btn_b" is entry 21, and 1 << 21 is 0x200000, the mask the
// cut-scene manager uses for B. Unnamed bits keep an empty string, so the positions must not
// shift.
const char* const InputMgr::mInputButtonStrings[32] = {
    "", "",          "", "", "",         "",        "",         "",          "shaking_1", "shaking_2", "",
    "", "btn_minus", "", "", "btn_plus", "",        "",         "btn_c",     "btn_a",     "btn_z",     "btn_b",
    "", "",          "", "", "btn_two",  "btn_one", "dir_down", "dir_right", "dir_up",    "dir_left",
};

namespace {

constexpr u32 kAnyButPressedHome = 0x020267AF;  // "btn_pressed"

// Which word of the Input a boolean key reads.
enum Word { PRESSED, HELD, REPEAT };

// A name, when present, wins over key. Such rows have key 0 and must go through HashRows before
// they are written.
struct BoolKey {
  u32 key;  // 0: the name's hash
  const char* name;
  u32 mask;
};

// Buttons published in the three groups, in the order they are written:
// first the d-pad, A and B, then the eight named buttons.
constexpr int kGroupA = 6;
constexpr int kGroupB = 8;

const BoolKey kPressedA[kGroupA] = {
    {0, "dir_up", INPUT_BUTTON_UP},     {0, "dir_right", INPUT_BUTTON_RIGHT},  {0, "dir_down", INPUT_BUTTON_DOWN},
    {0, "dir_left", INPUT_BUTTON_LEFT}, {0xE585980F, nullptr, INPUT_BUTTON_A}, {0x6CFF61E4, nullptr, INPUT_BUTTON_B},
};
const BoolKey kHeldA[kGroupA] = {
    {0x672F7FA3, nullptr, INPUT_BUTTON_UP},   {0x183D889A, nullptr, INPUT_BUTTON_RIGHT},
    {0x08897391, nullptr, INPUT_BUTTON_DOWN}, {0x9DC66977, nullptr, INPUT_BUTTON_LEFT},
    {0x290FABD5, nullptr, INPUT_BUTTON_A},    {0xD3D08F4B, nullptr, INPUT_BUTTON_B},
};
const BoolKey kRepeatA[kGroupA] = {
    {0xDE07C599, nullptr, INPUT_BUTTON_UP},   {0xA11532A0, nullptr, INPUT_BUTTON_RIGHT},
    {0xB1A1C9AB, nullptr, INPUT_BUTTON_DOWN}, {0x24EED34D, nullptr, INPUT_BUTTON_LEFT},
    {0x902711EF, nullptr, INPUT_BUTTON_A},    {0x6AF83571, nullptr, INPUT_BUTTON_B},
};
const BoolKey kPressedB[kGroupB] = {
    {0, "btn_a", INPUT_BUTTON_A},   {0, "btn_b", INPUT_BUTTON_B},       {0, "btn_c", INPUT_BUTTON_C},
    {0, "btn_z", INPUT_BUTTON_Z},   {0, "btn_plus", INPUT_BUTTON_PLUS}, {0, "btn_minus", INPUT_BUTTON_MINUS},
    {0, "btn_one", INPUT_BUTTON_1}, {0, "btn_two", INPUT_BUTTON_2},
};
const BoolKey kHeldB[kGroupB] = {
    {0x0B3906AF, nullptr, INPUT_BUTTON_A},    {0x4C997C7F, nullptr, INPUT_BUTTON_B},
    {0x71F955CF, nullptr, INPUT_BUTTON_C},    {0x1C09A03C, nullptr, INPUT_BUTTON_Z},
    {0xA3E5E9AF, nullptr, INPUT_BUTTON_PLUS}, {0x650AE87F, nullptr, INPUT_BUTTON_MINUS},
    {0xAF545D9E, nullptr, INPUT_BUTTON_1},    {0x1DCC6462, nullptr, INPUT_BUTTON_2},
};
const BoolKey kRepeatB[kGroupB] = {
    {0xB211BC95, nullptr, INPUT_BUTTON_A},    {0xF5B1C645, nullptr, INPUT_BUTTON_B},
    {0xC8D1EFF5, nullptr, INPUT_BUTTON_C},    {0xA5211A06, nullptr, INPUT_BUTTON_Z},
    {0x1ACD5395, nullptr, INPUT_BUTTON_PLUS}, {0xDC225245, nullptr, INPUT_BUTTON_MINUS},
    {0x167CE7A4, nullptr, INPUT_BUTTON_1},    {InputMgr::KEY_TWO_REPEAT, nullptr, INPUT_BUTTON_2},
};

// The keys of the named rows, hashed once.
struct Keys {
  // Entry i belongs to row i of the matching table, so the row order there fixes the order here.
  u32 pressedA[kGroupA];
  u32 pressedB[kGroupB];
  u32 horizon;
};

void HashRows(const BoolKey* rows, int n, u32* out) {
  for (int i = 0; i < n; i++) out[i] = rows[i].name ? Keystone::Crc32(rows[i].name).Value() : rows[i].key;
}

// The hashing happens on the first call; later calls return the same filled struct.
const Keys& NamedKeys() {
  static const Keys keys = [] {
    Keys k;
    HashRows(kPressedA, kGroupA, k.pressedA);
    HashRows(kPressedB, kGroupB, k.pressedB);
    k.horizon = Keystone::Crc32("horizon").Value();
    return k;
  }();
  return keys;
}

// Rows with their keys given (hashes) or hashed (named).
void SetButtons(VM::VMObject* t, const BoolKey* rows, const u32* keys, int n, u32 word) {
  // Without keys the row's own hash is used, so only tables free of named rows may pass null; a
  // named row would be written under key 0. Released buttons are written as false, which clears
  // the value left by an earlier update.
  for (int i = 0; i < n; i++) InputTable_SetBool(t, keys ? keys[i] : rows[i].key, (word & rows[i].mask) != 0);
}

}  // namespace

bool InputMgr::Create() {
  if (mpInstance) return true;
  InputMgr* m = new (std::nothrow) InputMgr;
  if (!m) return false;
  m->useCurrentButtons = 0;
  m->useRepeatButtons = 0;
  // Set before the steps that can fail, because Destroy finds what it must clean up through
  // mpInstance.
  mpInstance = m;
  // Without a script manager the instance still counts as created; its tables stay empty and
  // UpdateScriptInput returns early.
  if (!VM::IsCreated()) return true;
  bool ok = true;
  for (HostScriptFunctionRef& t : m->tables) {
    t.Set(VM::NewTable(nullptr));
    if (!t) {
      ok = false;
      break;
    }
  }
  VM::VMObject* cls = ok ? GetZephyrClass() : nullptr;
  VM::VMObject* global = cls ? VM::NewTable(cls) : nullptr;
  if (!global) {
    // Also undoes a partial run, such as two tables made before the third failed.
    Destroy();
    return false;
  }
  VM::SetVarTable(GLOBAL_NAME, global);
  return true;
}

void InputMgr::Destroy() {
  InputMgr* m = mpInstance;
  if (!m) return;
  // Cleared first, so the static entry points already see no instance during the teardown.
  mpInstance = nullptr;
  // A script manager destroyed first took every object with it.
  if (VM::IsCreated()) {
    for (HostScriptFunctionRef& t : m->tables) t.Reset();
    VM::VarType nil;
    VM::SetNil(&nil);
    // The global is missing when Create failed before registering it, so it is set to nil only if
    // found.
    if (VM::GetVar(GLOBAL_NAME)) VM::SetVar(GLOBAL_NAME, &nil);
  }
  DestroyZephyrClass();
  delete m;
}

void InputMgr::Update(float dt) {
  // Comes before the instance check, so the input system advances even when no InputMgr exists.
  System_Update(dt);
  if (!mpInstance) return;
  const u32 enabled = ControllerMgr::GetEnabledChannels();
  for (int c = 0; c < NUM_CHANNELS; c++) {
    const Input* in = ControllerMgr::GetChannelInput(c);
    // A skipped channel's table is left as it was, so scripts still read its last published values
    // there.
    if (in && in->connected && (enabled & (1u << c))) UpdateScriptInput(c);
  }
}

VM::VMObject* InputMgr::GetScriptInput(const Input* input) {
  if (!mpInstance || !input) return nullptr;
  // Matches by address, not content: a copy of a channel's Input finds no table and gives null.
  for (int c = 0; c < NUM_CHANNELS; c++)
    if (ControllerMgr::GetChannelInput(c) == input) return mpInstance->tables[c].Get();
  return nullptr;
}

void InputMgr::UpdateScriptInput(int channel) {
  if (!mpInstance || channel < 0 || channel >= NUM_CHANNELS) return;
  VM::VMObject* t = mpInstance->tables[channel].Get();
  const Input* in = ControllerMgr::GetChannelInput(channel);
  if (!t || !in) return;
  const Keys& k = NamedKeys();
  const bool current = mpInstance->useCurrentButtons, repeat = mpInstance->useRepeatButtons;

  SetButtons(t, kPressedA, k.pressedA, kGroupA, in->pressed);
  // Home alone does not count: with only that bit set the masked word is 0 and false is written,
  // while Home together with A gives true.
  InputTable_SetBool(t, kAnyButPressedHome, (in->pressed & ~INPUT_BUTTON_HOME) != 0);
  static const u32 kRemoteChange[3] = {0x5D5456D9, 0x2A53664F, 0xB35A37F5};
  static const u32 kNunchukChange[3] = {0x638126B0, 0x14861626, 0x8D8F479C};
  static const u32 kRemoteAccel[3] = {0x59B38E39, 0x2EB4BEAF, 0xB7BDEF15};
  InputTable_SetVector(t, kRemoteChange, in->accelChange);
  InputTable_SetVector(t, kNunchukChange, in->nunchukAccelChange);
  InputTable_SetVector(t, kRemoteAccel, in->accel.smoothed);
  InputTable_SetNumber(t, 0x90385164, in->axes[0].current);
  InputTable_SetNumber(t, 0xE73F61F2, in->axes[1].current);
  InputTable_SetNumber(t, k.horizon, in->values[2]);
  // With the flag off these keys are not touched: they stay absent, or keep their last value if
  // the flag was on before.
  if (current) {
    SetButtons(t, kHeldA, nullptr, kGroupA, in->held);
    InputTable_SetBool(t, 0x9050FF6A, in->pressed != 0);
  }
  if (repeat) {
    SetButtons(t, kRepeatA, nullptr, kGroupA, in->repeat);
    InputTable_SetBool(t, 0x29784550, in->pressed != 0);
  }
  InputTable_SetNumber(t, 0x36E5DFBE, in->pointerDistance);
  // A and B are in both groups, so one press of A sets the group A key as well as "btn_a".
  SetButtons(t, kPressedB, k.pressedB, kGroupB, in->pressed);
  if (current) SetButtons(t, kHeldB, nullptr, kGroupB, in->held);
  if (repeat) SetButtons(t, kRepeatB, nullptr, kGroupB, in->repeat);
}
