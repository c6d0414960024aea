// The script functions of perception: "aidbentry_" functions read and hold
// one world-db entry (their argument is the entry's table; a table of any
// other class answers nil or 0 and changes nothing), "aidb_" functions search
// the running agent's (AiNpc::spAiNpc) entries. All are globals. Main thread
// only.
#pragma once

class AiWorldDbEntryScript {
 public:
  static void SetupScriptFunctions();

  static void DLock(int nArgs, int resultSlot);
  static void DUnLock(int nArgs, int resultSlot);
  static void DAwareness(int nArgs, int resultSlot);
  static void DRange(int nArgs, int resultSlot);
  static void DPosition(int nArgs, int resultSlot);
  static void DSpeed(int nArgs, int resultSlot);
  static void DObject(int nArgs, int resultSlot);
  static void DTstObj(int nArgs, int resultSlot);
  static void DIsInAvoid(int nArgs, int resultSlot);
  static void DUseSet(int nArgs, int resultSlot);
  static void DUseRem(int nArgs, int resultSlot);
  static void DAiTable(int nArgs, int resultSlot);
  static void DCreateHotSpotEntry(int nArgs, int resultSlot);
  static void DCreatePersonEntry(int nArgs, int resultSlot);
};

class AiWorldDbScript {
 public:
  static void SetupScriptFunctions();

  static void DFindPlayer(int nArgs, int resultSlot);
  static void DFindPerson(int nArgs, int resultSlot);
  static void DFindAllPersons(int nArgs, int resultSlot);
  static void DFindPersonExThreshold(int nArgs, int resultSlot);
  static void DFindHotSpot(int nArgs, int resultSlot);
  static void DFindExplosion(int nArgs, int resultSlot);
  static void DFindGrenade(int nArgs, int resultSlot);
  static void DInformAll(int nArgs, int resultSlot);
};
