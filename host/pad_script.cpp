// Input script text: the strict parser and the line writer of the format
// documented in host/pad.h. The writer emits every value that differs from
// its default (bit for bit, so -0 survives) with nine significant digits,
// which reads back as the same float. Main thread only.

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/dvd.h"
#include "host/pad_local.h"

namespace {

// Turns script text into a list of parsed lines, and turns a set of channel states back into one
// such line. PadScript_Parse cuts the text into lines and strips comments; ParseLine splits a line
// into tokens and offers each field to ParseDriveField first, then to ParseField. The button,
// device and code tables serve both directions, so an entry added there is both read and written.
// Results are built in locals and handed over on success, so a failed parse leaves the caller's
// script as it was. The writer takes channel state alone: drive, readdelay, repeat and flow state
// are not in its input.
struct NamedValue {
  const char* name;
  s32 value;
};

// The writer walks this table in order, so buttons come out in this sequence whatever order the
// script gave them in.
const NamedValue kButtons[] = {
    {"A", (s32)WPAD_BUTTON_A},       {"B", (s32)WPAD_BUTTON_B},         {"1", (s32)WPAD_BUTTON_1},
    {"2", (s32)WPAD_BUTTON_2},       {"PLUS", (s32)WPAD_BUTTON_PLUS},   {"MINUS", (s32)WPAD_BUTTON_MINUS},
    {"HOME", (s32)WPAD_BUTTON_HOME}, {"UP", (s32)WPAD_BUTTON_UP},       {"DOWN", (s32)WPAD_BUTTON_DOWN},
    {"LEFT", (s32)WPAD_BUTTON_LEFT}, {"RIGHT", (s32)WPAD_BUTTON_RIGHT}, {"Z", (s32)WPAD_BUTTON_Z},
    {"C", (s32)WPAD_BUTTON_C}};

const NamedValue kDevices[] = {{"remote", WPAD_DEV_REMOTE},           {"nunchuk", WPAD_DEV_NUNCHUK},
                               {"classic", WPAD_DEV_CLASSIC},         {"future", WPAD_DEV_FUTURE},
                               {"unsupported", WPAD_DEV_UNSUPPORTED}, {"detecting", WPAD_DEV_NOT_FOUND},
                               {"unknown", WPAD_DEV_UNKNOWN}};

const NamedValue kDrive[] = {{"ready", DVD_STATE_END},         {"busy", DVD_STATE_BUSY},
                              {"nodisc", DVD_STATE_NO_DISK},     {"wrongdisc", DVD_STATE_WRONG_DISK},
                              {"retry", DVD_STATE_RETRY},        {"fatal", DVD_STATE_FATAL_ERROR}};

const NamedValue kCodes[] = {{"none", WPAD_ERR_NONE},       {"nocontroller", WPAD_ERR_NO_CONTROLLER},
                             {"busy", WPAD_ERR_BUSY},       {"transfer", WPAD_ERR_TRANSFER},
                             {"invalid", WPAD_ERR_INVALID}, {"corrupted", WPAD_ERR_CORRUPTED}};

// Compares without regard to case. The lengths are matched first because a is a slice of the
// script line and has no terminator of its own.
bool SameText(std::string_view a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; i++) {
    // tolower is undefined for negative values other than EOF, hence the casts for bytes above
    // 127.
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  }
  return true;
}

template <size_t N>
const NamedValue* FindName(std::string_view s, const NamedValue (&table)[N]) {
  for (const NamedValue& e : table) {
    if (SameText(s, e.name)) return &e;
  }
  return nullptr;
}

template <size_t N>
const char* NameOf(s32 value, const NamedValue (&table)[N]) {
  // The first entry with the value wins; null tells the caller to write the number instead.
  for (const NamedValue& e : table) {
    if (e.value == value) return e.name;
  }
  return nullptr;
}

