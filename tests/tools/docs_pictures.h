// The README's pictures against the frames a recorded run's ctest wrote:
// docs/pictures.txt names each picture's run, the picture's caption in
// README.md names its frame ("![frame N ...](docs/NAME.png)"), and the
// picture must be that frame byte for byte. tools/docs-pictures.py renews
// them. Test threads only.
#pragma once

#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testutil.h"

inline std::string DocsPictures_Text(const std::string& path) {
  const std::vector<u8> bytes = Test_ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Checks every picture of run against pngDir, which holds every pngEvery-th
// frame of the run; the number of pictures checked.
inline int DocsPictures_ExpectFrames(const std::string& run, const std::string& pngDir, int pngEvery) {
  const std::string readme = DocsPictures_Text(Test_SourceDir() + "/README.md");
  std::istringstream list(DocsPictures_Text(Test_SourceDir() + "/docs/pictures.txt"));
  int checked = 0;
  for (std::string line; std::getline(list, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string name, pictureRun;
    if (!(words >> name >> pictureRun) || pictureRun != run) continue;
    SCOPED_TRACE("docs/" + name + ".png");
    std::smatch m;
    const std::regex caption("!\\[frame (\\d+)[^\\]]*\\]\\(docs/" + name + "\\.png\\)");
    if (!std::regex_search(readme, m, caption)) {
      ADD_FAILURE() << "README.md has no caption \"![frame N ...](docs/" << name << ".png)\"";
      continue;
    }
    const int frame = std::stoi(m[1]);
    EXPECT_EQ(0, frame % pngEvery) << "frame " << frame << ": the ctest writes every " << pngEvery << "th frame";
    char file[32];
    snprintf(file, sizeof file, "/frame%06d.png", frame);
    const std::vector<u8> written = Test_ReadFile(pngDir + file);
    EXPECT_FALSE(written.empty()) << pngDir << file;
    EXPECT_TRUE(written == Test_ReadFile(Test_SourceDir() + "/docs/" + name + ".png"))
        << "the picture is not frame " << frame << " of the run: renew the pictures with tools/docs-pictures.py "
        << "and check that the captions still say what the frames show";
    checked++;
  }
  return checked;
}
