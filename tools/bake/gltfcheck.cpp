// The glTF data check (see gltfread.h): the file's buffers, views and
// accessors read as glTF lays them out, before the importer sees them. The
// importer drops what it cannot use (weights of joints past the skin, NaN
// weights) or passes it on (NaN positions, key times), and reads sparse
// data where it is told, so the faults are found here, named by the mesh,
// skin, animation or accessor and the element. It also reads some data
// without a look at its counts or types (three values a CUBICSPLINE key,
// an attribute's bytes copied into floats) and walks the node tree by
// recursion: those forms are refused here, before it runs, naming the
// sampler, attribute or node. Every number the file gives
// is range-checked before it is used as a count, an index or an offset; an
// accessor's loops run over the data it has (none without a view), so the
// check's time follows the file's size.

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sys/stat.h>

#include "tools/bake/bake.h"
#include "tools/bake/gltfread.h"

namespace disc {

namespace {

// A JSON value of a document that has passed the syntax check (which
// refuses \u escapes in keys and URIs, the one place the importer's reading
// could differ from this one).
struct JVal {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  double num = 0;
  bool whole = false;  // a number written without a sign, fraction or exponent
  std::string str;
  std::vector<JVal> items;       // an array's, or an object's values
  std::vector<std::string> keys;  // an object's, one a value