bool ParseInt(std::string_view s, s64 lo, s64 hi, s64* out) {
  s64 v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed, so "12x", an empty string and a number too big for s64 are
  // all refused. from_chars also takes no leading space or plus sign.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// count comma-separated finite floats, each within [lo, hi].
bool ParseFloats(std::string_view s, int count, f32 lo, f32 hi, f32* out) {
  for (int i = 0; i < count; i++) {
    size_t comma = s.find(',');
    bool last = i == count - 1;
    // A comma must follow each part but the last. With count 2, "1" fails at i = 0 for want of a
    // comma, and "1,2,3" fails at i = 1 because one is left over.
    if (last != (comma == std::string_view::npos)) return false;
    std::string_view part = last ? s : s.substr(0, comma);
    f32 v = 0.0f;
    auto r = std::from_chars(part.data(), part.data() + part.size(), v);
    if (part.empty() || r.ec != std::errc() || r.ptr != part.data() + part.size()) return false;
    // from_chars accepts "nan" and "inf", and a NaN would slip through both range comparisons, so
    // finiteness is tested by itself.
    if (!std::isfinite(v) || v < lo || v > hi) return false;
    // Values are stored as they are read, so a later bad part leaves out partly written. That does
    // no harm here because ParseLine fills a local line that it drops on error.
    out[i] = v;
    if (!last) s.remove_prefix(comma + 1);
  }
  return true;
}

// A named code or a number in [lo, hi].
template <size_t N>
bool ParseCode(std::string_view s, const NamedValue (&table)[N], s64 lo, s64 hi, s64* out) {
  // Names are tried first and skip the range check, which applies to numbers. Table values must
  // therefore fit the type the caller casts to.
  if (const NamedValue* e = FindName(s, table)) {
    *out = e->value;
    return true;
  }
  return ParseInt(s, lo, hi, out);
}

// Parses one channel field into f. Returns the reason on failure, else null.
// seen: the field names given so far for this channel (duplicates refused).
enum : u32 {
  // One bit per field of a channel. Fields that exclude each other share a bit: connect with
  // disconnect, and nodata with samples.
  kConnect = 1u << 0,
  kExt = 1u << 1,
  kStick = 1u << 2,
  kAcc = 1u << 3,
  kNacc = 1u << 4,
  kVacc = 1u << 5,
  kPtr = 1u << 6,
  kHori = 1u << 7,
  kDist = 1u << 8,
  kSamples = 1u << 9,
  kProbe = 1u << 10,
  kErr = 1u << 11,
  kRest = 1u << 12
};

const char* ParseField(std::string_view tok, PADHostChannelFrame* f, u32* seen) {
  // Marks the field as seen and returns true if it had not been seen before.
  auto once = [&](u32 bit) {
    bool fresh = !(*seen & bit);
    *seen |= bit;
    return fresh;
  };
  // Buttons are looked up before anything else, so a bare "1" or "2" is a button. They need no
  // seen bit, as hold itself shows a repeat.
  if (const NamedValue* b = FindName(tok, kButtons)) {
    if (f->hold & (u32)b->value) return "button given twice";
    f->hold |= (u32)b->value;
    return nullptr;
  }
  if (SameText(tok, "connect") || SameText(tok, "disconnect")) {
    if (!once(kConnect)) return "more than one connect or disconnect";
    f->event = SameText(tok, "connect") ? PADHostChannelFrame::CONNECT : PADHostChannelFrame::DISCONNECT;
    return nullptr;
  }
  if (SameText(tok, "rest")) {
    if (!once(kRest)) return "rest given twice";
    f->rests = true;
    return nullptr;
  }
  if (SameText(tok, "nodata")) {
    if (!once(kSamples)) return "samples given twice";
    f->samples = 0;
    return nullptr;
  }
  size_t eq = tok.find('=');
  if (eq == std::string_view::npos) return "unknown field";
  std::string_view key = tok.substr(0, eq), val = tok.substr(eq + 1);
  s64 n = 0;
  if (SameText(key, "ext")) {
    if (!once(kExt)) return "ext given twice";
    if (!ParseCode(val, kDevices, 0, 255, &n)) return "ext needs a device name or 0..255";
    f->setExt = true;
    f->ext = (u8)n;
  } else if (SameText(key, "stick")) {
    if (!once(kStick)) return "stick given twice";
    // ParseFloats writes consecutive floats starting at x, so this and the similar calls below
    // rely on the vector members lying next to each other in order.
    if (!ParseFloats(val, 2, -1.0f, 1.0f, &f->stick.x)) return "stick needs X,Y within -1..1";
  } else if (SameText(key, "acc")) {
    if (!once(kAcc)) return "acc given twice";
    if (!ParseFloats(val, 3, -8.0f, 8.0f, &f->acc.x)) return "acc needs X,Y,Z within -8..8";
  } else if (SameText(key, "nacc")) {
    if (!once(kNacc)) return "nacc given twice";
    if (!ParseFloats(val, 3, -8.0f, 8.0f, &f->nunchukAcc.x)) return "nacc needs X,Y,Z within -8..8";
  } else if (SameText(key, "vacc")) {
    if (!once(kVacc)) return "vacc given twice";
    if (!ParseFloats(val, 1, -8.0f, 8.0f, &f->accVertical)) return "vacc needs a value within -8..8";
  } else if (SameText(key, "ptr")) {
    if (!once(kPtr)) return "ptr given twice";
    if (!ParseFloats(val, 2, -2.0f, 2.0f, &f->pos.x)) return "ptr needs X,Y within -2..2";
    // The presence of ptr is itself state: ptr=0,0 still turns the pointer on.
    f->pointer = true;
  } else if (SameText(key, "hori")) {
    if (!once(kHori)) return "hori given twice";
    if (!ParseFloats(val, 2, -1.0f, 1.0f, &f->horizon.x)) return "hori needs X,Y within -1..1";
  } else if (SameText(key, "dist")) {
    if (!once(kDist)) return "dist given twice";
    if (!ParseFloats(val, 1, 0.0f, 100.0f, &f->dist)) return "dist needs a value within 0..100";
  } else if (SameText(key, "samples")) {
    if (!once(kSamples)) return "samples given twice";
    // The lower bound is 1 because zero samples is spelled nodata.
    if (!ParseInt(val, 1, KPAD_MAX_READ_BUFS, &n)) return "samples needs 1..16";
    f->samples = (u8)n;
  } else if (SameText(key, "probe")) {
    if (!once(kProbe)) return "probe given twice";
    if (!ParseCode(val, kCodes, INT32_MIN, INT32_MAX, &n)) return "probe needs a code name or number";
    f->probe = (s32)n;
  } else if (SameText(key, "err")) {
    if (!once(kErr)) return "err given twice";
    if (!ParseCode(val, kCodes, -128, 127, &n)) return "err needs a code name or -128..127";
    f->err = (s8)n;
  } else {
    return "unknown field";
  }
  return nullptr;
}

// The fields of no channel: the disc drive's status and read time. Null when
// tok is none of them, "" when it was taken, else the reason it is refused.
const char* ParseDriveField(std::string_view tok, PadScriptLine* l, u32* seen) {
  // The duplicate bits here are 1 for drive and 2 for readdelay. They live in a per-line mask,
  // apart from the channel masks, since these fields belong to no channel.
  size_t eq = tok.find('=');
  if (eq == std::string_view::npos) return nullptr;
  std::string_view key = tok.substr(0, eq), val = tok.substr(eq + 1);
  s64 n = 0;
  if (SameText(key, "drive")) {
    if (*seen & 1u) return "drive given twice";
    *seen |= 1u;
    const NamedValue* d = FindName(val, kDrive);
    if (!d) return "drive needs ready, busy, nodisc, wrongdisc, retry or fatal";
    l->drive = d->value;
    return "";
  }
  if (SameText(key, "readdelay")) {
    if (*seen & 2u) return "readdelay given twice";
    *seen |= 2u;
    if (!ParseInt(val, 0, PAD_SCRIPT_MAX_READ_DELAY, &n)) return "readdelay needs 0..60000 (milliseconds)";
    l->readDelay = (s32)n;
    return "";
  }
  return nullptr;
}

// Parses one frame line (comment already removed, not blank).
const char* ParseLine(std::string_view line, PadScriptLine* out, PadString* why) {
  PadScriptLine l;
  u32 lineSeen = 0;
  u32 seen[WPAD_MAX_CONTROLLERS] = {};
  bool given[WPAD_MAX_CONTROLLERS] = {};
  // Fields before any prefix go to channel 0. "A 1: B" gives A to channel 0 and B to channel 1,
  // while "A 0: B" is refused because channel 0 was already claimed.
  int chan = -1;  // -1: implicit channel 0, not yet named
  bool idle = false, any = false;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t start = line.find_first_not_of(" \t\r", pos);
    if (start == std::string_view::npos) break;
    size_t end = line.find_first_of(" \t\r", start);
    if (end == std::string_view::npos) end = line.size();
    std::string_view tok = line.substr(start, end - start);
    pos = end;
    *why = PadString(tok.data(), tok.size()) + ": ";
    // Tested before the idle check, so ". *5" is a valid idle line repeated five times.
    if (tok[0] == '*') {
      s64 n = 0;
      if (!ParseInt(tok.substr(1), 1, PAD_SCRIPT_MAX_REPEAT, &n)) return "repeat needs *1..*10000000";
      if (line.find_first_not_of(" \t\r", pos) != std::string_view::npos) return "repeat must come last";
      l.repeat = (u32)n;
      any = true;
      break;
    }
    if (tok == ".") {
      // Refuses "A ." and ". ."; the idle test below refuses ". A".
      if (any) return "'.' stands alone";
      idle = any = true;
      continue;
    }
    if (idle) return "'.' stands alone";
    any = true;
    // Runs before a channel is chosen, so a drive field does not claim channel 0: "drive=busy 0:
    // A" is accepted. An empty string means the token was taken.
    if (const char* err = ParseDriveField(tok, &l, &lineSeen)) {
      if (*err) return err;
      continue;
    }
    // The prefix must be a token of its own. "0:A" has three characters, falls through to
    // ParseField and is refused as an unknown field.
    if (tok.size() == 2 && tok[1] == ':') {
      // The digit indexes arrays of WPAD_MAX_CONTROLLERS entries, so this literal range must stay
      // within that size.
      if (tok[0] < '0' || tok[0] > '3') return "channel must be 0: to 3:";
      int c = tok[0] - '0';
      if (given[c]) return "channel given twice";
      given[c] = true;
      chan = c;
      continue;
    }
    if (chan < 0) {
      if (given[0]) return "channel given twice";
      given[0] = true;
      chan = 0;
    }
    if (const char* err = ParseField(tok, &l.ch[chan], &seen[chan])) return err;
  }
  // Checked after all tokens so that ptr may come after the fields that depend on it. No single
  // token is to blame, so why is emptied.
  for (int c = 0; c < WPAD_MAX_CONTROLLERS; c++) {
    if ((seen[c] & (kHori | kDist)) && !(seen[c] & kPtr)) {
      *why = "";
      return "hori and dist need ptr";
    }
    if ((seen[c] & kRest) && !(seen[c] & kPtr)) {
      *why = "";
      return "rest needs ptr";
    }
  }
  why->clear();
  *out = l;
  return nullptr;
}

