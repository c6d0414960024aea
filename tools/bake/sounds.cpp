// WAV sources into the audio kit's host formats: a sample bank (".fsb") of
// the sounds and an event project (".fev") with one event each (one-shot
// effects unless marked looping or put in another category), and voice
// banks (sample banks whose sub-sounds are voice lines).

#include <cstring>

#include "tools/bake/bake.h"
#include "tools/bakelib/soundwriter.h"

namespace disc {

namespace {

u32 LE32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
u16 LE16(const u8* p) { return (u16)(p[0] | p[1] << 8); }

// 16-bit PCM, mono or stereo, from a RIFF WAVE file.
bool LoadWav(const std::string& file, bake::SubSound* out, std::string* err) {
  bake::Bytes b;
  if (!ReadFile(file, &b, err)) return false;
  if (b.size() < 12 || memcmp(&b[0], "RIFF", 4) != 0 || memcmp(&b[8], "WAVE", 4) != 0) {
    *err = Where(file, 0, "not a RIFF WAVE file");
    return false;
  }
  bool format = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    u32 size = LE32(&b[at + 4]);
    if (size > b.size() - at - 8) {
      *err = Where(file, 0, "chunk at byte %zu runs past the end of the file", at);
      return false;
    }
    const u8* body = &b[at + 8];
    if (!memcmp(&b[at], "fmt ", 4)) {
      if (size < 16) {
        *err = Where(file, 0, "format chunk of %u bytes is cut short: a PCM format chunk has 16", size);
        return false;
      }
      if (LE16(body) != 1 || LE16(body + 14) != 16 || (LE16(body + 2) != 1 && LE16(body + 2) != 2)) {
        *err = Where(file, 0, "only 16-bit PCM in one or two channels is baked");
        return false;
      }
      out->channels = LE16(body + 2);
      out->rate = LE32(body + 4);
      format = true;
    } else if (!memcmp(&b[at], "data", 4)) {
      if (!format) break;
      out->samples.resize(size / 2);
      for (u32 i = 0; i < size / 2; i++) out->samples[i] = (s16)LE16(body + 2 * i);
      if (out->samples.empty() || out->rate == 0) {
        *err = Where(file, 0, "holds no samples");
        return false;
      }
      return true;
    }
    at += 8 + size + (size & 1);
  }
  *err = Where(file, 0, "has no format chunk before its data");
  return false;
}

}  // namespace

bool BakeSoundProject(const std::string& bankName, const std::string& group,
                      const std::vector<std::pair<std::string, std::string>>& events, bool wantProject,
                      bake::Bytes* out, std::string* err) {
  std::vector<bake::SubSound> subs;
  bake::Project project;
  project.groups = {group};
  project.categories = {{"music", 1.0f}, {"sfx", 1.0f}, {"sfxui", 1.0f}, {"dialog", 1.0f}};
  project.banks = {bankName};
  for (const auto& [spec, wav] : events) {
    bake::ProjectEvent e;
    e.projectId = (u32)subs.size() + 1;  // the "id" of the sounds descriptor
    e.category = 1;                      // "sfx"
    e.bank = 0;
    e.subSound = (u16)subs.size();
    // NAME[:FLAG...]: "loop" makes the event loop until it is stopped (its
    // duration 0), "3d" places it in the world (heard fainter with distance
    // from the listener, silent from 100 on), a category name puts it in
    // that category.
    size_t colon = spec.find(':');
    e.name = spec.substr(0, colon);
    while (colon != std::string::npos) {
      size_t next = spec.find(':', colon + 1);
      std::string flag = spec.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
      colon = next;
      if (flag == "loop") {
        e.oneShot = false;
        continue;
      }
      if (flag == "3d") {
        e.is3D = true;
        continue;
      }
      size_t c = 0;
      while (c < project.categories.size() && project.categories[c].name != flag) c++;
      if (c == project.categories.size()) {
        *err = "sound event " + e.name + ": '" + flag + "' is neither 'loop', '3d' nor a category";
        return false;
      }
      e.category = (u16)c;
    }
    bake::SubSound s;
    if (!LoadWav(wav, &s, err)) return false;
    e.durationMs = e.oneShot ? (u32)((u64)s.samples.size() / s.channels * 1000 / s.rate) : 0;
    project.events.push_back(e);
    subs.push_back(std::move(s));
  }
  *out = wantProject ? bake::EventProjectImage(project) : bake::SampleBankImage(subs);
  return true;
}

bool BakeVoiceBank(const std::vector<std::string>& wavs, bake::Bytes* out, std::string* err) {
  std::vector<bake::SubSound> subs(wavs.size());
  for (size_t i = 0; i < wavs.size(); i++)
    if (!LoadWav(wavs[i], &subs[i], err)) return false;
  *out = bake::SampleBankImage(subs);
  return true;
}

}  // namespace disc