  // The first member of the name, as the importer finds it.
  const JVal* Get(const char* key) const {
    for (size_t i = 0; i < keys.size(); i++)
      if (keys[i] == key) return &items[i];
    return nullptr;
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
      char c = *at;
      if (c == '\\' && at + 1 < end) {
        c = *++at;
        if (c == 'u') {
          at += 4;
          s->push_back('?');  // names only: keys and URIs hold none
          continue;
        }
        c = c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 'b' ? '\b' : c == 'f' ? '\f' : c;
      }
      s->push_back(c);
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
    const char* start = at;
    while (at < end && (isdigit((unsigned char)*at) || strchr("+-.eE", *at))) at++;
    std::string text(start, at);
    out->num = strtod(text.c_str(), nullptr);
    out->whole = text.find_first_of("-.eE") == std::string::npos;  // "-0" is no index either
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

int ComponentSize(s64 componentType) {
  switch (componentType) {
    case 5120: case 5121: return 1;
    case 5122: case 5123: return 2;
    case 5125: case 5126: return 4;
    default: return 0;
  }
}

// The most bytes of zeros and sparse values an accessor without a view may
// stand for: far more than any record the baker writes holds, far less than
// the importer could be made to allocate.
constexpr double kMaxViewlessBytes = 64.0 * 1024 * 1024;

// The deepest node tree read: the importer walks it by recursion.
constexpr size_t kMaxNodeDepth = 1024;

// The most vertices of all the file's primitives together that the
// importer is given: what it allocates follows them (a mesh record holds
// 65,535).
constexpr size_t kMaxImportVertices = 1024 * 1024;

// The item's name, or where it lies ("meshes[2]").
std::string NameOf(const JVal& v, const char* list, size_t i) {
  std::string name = v.Str("name");
  return name.empty() ? std::string(list) + "[" + std::to_string(i) + "]" : name;
}

// The checked buffers, views and accessors of a file.
class Data {
 public:
  Data(const std::string& file, const JVal& doc, std::string* err) : mFile(file), mDoc(doc), mErr(err) {}

  // The whole number of obj's member key (fallback when it is absent),
  // from 0 to most; false, with a message naming what (and key), for any
  // other value.
  bool Whole(const JVal& obj, const char* key, double most, s64 fallback, s64* out, const std::string& what) {
    const JVal* v = obj.Get(key);
    *out = fallback;
    if (!v) return true;
    if (v->kind == JVal::Number && v->whole && v->num >= 0 && v->num <= most) {
      *out = (s64)v->num;
      return true;
    }
    if (v->kind == JVal::Number)
      *mErr = Where(mFile, 0, "glTF %s: its %s %g is not a whole number from 0 to %.0f", what.c_str(), key, v->num,
                    std::max(most, -1.0));
    else
      *mErr = Where(mFile, 0, "glTF %s: its %s is not a number", what.c_str(), key);
    return false;
  }
  // An index into the file's list: a whole number below its size.
  bool Index(const JVal& obj, const char* key, const char* list, s64* out, const std::string& what) {
    *out = -1;
    const JVal* v = obj.Get(key);
    if (!v) return true;
    size_t n = mDoc.List(list).size();
    if (v->kind == JVal::Number && v->whole && v->num >= 0 && v->num < (double)n) {
      *out = (s64)v->num;
      return true;
    }
    if (v->kind == JVal::Number)
      *mErr = Where(mFile, 0, "glTF %s: its %s %g names none of the file's %zu %s", what.c_str(), key, v->num, n,
                    list);
    else
      *mErr = Where(mFile, 0, "glTF %s: its %s is not a number", what.c_str(), key);
    return false;
  }

  bool Load(const bake::Bytes* glbChunk) {
    const std::vector<JVal>& buffers = mDoc.List("buffers");
    for (size_t b = 0; b < buffers.size(); b++) {
      mBuffers.emplace_back();
      bake::Bytes& bytes = mBuffers.back();
      std::string uri = buffers[b].Str("uri"), named = "the file's binary chunk";
      if (uri.compare(0, 5, "data:") == 0) {
        size_t comma = uri.find(',');
        if (comma == std::string::npos || uri.find(";base64") > comma || !DecodeBase64(uri.substr(comma + 1), &bytes)) {
          *mErr = Where(mFile, 0, "glTF buffer %zu: its data URI is not base64", b);
          return false;
        }
        named = "its data URI";
      } else if (!uri.empty()) {
        // The file as written beside the glTF: the importer opens it so.
        named = mFile.substr(0, mFile.rfind('/') + 1) + uri;
        struct stat st;
        if (stat(named.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
          *mErr = Where(mFile, 0, "glTF buffer %zu: '%s' is no plain file", b, uri.c_str());
          return false;
        }
        if (!ReadFile(named, &bytes, mErr)) {
          *mErr = Where(mFile, 0, "glTF buffer %zu: '%s' cannot be read", b, uri.c_str());
          return false;
        }
      } else if (glbChunk && b == 0) {
        bytes = *glbChunk;
      }
      std::string what = "buffer " + std::to_string(b);
      s64 length;
      if (!Whole(buffers[b], "byteLength", 1e15, -1, &length, what)) return false;
      if (length < 0 || (s64)bytes.size() < length) {
        *mErr = Where(mFile, 0, "glTF buffer %zu holds %zu bytes in %s; its byteLength is %lld", b, bytes.size(),
                      named.c_str(), (long long)length);
        return false;
      }
    }
    const std::vector<JVal>& views = mDoc.List("bufferViews");
    for (size_t v = 0; v < views.size(); v++) {
      const JVal& view = views[v];
      std::string what = "bufferView " + std::to_string(v);
      View out;
      s64 buffer, offset = 0, length = -1, stride = 0;
      if (!Index(view, "buffer", "buffers", &buffer, what)) return false;
      const JVal* o = view.Get("byteOffset");
      const JVal* s = view.Get("byteStride");
      const char* fault = nullptr;
      if (buffer < 0)
        fault = "names no buffer of the file";
      else if (o && !(o->kind == JVal::Number && o->whole && o->num >= 0))
        fault = "has a negative or fractional byteOffset";
      else if (s && !(s->kind == JVal::Number && s->whole && s->num >= 4 && s->num <= 252 &&
                      std::fmod(s->num, 4) == 0))
        fault = "has a byteStride that is not a multiple of 4 from 4 to 252";
      else {
        size_t size = mBuffers[(size_t)buffer].size();
        if (!Whole(view, "byteOffset", (double)size, 0, &offset, what) ||
            !Whole(view, "byteLength", (double)size, -1, &length, what) || !Whole(view, "byteStride", 252, 0, &stride, what))
          return false;
        if (length < 0 || offset + length > (s64)size) fault = "runs past the end of its buffer";
      }
      if (fault) {
        *mErr = Where(mFile, 0, "glTF bufferView %zu %s (byteOffset %.0f, byteLength %.0f, byteStride %.0f)", v, fault,
                      o && o->kind == JVal::Number ? o->num : 0.0, view.Get("byteLength") ? view.Get("byteLength")->num : -1,
                      s && s->kind == JVal::Number ? s->num : 0.0);
        return false;
      }
      out.buffer = (size_t)buffer, out.offset = (size_t)offset, out.length = (size_t)length, out.stride = (size_t)stride;
      mViews.push_back(out);
    }
    const std::vector<JVal>& accessors = mDoc.List("accessors");
    for (size_t a = 0; a < accessors.size(); a++) {
      mAccessors.emplace_back();
      if (!LoadAccessor(accessors[a], a, &mAccessors.back())) return false;
    }
    return true;
  }

  size_t Accessors() const { return mAccessors.size(); }
  size_t Count(s64 a) const { return Valid(a) ? mAccessors[(size_t)a].count : 0; }
  int Width(s64 a) const { return Valid(a) ? mAccessors[(size_t)a].width : 0; }
  bool IsFloat(s64 a) const { return Valid(a) && mAccessors[(size_t)a].type == 5126; }
  s64 Type(s64 a) const { return Valid(a) ? mAccessors[(size_t)a].type : 0; }
  // Component k of element i of accessor a as a number (sparse values put
  // in); 0 for none. Normalized integers as stored.
  double At(s64 a, size_t i, int k) const {
    if (!Valid(a)) return 0;
    const Acc& x = mAccessors[(size_t)a];
    if (!x.sparse.empty()) {
      auto it = std::lower_bound(x.sparse.begin(), x.sparse.end(), (u32)i);
      if (it != x.sparse.end() && *it == i)
        return Read(x.values, x.valuesAt + (size_t)(it - x.sparse.begin()) * x.size + (size_t)k * x.csize, x.type);
    }
    if (x.view < 0) return 0;
    return Read(x.view, x.offset + i * x.stride + (size_t)k * x.csize, x.type);
  }
  // Calls fn(element, component, value) for each value of accessor a that
  // its data gives (all of them with a view; without one, the sparse values
  // and one of the zeros, if any is left), until fn returns false. False
  // when fn did.
  template <typename Fn>
  bool Each(s64 a, Fn fn) const {
    if (!Valid(a)) return true;
    const Acc& x = mAccessors[(size_t)a];
    if (x.view >= 0) {
      for (size_t i = 0; i < x.count; i++)
        for (int k = 0; k < x.width; k++)
          if (!fn(i, k, At(a, i, k))) return false;
      return true;
    }
    for (u32 i : x.sparse)
      for (int k = 0; k < x.width; k++)
        if (!fn((size_t)i, k, At(a, i, k))) return false;
    if (x.count > x.sparse.size()) {
      size_t zero = 0;  // the first element no sparse index names
      while (zero < x.sparse.size() && x.sparse[zero] == zero) zero++;
      for (int k = 0; k < x.width; k++)
        if (!fn(zero, k, 0.0)) return false;
    }
    return true;
  }
  // The first element of a float accessor with a NaN or infinite component.
  bool FirstNonFinite(s64 a, size_t* element, double* value) const {
    if (!IsFloat(a)) return false;
    return !Each(a, [&](size_t i, int, double v) { return std::isfinite(v) || (*element = i, *value = v, false); });
  }

 private:
  struct View {
    size_t buffer = 0, offset = 0, length = 0, stride = 0;
  };
  struct Acc {
    int view = -1;  // -1: none (zeros)
    s64 type = 0;
    int csize = 0, width = 0;
    size_t offset = 0, count = 0, size = 0, stride = 0;
    std::vector<u32> sparse;  // the sparse indices, increasing
    int values = -1;
    size_t valuesAt = 0;
  };

  bool Valid(s64 a) const { return a >= 0 && (size_t)a < mAccessors.size(); }
  double Read(int view, size_t at, s64 type) const {
    const View& v = mViews[(size_t)view];
    const u8* p = &mBuffers[v.buffer][v.offset + at];
    u32 word = 0;
    for (int b = ComponentSize(type) - 1; b >= 0; b--) word = word << 8 | p[b];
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

  bool LoadAccessor(const JVal& acc, size_t a, Acc* x) {
    std::string what = "accessor " + std::to_string(a);
    s64 view, offset, count;
    if (!Whole(acc, "componentType", 5126, 0, &x->type, what)) return false;
    x->csize = ComponentSize(x->type);
    x->width = Components(acc.Str("type"));
    if (!x->csize || !x->width) {
      *mErr = Where(mFile, 0, "glTF accessor %zu: its type or componentType is not one glTF allows", a);
      return false;
    }
    x->size = (size_t)x->csize * (size_t)x->width;
    if (!Index(acc, "bufferView", "bufferViews", &view, what)) return false;
    size_t length = view >= 0 ? mViews[(size_t)view].length : 0;
    if (!Whole(acc, "byteOffset", (double)length, 0, &offset, what) ||
        !Whole(acc, "count", view >= 0 ? (double)length : kMaxViewlessBytes / (double)x->size, -1, &count, what))
      return false;
    if (count < 0) {
      *mErr = Where(mFile, 0, "glTF accessor %zu has no count", a);
      return false;
    }
    x->view = (int)view, x->offset = (size_t)offset, x->count = (size_t)count;
    if (view >= 0) {
      const View& v = mViews[(size_t)view];
      x->stride = v.stride ? v.stride : x->size;
      if (x->stride < x->size) {
        *mErr = Where(mFile, 0, "glTF bufferView %lld: byteStride %zu is below the %zu-byte elements of accessor %zu",
                      (long long)view, x->stride, x->size, a);
        return false;
      }
      if (x->count > 0 && (double)x->offset + (double)x->stride * (double)(x->count - 1) + (double)x->size >
                              (double)v.length) {
        *mErr = Where(mFile, 0, "glTF accessor %zu: %zu elements run past the end of bufferView %lld", a, x->count,
                      (long long)view);
        return false;
      }
    }
    const JVal* sparse = acc.Get("sparse");
    if (!sparse) return true;
    // Sparse values: count indices (increasing, each naming an element) and
    // as many values, each tightly packed in its view.
    const JVal* ix = sparse->Get("indices");
    const JVal* values = sparse->Get("values");
    s64 n, ixView, ixOffset, ixType, valView, valOffset;
    static const JVal kEmpty;
    if (!Whole(*sparse, "count", (double)x->count, -1, &n, what + " sparse") ||
        !Index(ix ? *ix : kEmpty, "bufferView", "bufferViews", &ixView, what + " sparse indices") ||
        !Index(values ? *values : kEmpty, "bufferView", "bufferViews", &valView, what + " sparse values"))
      return false;
    if (n < 1 || ixView < 0 || valView < 0) {
      *mErr = Where(mFile, 0, "glTF accessor %zu: its sparse part needs a count from 1 to %zu and the bufferViews "
                              "of its indices and values", a, x->count);
      return false;
    }
    const View& iv = mViews[(size_t)ixView];
    const View& vv = mViews[(size_t)valView];
    if (!Whole(*ix, "byteOffset", (double)iv.length, 0, &ixOffset, what + " sparse indices") ||
        !Whole(*ix, "componentType", 5125, 0, &ixType, what + " sparse indices") ||
        !Whole(*values, "byteOffset", (double)vv.length, 0, &valOffset, what + " sparse values"))
      return false;
    if (ixType != 5121 && ixType != 5123 && ixType != 5125) {
      *mErr = Where(mFile, 0, "glTF accessor %zu: its sparse indices' componentType %lld is not 5121, 5123 or 5125", a,
                    (long long)ixType);
      return false;
    }
    int isize = ComponentSize(ixType);
    if ((double)ixOffset + (double)n * isize > (double)iv.length || (double)valOffset + (double)n * (double)x->size >
                                                                        (double)vv.length) {
      *mErr = Where(mFile, 0, "glTF accessor %zu: its %lld sparse %s run past the end of bufferView %lld", a,
                    (long long)n, (double)ixOffset + (double)n * isize > (double)iv.length ? "indices" : "values",
                    (long long)((double)ixOffset + (double)n * isize > (double)iv.length ? ixView : valView));
      return false;
    }
    for (s64 s = 0; s < n; s++) {
      double i = Read((int)ixView, (size_t)ixOffset + (size_t)s * (size_t)isize, ixType);
      if (i >= (double)x->count || (s > 0 && i <= x->sparse.back())) {
        *mErr = Where(mFile, 0, "glTF accessor %zu: sparse index %lld names element %.0f; the indices increase and "
                                "name elements 0 to %zu", a, (long long)s, i, x->count - 1);
        return false;
      }
      x->sparse.push_back((u32)i);
    }
    x->values = (int)valView, x->valuesAt = (size_t)valOffset;
    return true;
  }

  std::string mFile;
  const JVal& mDoc;
  std::string* mErr;
  std::vector<bake::Bytes> mBuffers;
  std::vector<View> mViews;
  std::vector<Acc> mAccessors;
};

// A value a normalized integer accessor stands for.
double Unit(double v, bool isFloat, s64 type) {
  if (isFloat) return v;
  switch (type) {
    case 5120: return std::max(v / 127.0, -1.0);
    case 5121: return v / 255.0;
    case 5122: return std::max(v / 32767.0, -1.0);
    case 5123: return v / 65535.0;
    default: return v;
  }
}

// The node transforms: numbers that stay finite as floats.
bool CheckNodes(const std::string& file, const JVal& doc, Data& data, std::string* err) {
  const std::vector<JVal>& nodes = doc.List("nodes");
  for (size_t n = 0; n < nodes.size(); n++) {
    std::string what = "node '" + NameOf(nodes[n], "nodes", n) + "'";
    s64 index;
    if (!data.Index(nodes[n], "mesh", "meshes", &index, what) || !data.Index(nodes[n], "skin", "skins", &index, what))
      return false;
    for (const JVal& child : nodes[n].List("children"))
      if (!(child.kind == JVal::Number && child.whole && child.num >= 0 && child.num < (double)nodes.size())) {
        *err = Where(file, 0, "glTF %s: its child %g names no node; the file has %zu", what.c_str(), child.num,
                     nodes.size());
        return false;
      }
    for (const char* key : {"translation", "rotation", "scale", "matrix"})
      for (const JVal& v : nodes[n].List(key))
        if (v.kind != JVal::Number || !(std::fabs(v.num) <= FLT_MAX)) {
          *err = v.kind != JVal::Number
                     ? Where(file, 0, "%s: its %s holds a value that is not a number", what.c_str(), key)
                     : Where(file, 0, "%s: its %s holds %g, which no float holds", what.c_str(), key, v.num);
          return false;
        }
  }
  // The importer and the bakers walk the tree by recursion: a node has one
  // parent, no node is its own ancestor, and the tree is at most
  // kMaxNodeDepth deep.
  std::vector<s64> parent(nodes.size(), -1);
  for (size_t n = 0; n < nodes.size(); n++)
    for (const JVal& child : nodes[n].List("children")) {
      size_t c = (size_t)child.num;
      if (c == n) {
        *err = Where(file, 0, "glTF node '%s' is its own ancestor (its children go round)",
                     NameOf(nodes[n], "nodes", n).c_str());
        return false;
      }
      if (parent[c] >= 0) {
        *err = Where(file, 0, "glTF node '%s' is a child of node '%s' and of node '%s'; a node has one parent",
                     NameOf(nodes[c], "nodes", c).c_str(),
                     NameOf(nodes[(size_t)parent[c]], "nodes", (size_t)parent[c]).c_str(),
                     NameOf(nodes[n], "nodes", n).c_str());
        return false;
      }
      parent[c] = (s64)n;
    }
  std::vector<size_t> depth(nodes.size(), 0);
  std::vector<size_t> stack;
  size_t reached = 0;
  for (size_t n = 0; n < nodes.size(); n++)
    if (parent[n] < 0) depth[n] = 1, stack.push_back(n);
  while (!stack.empty()) {
    size_t n = stack.back();
    stack.pop_back();
    reached++;
    if (depth[n] > kMaxNodeDepth) {
      *err = Where(file, 0, "glTF node '%s' lies %zu nodes deep; the baker reads node trees at most %zu deep",
                   NameOf(nodes[n], "nodes", n).c_str(), depth[n], kMaxNodeDepth);
      return false;
    }
    for (const JVal& child : nodes[n].List("children")) {
      depth[(size_t)child.num] = depth[n] + 1;
      stack.push_back((size_t)child.num);
    }
  }
  if (reached < nodes.size()) {
    size_t n = 0;
    while (depth[n]) n++;
    *err = Where(file, 0, "glTF node '%s' is its own ancestor (its children go round)",
                 NameOf(nodes[n], "nodes", n).c_str());
    return false;
  }
  const std::vector<JVal>& skins = doc.List("skins");
  for (size_t s = 0; s < skins.size(); s++)
    for (const JVal& j : skins[s].List("joints"))
      if (!(j.kind == JVal::Number && j.whole && j.num >= 0 && j.num < (double)nodes.size())) {
        *err = Where(file, 0, "skin '%s': joint %g names no node; the file has %zu",
                     NameOf(skins[s], "skins", s).c_str(), j.num, nodes.size());
        return false;
      }
  return true;
}

// The file asks for nothing the baker leaves unread: it reads no
// extension, so one the file requires is refused. A scene lists each of its
// roots once, and no root is also a child (the importer places a root
// listed twice, or one it also meets under its parent, twice).
bool CheckScenes(const std::string& file, const JVal& doc, std::string* err) {
  for (const JVal& e : doc.List("extensionsRequired")) {
    *err = Where(file, 0, "glTF requires the extension '%s', which the baker does not read",
                 e.kind == JVal::String ? e.str.c_str() : "?");
    return false;
  }
  const std::vector<JVal>& nodes = doc.List("nodes");
  const std::vector<JVal>& scenes = doc.List("scenes");
  // The children are checked as node indices by CheckNodes.
  std::vector<s64> parent(nodes.size(), -1);
  for (size_t n = 0; n < nodes.size(); n++)
    for (const JVal& child : nodes[n].List("children")) parent[(size_t)child.num] = (s64)n;
  for (size_t s = 0; s < scenes.size(); s++) {
    std::set<size_t> roots;
    for (const JVal& r : scenes[s].List("nodes")) {
      if (!(r.kind == JVal::Number && r.whole && r.num >= 0 && r.num < (double)nodes.size())) continue;
      if (!roots.insert((size_t)r.num).second) {
        *err =
            Where(file, 0, "glTF scene '%s' lists node '%s' twice among its roots",
                  NameOf(scenes[s], "scenes", s).c_str(), NameOf(nodes[(size_t)r.num], "nodes", (size_t)r.num).c_str());
        return false;
      }
      if (parent[(size_t)r.num] >= 0) {
        *err = Where(file, 0, "glTF scene '%s' lists node '%s' among its roots, and it is a child of node '%s'",
                     NameOf(scenes[s], "scenes", s).c_str(), NameOf(nodes[(size_t)r.num], "nodes", (size_t)r.num).c_str(),
                     NameOf(nodes[(size_t)parent[(size_t)r.num]], "nodes", (size_t)parent[(size_t)r.num]).c_str());
        return false;
      }
    }
  }
  return true;
}

// A sampler as its channels use it: what it drives, and how.
struct SamplerUse {
  std::string path;  // the first channel's target path ("" when none uses it)
  bool cubic = false;
};

const char* ComponentName(s64 type) {
  switch (type) {
    case 5120: return "signed byte (5120)";
    case 5121: return "unsigned byte (5121)";
    case 5122: return "signed short (5122)";
    case 5123: return "unsigned short (5123)";
    case 5125: return "unsigned int (5125)";
    default: return "float (5126)";
  }
}

// The channels and samplers as the importer reads them: a channel names a
// sampler and a node; a sampler's key times are float scalars; its values
// are float VEC3 (translation, scale), VEC4 (rotation) or scalars (morph
// weights), one a key, or three (in-tangent, value, out-tangent) for
// CUBICSPLINE; the importer reads that many without a look at the count.
bool CheckSamplers(const std::string& file, const JVal& doc, Data& data, const JVal& anim, const std::string& what,
                   std::vector<SamplerUse>* uses, std::string* err) {
  const std::vector<JVal>& samplers = anim.List("samplers");
  const size_t nodes = doc.List("nodes").size();
  uses->assign(samplers.size(), SamplerUse());
  for (const JVal& channel : anim.List("channels")) {
    const JVal* sampler = channel.Get("sampler");
    s64 s = sampler && sampler->kind == JVal::Number && sampler->whole && sampler->num >= 0 &&
                    sampler->num < (double)samplers.size()
                ? (s64)sampler->num
                : -1;
    if (s < 0) {
      *err = Where(file, 0, "%s: a channel names no sampler of the animation's %zu", what.c_str(), samplers.size());
      return false;
    }
    const JVal* target = channel.Get("target");
    const JVal* node = target ? target->Get("node") : nullptr;
    std::string path = target ? target->Str("path") : "";
    if (node && !(node->kind == JVal::Number && node->whole && node->num >= 0 && node->num < (double)nodes)) {
      *err = Where(file, 0, "%s: a channel's target node %g names no node; the file has %zu", what.c_str(),
                   node->kind == JVal::Number ? node->num : -1.0, nodes);
      return false;
    }
    const JVal& sv = samplers[(size_t)s];
    std::string interpolation = sv.Get("interpolation") ? sv.Str("interpolation") : "LINEAR";
    std::string sampled = what + " sampler " + std::to_string(s);
    if (interpolation != "LINEAR" && interpolation != "STEP" && interpolation != "CUBICSPLINE") {
      *err = Where(file, 0, "%s: its interpolation '%s' is not LINEAR, STEP or CUBICSPLINE", sampled.c_str(),
                   interpolation.c_str());
      return false;
    }
    const int width = path == "translation" || path == "scale" ? 3 : path == "rotation" ? 4 : path == "weights" ? 1 : 0;
    if (!width) {
      *err = Where(file, 0, "%s: a channel's target path '%s' is not translation, rotation, scale or weights",
                   what.c_str(), path.c_str());
      return false;
    }
    s64 input = -1, output = -1;
    if (!data.Index(sv, "input", "accessors", &input, sampled) ||
        !data.Index(sv, "output", "accessors", &output, sampled))
      return false;
    if (input < 0 || output < 0) {
      *err = Where(file, 0, "%s has no %s accessor", sampled.c_str(), input < 0 ? "input" : "output");
      return false;
    }
    if (data.Width(input) != 1 || !data.IsFloat(input)) {
      *err = Where(file, 0,
                   "%s: its key times (accessor %lld) are %d-component %s values; glTF's key times are "
                   "float scalars",
                   sampled.c_str(), (long long)input, data.Width(input), ComponentName(data.Type(input)));
      return false;
    }
    if (data.Width(output) != width || !data.IsFloat(output)) {
      *err =
          Where(file, 0,
                "%s: its values (accessor %lld) are %d-component %s values driving %s; the baker "
                "reads float %s",
                sampled.c_str(), (long long)output, data.Width(output), ComponentName(data.Type(output)), path.c_str(),
                width == 3   ? "VEC3 values"
                : width == 4 ? "VEC4 values"
                             : "scalars");
      return false;
    }
    const bool cubic = interpolation == "CUBICSPLINE";
    const size_t keys = data.Count(input), per = cubic ? 3 : 1, values = data.Count(output);
    // Morph weights: one value a target a key.
    const bool fits = path == "weights" ? keys > 0 && values % (keys * per) == 0 && values > 0 : values == keys * per;
    if (!fits || keys == 0) {
      *err = Where(file, 0, "%s: %zu keys with %zu values (accessor %lld); %s keys need %s", sampled.c_str(), keys,
                   values, (long long)output, interpolation.c_str(),
                   keys == 0 ? "at least one key"
                   : cubic   ? "three values a key (in-tangent, value, out-tangent)"
                             : "one value a key");
      return false;
    }
    SamplerUse& use = (*uses)[(size_t)s];
    if (use.path.empty()) use.path = path, use.cubic = cubic;
  }
  return true;
}

// Key times: finite, from 0, increasing, and within the ticks a float
// holds; rotation keys unit quaternions.
bool CheckAnimations(const std::string& file, const JVal& doc, Data& data, std::string* err) {
  const std::vector<JVal>& anims = doc.List("animations");
  for (size_t a = 0; a < anims.size(); a++) {
    std::string name = NameOf(anims[a], "animations", a), what = "animation '" + name + "'";
    const std::vector<JVal>& samplers = anims[a].List("samplers");
    std::vector<SamplerUse> uses;
    if (!CheckSamplers(file, doc, data, anims[a], what, &uses, err)) return false;
    for (size_t s = 0; s < samplers.size(); s++) {
      s64 input, output;
      if (!data.Index(samplers[s], "input", "accessors", &input, what + " sampler " + std::to_string(s)) ||
          !data.Index(samplers[s], "output", "accessors", &output, what + " sampler " + std::to_string(s)))
        return false;
      size_t element;
      double value;
      bool time = data.FirstNonFinite(input, &element, &value);
      if (time || data.FirstNonFinite(output, &element, &value)) {
        *err = Where(file, 0, "%s: key %zu's %s is not a finite number (%g)", what.c_str(), element,
                     time ? "time" : "value", value);
        return false;
      }
      // The baker's ticks are 1/4800 s, kept as floats.
      const double kMostSeconds = FLT_MAX / 4800.0 / 2;
      double before = -1;
      for (size_t k = 0; k < data.Count(input); k++) {
        double t = data.At(input, k, 0);
        const char* fault = t < 0 ? "is below 0" : t > kMostSeconds ? "is past the most the disc's ticks hold"
                            : k > 0 && t <= before ? "is not above the key before it (glTF's key times increase)"
                                                   : nullptr;
        if (fault) {
          *err = Where(file, 0, "%s: key %zu's time %g s %s", what.c_str(), k, t, fault);
          return false;
        }
        before = t;
      }
      if (uses[s].path != "rotation") continue;
      // A cubic spline's keys are in-tangent, value, out-tangent: only the
      // values are rotations.
      bool cubic = uses[s].cubic;
      bool isFloat = data.IsFloat(output);
      const JVal& acc = doc.List("accessors")[(size_t)output];
      s64 type = acc.Get("componentType") ? (s64)acc.Get("componentType")->num : 0;
      for (size_t k = cubic ? 1 : 0; k < data.Count(output); k += cubic ? 3 : 1) {
        double q[4], length = 0;
        for (int c = 0; c < 4; c++) q[c] = Unit(data.At(output, k, c), isFloat, type), length += q[c] * q[c];
        length = std::sqrt(length);
        if (std::fabs(length - 1) > 0.01) {
          *err = Where(file, 0, "%s: rotation key %zu (%g, %g, %g, %g) has length %g; glTF's rotations are unit "
                                "quaternions", what.c_str(), cubic ? k / 3 : k, q[0], q[1], q[2], q[3], length);
          return false;
        }
      }
    }
  }
  return true;
}

// The forms of the attributes the importer reads as the disc's meshes use
// them: it copies each element's bytes into floats, so normalized integer
// UVs and weights (which glTF allows) would bake as other numbers.
bool AttributeForm(const std::string& file, const std::string& mesh, const std::string& name, s64 a, const Data& data,
                   std::string* err) {
  const bool uv = name.compare(0, 9, "TEXCOORD_") == 0, weights = name.compare(0, 8, "WEIGHTS_") == 0;
  const bool joints = name.compare(0, 7, "JOINTS_") == 0;
  const int width = name == "POSITION" || name == "NORMAL"   ? 3
                    : name == "TANGENT" || weights || joints ? 4
                    : uv                                     ? 2
                                                             : 0;
  if (!width) return true;  // colours and others: not baked
  s64 type = data.Type(a);
  bool ok = data.Width(a) == width && (joints ? type == 5121 || type == 5123 : type == 5126);
  if (ok) return true;
  const char* want = joints ? "unsigned byte or short" : "float";
  if (data.Width(a) == width && (uv || weights) && (type == 5121 || type == 5123))
    *err = Where(file, 0,
                 "mesh '%s': its %s (accessor %lld) is stored as normalized %s values; the baker reads "
                 "%s as floats (5126): export them so",
                 mesh.c_str(), name.c_str(), (long long)a, ComponentName(type), uv ? "UVs" : "weights");
  else
    *err = Where(file, 0,
                 "mesh '%s': its %s (accessor %lld) holds %d-component %s values; glTF's are %d-component "
                 "%s values",
                 mesh.c_str(), name.c_str(), (long long)a, data.Width(a), ComponentName(type), width, want);
  return false;
}

// The base-colour texture is baked with the first UV set.
bool CheckMaterials(const std::string& file, const JVal& doc, std::string* err) {
  const std::vector<JVal>& materials = doc.List("materials");
  for (size_t m = 0; m < materials.size(); m++) {
    const JVal* pbr = materials[m].Get("pbrMetallicRoughness");
    const JVal* base = pbr ? pbr->Get("baseColorTexture") : nullptr;
    const JVal* set = base ? base->Get("texCoord") : nullptr;
    if (set && !(set->kind == JVal::Number && set->num == 0)) {
      *err = Where(file, 0,
                   "material '%s': its base-colour texture reads UV set %g (texCoord); the baker bakes "
                   "TEXCOORD_0 only",
                   NameOf(materials[m], "materials", m).c_str(), set->kind == JVal::Number ? set->num : -1.0);
      return false;
    }
  }
  return true;
}

}  // namespace

GltfSteps GltfStepTargets(const char* json, size_t size) {
  JVal doc;
  const char* at = json;
  Parse(at, json + size, &doc);
  const std::vector<JVal>& anims = doc.List("animations");
  const std::vector<JVal>& nodes = doc.List("nodes");
  GltfSteps out(anims.size());
  for (size_t a = 0; a < anims.size(); a++) {
    const std::vector<JVal>& samplers = anims[a].List("samplers");
    for (const JVal& channel : anims[a].List("channels")) {
      const JVal* s = channel.Get("sampler");
      const JVal* target = channel.Get("target");
      const JVal* node = target ? target->Get("node") : nullptr;
      if (!s || !node || !(s->num >= 0 && s->num < (double)samplers.size()) ||
          !(node->num >= 0 && node->num < (double)nodes.size()))
        continue;
      if (samplers[(size_t)s->num].Str("interpolation") == "STEP")
        out[a].insert({NameOf(nodes[(size_t)node->num], "nodes", (size_t)node->num), target->Str("path")});
    }
  }
  return out;
}

bool CheckGltfData(const std::string& file, const char* json, size_t size, const bake::Bytes* glbChunk,
                   std::string* err) {
  JVal doc;
  const char* at = json;
  Parse(at, json + size, &doc);
  Data data(file, doc, err);
  if (!data.Load(glbChunk) || !CheckNodes(file, doc, data, err) || !CheckScenes(file, doc, err) ||
      !CheckMaterials(file, doc, err))
    return false;
  size_t element;
  double value;
  // The skin joints of each mesh: the fewest of the skins of the nodes
  // that draw it (one pass over the nodes).
  const std::vector<JVal>& meshes = doc.List("meshes");
  const std::vector<JVal>& skins = doc.List("skins");
  std::vector<size_t> meshJoints(meshes.size(), (size_t)-1);
  std::vector<std::string> meshSkin(meshes.size());
  for (const JVal& node : doc.List("nodes")) {
    const JVal* m = node.Get("mesh");
    const JVal* s = node.Get("skin");
    if (!m || !s) continue;  // checked as indices above
    size_t mesh = (size_t)m->num, skin = (size_t)s->num, joints = skins[skin].List("joints").size();
    if (joints < meshJoints[mesh]) meshJoints[mesh] = joints, meshSkin[mesh] = NameOf(skins[skin], "skins", skin);
  }
  // Meshes: triangles, indices within the vertices, finite attributes,
  // weights not negative, joints within the skin of each node that draws
  // the mesh.
  size_t imported = 0;  // vertices of the primitives so far
  for (size_t m = 0; m < meshes.size(); m++) {
    std::string mesh = NameOf(meshes[m], "meshes", m), what = "mesh '" + mesh + "'";
    size_t joints = meshJoints[m];
    const std::vector<JVal>& prims = meshes[m].List("primitives");
    if (prims.empty()) {
      *err = Where(file, 0, "mesh '%s' has no primitives", mesh.c_str());
      return false;
    }
    bool triangles = false;
    for (const JVal& prim : prims) {
      s64 mode, ix, position = -1;
      if (!data.Whole(prim, "mode", 6, 4, &mode, what) || !data.Index(prim, "indices", "accessors", &ix, what))
        return false;
      triangles |= mode >= 4;
      const JVal* attrs = prim.Get("attributes");
      if (attrs && attrs->kind != JVal::Object) attrs = nullptr;
      for (size_t n = 0; attrs && n < attrs->keys.size(); n++) {
        const std::string& name = attrs->keys[n];
        s64 a;
        if (!data.Index(*attrs, name.c_str(), "accessors", &a, what)) return false;
        if (name == "POSITION") position = a;
        if (!AttributeForm(file, mesh, name, a, data, err)) return false;
        if (data.FirstNonFinite(a, &element, &value)) {
          *err = Where(file, 0, "mesh '%s': vertex %zu's %s is not a finite number (%g; accessor %lld)", mesh.c_str(),
                       element, name.c_str(), value, (long long)a);
          return false;
        }
        bool weights = name.compare(0, 8, "WEIGHTS_") == 0;
        bool skinned = name.compare(0, 7, "JOINTS_") == 0 && joints != (size_t)-1;
        bool ok = (!weights && !skinned) || data.Each(a, [&](size_t i, int, double v) {
          if (weights && v < 0) {
            *err = Where(file, 0, "mesh '%s': vertex %zu's %s holds a negative weight (%g; accessor %lld)",
                         mesh.c_str(), i, name.c_str(), v, (long long)a);
            return false;
          }
          if (skinned && v >= (double)joints) {
            *err = Where(file, 0, "mesh '%s': vertex %zu uses joint %.0f; its skin '%s' has %zu joints (0 to %zu)",
                         mesh.c_str(), i, v, meshSkin[m].c_str(), joints, joints - 1);
            return false;
          }
          return true;
        });
        if (!ok) return false;
      }
      if (position < 0) {
        *err = Where(file, 0, "mesh '%s': a primitive has no POSITION attribute", mesh.c_str());
        return false;
      }
      size_t vertices = data.Count(position);
      for (size_t n = 0; attrs && n < attrs->keys.size(); n++) {
        s64 a = (s64)attrs->items[n].num;  // an index checked above
        if (data.Count(a) != vertices) {
          *err = Where(file, 0,
                       "mesh '%s': its %s (accessor %lld) has %zu elements for %zu vertices; a primitive's "
                       "attributes have one each",
                       mesh.c_str(), attrs->keys[n].c_str(), (long long)a, data.Count(a), vertices);
          return false;
        }
      }
      if (ix >= 0 &&
          (data.Width(ix) != 1 || (data.Type(ix) != 5121 && data.Type(ix) != 5123 && data.Type(ix) != 5125))) {
        *err = Where(file, 0,
                     "mesh '%s': its indices (accessor %lld) are %d-component %s values; glTF's indices "
                     "are unsigned byte, short or int scalars",
                     mesh.c_str(), (long long)ix, data.Width(ix), ComponentName(data.Type(ix)));
        return false;
      }
      imported += vertices;
      if (imported > kMaxImportVertices) {
        *err = Where(file, 0,
                     "mesh '%s': the file's primitives pass %zu vertices in all, the most the baker reads "
                     "(a mesh record holds 65,535)",
                     mesh.c_str(), kMaxImportVertices);
        return false;
      }
      bool ok = data.Each(ix, [&](size_t i, int, double v) {
        if (v < (double)vertices) return true;
        *err = Where(file, 0, "mesh '%s': index %zu names vertex %.0f of %zu (accessor %lld)", mesh.c_str(), i, v,
                     vertices, (long long)ix);
        return false;
      });
      if (!ok) return false;
      // The importer reads a strip or a fan of fewer than three corners as
      // a count below zero.
      const size_t corners = ix >= 0 ? data.Count(ix) : vertices;
      if ((mode == 5 || mode == 6) && corners < 3) {
        *err = Where(file, 0, "mesh '%s': a triangle %s of %zu %s; a strip or a fan needs at least 3", mesh.c_str(),
                     mode == 5 ? "strip" : "fan", corners, ix >= 0 ? "indices" : "vertices");
        return false;
      }
    }
    if (!triangles) {
      *err = Where(file, 0, "mesh '%s' holds only points or lines; the disc's meshes are drawn as triangles",
                   mesh.c_str());
      return false;
    }
  }
  for (size_t s = 0; s < skins.size(); s++) {
    // The importer reads one matrix a joint and fails hard without them.
    s64 ibm;
    std::string name = NameOf(skins[s], "skins", s);
    if (!data.Index(skins[s], "inverseBindMatrices", "accessors", &ibm, "skin '" + name + "'")) return false;
    size_t joints = skins[s].List("joints").size();
    if (data.Count(ibm) < joints || data.Width(ibm) != 16 || !data.IsFloat(ibm)) {
      *err = Where(file, 0, "skin '%s': its inverseBindMatrices give %zu float matrices for %zu joints; the baker "
                            "needs one for each joint (identity where the joint is bound at the origin)",
                   name.c_str(), data.Count(ibm), joints);
      return false;
    }
    if (data.FirstNonFinite(ibm, &element, &value)) {
      *err = Where(file, 0, "skin '%s': inverse bind matrix %zu is not a finite number (%g)", name.c_str(), element,
                   value);
      return false;
    }
  }
  return CheckAnimations(file, doc, data, err);
}

}  // namespace disc
