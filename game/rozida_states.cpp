// The flow's state table: the state numbers, which scripts and transitions
// name, stay fixed. The front-end states are in rozida_frontend.cpp, the
// mission states in rozida_mission.cpp.

#include "game/rozida.h"

#include "core/inplay.h"

// Fills maStates with a pair of member functions for each flow state, one to update it and one to
// render it, then registers a readable name for the same number with the in-play report. Position
// is the only link between the two local tables: row i of the functions and entry i of the names
// describe the same state. Run this before anything reads maStates. A second run writes the same
// rows again and repeats the registrations.
void ROZida::InitializeStateTable() {
  // The row index is the state number, so a row inserted in the middle shifts the states after it;
  // a new state goes at the end, with NUM_STATES raised. Too many rows fail to compile, but a
  // missing one does not: the rows after the gap move up by one and the last is left with null
  // functions. States may share a render function: 6, 7, 8, 12, 13 and 15 draw the running game
  // through RenderGameRunning, while RenderNothing serves states such as 9 and 34 that draw
  // nothing of their own.
  static constexpr StateEntry kStates[NUM_STATES] = {
      {&ROZida::UpdateStateStartup, &ROZida::RenderStateStartup},                        // 0
      {&ROZida::UpdateStateLanguage, &ROZida::RenderStateLanguage},                      // 1
      {&ROZida::UpdateStateMovies, &ROZida::RenderStateMovie},                           // 2
      {&ROZida::UpdateStateWorldSelect, &ROZida::RenderStateWorldSelect},                // 3
      {&ROZida::UpdateStateLoadMission, &ROZida::RenderStateMovieOrLoading},             // 4
      {&ROZida::UpdateStateStartMission, &ROZida::RenderStateMovieOrLoading},            // 5
      {&ROZida::UpdateStatePreRun, &ROZida::RenderGameRunning},                          // 6
      {&ROZida::UpdateStateRun, &ROZida::RenderGameRunning},                             // 7
      {&ROZida::UpdateStateBadStreaming, &ROZida::RenderGameRunning},                    // 8
      {&ROZida::UpdateStateControllerLost, &ROZida::RenderNothing},                      // 9
      {&ROZida::UpdateStatePause, &ROZida::RenderStatePause},                            // 10
      {&ROZida::UpdateStateDebugPause, &ROZida::RenderStateDebugPause},                  // 11
      {&ROZida::UpdateStateTransition, &ROZida::RenderGameRunning},                      // 12
      {&ROZida::UpdateStateRestartMission, &ROZida::RenderGameRunning},                  // 13
      {&ROZida::UpdateStateRestartMissionNow, &ROZida::RenderNothing},                   // 14
      {&ROZida::UpdateStatePreEndMission, &ROZida::RenderGameRunning},                   // 15
      {&ROZida::UpdateStateEndMission, &ROZida::RenderStateEndMovie},                    // 16
      {&ROZida::UpdateStateGameoverScreen, &ROZida::RenderStateTitleMission},            // 17
      {&ROZida::UpdateStateDestroy, &ROZida::RenderNothing},                             // 18
      {&ROZida::UpdateStateBootLogos, &ROZida::RenderStateBootLogos},                    // 19
      {&ROZida::UpdateStateShowControllerMap, &ROZida::RenderStateShowControllerMap},    // 20
      {&ROZida::UpdateStateTitleLoadTitle, &ROZida::RenderStateTitleMissionLoading},     // 21
      {&ROZida::UpdateStateTitleLoadMission, &ROZida::RenderStateTitleMissionLoading},   // 22
      {&ROZida::UpdateStateTitleStartMission, &ROZida::RenderStateTitleMissionLoading},  // 23
      {&ROZida::UpdateStateTitlePreRunMission, &ROZida::RenderStateTitleMission},        // 24
      {&ROZida::UpdateStateTitleRunMission, &ROZida::RenderStateTitleMission},           // 25
      {&ROZida::UpdateStateTitleEndToWorldSelect, &ROZida::RenderNothing},               // 26
      {&ROZida::UpdateStateTitleEndToNewGame, &ROZida::RenderNothing},                   // 27
      {&ROZida::UpdateStateTitleEndToLoadGame, &ROZida::RenderNothing},                  // 28
      {&ROZida::UpdateStateTitleEndToMinigame, &ROZida::RenderNothing},                  // 29
      {&ROZida::UpdateStateTitleEndToTitle, &ROZida::RenderNothing},                     // 30
      {&ROZida::UpdateStateTitleEndToCredits, &ROZida::RenderNothing},                   // 31
      {&ROZida::UpdateStateTitleEndToBootMovies, &ROZida::RenderNothing},                // 32
      {&ROZida::UpdateStateCreditsRunMission, &ROZida::RenderStateCredits},              // 33
      {&ROZida::UpdateStateDVDError, &ROZida::RenderNothing},                            // 34
      {&ROZida::UpdateStateStrapWarning, &ROZida::RenderStateStrapWarning},              // 35
      {&ROZida::UpdateStateNunchukWarning, &ROZida::RenderStateNunchukWarning},          // 36
  };
  // The constant table lives in static storage, and maStates gets its own copy, row by row. Both
  // are bounded by NUM_STATES, so index 7, for instance, pairs UpdateStateRun with
  // RenderGameRunning in both.
  for (int i = 0; i < NUM_STATES; i++) maStates[i] = kStates[i];
  // The states by number in the in-play report.
  static const char* const kNames[NUM_STATES] = {
      "Startup", "Language", "Movies", "WorldSelect", "LoadMission", "StartMission", "PreRun", "Run",
      "BadStreaming", "ControllerLost", "Pause", "DebugPause", "Transition", "RestartMission",
      "RestartMissionNow", "PreEndMission", "EndMission", "GameoverScreen", "Destroy", "BootLogos",
      "ShowControllerMap", "TitleLoadTitle", "TitleLoadMission", "TitleStartMission", "TitlePreRunMission",
      "TitleRunMission", "TitleEndToWorldSelect", "TitleEndToNewGame", "TitleEndToLoadGame",
      "TitleEndToMinigame", "TitleEndToTitle", "TitleEndToCredits", "TitleEndToBootMovies",
      "CreditsRunMission", "DVDError", "StrapWarning", "NunchukWarning"};
  // The names carry no number of their own, so a new state needs its name at the same position as
  // its row above. A name left out would pass the compiler and hand a null pointer to
  // InPlay_Register for the last state.
  for (int i = 0; i < NUM_STATES; i++) InPlay_Register(INPLAY_FLOWSTATE, (u32)i, kNames[i]);
}
