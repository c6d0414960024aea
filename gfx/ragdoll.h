// Rag dolls have no descriptor of their own in this game.
#pragma once

// Registers nothing: the game's rag dolls take no desc type.
void RagdollDesc_Register();
