// The game job over the baked sample disc for runs through the game flow:
// a fresh NAND folder written inline, and draws queued but not rasterised
// (thousands of frames).
#pragma once

#include <string>
#include <vector>

#include "core/controllermgr.h"
#include "core/input.h"
#include "game/rozida.h"
#include "gameplay/skydome.h"
#include "gfx/framebuffer.h"
#include "host/dvd.h"
#include "host/gx.h"
#include "host/nand.h"
#include "host/os.h"
#include "host/vi.h"
#include "player/inputmgr.h"
#include "player/playermgr.h"
#include "tests/game/gamejob_fixture.h"
#include "tests/tools/baked_disc.h"
#include "ui/overlay.h"
#include "ui/textelement.h"

// Whether a frame (RGBA from the top) shows text: light pixels (white, or
// the help line's yellow) over a small part of it, neither a black screen
// nor a light one.
inline bool FrameShowsText(const u8* rgba, u32 w, u32 h) {
  u32 light = 0;
  for (u32 i = 0; i < w * h; i++) light += rgba[i * 4] > 170 && rgba[i * 4 + 1] > 150;
  return light > w * h / 1000 && light < w * h / 4;
}

// How often what stands in text.
inline int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class DiscFlowFixture : public GameJobFixture {
 protected:
  explicit DiscFlowFixture(const char* nandName) : mNandName(nandName) {}
  void SetUp() override {
    GameJobFixture::SetUp();
    dir = BakedDisc();
    nand = Test_TempDir(mNandName);
    ASSERT_TRUE(NANDHostSetRoot(nand.c_str()));
    NANDHostSetInline(true);
    GXHostSetRasterEnabled(false);
  }
  void TearDown() override {
    // The world's objects go with the game managers, while the archetypes
    // they were made from still exist (the flow's own tear-down destroys the
    // archetypes and leaves the managers to the process's end). The player
    // goes first, as the flow's own city tear-down does: its person belongs
    // to the person manager, which goes before the players.
    if (job) {
      // The sky dome's mesh unit goes before the heaps, as the flow's
      // mission tear-down drops it first.
      delete f.mpSkyDome;
      f.mpSkyDome = nullptr;
      PlayerMgr::DestroyPlayer();
      gtheROZida.DestroyGameManagers(0);
    }
    GXHostSetRasterEnabled(true);
    NANDHostSetInline(false);
    GameJobFixture::TearDown();
  }

  // One frame with these buttons newly pressed. The scripts' input tables
  // (read by the menus and the save questions) are refreshed from the
  // press first, as the main loop's input update does.
  void Frame(u32 pressed = 0) {
    if (Input* in = ControllerMgr::GetPrimaryInput()) in->pressed = pressed;
    for (int c = 0; c < InputMgr::NUM_CHANNELS; c++) InputMgr::UpdateScriptInput(c);
    GameJobFixture::Frame(pressed);
  }
  // Frame n on the title screen: 1 every 30 frames opens the title menu's
  // world select, A 15 frames later starts the first world as a new game.
  void TitleFrame(int n) { Frame(n % 30 == 0 ? INPUT_BUTTON_1 : n % 30 == 15 ? INPUT_BUTTON_A : 0); }
  // One frame rasterised whole (the copy out of the last one cleared the
  // EFB first); the EFB, GX_EFB_WIDTH x GX_EFB_HEIGHT RGBA from the top.
  std::vector<u8> DrawnFrame() {
    GXHostSetRasterEnabled(true);
    wiiglSwapBuffers(false);
    VIHostSetSkipUnseen(false);
    Frame();
    VIHostSetSkipUnseen(true);
    GXHostSetRasterEnabled(false);
    std::vector<u8> efb;
    GXHostReadEFB(&efb);
    return efb;
  }
  // The texts of a layer's visible elements, in drawing order.
  static std::vector<std::string> LayerTexts(int layer) {
    std::vector<std::string> texts;
    Overlay* o = Overlay::mpOverlay;
    for (int i = 0; o && i < o->manLayerCount[layer]; i++)
      if (auto* t = dynamic_cast<TextElement*>(o->mapLayers[layer][i])) texts.push_back(t->mText);
    return texts;
  }
  // Frames (with these buttons pressed) until the flow is in state; false
  // when it is not there within limit frames.
  bool RunTo(unsigned state, int limit, u32 pressed = 0) {
    for (int n = 0; n < limit; n++) {
      if (f.mState == state) return true;
      Frame(pressed);
    }
    return false;
  }
  // From power-on into the running sample mission.
  void EnterMission() {
    Start();
    // The title of the game this fixture started: the flow object is shared
    // by the process, and unit tests put it in states of their own. A now
    // and then also answers the first boot's question (create the save
    // data) "Yes".
    for (int n = 0; n < 6000 && !(Root() && Root()->root && f.mState == 25); n++)
      Frame(n % 90 == 0 ? INPUT_BUTTON_A : 0);
    ASSERT_TRUE(Root() && Root()->root);
    ASSERT_EQ(f.mState, 25u);
    // 1 opens the title menu's world select, where A starts the first
    // world (the sample mission) as a new game. The menu reads the script's
    // input table, refreshed here from the press as the main loop's input
    // update does.
    for (int n = 1; n < 600 && f.mState == 25; n++) TitleFrame(n);
    ASSERT_TRUE(RunTo(7, 3000)) << "in state " << f.mState;
  }

  ROZida& f = gtheROZida;
  std::string nand;

 private:
  const char* mNandName;
};

// The same with a loader's refusal of a disc file counted as a damaged disc,
// as in the game executable; after the test, the log closed and the drive
// healthy again, so that the tear-down's reads end.
class DamagedDiscFixture : public DiscFlowFixture {
 protected:
  using DiscFlowFixture::DiscFlowFixture;
  void SetUp() override {
    DiscFlowFixture::SetUp();
    DVDHostSetBadFileIsReadError(true);
  }
  void TearDown() override {
    OSHostSetLogFile(nullptr);
    DVDHostSetBadFileIsReadError(false);
    DVDHostClearDriveStatus();
    DiscFlowFixture::TearDown();
  }
};
