// The disc builder's manifest reader (see manifest.h).

#include "tools/bake/manifest.h"

#include <sstream>

#include "core/textfault.h"
#include "tools/bake/bake.h"

namespace disc {

namespace {

// The words of a step that name its outputs (ship and strings: every file
// word; the rest: the first argument, the stem of a city's or a sound
// project's files).
std::vector<std::string> OutputWords(const Step& s) {
  // args[0] is there to take: CheckStep calls this only once the argument count has passed, and
  // each kind it accepts needs at least one argument.
  if (s.kind != "ship" && s.kind != "strings") return {s.args[0]};
  std::vector<std::string> words;
  for (const std::string& w : s.args)
    if (!IsGroupWord(w)) words.push_back(w);
  return words;
}

// Three checks in turn: the argument count for the kind, the group words, then the form of each
// output path. A failed check keeps the later ones from running, so *err holds the first fault
// found.
bool CheckStep(const std::string& manifest, const Step& s, std::string* err) {
  size_t n = s.args.size();
  // An unknown kind ends at the final false, so it gets the same message as a wrong count.
  bool ok = (s.kind == "ship" || s.kind == "strings") ? n >= 1
            : s.kind == "tpl"                         ? n >= 3
            : s.kind == "ttf"                         ? n == 2
            : s.kind == "thp"                         ? n >= 3
            : s.kind == "sounds"                      ? n >= 3
            : s.kind == "voices"                      ? n >= 2
            : s.kind == "dataset" || s.kind == "city" ? n == 1
            : s.kind == "texstream"                   ? n == 1
            : s.kind == "animstream"                  ? n == 1
                                                      : false;
  if (!ok) *err = Where(manifest, s.line, "'%s' with %zu arguments is not a manifest line", s.kind.c_str(), n);
  size_t files = n;
  for (const std::string& w : s.args) {
    // A strings step gets past this line too, so that a group word on it is refused below.
    if (!ok || (s.kind != "ship" && s.kind != "strings") || !IsGroupWord(w)) continue;
    char* end = nullptr;
    // The number starts after the six characters of "group=". "group=12" leaves end at the
    // terminator; "group=3x" leaves it at the x and is refused.
    long group = strtol(w.c_str() + 6, &end, 10);
    files--;
    if (s.kind != "ship" || w.size() == 6 || *end || group < 0 || group > 0x7FFFFFFF) {
      *err = Where(manifest, s.line, "'%s': a load group is a number from 0 on, on a ship line", w.c_str());
      ok = false;
    }
  }
  // "ship group=3" has one argument and passes the count, but files has dropped from 1 to 0.
  if (ok && files == 0 && (s.kind == "ship" || s.kind == "strings")) {
    *err = Where(manifest, s.line, "'%s' names no file", s.kind.c_str());
    ok = false;
  }
  for (const std::string& w : ok ? OutputWords(s) : std::vector<std::string>()) {
    if (IsPlainPath(w)) continue;
    *err = Where(manifest, s.line,
                 "output '%s': an output path is names joined by single '/', relative to the manifest's folder "
                 "(no '.', '..' or empty part, not absolute)",
                 w.c_str());
    return false;
  }
  return ok;
}

}  // namespace

std::vector<ManifestLine> ReadManifestLines(const std::string& text) {
  std::vector<ManifestLine> lines;
  // Taken as the game takes its text files (a byte-order mark, a tail).
  const u8* begin = reinterpret_cast<const u8*>(text.data());
  const u8* end = begin + text.size();
  HostTextBody(&begin, &end);
  std::istringstream in(std::string(begin, end));
  std::string row;
  // n counts blank and comment rows too, so a message gives the line as an editor shows it.
  for (int n = 1; std::getline(in, row); n++) {
    size_t hash = row.find('#');
    if (hash != std::string::npos) row.resize(hash);
    ManifestLine l{n, !row.empty() && (row[0] == ' ' || row[0] == '\t'), {}};
    std::istringstream words(row);
    for (std::string w; words >> w;) l.words.push_back(w);
    // ReadManifest takes words[0] of each line unchecked and relies on this test.
    if (!l.words.empty()) lines.push_back(l);
  }
  return lines;
}

bool IsGroupWord(const std::string& w) { return w.compare(0, 6, "group=") == 0; }

// The loop runs one step past the end so that the last part is tested like the others: "a/b" tests
// "a" at i = 1 and "b" at i = 3. An empty path is one empty part and fails.
bool IsPlainPath(const std::string& path) {
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); i++) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(start, i - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = i + 1;
  }
  return true;
}

bool ReadManifest(const std::string& manifest, const std::string& text, std::vector<Step>* steps, std::string* err) {
  for (const ManifestLine& l : ReadManifestLines(text)) {
    // An indented line after any other kind of step, or before the first, starts a step of its
    // own.
    if (l.indented && !steps->empty() &&
        (steps->back().kind == "dataset" || steps->back().kind == "city" || steps->back().kind == "texstream" ||
         steps->back().kind == "animstream")) {
      steps->back().items.push_back(l);
      continue;
    }
    // Steps are added to what *steps already holds, and a step that fails its check stays there as
    // the last one.
    steps->push_back({l.words[0], l.number, std::vector<std::string>(l.words.begin() + 1, l.words.end()), {}});
    if (!CheckStep(manifest, steps->back(), err)) return false;
  }
  return true;
}

}  // namespace disc
