// Step functions and goal proposals: see aiscriptactions.h.

#include "ai/aiscriptactions.h"

#include <cstdio>

#include "ai/actionpages.h"
#include "ai/aiattack.h"
#include "ai/aiface.h"
#include "ai/aigoalmgr.h"
#include "ai/ainpc.h"
#include "ai/aitactics.h"
#include "ai/aiwalk.h"
#include "ai/aiworlddb.h"
#include "core/hostnames.h"
#include "core/reversecrc32mgr.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/zephyrobject.h"

namespace {

// Hashes that the second argument of DPlayAnimations is compared with. A script passes the order
// as a userdata word, so whole words are compared and no text.
constexpr u32 kSequential = 0xD3281BB0;  // Keystone::Crc32("sequential")
constexpr u32 kRandom = 0x163BDAD5;      // Keystone::Crc32("random")

// The agent's name for messages: its text, else its name id in hexadecimal.
struct AgentName {
  // Room for the eight hexadecimal digits and the ending zero. name may point into this buffer, so
  // keep the object where it was made: a copy's name would still point at the text of the first
  // one.
  char text[16];
  const char* name;
  AgentName() {
    AiNpc* npc = AiNpc::spAiNpc;
    // With no agent running the id is 0, so a message can still be printed.
    u32 id = npc ? npc->mVars.mnNameId : 0;
    name = Keystone::ReverseCrc32MgrSingleton::Instance().Get(Keystone::Crc32((int)id));
    if (!name) {
      snprintf(text, sizeof text, "%08X", id);
      name = text;
    }
  }
};

// Only reports; what happens to the plan is up to the caller. DPlayAnimation and DPlayAnimations
// go on to append a step without animation, the walking and facing functions append nothing.
void WrongCount(const char* function) {
  AgentName n;
  VM::Error("%s Ai[%s] -> ERROR: wrong number of arguments!\n", function, n.name);
}

// The steps' arguments are lenient: a missing or other value takes the
// default. Only a number with no int is refused (reported by the reader),
// and then no step is added.

float Number(const ScriptArgs& a, int i, float otherwise) {
  // Does not go through CheckInt, so functions that read just floats, such as DWait and
  // DLookAround, append without asking Ok().
  const VM::VarType* v = a.Arg(i);
  return VM::IsNumber(v) ? VM::GetNumber(v) : otherwise;
}

// A number argument truncated to an int; otherwise for any other value.
int Int(ScriptArgs& a, int i, int otherwise) { return VM::IsNumber(a.Arg(i)) ? a.CheckInt(i) : otherwise; }

// A name argument: only userdata values count.
u32 Name(const ScriptArgs& a, int i) {
  // A number is not taken as a name: 5 gives 0 here, and an animation name of 0 means no animation
  // to the play step.
  const VM::VarType* v = a.Arg(i);
  return VM::IsUserdata(v) ? v->value : 0;
}

// A container id given as a number or as a userdata word.
int ContainerId(ScriptArgs& a, int i) { return Int(a, i, (int)a.Arg(i)->value); }

// Makes a step for the running agent and appends it to its plan; the step,
// or null when none was made.
template <class T, class... Args>
T* Append(const char* function, Args&&... args) {
  // Read at the time of the call: the step functions act on whichever agent is running now, so
  // they have no agent argument.
  AiNpc* npc = AiNpc::spAiNpc;
  if (!npc) {
    OSReport("AiScriptActions::%s -> ERROR: no agent is running\n", function);
    return nullptr;
  }
  // The step's constructor runs here, inside the native call. Steps that note the place of the
  // call (ActionPlaceOfCall) depend on that, and pointers to a caller's locals are good only until
  // the caller returns.
  T* step = ActionNew<T>(&npc->mVars, std::forward<Args>(args)...);
  if (!step) {
    AgentName n;
    OSReport("AiScriptActions::%s Ai[%s] -> ERROR: the step pool is used up, no step added!\n", function, n.name);
    return nullptr;
  }
  // The step goes into the plan only once it is fully made. The pointer is returned so that the
  // caller can still fill in the step, as the animation functions do with HostKeepPlaces.
  npc->mGoalMgr.mPlan.AddAction(step);
  return step;
}

// Host: the place of a global step function's argument (as scripts count
// it) or of a field of its records.
u32 ArgPlace(const char* function, u32 arg, u32 field = 0) {
  // arg counts from 1, while ScriptArgs counts from 0: place 1 belongs to a.Arg(0). Field 0 means
  // the argument itself, otherwise the hash of a field in its records. The function name has to
  // match the row in kStepFunctions, so rename both together.
  return HostNames_PlaceAt(HOSTNAMES_NATIVE, "", function, arg, field);
}

// A target argument: a table bound to a native object is an entry (ok false
// when it is not a live world-db entry), any other table a position.
bool Target(const ScriptArgs& a, int i, AiWorldDbEntry** entry, V_t* position) {
  *entry = nullptr;
  *position = V_t{0, 0, 0};
  // Both outputs are already cleared at this point, so a caller finds a null entry and a zero
  // position after a false return.
  const VM::VarType* v = a.Arg(i);
  VM::VMObject* t = VM::GetTable(v);
  if (!t) return false;
  // The key alone decides how the table is read. A bound table whose object is gone or of another
  // class is refused below and not read as a position.
  if (VM::GetTableVar(t, ZephyrObject::THIS_KEY)) {
    // GetThis returns a void pointer to the ZephyrObject part, so it is cast to that type first
    // and then down to the entry. A direct cast from void would skip any pointer adjustment
    // between the two classes.
    void* e = ZephyrObject::GetThis(v, AiWorldDbEntry::CLASS_HASH);
    *entry = e ? static_cast<AiWorldDbEntry*>(static_cast<ZephyrObject*>(e)) : nullptr;
    return *entry != nullptr;
  }
  // The null says that no angle is wanted. True with a null entry tells the caller to use the
  // position.
  DScriptMgr::Table2PosAngle(t, position, nullptr);
  return true;
}

// A target argument as Target reads it; false, reported with what then
// happens, when it is neither a live entry nor a position.
bool TargetOrReport(const ScriptArgs& a, int i, const char* function, const char* consequence, AiWorldDbEntry** entry,
                    V_t* position) {
  // The consequence is only text for the message; the caller has to bring it about. DSetPos
  // appends a step that fails, DThrow appends nothing.
  if (Target(a, i, entry, position)) return true;
  AgentName n;
  OSReport("AiScriptActions::%s Ai[%s] -> ERROR: the target isn't an entry or a position, %s\n", function, n.name,
           consequence);
  return false;
}

// One script name, its argument count and its native. Rows with -1 belong to functions that deal
// with the count or with missing arguments themselves; DPlayAnimations, for example, tests for
// exactly 4. Two names may share a native, as the two creategoal rows do.
struct StepFunction {
  const char* name;
  int nArgs;
  VM::NativeFn fn;
};

// clang-format off
const StepFunction kStepFunctions[] = {
    {"macro_movetoface",    -1, AiScriptActions::DMacroMoveToFace},
    {"mov_idle",             0, AiScriptActions::DIdle},
    {"mov_interact",         1, AiScriptActions::DInteract},
    {"mov_moveto",          -1, AiScriptActions::DMoveTo},
    {"mov_movetoflexible",  -1, AiScriptActions::DMoveToFlexible},
    {"mov_directmoveto",    -1, AiScriptActions::DDirectMoveTo},
    {"mov_playanimation",   -1, AiScriptActions::DPlayAnimation},
    {"mov_playanimations",  -1, AiScriptActions::DPlayAnimations},
    {"mov_setpos",           1, AiScriptActions::DSetPos},
    {"mov_setposbackoff",   -1, AiScriptActions::DSetPosBackOff},
    {"mov_setposclosest",   -1, AiScriptActions::DSetPosClosest},
    {"mov_setposhome",       0, AiScriptActions::DSetPosHome},
    {"mov_setposinteract",   1, AiScriptActions::DSetPosInteract},
    {"mov_creategoal",      -1, AiScriptActions::DCreateGoal},
    {"mov_movearound",      -1, AiScriptActions::DMoveAround},
    {"act_attackmelee",      3, AiScriptActions::DAttackMelee},
    {"act_facefront",        0, AiScriptActions::DFaceFront},
    {"act_throw",            7, AiScriptActions::DThrow},
    {"act_creategoal",      -1, AiScriptActions::DCreateGoal},
    {"gen_face",            -1, AiScriptActions::DFace},
    {"gen_ignoreavoidance",  1, AiScriptActions::DIgnoreAvoidance},
    {"gen_lookaround",       3, AiScriptActions::DLookAround},
    {"gen_reevaluategoals",  0, AiScriptActions::DReevaluateGoals},
    {"gen_restartplan",     -1, AiScriptActions::DRestartPlan},
    {"gen_scriptcall",       1, AiScriptActions::DScriptCall},
    {"gen_playvo",           2, AiScriptActions::DPlayVO},
    {"gen_wait",             1, AiScriptActions::DWait},
};

// Global numbers scripts pass to the step functions (known by hash only).
const struct { u32 name; float value; } kConstants[] = {
    {0xDD5378E9, 0}, {0x105FE45D, 1}, {0x71D4AEF9, 2}, {0x61BF2526, 3}, {0xBE6046DA, 4}, {0x1E7C78DC, 5},
    {0x3B4B6DC4, 6}, {0x64B918B6, 0}, {0x8076F318, 1}, {0x4BE0C4D4, 0}, {0x6A64A2B4, 1}, {0x319FEBC8, 2},
};
// clang-format on

}  // namespace

