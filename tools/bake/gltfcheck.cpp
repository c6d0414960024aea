// The glTF data check (see gltfread.h): the file's buffers, views and
// accessors read as glTF lays them out, before the importer sees them. The
// importer drops what it cannot use (weights of joints past the skin, NaN
// weights) or passes it on (NaN positions, key times), so the faults are
// found here, named by the mesh, skin or animation and the element.

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tools/bake/bake.h"
#include "tools/bake/gltfread.h"

namespace disc {

namespace {

// A JSON value of a document that has passed the syntax check.
struct JVal {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  double num = 0;
  std::string str;
  std::vector<JVal> items;       // an array's, or an object's values
  std::vector<std::string> keys;  // an object's, one a value

  const JVal* Get(const char* key) const {
    for (size_t i = 0; i < keys.size(); i++)
      if (keys[i] == key) return &items[i];
    return nullptr;
  }
  double Num(const char* key, double fallback) const {
    const JVal* v = Get(key);
    return v && v->kind == Number ? v->num : fallback;
  }
  std::string Str(const char* key) const {
    const JVal* v = Get(key);
    return v && v->kind == String ? v->str : "";
  }
  const std::vector<JVal>& List(const char* key) const {
    static const std::vector<JVal> kNone;
    const JVal* v = Get(key);
    return v && v->kind == Array ? v->items : kNone;
  }
};

// Lax: the text has been checked (depth included).
void Parse(const char*& at, const char* end, JVal* out) {
  auto space = [&] {
    while (at < end && strchr(" \t\r\n", *at)) at++;
  };
  auto string = [&](std::string* s) {
    for (at++; at < end && *at != '"'; at++) {
      if (*at == '\\' && at + 1 < end) {
        at++;
        if (*at == 'u') {
          at += 4;
          s->push_back('?');
          continue;
        }
      }
      s->push_back(*at);
    }
    at++;
  };
  space();
  if (at >= end) return;
  if (*at == '{') {
    out->kind = JVal::Object;
    for (at++, space(); at < end && *at != '}';) {
      std::string key;
      string(&key);
      space();
      at++;  // ':'
      out->keys.push_back(key);
      out->items.emplace_back();
      Parse(at, end, &out->items.back());
      space();
      if (at < end && *at == ',') at++, space();
    }
    at++;
  } else if (*at == '[') {
    out->kind = JVal::Array;
    for (at++, space(); at < end && *at != ']';) {
      out->items.emplace_back();
      Parse(at, end, &out->items.back());
      space();
      if (at < end && *at == ',') at++, space();
    }
    at++;
  } else if (*at == '"') {
    out->kind = JVal::String;
    string(&out->str);
  } else if (*at == 't' || *at == 'f') {
    out->kind = JVal::Bool;
    at += *at == 't' ? 4 : 5;
  } else if (*at == 'n') {
    at += 4;
  } else {
    out->kind = JVal::Number;
    char* stop = nullptr;
    out->num = strtod(std::string(at, (size_t)std::min<ptrdiff_t>(end - at, 64)).c_str(), &stop);
    while (at < end && (isdigit((unsigned char)*at) || strchr("+-.eE", *at))) at++;
  }
}

bool DecodeBase64(const std::string& text, bake::Bytes* out) {
  u32 bits = 0;
  int have = 0;
  for (char c : text) {
    const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (c == '=') break;
    const char* p = c ? strchr(k, c) : nullptr;
    if (!p) return false;
    bits = bits << 6 | (u32)(p - k);
    if ((have += 6) >= 8) out->push_back((u8)(bits >> (have -= 8)));
  }
  return true;
}

int Components(const std::string& type) {
  static const struct {
    const char* name;
    int n;
  } kTypes[] = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT2", 4}, {"MAT3", 9}, {"MAT4", 16}};
  for (const auto& t : kTypes)
    if (type == t.name) return t.n;
  return 0;
}

int ComponentSize(int componentType) {
  switch (componentType) {
    case 5120: case 5121: return 1;
    case 5122: case 5123: return 2;
    case 5125: case 5126: return 4;
    default: return 0;
  }
}

// The checked views of the file over its loaded buffers.
class Data {
 public:
  Data(const std::string& file, const JVal& doc) : mFile(file), mDoc(doc) {}

