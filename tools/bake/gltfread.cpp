// glTF reading (see gltfread.h). The JSON check is a plain recursive
// descent over the text that keeps only what the bakers ask of it (the
// URIs of buffers and images); depth is capped so a hostile file cannot
// exhaust the stack.

#include "tools/bake/gltfread.h"

#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/LogStream.hpp>
#include <algorithm>
#include <assimp/scene.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/bake/bake.h"

namespace disc {

namespace {

constexpr int kMaxDepth = 256;

// A JSON syntax check that collects the "uri" strings of the top-level
// "buffers" and "images" arrays' objects. The importer reads keys with
// their \u escapes decoded and opens URIs as written, with no
// percent-decoding: a key with a \u escape, or a URI with one or a '%',
// is refused, so that the data check reads what the importer reads.
class Json {
 public:
  Json(const char* text, size_t size) : mAt(text), mEnd(text + size) {}

  // False with *fault set ("ends early", or what is wrong at line N).
  bool Document(std::string* fault) {
    Space();
    bool ok = Value(0, "") && (Space(), mAt == mEnd);
    if (!ok) {
      char text[400];
      if (!mRefused.empty())
        snprintf(text, sizeof text, "its JSON %s at line %d", mRefused.c_str(), mLine);
      else if (mAt >= mEnd)
        snprintf(text, sizeof text, "its JSON ends early (the file is cut short) at line %d", mLine);
      else
        snprintf(text, sizeof text, "its JSON is malformed at line %d", mLine);
      *fault = text;
    }
    return ok;
  }
  // {an image's (not a buffer's), the URI}
  std::vector<std::pair<bool, std::string>> uris;

 private:
  const char* mAt;
  const char* mEnd;
  int mLine = 1;
  std::string mRefused;