void AiScriptActions::SetupScriptFunctions() {
  // A row without a function is passed over, so its name stays unregistered.
  for (const StepFunction& f : kStepFunctions)
    if (f.fn) DScriptMgr::AddFunction(f.name, f.nArgs, f.fn, nullptr);
  for (const auto& c : kConstants) {
    VM::VarType v;
    VM::SetNumber(&v, c.value);
    v.flags = 1;  // an engine constant: unloading scripts keeps it
    // The flag must be in v before this call, since v is a local made anew for each constant.
    VM::SetVar(c.name, &v);
  }
}

// ---- Goals ------------------------------------------------------------------------------

void AiScriptActions::DCreateGoal(int nArgs, int resultSlot) {
  // The result is set before anything can return early, so the script gets nil on each path out.
  // The other step functions start the same way.
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DCreateGoal");
  AiNpc* npc = AiNpc::spAiNpc;
  if (!npc) return;
  VM::VMObject* fn = VM::GetFunction(a.Arg(2));
  // The first script argument is not read. The second is the number handed to the goal, 0 when it
  // is missing or no number, and the third is its function.
  AiGoal* goal = npc->mGoalMgr.AddGoal(0, Number(a, 1, 0.0f), fn);
  if (!goal) return;
  // The entries start at the fourth argument. With seven arguments i runs from 3 to 6: three
  // entries fill the slots and the last one is reported as argument 7, because messages count from
  // 1.
  for (int i = 3; i < nArgs; i++) {
    void* e = ZephyrObject::GetThis(a.Arg(i), AiWorldDbEntry::CLASS_HASH);
    auto* entry = e ? static_cast<AiWorldDbEntry*>(static_cast<ZephyrObject*>(e)) : nullptr;
    // A bad or surplus argument does not end the loop, so later ones are still tried and each
    // failure gets its own message. The goal itself stays.
    if (entry && goal->AddEntry(entry)) continue;
    // Skipped: the goal's three slots are all it has.
    AgentName n;
    // Tells the two reasons apart: a null entry means the argument was wrong, otherwise AddEntry
    // refused it.
    if (!entry)
      OSReport("AiScriptActions::DCreateGoal Ai[%s] -> ERROR: argument %d isn't a world-db entry, skipped\n", n.name,
               i + 1);
    else
      OSReport("AiScriptActions::DCreateGoal Ai[%s] -> ERROR: more than %d entries, argument %d skipped\n", n.name,
               AiGoal::MAX_ENTRIES, i + 1);
  }
}

