// The game's component classes: each factory registers itself from a static
// constructor, which the linker keeps only when something references its
// unit. Game_New references them all here.
#pragma once

void Game_LinkComponentFactories();