  void Space() {
    for (; mAt < mEnd && (*mAt == ' ' || *mAt == '\t' || *mAt == '\r' || *mAt == '\n'); mAt++)
      if (*mAt == '\n') mLine++;
  }
  bool Literal(const char* word) {
    size_t n = strlen(word);
    if ((size_t)(mEnd - mAt) < n || memcmp(mAt, word, n) != 0) return false;
    mAt += n;
    return true;
  }
  // *unicode is set when the string holds a \u escape.
  bool String(std::string* out, bool* unicode = nullptr) {
    if (mAt >= mEnd || *mAt != '"') return false;
    for (mAt++; mAt < mEnd; mAt++) {
      if (*mAt == '"') {
        mAt++;
        return true;
      }
      if ((unsigned char)*mAt < 0x20) return false;
      if (*mAt == '\\') {
        if (++mAt >= mEnd) return false;
        char c = *mAt;
        if (c == 'u') {
          for (int k = 0; k < 4; k++)
            if (++mAt >= mEnd || !isxdigit((unsigned char)*mAt)) return false;
          if (out) out->push_back('?');
          if (unicode) *unicode = true;
          continue;
        }
        if (!strchr("\"\\/bfnrt", c)) return false;
        c = c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 'b' ? '\b' : c == 'f' ? '\f' : c;
        if (out) out->push_back(c);
        continue;
      }
      if (out) out->push_back(*mAt);
    }
    return false;
  }
  bool Number() {
    const char* start = mAt;
    if (mAt < mEnd && *mAt == '-') mAt++;
    while (mAt < mEnd && (isdigit((unsigned char)*mAt) || strchr("+-.eE", *mAt))) mAt++;
    return mAt > start && isdigit((unsigned char)mAt[-1]);
  }
  // path: "" at the top, "buffers"/"images" for those arrays, "buffer"/
  // "image" for one of their objects (whose "uri" is kept).
  bool Value(int depth, const std::string& path) {
    if (depth > kMaxDepth || mAt >= mEnd) return false;
    char c = *mAt;
    if (c == '{') {
      mAt++;
      Space();
      if (mAt < mEnd && *mAt == '}') return mAt++, true;
      for (;;) {
        std::string key;
        bool unicode = false;
        Space();
        const char* start = mAt;
        if (!String(&key, &unicode)) return false;
        if (unicode) {
          mRefused = "writes the key " + std::string(start, mAt) + " with a \\u escape; write keys as plain text";
          return false;
        }
        Space();
        if (mAt >= mEnd || *mAt != ':') return false;
        mAt++;
        Space();
        if ((path == "buffer" || path == "image") && key == "uri" && mAt < mEnd && *mAt == '"') {
          std::string uri;
          start = mAt;
          if (!String(&uri, &unicode)) return false;
          if (unicode || uri.find('%') != std::string::npos) {
            mRefused = "names the file " + std::string(start, mAt) + " with a '%' or a \\u escape; the importer "
                       "opens a URI as written: name the file in plain text";
            return false;
          }
          // Files beside the glTF (or under its folder's parents), or data.
          size_t colon = uri.find(':');
          if (uri.compare(0, 5, "data:") != 0 && (uri[0] == '/' || (colon != std::string::npos &&
                                                                       colon < uri.find('/')))) {
            mRefused = "names the file " + std::string(start, mAt) + " by an absolute path or a scheme; name it "
                       "relative to the glTF's folder";
            return false;
          }
          uris.push_back({path == "image", uri});
        } else {
          std::string sub = depth == 0 && (key == "buffers" || key == "images") ? key : "-";
          if (!Value(depth + 1, sub)) return false;
        }
        Space();
        if (mAt < mEnd && *mAt == ',') {
          mAt++;
          continue;
        }
        if (mAt < mEnd && *mAt == '}') return mAt++, true;
        return false;
      }
    }
    if (c == '[') {
      mAt++;
      Space();
      if (mAt < mEnd && *mAt == ']') return mAt++, true;
      for (;;) {
        Space();
        if (!Value(depth + 1, path == "buffers" ? "buffer" : path == "images" ? "image" : "-")) return false;
        Space();
        if (mAt < mEnd && *mAt == ',') {
          mAt++;
          continue;
        }
        if (mAt < mEnd && *mAt == ']') return mAt++, true;
        return false;
      }
    }
    if (c == '"') return String(nullptr);
    if (c == 't') return Literal("true");
    if (c == 'f') return Literal("false");
    if (c == 'n') return Literal("null");
    return Number();
  }
};

std::string Extension(const std::string& file) {
  size_t dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
  for (char& ch : ext) ch = (char)tolower((unsigned char)ch);
  return ext;
}

u32 LE32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

// The file's own structure: a .gltf's JSON, a .glb's header and chunks.
// Fills *uris with the external files named (images too when images).
// With data, the buffers, views and accessors are checked too.
bool CheckStructure(const std::string& file, const bake::Bytes& bytes, std::vector<std::string>* uris,
                    std::string* err, bool data = false, bool images = true) {
  const char* json = reinterpret_cast<const char*>(bytes.data());
  size_t jsonSize = bytes.size();
  bake::Bytes binChunk;
  bool hasBin = false;
  if (Extension(file) == "glb") {
    if (bytes.size() < 20 || memcmp(bytes.data(), "glTF", 4) != 0) {
      *err = Where(file, 0, "binary glTF without its 20-byte header and first chunk header");
      return false;
    }
    u32 length = LE32(&bytes[8]), chunk = LE32(&bytes[12]);
    if (length > bytes.size()) {
      *err = Where(file, 0, "binary glTF is cut short: its header gives %u bytes, the file has %zu", length,
                   bytes.size());
      return false;
    }
    if (chunk > bytes.size() - 20) {
      *err = Where(file, 0, "binary glTF's JSON chunk of %u bytes runs past the end of the file (%zu bytes from byte "
                            "20)", chunk, bytes.size() - 20);
      return false;
    }
    json = reinterpret_cast<const char*>(&bytes[20]);
    jsonSize = chunk;
    size_t bin = 20 + (size_t)chunk;  // the BIN chunk, when there is one
    if (bin + 8 <= bytes.size() && memcmp(&bytes[bin + 4], "BIN", 4) == 0) {
      size_t n = std::min<size_t>(LE32(&bytes[bin]), bytes.size() - bin - 8);
      binChunk.assign(bytes.begin() + (ptrdiff_t)bin + 8, bytes.begin() + (ptrdiff_t)(bin + 8 + n));
      hasBin = true;
    }
  } else if (Extension(file) != "gltf") {
    return true;  // another format: Assimp alone judges it
  }
  Json j(json, jsonSize);
  std::string fault;
  if (!j.Document(&fault)) {
    *err = Where(file, 0, "glTF cannot be read: %s", fault.c_str());
    return false;
  }
  if (data && !CheckGltfData(file, json, jsonSize, hasBin ? &binChunk : nullptr, err)) return false;
  for (const auto& [image, uri] : j.uris)
    if ((images || !image) && uri.compare(0, 5, "data:") != 0) uris->push_back(uri);
  return true;
}

// Keeps Assimp's warnings and errors of one import.
class Watch : public Assimp::LogStream {
 public:
  explicit Watch(std::vector<std::string>* out) : mOut(out) {}
  void write(const char* message) override { mOut->push_back(message); }