// ---- Steps ------------------------------------------------------------------------------

void AiScriptActions::DIdle(int, int resultSlot) {
  VM::ReturnNil(resultSlot);
  // Idling is a play step with animation 0: it starts nothing and is done as soon as no user
  // animation plays.
  Append<ActionPlayAnimation>("DIdle", 0u, 0u, 0u, 1, false);
}

void AiScriptActions::DInteract(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DInteract");
  // A number is truncated, 7.9 to 7; for other types the raw word is the id. It is read into a
  // local first because Ok() is only meaningful after the conversion.
  const int id = ContainerId(a, 0);
  if (a.Ok()) Append<MovInteract>("DInteract", id);
}

void AiScriptActions::DSetPosInteract(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DSetPosInteract");
  const int id = ContainerId(a, 0);
  // The container is not looked up here. An unknown id still makes a step, which is blocked when
  // it runs.
  if (a.Ok()) Append<MovSetPosInteract>("DSetPosInteract", id);
}

void AiScriptActions::DPlayAnimation(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DPlayAnimation");
  // Accepted counts are 0, 1, 3, 4 and 5: animation, in, out, loops, force. Two is refused because
  // in and out come as a pair.
  if (nArgs == 2 || nArgs > 5) {
    WrongCount("AiBackupMgr::PlayAnimation");
    // A step without animation takes the place of the refused one, so the plan still gets a step
    // here.
    Append<ActionPlayAnimation>("DPlayAnimation", 0u, 0u, 0u, 1, false);
    VM::NativeDidWork();  // the default step is appended
    return;
  }
  int loops = Int(a, 3, 1);
  bool force = nArgs > 4 && VM::GetAsBool(a.Arg(4));
  // Only the loop count can fail this test; missing names become 0 and a missing force flag
  // becomes false.
  if (!a.Ok()) return;
  ActionPlayAnimation* step =
      Append<ActionPlayAnimation>("DPlayAnimation", Name(a, 0), Name(a, 1), Name(a, 2), loops, force);
  // The places must be noted now, while the native call is alive; by the time the step plays, the
  // call is over. step is null when no agent runs or the pool is used up.
  if (step && gHostNamesRecording)
    step->HostKeepPlaces(ArgPlace("mov_playanimation", 1), ArgPlace("mov_playanimation", 2),
                         ArgPlace("mov_playanimation", 3));
}