// The state of a "# flow state N" comment, else -1 (any other comment).
s32 FlowStateOf(std::string_view comment) {
  // sizeof counts the terminating null, hence the minus one.
  const size_t n = sizeof PAD_SCRIPT_FLOW_STATE - 1;
  if (comment.substr(0, n) != PAD_SCRIPT_FLOW_STATE) return -1;
  comment.remove_prefix(n);
  // Trailing blanks must go because ParseInt wants nothing after the digits; the '\r' is there for
  // text with CRLF line ends.
  while (!comment.empty() && (comment.back() == ' ' || comment.back() == '\t' || comment.back() == '\r'))
    comment.remove_suffix(1);
  s64 state = 0;
  return ParseInt(comment, 0, INT32_MAX, &state) ? (s32)state : -1;
}

// Compares bytes because == treats 0 and -0 as equal, which would drop the sign.
bool SameBits(const void* a, const void* b, size_t n) { return memcmp(a, b, n) == 0; }

void Append(PadString* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Append(PadString* out, const char* fmt, ...) {
  // Longer output would be cut off. The longest float field, nacc with three values of up to 15
  // characters, needs about 53.
  char buf[128];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  *out += buf;
}

void AppendCode(PadString* out, const char* key, s32 code) {
  // Either form can be read back, as ParseCode takes a name or a number.
  if (const char* name = NameOf(code, kCodes)) {
    Append(out, " %s=%s", key, name);
  } else {
    Append(out, " %s=%d", key, (int)code);
  }
}

}  // namespace

