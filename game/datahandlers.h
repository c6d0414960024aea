// Host: the one call that has every folder register its data-set fix-ups
// (core/db_fix.h) and its file-type handlers with the file database. The
// game calls it once the database exists; tests call it too. Main thread.
#pragma once

// Host: registers the graphics and hull-set fix-ups, then (when a database exists) the
// handlers in the game's order ".ds", ".ddf", ".at", ".cre". False when
// there is no database or no room for a handler; the fix-ups are registered
// either way.
bool Game_RegisterDataHandlers();