void AiScriptActions::DPlayAnimations(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DPlayAnimations");
  if (nArgs != 4) {
    WrongCount("AiBackupMgr::PlayAnimation");
    Append<ActionPlayAnimation>("DPlayAnimations", 0u, 0u, 0u, 1, false);
    VM::NativeDidWork();  // the default step is appended
    return;
  }
  // A count that is no number becomes 0, which plays the records for ever.
  const int count = Int(a, 2, 0);
  // Tested before the order is looked at, so a refused count brings no message about the order.
  if (!a.Ok()) return;
  int order = ActionPlayAnimation::ORDER_SEQUENTIAL;
  u32 orderName = Name(a, 1);
  // An order that is not userdata arrives as 0. An unknown order is reported but does not return:
  // order keeps its starting value and the step is still appended.
  if (orderName == kRandom) {
    order = ActionPlayAnimation::ORDER_RANDOM;
  } else if (orderName != kSequential) {
    HostNames_ReportLack("animation order", orderName);  // Host: played in sequence; said once, with the call
    AgentName n;
    VM::Error(
        "AiScriptActions::PlayAnimation Ai[%s] -> ERROR: 2nd argument isn't a recoginzed userdata put 'sequential' or "
        "'random' here!\n",
        n.name);
  }
  ActionPlayAnimation* step = Append<ActionPlayAnimation>("DPlayAnimations", VM::GetTable(a.Arg(0)), order, count,
                                                          VM::GetAsBool(a.Arg(3)) != 0);
  // The names sit in the records of the first argument, so each place is argument 1 plus the
  // field's hash.
  if (step && gHostNamesRecording)
    step->HostKeepPlaces(ArgPlace("mov_playanimations", 1, ActionPlayAnimation::KEY_ANIMATION),
                         ArgPlace("mov_playanimations", 1, ActionPlayAnimation::KEY_IN),
                         ArgPlace("mov_playanimations", 1, ActionPlayAnimation::KEY_OUT));
  VM::NativeDidWork();  // appended, in sequence when the order was not known
}

