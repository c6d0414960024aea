// SYSTEM.CNF: the boot name and video mode keys, defaults, unknown countries
// and texts that end early.

#include "core/systemcnf.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/os.h"

namespace {

struct Case {
  const char* text;
  int code;
  const char* prefix;
  const char* product;
  const char* mode;
};

SystemCnf Parse(const std::string& text, size_t length) {
  SystemCnf cnf;
  SystemCnf_Init(&cnf);
  // Exactly length bytes: anything past them is off limits to the parser.
  std::vector<char> buf(text.begin(), text.begin() + (long)length);
  OSHostSetReportEnabled(false);
  SystemCnf_Parse(&cnf, buf.data(), (u32)buf.size());
  OSHostSetReportEnabled(true);
  return cnf;
}

TEST(SystemCnf, Defaults) {
  SystemCnf cnf;
  SystemCnf_Init(&cnf);
  EXPECT_EQ(99999, cnf.code);
  EXPECT_STREQ("99999", cnf.digits);
  EXPECT_STREQ("slps", cnf.prefix);
  EXPECT_STREQ("BISLPS-99999", cnf.productName);
  EXPECT_STREQ("ntsc", cnf.videoMode);
}

TEST(SystemCnf, Keys) {
  const Case cases[] = {
      {"BOOT2 = cdrom0:\\SLUS_123.45;1\nVMODE = PAL\n", 12345, "slus", "BASLUS-12345", "pal"},
      {"BOOT2 = cdrom0:\\sles_500.01;1\r\nvmode=ntsc", 50001, "sles", "BESLES-50001", "ntsc"},
      {"boot2=cdrom0:\\slpm_000.42;1\nvmode = anything", 42, "slpm", "BISLPM-00042", "ntsc"},
      {"boot2=cdrom0:\\slps_777.77", 77777, "slps", "BISLPS-77777", "ntsc"},
      {"vmode\t= \tPal", 99999, "slps", "BISLPS-99999", "pal"},
      {"BOOT2 = cdrom0:\\ABCD_123.45;1", 12345, "abcd", "BISLPS-99999", "ntsc"},
      {"BOOT2 = cdrom0:/SLUS_123.45;1\nUNKNOWN = 7\n", 99999, "slps", "BISLPS-99999", "ntsc"},
      {"", 99999, "slps", "BISLPS-99999", "ntsc"},
  };
  for (const Case& c : cases) {
    SystemCnf cnf = Parse(c.text, strlen(c.text));
    EXPECT_EQ(c.code, cnf.code) << c.text;
    EXPECT_STREQ(c.prefix, cnf.prefix) << c.text;
    EXPECT_STREQ(c.product, cnf.productName) << c.text;
    EXPECT_STREQ(c.mode, cnf.videoMode) << c.text;
  }
}

TEST(SystemCnf, TextCutShortKeepsTheFields) {
  // Cut anywhere inside the boot name or the mode: no read past the end (the
  // sanitizer watches), and a half key changes nothing.
  std::string text = "BOOT2 = cdrom0:\\SLUS_123.45;1\nVMODE = PAL";
  for (size_t n = 0; n <= text.size(); n++) {
    SystemCnf cnf = Parse(text, n);
    bool fullName = n >= text.find(';');
    EXPECT_EQ(fullName ? 12345 : 99999, cnf.code) << n;
    EXPECT_STREQ(n == text.size() ? "pal" : "ntsc", cnf.videoMode) << n;
  }
}

TEST(SystemCnf, StopsAtAZeroByte) {
  std::string text("VMODE = NTSC\0VMODE = PAL", 24);
  SystemCnf cnf = Parse(text, text.size());
  EXPECT_STREQ("ntsc", cnf.videoMode);
}

}  // namespace