  bool Load(const bake::Bytes* glbChunk, std::string* err) {
    const std::vector<JVal>& buffers = mDoc.List("buffers");
    for (size_t b = 0; b < buffers.size(); b++) {
      mBuffers.emplace_back();
      bake::Bytes& bytes = mBuffers.back();
      std::string uri = buffers[b].Str("uri"), named = "the file's binary chunk";
      if (uri.compare(0, 5, "data:") == 0) {
        size_t comma = uri.find(',');
        if (comma == std::string::npos || uri.find(";base64") > comma || !DecodeBase64(uri.substr(comma + 1), &bytes)) {
          *err = Where(mFile, 0, "glTF buffer %zu: its data URI is not base64", b);
          return false;
        }
        named = "its data URI";
      } else if (!uri.empty()) {
        std::string path;
        for (size_t k = 0; k < uri.size(); k++) {
          if (uri[k] == '%' && k + 2 < uri.size()) {
            path.push_back((char)strtol(uri.substr(k + 1, 2).c_str(), nullptr, 16));
            k += 2;
          } else {
            path.push_back(uri[k]);
          }
        }
        named = mFile.substr(0, mFile.rfind('/') + 1) + path;
        if (!ReadFile(named, &bytes, err)) return false;
      } else if (glbChunk && b == 0) {
        bytes = *glbChunk;
      }
      double length = buffers[b].Num("byteLength", -1);
      if (length < 0 || (double)bytes.size() < length) {
        *err = Where(mFile, 0, "glTF buffer %zu holds %zu bytes in %s; its byteLength is %.0f", b, bytes.size(),
                     named.c_str(), length);
        return false;
      }
    }
    const std::vector<JVal>& views = mDoc.List("bufferViews");
    for (size_t v = 0; v < views.size(); v++) {
      double buffer = views[v].Num("buffer", -1), offset = views[v].Num("byteOffset", 0),
             length = views[v].Num("byteLength", -1), stride = views[v].Num("byteStride", 0);
      const char* fault = nullptr;
      if (buffer < 0 || buffer >= (double)mBuffers.size())
        fault = "names no buffer of the file";
      else if (offset < 0 || offset != std::floor(offset))
        fault = "has a negative or fractional byteOffset";
      else if (length < 0 || offset + length > (double)mBuffers[(size_t)buffer].size())
        fault = "runs past the end of its buffer";
      else if (views[v].Get("byteStride") && (stride < 4 || stride > 252 || std::fmod(stride, 4) != 0))
        fault = "has a byteStride that is not a multiple of 4 from 4 to 252";
      if (fault) {
        *err = Where(mFile, 0, "glTF bufferView %zu %s (byteOffset %.0f, byteLength %.0f, byteStride %.0f)", v, fault,
                     offset, length, stride);
        return false;
      }
    }
    const std::vector<JVal>& accessors = mDoc.List("accessors");
    for (size_t a = 0; a < accessors.size(); a++) {
      const JVal& acc = accessors[a];
      if (!acc.Get("bufferView")) continue;  // all zero (or sparse): nothing to read
      double view = acc.Num("bufferView", -1), offset = acc.Num("byteOffset", 0), count = acc.Num("count", -1);
      int size = ComponentSize((int)acc.Num("componentType", 0)) * Components(acc.Str("type"));
      if (view < 0 || view >= (double)views.size() || size == 0 || count < 0 || offset < 0) {
        *err = Where(mFile, 0, "glTF accessor %zu: its bufferView, byteOffset, count, type or componentType is "
                               "not one glTF allows", a);
        return false;
      }
      const JVal& v = views[(size_t)view];
      double stride = v.Num("byteStride", size), length = v.Num("byteLength", 0);
      if (stride < size) {
        *err = Where(mFile, 0, "glTF bufferView %.0f: byteStride %.0f is below the %d-byte elements of accessor %zu",
                     view, stride, size, a);
        return false;
      }
      if (count > 0 && offset + stride * (count - 1) + size > length) {
        *err = Where(mFile, 0, "glTF accessor %zu: %.0f elements run past the end of bufferView %.0f", a, count, view);
        return false;
      }
    }
    return true;
  }