void AiScriptActions::DSetPos(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DSetPos");
  AiWorldDbEntry* entry;
  V_t position;
  if (!TargetOrReport(a, 0, "DSetPos", "the step fails", &entry, &position)) {
    // A step is appended even for a bad target, so the plan fails at this point and does not carry
    // on with an older destination. The pointers are given as nullptr because a plain 0 would be
    // forwarded as an int and not convert.
    Append<MovSetPos>("DSetPos", nullptr, nullptr);
    return;
  }
  // Exactly one of the two pointers is set. position is a local of this call; the step has its own
  // mvPosition to keep the value in.
  Append<MovSetPos>("DSetPos", entry, entry ? nullptr : &position);
}

void AiScriptActions::DSetPosHome(int, int resultSlot) {
  VM::ReturnNil(resultSlot);
  // The destination is written when the plan leaves the step, not when the script calls this
  // function.
  Append<ActionSetPosHome>("DSetPosHome");
}

void AiScriptActions::DFaceFront(int, int resultSlot) {
  VM::ReturnNil(resultSlot);
  Append<ActionFaceFront>("DFaceFront");
}

void AiScriptActions::DIgnoreAvoidance(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DIgnoreAvoidance");
  const VM::VarType* v = a.Arg(0);
  // Numbers are tested by value so that 0 clears the flag; other types go by their truth value.
  bool on = VM::IsNumber(v) ? VM::GetNumber(v) != 0.0f : VM::GetAsBool(v) != 0;
  Append<GenIgnoreAvoidance>("DIgnoreAvoidance", on);
}

void AiScriptActions::DReevaluateGoals(int, int resultSlot) {
  VM::ReturnNil(resultSlot);
  // spAiNpc may be null here, but Append then returns before the step is constructed.
  Append<GenReevaluateGoals>("DReevaluateGoals", AiNpc::spAiNpc);
}

void AiScriptActions::DRestartPlan(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DRestartPlan");
  // This is the number of restarts. With 2, SwitchTo lowers it to 1 and then 0, both of which
  // restart the plan, and the third time to -1, which finishes: two restarts. A missing argument
  // gives 0, which is not counted down and restarts for ever.
  const int step = Int(a, 0, 0);
  if (a.Ok()) Append<ActionRestartPlan>("DRestartPlan", step);
}

void AiScriptActions::DScriptCall(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DScriptCall");
  // The function is fetched now, but its call is queued only when the plan reaches the step.
  Append<GenScriptCall>("DScriptCall", VM::GetFunction(a.Arg(0)));
}

