// The game job over the baked sample disc for runs through the game flow:
// a fresh NAND folder written inline, and draws queued but not rasterised
// (thousands of frames).
#pragma once

#include <string>

#include "game/rozida.h"
#include "host/gx.h"
#include "host/nand.h"
#include "player/playermgr.h"
#include "tests/game/gamejob_fixture.h"
#include "tests/tools/baked_disc.h"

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
      PlayerMgr::DestroyPlayer();
      gtheROZida.DestroyGameManagers(0);
    }
    GXHostSetRasterEnabled(true);
    NANDHostSetInline(false);
    GameJobFixture::TearDown();
  }

  ROZida& f = gtheROZida;
  std::string nand;

 private:
  const char* mNandName;
};
