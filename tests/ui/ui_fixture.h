// Fixture for the overlay tests: the GL layer, a 640 x 480 screen, the render
// manager, the script manager and the overlay; a plain test element; helpers
// that run script text and make solid textures.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/boot_all.h"
#include "core/brixheap.h"
#include "core/crc32.h"
#include "core/database.h"
#include "gfx/framebuffer.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "gfx/texobj.h"
#include "host/gx.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "ui/overlay.h"
#include "ui/overlayelement.h"

inline u32 H(const char* s) { return (u32)Keystone::Crc32(s); }

// A concrete element with no class methods of its own beyond the shared
// ones; draws its own texture on its corners (texture mode 0).
class TestElement : public OverlayElement {
 public:
  TestElement(float x, float y, float h, float w, int layer, int anchor = 0, u32 name = 0)
      : OverlayElement(nullptr, x, y, h, w, layer, 1.0f, 1, anchor) {
    mName = name;
  }
  ~TestElement() override { sDeleted++; }
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void RenderElement() override {
    vec2f c[4];
    for (int i = 0; i < 4; i++) GetPostEffectPos(i, &c[i].x, &c[i].y);
    float colour[4] = {1, 1, 1, mAlpha};
    DrawTextureMode(0, (int)mName, 0, c, colour, vec2f{1, 1});
  }
  static int sDeleted;
  static VM::VMObject* spClass;
};

class OverlayTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads script text as one file; false when it does not compile.
  static bool Script(const std::string& source);
  // Calls a global script function with arguments; its result.
  static VM::VarType Call(const char* fn, std::vector<VM::VarType> args = {});
  static VM::VarType Num(float f) {
    VM::VarType v;
    VM::SetNumber(&v, f);
    return v;
  }
  static VM::VarType Tab(VM::VMObject* t) {
    VM::VarType v;
    VM::SetTable(&v, t);
    return v;
  }
  static VM::VarType Raw(u32 w) {
    VM::VarType v;
    VM::Put(&v, VM::T_USERDATA, w);
    return v;
  }
  static float NumOf(VM::VarType v) { return v.type == VM::T_NUMBER ? VM::GetNumber(&v) : -12345.0f; }
  static VM::VMObject* TabOf(VM::VarType v) { return VM::GetTable(&v); }
  static float Global(const char* name);
  static void SetGlobal(const char* name, float f) {
    VM::VarType v = Num(f);
    VM::SetVar(H(name), &v);
  }
  static VM::VMObject* Function(const char* name);
  // Adds e to the overlay; the element's script table.
  static VM::VMObject* Add(OverlayElement* e);
  // A w x h RGBA8 texture of one colour registered under name.
  void SolidTexture(u32 name, u8 r, u8 g, u8 b, u8 a, u32 size = 4);
  // Runs the overlay's render queue through the render manager.
  static void RenderFrame();
  std::vector<u8*> textures;  // engine copies, freed at tear-down
};

// Registers a size x size RGBA8 texture of one colour under name; its
// texels (the caller frees them with Mem_Free after the texture's last
// use), or null without memory.
u8* OverlayTest_SolidTexture(u32 name, u8 r, u8 g, u8 b, u8 a, u32 size = 4);

// An 8 x 8 opaque RGBA8 texture registered under name whose quadrants have
// the colours given, in the order (s, t) low-low, high-low, low-high,
// high-high; its engine copy (freed by the caller with Mem_Free), or null.
u8* OverlayTest_QuadrantTexture(u32 name, const u8 colours[4][3]);

// A PNG of the source disc (a path below disc/) as RGBA8 texels in GX's
// tiled layout (4 x 4 texel tiles, AR then GB); empty (and a test failure)
// when it cannot be read or its sides are not multiples of 4.
std::vector<u8> OverlayTest_DiscPngTiles(const char* discPath, u32* width, u32* height);
// The same PNG registered as a texture under name; its engine copy of the
// texels (the caller frees it with Mem_Free after the texture's last use),
// or null.
u8* OverlayTest_DiscPngTexture(u32 name, const char* discPath);

// Compares the EFB with tests/data/ui/<name>.png (each channel within tol);
// with QS_UPDATE_REFERENCES set, writes the reference instead.
void OverlayTest_ExpectMatchesReference(const char* name, int tol = 2);

// Makes DescMgr (the caller destroys it) with the "overlay" and "effect"
// types, loads an "overlay" desc, the "effect" descs and any other descs in
// extra (text desc records), and updates the overlay twice so that it is
// ready and in its normal state.
void OverlayTest_LoadDescs(const char* extra = "");

// Queues a full screen of one colour in a scene bin (5) for this frame,
// under everything the overlay draws.
void OverlayTest_Backdrop(float r, float g, float b);

// A size x size I8 texture record of one value (white and opaque at 255;
// an I8 texel is its own alpha), for stream files the tests write.
std::vector<u8> OverlayTest_I8Texture(u8 value, u32 size = 8);

// Hands a file of the source disc (a path below disc/) to a file-type
// handler, as the file database does; a test failure when it is missing.
void OverlayTest_HandleDiscFile(const char* name, DBExtensionHandler handler);