void AiScriptActions::DPlayVO(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DPlayVO");
  const VM::VarType* wait = a.Arg(1);
  // The script function calling, below the native on the call stack.
  const int at = VM::mvCallStackPos - 1;
  // Taken during the call, because the stack will have changed by the time the line is played.
  // With nothing below the native, or another native there, caller and file are passed as 0.
  const VM::FunctionRec* caller = at >= 0 ? VM::maCallStack[at].function : nullptr;
  // The wait flag is the argument's raw word, so a number counts by its float bits: 1 is non-zero
  // and waits, 0 has the word 0 and does not.
  Append<GenPlayVO>("DPlayVO", Name(a, 0), VM::IsNil(wait) ? 0u : wait->value,
                    caller && !caller->native ? caller->nameCrc : 0u, caller && !caller->native ? caller->fileCrc : 0u);
}

void AiScriptActions::DWait(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DWait");
  // A missing or non-number argument waits 0 seconds, so the step finishes at once.
  Append<ActionWait>("DWait", Number(a, 0, 0.0f));
}

// ---- Walking and facing ------------------------------------------------------------------

namespace {

// DFace takes its angles from scripts in degrees and hands them to the step in radians: 180
// becomes about 3.1416.
constexpr float kDegToRad = 0.017453292f;
constexpr float kPortalReach2 = 0.5f;
// A plain distance, squared before it reaches a walking step: 2 becomes 4.
constexpr float kDefaultArriveRadius = 2.0f;
constexpr float kDefaultFaceRate = 5.0f;  // degrees
// The avoidance side a walk given only its speed uses: the direction the
// avoidance itself chose (the nearer free edge, walls considered).
constexpr int kDefaultAvoidSide = 0;

// What the three walking functions share, ready for the steps: the radius is already squared.
struct MoveToParameters {
  float speed, arriveRadius2;
  int side;
};

// The walking functions' arguments: speed, side mode, arrive radius. False,
// reported, for a wrong count: no step is appended then.
bool GetMoveToParameters(ScriptArgs& a, MoveToParameters* out) {
  // The speed is required, so a call without arguments is refused, and so is one with more than
  // three.
  if (a.Count() < 1 || a.Count() > 3) {
    WrongCount("AiBackupMgr::GetMoveToParameters");
    return false;
  }
  out->speed = Number(a, 0, 0.0f);
  out->side = Int(a, 1, kDefaultAvoidSide);
  // Squaring drops the sign, so a radius of -3 acts like 3 and gives 9.
  float r = Number(a, 2, kDefaultArriveRadius);
  out->arriveRadius2 = r * r;
  // False when the side is a number with no int. The outputs are filled by then, but callers must
  // not use them.
  return a.Ok();
}

}  // namespace

void AiScriptActions::DMoveTo(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DMoveTo");
  MoveToParameters m;
  if (GetMoveToParameters(a, &m)) Append<MovMoveTo>("DMoveTo", m.speed, kPortalReach2, m.arriveRadius2, m.side);
}

void AiScriptActions::DMoveToFlexible(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DMoveToFlexible");
  MoveToParameters m;
  if (GetMoveToParameters(a, &m))
    Append<MovMoveToFlexible>("DMoveToFlexible", m.speed, kPortalReach2, m.arriveRadius2, m.side);
}

void AiScriptActions::DDirectMoveTo(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DDirectMoveTo");
  MoveToParameters m;
  // The direct walk takes neither a portal reach nor a side. The side is still read, so a number
  // there that has no int prevents the step.
  if (GetMoveToParameters(a, &m)) Append<ActionDirectMoveTo>("DDirectMoveTo", m.speed, m.arriveRadius2);
}