bool PadScript_Parse(const char* text, const char* name, PadScript* out, std::string* error) {
  PadScript script;
  // Null text counts as empty and gives an empty script and success.
  std::string_view all(text ? text : "");
  size_t lineNo = 0;
  while (!all.empty()) {
    // Blank and comment lines count too, so textLine and error messages match the source text. In
    // "A\n\nB" the entries get textLine 1 and 3.
    lineNo++;
    size_t nl = all.find('\n');
    std::string_view line = all.substr(0, nl);
    all.remove_prefix(nl == std::string_view::npos ? all.size() : nl + 1);
    size_t hash = line.find('#');
    std::string_view comment;
    if (hash != std::string_view::npos) {
      comment = line.substr(hash);
      line = line.substr(0, hash);
    }
    // A line holding just a comment makes no entry, so a flow state counts when it follows fields
    // on the same line.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    PadScriptLine l;
    PadString why;
    if (const char* err = ParseLine(line, &l, &why)) {
      // The message reads name, line number, offending token, reason. name must not be null here,
      // since a std::string is built from it.
      if (error) *error = std::string(name) + ":" + std::to_string(lineNo) + ": " + why.c_str() + err;
      return false;
    }
    l.flowState = FlowStateOf(comment);
    l.textLine = (u32)lineNo;
    script.push_back(l);
  }
  *out = std::move(script);
  return true;
}

