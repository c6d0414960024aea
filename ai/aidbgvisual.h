// AI debug visuals: nothing to register in this game.
#pragma once

// Does nothing.
void AiDbgVisual_Register();