void AiScriptActions::DMacroMoveToFace(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DMacroMoveToFace");
  // Append is not used here, since it would put the walk and the face step into the plan one by
  // one. This function makes all three steps itself and adds only the macro.
  AiNpc* npc = AiNpc::spAiNpc;
  if (!npc) return;
  if (nArgs != 5) {
    WrongCount("AiBackupMgr::DMacroMoveToFace");
    return;
  }
  // The order differs from the plain walks: speed first, radius third, target fourth, side fifth.
  // The second argument is not read.
  float speed = Number(a, 0, 0.0f);
  float arrive = Number(a, 2, kDefaultArriveRadius);
  const int side = Int(a, 4, kDefaultAvoidSide);
  if (!a.Ok()) return;
  AiWorldDbEntry* entry;
  V_t position;
  if (!Target(a, 3, &entry, &position)) {
    AgentName n;
    VM::Error("AiScriptActions::Face Ai[%s] -> ERROR: First argument isn't an object, position or a number!\n", n.name);
    return;
  }
  // Nothing may return between here and the macro without giving back the steps already made, as
  // no plan holds them yet.
  MovMoveTo* walk = ActionNew<MovMoveTo>(&npc->mVars, speed, kPortalReach2, arrive * arrive, side);
  // The face step turns at the walking speed's value, taken as given.
  GenFace* face = entry ? ActionNew<GenFace>(&npc->mVars, entry, speed, 0.0f, false)
                        : ActionNew<GenFace>(&npc->mVars, &position, speed, 0.0f);
  // Three pages of the pool are needed. The macro is tried only when both parts exist, so one test
  // of macro covers a failure of any of the three.
  MacroMoveToFace* macro = walk && face ? ActionNew<MacroMoveToFace>(&npc->mVars, walk, face) : nullptr;
  if (!macro) {
    // No macro took the parts, so whichever was made has to go back to the pool here, or its page
    // would stay in use.
    ActionMemPool::DeleteAction(walk);
    ActionMemPool::DeleteAction(face);
    AgentName n;
    OSReport("AiScriptActions::DMacroMoveToFace Ai[%s] -> ERROR: the step pool is used up, no step added!\n", n.name);
    return;
  }
  // Only the macro enters the plan; the walk and the face step are reached through it.
  npc->mGoalMgr.mPlan.AddAction(macro);
}

void AiScriptActions::DFace(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DFace");
  if (nArgs < 1 || nArgs > 4) {
    WrongCount("AiBackupMgr::Face");
    return;
  }
  const VM::VarType* rate = a.Arg(1);
  // The default of 5 degrees gives about 0.087 radians.
  float turnRate = kDegToRad * (VM::IsNumber(rate) ? VM::GetNumber(rate) : kDefaultFaceRate);
  float offset = kDegToRad * Number(a, 2, 0.0f);
  const VM::VarType* finishArg = a.Arg(3);
  // A missing or nil argument means false, and a number counts by its value, so 0 is false as
  // well.
  bool finish = nArgs > 3 && !VM::IsNil(finishArg) &&
                (VM::IsNumber(finishArg) ? VM::GetNumber(finishArg) != 0.0f : VM::GetAsBool(finishArg) != 0);
  const VM::VarType* target = a.Arg(0);
  // Numbers have to be handled before Target, which accepts only tables. A number is the angle
  // itself in degrees: 90 becomes about 1.571.
  if (VM::IsNumber(target)) {
    Append<GenFace>("DFace", kDegToRad * VM::GetNumber(target), turnRate, offset);
    return;
  }
  AiWorldDbEntry* entry;
  V_t position;
  if (!Target(a, 0, &entry, &position)) {
    AgentName n;
    VM::Error("AiScriptActions::Face Ai[%s] -> ERROR: First argument isn't an object, position or a number!\n", n.name);
    return;
  }
  // Only the entry form takes the finish flag; with an angle or a position the fourth argument has
  // no effect.
  if (entry)
    Append<GenFace>("DFace", entry, turnRate, offset, finish);
  else
    Append<GenFace>("DFace", static_cast<const V_t*>(&position), turnRate, offset);
}

void AiScriptActions::DLookAround(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DLookAround");
  // The three numbers are passed as given, without the change from degrees that DFace makes.
  Append<ActionLookAround>("DLookAround", Number(a, 0, 0.0f), Number(a, 1, 0.0f), Number(a, 2, 0.0f));
}