 private:
  std::vector<std::string>* mOut;
};

// Assimp's global logger for one import, feeding a Watch.
class ImportLog {
 public:
  ImportLog() {
    Assimp::DefaultLogger::create("", Assimp::Logger::NORMAL, 0);
    Assimp::DefaultLogger::get()->attachStream(new Watch(&messages), Assimp::Logger::Warn | Assimp::Logger::Err);
  }
  ~ImportLog() { Assimp::DefaultLogger::kill(); }
  std::vector<std::string> messages;
};

}  // namespace

const aiScene* ReadGltf(Assimp::Importer& importer, const std::string& file, unsigned flags, std::string* err) {
  bake::Bytes bytes;
  std::vector<std::string> uris;
  if (!ReadFile(file, &bytes, err) || !CheckStructure(file, bytes, &uris, err, true)) return nullptr;
  ImportLog log;
  const aiScene* scene = importer.ReadFile(file, flags);
  if (!scene || !scene->mRootNode) {
    *err = Where(file, 0, "glTF cannot be read: %s", importer.GetErrorString());
    return nullptr;
  }
  // Faults Assimp mends by dropping data, reporting them only to its log.
  for (const std::string& m : log.messages) {
    if (m.find("out-of-range") != std::string::npos || m.find("out of range") != std::string::npos) {
      size_t colon = m.find(": ");
      std::string what = colon == std::string::npos ? m : m.substr(colon + 2);
      while (!what.empty() && (what.back() == '\n' || what.back() == '\r')) what.pop_back();
      *err = Where(file, 0, "glTF has an index out of range: %s", what.c_str());
      return nullptr;
    }
  }
  return scene;
}

aiMatrix4x4 GltfWorld(const aiNode* node) {
  aiMatrix4x4 world;
  for (; node; node = node->mParent) world = node->mTransformation * world;
  return world;
}

GltfSteps GltfStepChannels(const std::string& file) {
  bake::Bytes bytes;
  std::string err;
  if (!ReadFile(file, &bytes, &err)) return {};
  const char* json = reinterpret_cast<const char*>(bytes.data());
  size_t size = bytes.size();
  if (Extension(file) == "glb") {
    if (bytes.size() < 20 || LE32(&bytes[12]) > bytes.size() - 20) return {};
    json += 20;
    size = LE32(&bytes[12]);
  }
  return GltfStepTargets(json, size);
}

std::vector<std::string> GltfSources(const std::string& file, bool images) {
  bake::Bytes bytes;
  std::vector<std::string> uris;
  std::string err;
  if (!ReadFile(file, &bytes, &err) || !CheckStructure(file, bytes, &uris, &err, false, images)) return {};
  return uris;
}

}  // namespace disc