  // Component k of element i of accessor a, as a number; 0 for none.
  size_t Count(int a) const { return Accessor(a) ? (size_t)Accessor(a)->Num("count", 0) : 0; }
  int Width(int a) const { return Accessor(a) ? Components(Accessor(a)->Str("type")) : 0; }
  bool IsFloat(int a) const { return Accessor(a) && Accessor(a)->Num("componentType", 0) == 5126; }
  double At(int a, size_t i, int k) const {
    const JVal* acc = Accessor(a);
    if (!acc || !acc->Get("bufferView")) return 0;
    const JVal& v = mDoc.List("bufferViews")[(size_t)acc->Num("bufferView", 0)];
    int type = (int)acc->Num("componentType", 0), csize = ComponentSize(type);
    size_t size = (size_t)csize * (size_t)Components(acc->Str("type"));
    size_t stride = (size_t)v.Num("byteStride", (double)size);
    size_t at = (size_t)v.Num("byteOffset", 0) + (size_t)acc->Num("byteOffset", 0) + i * stride + (size_t)k * csize;
    const u8* p = &mBuffers[(size_t)v.Num("buffer", 0)][at];
    u32 word = 0;
    for (int b = csize - 1; b >= 0; b--) word = word << 8 | p[b];
    switch (type) {
      case 5120: return (s8)word;
      case 5122: return (s16)word;
      case 5126: {
        f32 f;
        memcpy(&f, &word, 4);
        return f;
      }
      default: return word;
    }
  }
  // The first element of a float accessor with a NaN or infinite component.
  bool FirstNonFinite(int a, size_t* element, double* value) const {
    if (!IsFloat(a)) return false;
    for (size_t i = 0; i < Count(a); i++)
      for (int k = 0; k < Width(a); k++)
        if (!std::isfinite(At(a, i, k))) return *element = i, *value = At(a, i, k), true;
    return false;
  }

