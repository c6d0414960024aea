// The game's component classes: each factory registers itself from a static
// constructor, which the linker keeps only when something references its
// unit. Game_New references them all here: components/ through its own list
// (Components_LinkFactories), then the factories of the folders above it.
#pragma once

void Game_LinkComponentFactories();
