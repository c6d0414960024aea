// The game job: the one cooperative job that runs the whole game, created
// by start-up with Game_New as its first update. Least stand-in until the
// game flow is built: Game_New opens the file layer and the file database
// with the data-set fix-ups, registers the file-type handlers and the
// language files, creates the player input manager (so the controllers are
// read every frame) and then idles. Main thread only (the job system).
#pragma once

struct Job;

// The game job's first update. When the file database cannot be made it
// stays the update and tries again next frame.
void Game_New(Job* job, void* data);
// The idle update that follows it for now.
void Game_Idle(Job* job, void* data);
// The job's clean function: the player input manager and the database go.
void Game_Clean(Job* job, void* data);