// ---- Back-off, closest point, circling, melee and throw ------------------------------------

namespace {

constexpr float kDefaultBackOff = 10.0f;

// An entry argument: the live world-db entry, or null (reported) for
// anything else; a step made with null is blocked or ends at once.
AiWorldDbEntry* EntryArg(const ScriptArgs& a, int i, const char* function) {
  AiWorldDbEntry* entry;
  V_t position;
  // Target also accepts a plain position table, but these steps need an entry, so a position is
  // reported like any other wrong argument.
  if (Target(a, i, &entry, &position) && entry) return entry;
  AgentName n;
  OSReport("AiScriptActions::%s Ai[%s] -> ERROR: argument %d isn't a world-db entry\n", function, n.name, i + 1);
  return nullptr;
}

}  // namespace

void AiScriptActions::DSetPosBackOff(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DSetPosBackOff");
  // A null entry is passed on after the report, so the plan still gets a step, which then cannot
  // succeed.
  Append<MovSetPosBackOff>("DSetPosBackOff", EntryArg(a, 0, "DSetPosBackOff"), Number(a, 1, kDefaultBackOff));
}

void AiScriptActions::DSetPosClosest(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DSetPosClosest");
  // Only tested for non-zero: the low half of a number's word is 0 for
  // every small whole number.
  const s16 side = a.Arg(1)->value != 0 ? 1 : 0;
  AiWorldDbEntry* entry;
  V_t position;
  // The step has one constructor for entries and one for positions. The null needs its cast to an
  // entry pointer, because a bare nullptr would fit both.
  if (!TargetOrReport(a, 0, "DSetPosClosest", "the step is blocked", &entry, &position))
    Append<MovSetPosClosest>("DSetPosClosest", static_cast<AiWorldDbEntry*>(nullptr), side);
  else if (entry)
    Append<MovSetPosClosest>("DSetPosClosest", entry, side);
  else
    Append<MovSetPosClosest>("DSetPosClosest", static_cast<const V_t*>(&position), side);
}

void AiScriptActions::DMoveAround(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DMoveAround");
  // Read ahead of the append because Ok() must be known first. A refused mode returns before the
  // entry is looked at, so no second message follows.
  const int mode = Int(a, 1, 0);
  if (!a.Ok()) return;
  Append<MovAround>("DMoveAround", EntryArg(a, 0, "DMoveAround"), mode, Number(a, 2, 0.0f), Number(a, 3, 0.0f),
                    Number(a, 4, 0.0f));
}

void AiScriptActions::DAttackMelee(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DAttackMelee");
  // Nil is a permitted way to give no target and is not reported. Any other value that is no entry
  // also ends as null, but with a message.
  AiWorldDbEntry* target = VM::IsNil(a.Arg(0)) ? nullptr : EntryArg(a, 0, "DAttackMelee");
  // The attack id is read like a container id: a number is truncated, any other value gives its
  // raw word.
  const int attackId = ContainerId(a, 2);
  if (a.Ok()) Append<ActAttackMelee>("DAttackMelee", target, Number(a, 1, 0.0f), attackId);
}

void AiScriptActions::DThrow(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "AiScriptActions::DThrow");
  AiWorldDbEntry* entry;
  V_t position;
  // Unlike DSetPos, a bad target appends nothing, so the plan goes on without this step.
  if (!TargetOrReport(a, 0, "DThrow", "nothing thrown", &entry, &position)) return;
  // Either the entry or the position is passed, not both. Missing numbers become 0, except the
  // fifth argument, which becomes 1.
  Append<ActThrowAt>("DThrow", entry, entry ? nullptr : &position, Number(a, 1, 0.0f), Number(a, 2, 0.0f),
                     Number(a, 3, 0.0f), Number(a, 4, 1.0f), Number(a, 5, 0.0f), Number(a, 6, 0.0f));
}
