// The disc builder's manifest reader: a folder's "manifest" text as lines of
// words ('#' starts a comment), grouped into bake steps (an indented line is
// an item of the data set, city or stream step above it), each step checked
// for its kind and argument count, and its output paths for their one plain
// form. Host code, main thread.
#pragma once

#include <string>
#include <vector>

namespace disc {

struct ManifestLine {
  int number;
  bool indented;
  std::vector<std::string> words;
};

// One bake step: its outputs come from its sources.
struct Step {
  std::string kind;
  int line;
  std::vector<std::string> args;
  std::vector<ManifestLine> items;  // data-set items
};

// The lines that hold words, numbered from 1.
std::vector<ManifestLine> ReadManifestLines(const std::string& text);

bool IsGroupWord(const std::string& w);

// Whether path is names joined by single '/': not absolute, no empty, '.'
// or '..' part. The one form of an output path: a file has one spelling,
// and none leads out of the output folder.
bool IsPlainPath(const std::string& path);

// The steps of the manifest text; false with "MANIFEST:LINE: what" in *err
// at the first line that is no manifest line.
bool ReadManifest(const std::string& manifest, const std::string& text, std::vector<Step>* steps, std::string* err);

}  // namespace disc