bool PadScript_HasEvents(const PADHostChannelFrame (&ch)[WPAD_MAX_CONTROLLERS]) {
  for (const PADHostChannelFrame& f : ch) {
    // An extension change counts as an event even when the channel neither connects nor
    // disconnects.
    if (f.event != PADHostChannelFrame::NONE || f.setExt) return true;
  }
  return false;
}

void PadScript_FormatLine(const PADHostChannelFrame (&ch)[WPAD_MAX_CONTROLLERS], PadString* out) {
  // Serves as the reference for default values, so a changed default in the struct changes what is
  // left out.
  const PADHostChannelFrame def;
  out->clear();
  for (int c = 0; c < WPAD_MAX_CONTROLLERS; c++) {
    const PADHostChannelFrame& f = ch[c];
    // Each field starts with a space, so s can follow the "0:" prefix directly. Channel 1 holding
    // A, with the others at their defaults, gives "1: A".
    PadString s;
    if (f.event == PADHostChannelFrame::CONNECT) s += " connect";
    if (f.event == PADHostChannelFrame::DISCONNECT) s += " disconnect";
    // setExt decides, not the value of ext, so a change to device 0 is written as well.
    if (f.setExt) {
      if (const char* name = NameOf(f.ext, kDevices)) {
        Append(&s, " ext=%s", name);
      } else {
        Append(&s, " ext=%u", (unsigned)f.ext);
      }
    }
    for (const NamedValue& b : kButtons) {
      if (f.hold & (u32)b.value) Append(&s, " %s", b.name);
    }
    if (!SameBits(&f.stick, &def.stick, sizeof f.stick)) Append(&s, " stick=%.9g,%.9g", f.stick.x, f.stick.y);
    if (!SameBits(&f.acc, &def.acc, sizeof f.acc)) Append(&s, " acc=%.9g,%.9g,%.9g", f.acc.x, f.acc.y, f.acc.z);
    if (!SameBits(&f.nunchukAcc, &def.nunchukAcc, sizeof f.nunchukAcc)) {
      Append(&s, " nacc=%.9g,%.9g,%.9g", f.nunchukAcc.x, f.nunchukAcc.y, f.nunchukAcc.z);
    }
    if (!SameBits(&f.accVertical, &def.accVertical, sizeof f.accVertical)) Append(&s, " vacc=%.9g", f.accVertical);
    // hori, dist and rest are nested here because ParseLine refuses them without ptr.
    if (f.pointer) {
      Append(&s, " ptr=%.9g,%.9g", f.pos.x, f.pos.y);
      if (!SameBits(&f.horizon, &def.horizon, sizeof f.horizon)) {
        Append(&s, " hori=%.9g,%.9g", f.horizon.x, f.horizon.y);
      }
      if (!SameBits(&f.dist, &def.dist, sizeof f.dist)) Append(&s, " dist=%.9g", f.dist);
      if (f.rests) s += " rest";
    }
    // The parser refuses samples=0, so zero is written as nodata; a count of 1 is left out.
    if (f.samples == 0) s += " nodata";
    if (f.samples > 1) Append(&s, " samples=%u", (unsigned)f.samples);
    if (f.probe != WPAD_ERR_NONE) AppendCode(&s, "probe", f.probe);
    if (f.err != WPAD_ERR_NONE) AppendCode(&s, "err", f.err);
    if (s.empty()) continue;
    if (!out->empty()) *out += " ";
    Append(out, "%d:", c);
    *out += s;
  }
  // An empty line would be skipped by PadScript_Parse and the frame lost, so a frame with nothing
  // to write becomes ".".
  if (out->empty()) *out = ".";
}
