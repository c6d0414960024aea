// AiNpc: one pooled AI character. Least stand-in until the AI agents are
// built: only the mission tie exists, and it keeps nothing. Main thread only.
#pragma once

class PersonSim;
class Mission;

class AiNpc {
 public:
  // Ties the person to the mission (no AI person exists to tie).
  static void AddMission(PersonSim* person, Mission* mission);
};
