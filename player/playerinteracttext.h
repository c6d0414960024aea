// PlayerInteractText: the overlay's message display that draws the players'
// activate prompts on the HUD. One static instance, installed by the player
// manager while any player has a prompt; the overlay calls RenderMessage
// inside its own 2-D pass. Layout values come from the overlay desc
// ("interacttext") and the overlay's vertical text offset, the two-player
// colours from the "playermgr" desc. Main thread only.
#pragma once

#include "host/types.h"
#include "ui/overlay.h"

class PlayerInteractText : public Overlay::MessageDisplay {
 public:
  static constexpr u32 FLAG_POINT_OF_INTEREST = 0x800;  // player 0's flag: the badge is drawn
  static constexpr int MAX_PROMPTS = 8;                 // four per player

  // The instance, made on first use.
  static PlayerInteractText* Instance();

  void Update(float) {}
  // Nothing while a cut-scene hides the overlay or without the overlay desc.
  void RenderMessage(float alpha) override;

  // One prompt of the list: its string id and the player it belongs to.
  struct Prompt {
    int text;
    int player;
  };
  // Draws a prompt list (first collected first in the list) as RenderMessage
  // does; numPlayers picks the layout, player0Flags the badge.
  static void RenderPrompts(const Prompt* list, int n, int numPlayers, u32 player0Flags, float alpha);
};