 private:
  const JVal* Accessor(int a) const {
    const std::vector<JVal>& list = mDoc.List("accessors");
    return a >= 0 && (size_t)a < list.size() ? &list[(size_t)a] : nullptr;
  }
  std::string mFile;
  const JVal& mDoc;
  std::vector<bake::Bytes> mBuffers;
};

// The item's name, or where it lies ("meshes[2]").
std::string NameOf(const JVal& v, const char* list, size_t i) {
  std::string name = v.Str("name");
  return name.empty() ? std::string(list) + "[" + std::to_string(i) + "]" : name;
}

}  // namespace

bool CheckGltfData(const std::string& file, const char* json, size_t size, const bake::Bytes* glbChunk,
                   std::string* err) {
  JVal doc;
  const char* at = json;
  Parse(at, json + size, &doc);
  Data data(file, doc);
  if (!data.Load(glbChunk, err)) return false;
  size_t element;
  double value;
  // Meshes: triangles, indices within the vertices, finite attributes,
  // joints within the skin of each node that draws the mesh.
  const std::vector<JVal>& meshes = doc.List("meshes");
  for (size_t m = 0; m < meshes.size(); m++) {
    std::string mesh = NameOf(meshes[m], "meshes", m);
    size_t joints = (size_t)-1;
    std::string skinName;
    for (const JVal& node : doc.List("nodes")) {
      double skin = node.Num("skin", -1);
      const std::vector<JVal>& skins = doc.List("skins");
      if (node.Num("mesh", -1) == (double)m && skin >= 0 && skin < (double)skins.size() &&
          skins[(size_t)skin].List("joints").size() < joints) {
        joints = skins[(size_t)skin].List("joints").size();
        skinName = NameOf(skins[(size_t)skin], "skins", (size_t)skin);
      }
    }
    bool triangles = false;
    for (const JVal& prim : meshes[m].List("primitives")) {
      double mode = prim.Num("mode", 4);
      triangles |= mode >= 4 && mode <= 6;
      const JVal* attrs = prim.Get("attributes");
      if (!attrs) continue;
      size_t vertices = data.Count((int)attrs->Num("POSITION", -1));
      for (size_t n = 0; n < attrs->keys.size(); n++) {
        const std::string& name = attrs->keys[n];
        int a = attrs->items[n].kind == JVal::Number ? (int)attrs->items[n].num : -1;
        if (data.FirstNonFinite(a, &element, &value)) {
          *err = Where(file, 0, "mesh '%s': vertex %zu's %s is not a finite number (%g)", mesh.c_str(), element,
                       name.c_str(), value);
          return false;
        }
        if (name.compare(0, 7, "JOINTS_") == 0 && joints != (size_t)-1)
          for (size_t i = 0; i < data.Count(a); i++)
            for (int k = 0; k < data.Width(a); k++)
              if (data.At(a, i, k) >= (double)joints) {
                *err = Where(file, 0, "mesh '%s': vertex %zu uses joint %.0f; its skin '%s' has %zu joints (0 to %zu)",
                             mesh.c_str(), i, data.At(a, i, k), skinName.c_str(), joints, joints - 1);
                return false;
              }
      }
      int ix = (int)prim.Num("indices", -1);
      for (size_t i = 0; i < data.Count(ix); i++)
        if (data.At(ix, i, 0) >= (double)vertices) {
          *err = Where(file, 0, "mesh '%s': index %zu names vertex %.0f of %zu", mesh.c_str(), i, data.At(ix, i, 0),
                       vertices);
          return false;
        }
    }
    if (!triangles) {
      *err = Where(file, 0, "mesh '%s' holds only points or lines; the disc's meshes are drawn as triangles",
                   mesh.c_str());
      return false;
    }
  }
  const std::vector<JVal>& skins = doc.List("skins");
  for (size_t s = 0; s < skins.size(); s++) {
    // The importer reads one matrix a joint and fails hard without them.
    int ibm = (int)skins[s].Num("inverseBindMatrices", -1);
    size_t joints = skins[s].List("joints").size();
    if (data.Count(ibm) < joints || data.Width(ibm) != 16 || !data.IsFloat(ibm)) {
      *err = Where(file, 0, "skin '%s': its inverseBindMatrices give %zu float matrices for %zu joints; the baker "
                            "needs one for each joint (identity where the joint is bound at the origin)",
                   NameOf(skins[s], "skins", s).c_str(), data.Count(ibm), joints);
      return false;
    }
    if (data.FirstNonFinite(ibm, &element, &value)) {
      *err = Where(file, 0, "skin '%s': inverse bind matrix %zu is not a finite number (%g)",
                   NameOf(skins[s], "skins", s).c_str(), element, value);
      return false;
    }
  }
  const std::vector<JVal>& anims = doc.List("animations");
  for (size_t a = 0; a < anims.size(); a++)
    for (const JVal& sampler : anims[a].List("samplers")) {
      bool time = data.FirstNonFinite((int)sampler.Num("input", -1), &element, &value);
      if (time || data.FirstNonFinite((int)sampler.Num("output", -1), &element, &value)) {
        *err = Where(file, 0, "animation '%s': key %zu's %s is not a finite number (%g)",
                     NameOf(anims[a], "animations", a).c_str(), element, time ? "time" : "value", value);
        return false;
      }
    }
  return true;
}

}  // namespace disc
