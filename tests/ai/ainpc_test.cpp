// The AI agent: reset values, taking a person, the timers on the staggered
// clock, priorities and goal re-evaluation, death, removal, cut-scenes,
// freezing, the ground under the person and facing.

#include <cmath>
#include <cstring>

#include "ai/actionutils.h"
#include "tests/ai/agent_fixture.h"

namespace agenttest {
namespace {

constexpr float kPi = 3.14159265f;

// The fields that every free agent holds, whether new or removed.
void ExpectResetState(const AiNpc* a, int slot) {
  // Each slot starts its clock 33 ms after the one before, so slot 5 starts at 165. Agents that
  // share the same periods therefore don't all come due in the same millisecond.
  EXPECT_EQ(a->mnClock, (u32)slot * 33);
  EXPECT_EQ(a->mVars.mnSlot, slot);
  EXPECT_EQ(a->mnFlags, 0u);
  EXPECT_EQ(a->mnPriority, 0);
  EXPECT_EQ(a->mnDistanceClass, 0);
  EXPECT_EQ(a->mbEnabled, 1);
  EXPECT_EQ(a->mnGoalPeriod, 2000u);
  EXPECT_EQ(a->mfTargetAlpha, 1.0f);
  EXPECT_EQ(a->mfUnseenTime, 0.0f);
  // The four stamps are unsigned, so short of a wrap-around a zero sum means that each of them is
  // zero.
  EXPECT_EQ(a->mnLastRayCast + a->mnLastGoalEval + a->mnLastSectorTest + a->mnLastPhysicalCheck, 0u);
  EXPECT_EQ(a->mpMission, nullptr);
  EXPECT_EQ(a->mpSpawner, nullptr);
  const AiNpcVariables& v = a->mVars;
  EXPECT_EQ(v.mpPersonSim, nullptr);
  EXPECT_EQ(v.mpClass, nullptr);
  EXPECT_EQ(v.mnSector, MAPAREA_NO_SECTOR);
  for (u32 id : v.maMapIds) EXPECT_EQ(id, MAPAREA_NO_SECTOR);
  EXPECT_EQ(v.mfMoveParam, 0.5f);
  EXPECT_EQ(v.mnMoveFlags, 0);
  EXPECT_EQ(v.mnNameId, 0u);
  // A free agent holds a full turn per second. Taking a person lowers the rate to half a turn, so
  // this value also shows that removal puts it back.
  EXPECT_FLOAT_EQ(v.mfTurnRate, 2 * kPi);
  EXPECT_EQ(v.mfTargetAngle, 0.0f);
  EXPECT_EQ(v.mpDeathCB.Get(), nullptr);
  EXPECT_EQ(v.mpDeleteCB.Get(), nullptr);
  EXPECT_EQ(v.mpVoiceLookup.Get(), nullptr);
  // The default ground is the level plane through y = 0, so a height can be worked out before any
  // sector test has supplied a real plane.
  EXPECT_EQ(v.mGroundPlane.normal.y, 1.0f);
  EXPECT_EQ(v.mGroundPlane.d, 0.0f);
}

TEST_F(AgentTest, ANewAgentIsAFreeReaderOfTypeOne) {
  // The type constant has to stay equal to the hash of the string "ai"; changing either alone
  // breaks type tests made by name.
  EXPECT_EQ(Keystone::Crc32("ai").Value(), (u32)AiNpc::ZEPHYR_TYPE);
  AiNpc* a = NewAgent(5);
  ASSERT_NE(a, nullptr);
  ExpectResetState(a, 5);
  EXPECT_EQ(a->mnType, AiSpatialReader::SPATIALREADER_AI);
  EXPECT_TRUE(a->IsZephyrType(AiNpc::ZEPHYR_TYPE));
  EXPECT_TRUE(a->IsZephyrType(ZephyrObject::DEFAULT_TYPE));
  EXPECT_FALSE(a->IsZephyrType(PersonSim::ZEPHYR_TYPE));
  EXPECT_EQ(a->GetPosition(), nullptr);
  // The perception database reads the agent's variables through this pointer, so it must point
  // into this very agent and not at a copy or another slot.
  EXPECT_EQ(a->mWorldDb.mpVars, &a->mVars);
  EXPECT_EQ(a->Update(0, 0.1f), 0) << "without a person nothing runs";
  EXPECT_EQ(a->mWorldDb.mnUpdates, 0);
}

TEST_F(AgentTest, TakingAPersonInstallsTheAgentOnIt) {
  AiNpc* a = NewAgent(0);
  PersonSim* p = NewPerson(Options{.angle = 1.25f});
  ASSERT_TRUE(a && p);
  // Read before PersonUse, so that the check below measures only the lock which that call adds.
  int locks = p->mnLockCount;
  // Set by hand so that its absence after PersonUse proves the call clears it.
  p->SetFlag(LO_RAYCAST);
  // The name has to be in the variables before PersonUse, which passes it on to the person.
  a->mVars.mnNameId = H("grunt");
  a->PersonUse(p, 1);
  EXPECT_EQ(p->mnLockCount, locks + 1);
  EXPECT_EQ(p->mfMaxHealth, 1.0f);
  EXPECT_EQ(p->mnShadowType, 1);
  EXPECT_EQ(p->mbShadowOn, 1);
  EXPECT_EQ(p->mnName, (int)H("grunt"));
  EXPECT_EQ(p->mpMoveConstraintCB, &AiNpc::PersonSimConstraintCB);
  EXPECT_EQ(p->mpOwner, a);
  EXPECT_FALSE(p->TstFlag(LO_RAYCAST));
  EXPECT_TRUE(p->TstFlag(LO_NORAY));
  EXPECT_EQ(p->GetAlpha(), 0.0f) << "faded in";
  EXPECT_FLOAT_EQ(a->mVars.mfTurnRate, kPi);
  // The target starts at the person's own angle. Had it stayed at the reset value 0, the first
  // update would turn the person away from where it was placed.
  EXPECT_EQ(a->mVars.mfTargetAngle, 1.25f);
  EXPECT_EQ(a->mnFlags, AiNpc::FLAG_REEVALUATE);
  // The position is a pointer into the person, not a copy, so it follows every move of the person
  // and is null again without one.
  EXPECT_EQ(a->GetPosition(), &p->mvPos);
  EXPECT_EQ(a->GetRadius(), p->GetBallRadius());

  const AiClassDesc* c = Class("enemy_basic");
  ASSERT_NE(c, nullptr);
  // The class comes after the person because creating it also sets a flag on the person.
  a->CreateClass(c);
  EXPECT_TRUE(p->TstFlag(LO_TURNANIMS));
  EXPECT_EQ(a->mGoalMgr.mpNpc, a);
  EXPECT_EQ(a->mGoalMgr.mnGoalFunction, H("aienemy_goals"));
  EXPECT_EQ(a->mGoalMgr.mnGoalInit, H("aienemy_goalinit"));
  ASSERT_NE(a->mWorldDb.mpListener, nullptr);
  EXPECT_EQ(a->mWorldDb.mpListener->mnFilters, 3);
  EXPECT_TRUE(a->mWorldDb.mpListener->IsAdded());
  EXPECT_EQ(a->mWorldDb.mpfInFOV, &AiWorldDb::InFOVNormal);
}

// Runs the agent one millisecond at a time (the clock is the spatial
// manager's to advance) and returns the clock values at which the stamp
// changed.
std::vector<u32> StampTimes(AiNpc* a, const u32* stamp, u32 ms) {
  // The stamp's own value is recorded, not the loop count. For the times to come out as plain
  // multiples of a period, callers start the clock and the stamp from 0 together.
  std::vector<u32> times;
  u32 last = *stamp;
  for (u32 i = 0; i < ms; i++) {
    a->mnClock++;
    a->Update(0, 0.001f);
    if (*stamp != last) times.push_back(*stamp);
    last = *stamp;
  }
  return times;
}

TEST_F(AgentTest, SectorTestsRayCastsAndPhysicalChecksOnTheStaggeredClock) {
  AiNpc* a = LiveAgent(3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->mnClock, 99u);
  // Drops the stagger of slot 3 (3 * 33 = 99) so that the expected times are plain multiples of
  // the period.
  a->mnClock = 0;
  EXPECT_EQ(StampTimes(a, &a->mnLastSectorTest, 700), (std::vector<u32>{167, 334, 501, 668}));
  a->mnClock = 0;
  // The first run left this stamp at 668. The clock is rewound, so the stamp goes back with it and
  // doesn't lie ahead of the clock. The ray cast stamp is still 0, as 700 ms is short of its first
  // period.
  a->mnLastSectorTest = 0;
  EXPECT_EQ(StampTimes(a, &a->mnLastRayCast, 8500), (std::vector<u32>{4000, 8000}));

  std::vector<u32> checks;
  // The question is put directly, without Update. It has to stamp the check when it answers yes:
  // otherwise 501 would follow 500 in the list instead of 1000.
  for (a->mnClock = 0; a->mnClock < 1600; a->mnClock++)
    if (a->ReadyToCheckPhysical()) checks.push_back(a->mnClock);
  EXPECT_EQ(checks, (std::vector<u32>{500, 1000, 1500}));

  // In these three modes the person is off the ground, and both tests are suspended. 4100 ms would
  // otherwise hold 24 sector tests and one ray cast, so an empty list means they were held back
  // and not merely that none was due.
  for (int mode : {PM_AIR, PM_JUMP, PM_GLIDE}) {
    a->GetPersonSim()->mnMode = mode;
    a->mnClock = a->mnLastSectorTest = a->mnLastRayCast = 0;
    EXPECT_TRUE(StampTimes(a, &a->mnLastSectorTest, 4100).empty()) << mode;
    // Only the clock needs rewinding for the second run, since the first one moved neither stamp.
    a->mnClock = 0;
    EXPECT_TRUE(StampTimes(a, &a->mnLastRayCast, 4100).empty()) << mode;
  }
  a->GetPersonSim()->mnMode = PM_IDLE;

  // A non-physical person keeps its ray casts but no sector; a forced ray
  // cast turns both off.
  a->mnFlags |= AiNpc::FLAG_NONPHYSICAL;
  a->mnClock = a->mnLastSectorTest = a->mnLastRayCast = 0;
  EXPECT_TRUE(StampTimes(a, &a->mnLastSectorTest, 400).empty());
  // A plain assignment, so the non-physical flag goes and the forced ray cast is tested alone.
  a->mnFlags = AiNpc::FLAG_FORCERAYCAST;
  a->mnClock = 0;
  EXPECT_TRUE(StampTimes(a, &a->mnLastRayCast, 4100).empty());
}

TEST_F(AgentTest, PriorityGivesTheGoalPeriod) {
  AiNpc* a = NewAgent(0);
  ASSERT_NE(a, nullptr);
  // The period doesn't simply shrink as the priority grows: 1 gives 1000 ms and 2 gives 500, while
  // 0, 3 and 4 give 100 and 9 gives 500. Setting priority 0 also differs from never setting one,
  // since a reset agent has priority 0 with a period of 2000.
  struct Case {
    u8 prio;
    u32 period;
  } cases[] = {{3, 100}, {4, 100}, {0, 100}, {2, 500}, {9, 500}, {1, 1000}};
  for (const Case& c : cases) {
    a->SetPrio(c.prio);
    EXPECT_EQ(a->mnPriority, c.prio);
    // The cast prints the priority as a number; a u8 would be streamed as a character.
    EXPECT_EQ(a->mnGoalPeriod, c.period) << (int)c.prio;
  }

  AiNpc* live = LiveAgent(1);
  ASSERT_NE(live, nullptr);
  live->SetPrio(3);
  live->mnClock = 0;
  // This serves the pending request at clock 0. Left pending, it would be served at clock 1 and
  // shift the timed evaluations to 101, 201 and 301.
  live->Update(0, 0.001f);  // the creation's re-evaluation request
  EXPECT_EQ(StampTimes(live, &live->mnLastGoalEval, 350), (std::vector<u32>{100, 200, 300}));
}

// A class that leaves its goal function out has its agents stand: said
// once, as that field left out naming the class, and no function of no
// name is called.
TEST_F(AgentTest, AClassWithoutItsGoalFunctionIsToldOnce) {
  const char idle[] = "<aiclass name=\"enemy_idle\"><goals init=\"aienemy_goalinit\"/></aiclass>";
  DescMgr::AddXML(idle, (int)strlen(idle), 1);
  ASSERT_NE(Class("enemy_idle"), nullptr);
  AiNpc* a = LiveAgent(0);
  AiNpc* b = LiveAgent(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  testing::internal::CaptureStderr();
  // Two agents share the class, so a message kept once per agent instead of once per record would
  // show up twice.
  for (AiNpc* n : {a, b}) {
    n->CreateClass(Class("enemy_idle"));
    // The request and the 5000 ms step both make an evaluation due, so the one Update is certain
    // to need the absent goal function.
    n->mnFlags |= AiNpc::FLAG_REEVALUATE;
    n->mnClock += 5000;
    n->Update(0, 0.016f);
  }
  const std::string out = testing::internal::GetCapturedStderr();
  const std::string line = "Data: Error, the record 'enemy_idle' (aiclass) names no script function: its field "
                           "'goals.function' is left out";
  const size_t at = out.find(line);
  EXPECT_NE(std::string::npos, at) << out;
  // The search resumes one character after the first hit. If there was no hit, npos + 1 wraps to 0
  // and the whole text is searched again, which finds nothing either.
  EXPECT_EQ(std::string::npos, out.find(line, at + 1)) << "once" << out;
  // Looks for the message ending right after "function", the form it would have without naming the
  // field.
  EXPECT_EQ(std::string::npos, out.find("names no script function\n")) << "no line without its field" << out;
}

TEST_F(AgentTest, AMovementHoldsReEvaluationUntilItEnds) {
  AiNpc* a = LiveAgent(0);
  ASSERT_NE(a, nullptr);
  // An evaluation that proposes nothing leaves the state at evaluate.
  a->mGoalMgr.Init(a, H("aienemy_nosuchfunction"), 0);
  // Any script function will do as the current goal, since only its identity is compared
  // afterwards.
  VM::VMObject* goal = Function("aienemy_oncreate");
  // Puts the manager in the middle of a plan. The result is preset so that finding RESULT_NONE
  // later shows that the goals ran during the Update and wrote it.
  auto runningGoal = [&] {
    a->mGoalMgr.mnState = AiGoalMgr::STATE_RUNPLAN;
    a->mGoalMgr.mCurrent.SetFunction(goal);
    a->mGoalMgr.mnLastResult = 7;
  };
  runningGoal();
  for (u16 hold : {AiNpcVariables::MOVE_HOLD, AiNpcVariables::MOVE_HOLD2}) {
    a->mVars.mnMoveFlags = hold;
    a->mnFlags |= AiNpc::FLAG_REEVALUATE;
    // Makes the evaluation overdue by the clock as well as requested, so the hold has to stop
    // both.
    a->mnClock += 5000;
    u32 stamp = a->mnLastGoalEval;
    a->Update(0, 0.016f);
    EXPECT_EQ(a->mnLastGoalEval, stamp) << hold;
    EXPECT_TRUE(a->mnFlags & AiNpc::FLAG_REEVALUATE) << "the request stays pending";
    EXPECT_EQ(a->mGoalMgr.mnState, AiGoalMgr::STATE_RUNPLAN);
    EXPECT_EQ(a->mGoalMgr.mCurrent.mpFunction.Get(), goal);
    EXPECT_EQ(a->mGoalMgr.mnLastResult, AiGoalMgr::RESULT_NONE) << "goals run while a movement holds evaluation";
  }
  a->mVars.mnMoveFlags = 0;
  // Neither the clock nor the request is touched here: the request held back above is served as
  // soon as the movement flags are gone.
  a->Update(0, 0.016f);
  EXPECT_EQ(a->mnLastGoalEval, a->mnClock);
  EXPECT_FALSE(a->mnFlags & AiNpc::FLAG_REEVALUATE);
  EXPECT_EQ(a->mGoalMgr.mnState, AiGoalMgr::STATE_EVALUATE);
  EXPECT_EQ(a->mGoalMgr.mCurrent.mpFunction.Get(), nullptr) << "a forced evaluation drops the goal";

  // A timed evaluation keeps the goal.
  runningGoal();
  // 2000 ms is the longest goal period seen here, so the evaluation is due by time alone, with no
  // request pending that would drop the goal.
  a->mnClock += 2000;
  a->Update(0, 0.016f);
  EXPECT_EQ(a->mGoalMgr.mnState, AiGoalMgr::STATE_EVALUATE);
  EXPECT_EQ(a->mGoalMgr.mCurrent.mpFunction.Get(), goal);
}

TEST_F(AgentTest, DeathQueuesTheCallbackOnceFadesOutAndStopsThinking) {
  AiNpc* a = LiveAgent(0);
  ASSERT_NE(a, nullptr);
  TriggerListener* listener = AddListener(a);
  ASSERT_NE(listener, nullptr);
  // Script callbacks are queued and run in this call, so the creation count is only meaningful
  // after it.
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("aienemy_creates"), 1.0f);
  // The callbacks record the table they were given in a script global, so comparing tables shows
  // that they were called for this agent.
  VM::VMObject* table = a->GetZephyrTable();
  EXPECT_EQ(VM::GetTable(VM::GetVar(H("aienemy_last"))), table);

  PersonSim* p = a->GetPersonSim();
  a->Update(0, 0.1f);
  // Taken before the dying update too, so the final comparison covers that update and the seven
  // after death: perception must not run in any of them.
  int perceptions = a->mWorldDb.mnUpdates;

  // The death animation's fade note starts the fade before death is final.
  p->mnMode = PM_DEAD;
  // At this step the person is dying but not yet dead, so the fade may begin while the death
  // itself stays unhandled.
  p->mnDeadStep = 1;
  p->SetFlag(HI_DEATHNOTE);
  a->Update(0, 0.1f);
  EXPECT_FALSE(p->TstFlag(HI_DEATHNOTE)) << "the signal is taken";
  EXPECT_EQ(a->mnFlags & AiNpc::FLAG_FADING, AiNpc::FLAG_FADING);
  EXPECT_EQ(a->mfTargetAlpha, 0.0f);
  EXPECT_FALSE(a->mnFlags & AiNpc::FLAG_DEATHHANDLED);

  p->mnDeadStep = 2;  // IsDead
  ASSERT_TRUE(p->IsDead());
  // The update that took the fade note only started the fade, so alpha is still 1 here and the
  // first step gives 0.8. Five steps reach 0; the two extra ones show that alpha stays there and
  // that the death isn't handled again.
  float alphas[7];
  for (float& alpha : alphas) {
    a->Update(0, 0.1f);
    // The queue is emptied every frame, so a callback queued again in a later frame would raise
    // the count above 1.
    DScriptMgr::Update(0.1f);
    alpha = p->GetAlpha();
  }
  EXPECT_TRUE(a->mnFlags & AiNpc::FLAG_DEATHHANDLED);
  EXPECT_EQ(Number("aienemy_deaths"), 1.0f) << "queued once";
  EXPECT_EQ(VM::GetTable(VM::GetVar(H("aienemy_last"))), table);
  EXPECT_FALSE(listener->IsAdded());
  EXPECT_EQ(a->mGoalMgr.mnState, AiGoalMgr::STATE_INIT) << "reset, and not run since";
  EXPECT_EQ(a->mWorldDb.mnUpdates, perceptions);
  // The class's fade time is 0.5 s: 0.2 a tenth of a second.
  const float expected[7] = {0.8f, 0.6f, 0.4f, 0.2f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 7; i++) EXPECT_NEAR(alphas[i], expected[i], 1e-5f) << i;
  EXPECT_FALSE(a->mnFlags & AiNpc::FLAG_FADING) << "done once the target is reached";
}

TEST_F(AgentTest, FadeTimeZeroReachesTheTargetAtOnce) {
  AiNpc* a = LiveAgent(0);
  ASSERT_NE(a, nullptr);
  // A copy is changed and only the agent's pointer is swapped, so the class record itself keeps
  // its fade time for other agents.
  AiClassDesc instant = *a->mVars.mpClass;
  // The step is elapsed time over fade time, as 0.1 / 0.5 = 0.2 in the death test. That quotient
  // has no value at 0, so zero has to mean a jump to the target.
  instant.fadeTime = 0.0f;
  a->mVars.mpClass = &instant;
  a->mfTargetAlpha = 0.0f;
  a->mnFlags |= AiNpc::FLAG_FADING;
  a->Update(0, 0.016f);
  EXPECT_EQ(a->GetPersonSim()->GetAlpha(), 0.0f);
}

TEST_F(AgentTest, RemoveGivesEverythingBackAndResetsTheAgent) {
  AiNpc* a = LiveAgent(7);
  ASSERT_NE(a, nullptr);
  AddListener(a);
  PersonSim* p = a->GetPersonSim();
  int locks = p->mnLockCount;
  // Runs the creation callback now, so it can't mix with what Remove queues.
  DScriptMgr::Update(0);

  // Two world-db entries kept by the script in the agent's entry table,
  // and a userdata word that names no entry.
  VM::VMObject* table = a->GetZephyrTable();
  ASSERT_NE(table, nullptr);
  VM::VMObject* entries = VM::GetTable(VM::GetTableVar(table, AiNpc::ENTRY_TABLE_KEY));
  ASSERT_NE(entries, nullptr);
  // The test owns the entry pool. It must exist before the first entry is created, and is
  // destroyed only once the count of used entries is back to 0.
  AiWorldDb::MemPoolCreate();
  const V_t at{0, 0, 0};
  AiWorldDbEntry* e1 = AiWorldDbEntry::Create(3, 0.0f, 0x111, &at);
  AiWorldDbEntry* e2 = AiWorldDbEntry::Create(3, 0.0f, 0x222, &at);
  ASSERT_TRUE(e1 && e2);
  // Each entry carries two locks with different holders. Remove may give back only the script's,
  // which leaves a count of 1; releasing both would free an entry someone else still holds.
  for (AiWorldDbEntry* e : {e1, e2}) {
    e->Lock();        // another holder's
    e->ScriptLock();  // the script's, kept in the entry table
  }
  VM::SetTableUserdata(entries, 1, e1);
  VM::SetTableUserdata(entries, 2, e2);
  VM::VarType number;
  // A plain number among the entries: the release has to pass over values that aren't userdata.
  VM::SetNumber(&number, 3.0f);
  VM::SetTableVar(entries, 3, &number);
  // Static, so the address kept in the script table stays valid even if the table outlives this
  // test body.
  static int notAnEntry = 5;
  VM::SetTableUserdata(entries, 4, &notAnEntry);

  int voRemoves = AiVoManager::snRemoves;
  VM::VMObject* deleteCb = a->mVars.mpDeleteCB.Get();
  VM::VMObject* deathCb = a->mVars.mpDeathCB.Get();
  // Read while the agent still holds both callbacks; each count must be exactly one lower after
  // removal.
  u16 deleteLocks = deleteCb->lockCount, deathLocks = deathCb->lockCount;
  a->Remove();
  EXPECT_EQ(Number("aienemy_deletes"), 0.0f) << "queued, not run";
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("aienemy_deletes"), 1.0f);
  EXPECT_EQ(deleteCb->lockCount, deleteLocks - 1);
  EXPECT_EQ(deathCb->lockCount, deathLocks - 1);
  // The global still refers to the same table, as a script may keep it after the agent is gone.
  // IsCreated is how such a script can tell that no agent stands behind it.
  VM::VarType* last = VM::GetVar(H("aienemy_last"));
  EXPECT_EQ(VM::GetTable(last), table);
  EXPECT_FALSE(ZephyrObject::IsCreated(last)) << "the agent's table is dropped";
  EXPECT_EQ(e1->mnLockCount, 1);
  EXPECT_EQ(e2->mnLockCount, 1);
  // These are the other holder's locks. Giving them up returns the entries to the pool, as the
  // count of 0 confirms.
  e1->UnLock();
  e2->UnLock();
  EXPECT_EQ(AiWorldDb::NumEntriesUsed(), 0);
  AiWorldDb::MemPoolDestroy();
  EXPECT_EQ(notAnEntry, 5) << "a forged entry is not written";
  EXPECT_EQ(p->mnLockCount, locks - 2) << "the agent's lock and the pool's use";
  EXPECT_EQ(p->mpOwner, nullptr);
  EXPECT_EQ(AiVoManager::snRemoves, voRemoves + 1);
  EXPECT_EQ(a->mWorldDb.mpListener, nullptr);
  EXPECT_EQ(a->mGoalMgr.mnState, AiGoalMgr::STATE_INIT);
  // The clock returns to the slot's own start, 7 * 33 = 231, so a reused agent keeps its place in
  // the stagger.
  ExpectResetState(a, 7);

  // The death callback went with it: a later death of the pooled person
  // reaches nothing.
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("aienemy_deaths"), 0.0f);
}

TEST_F(AgentTest, AnAgentThatNeverCameAliveRunsNoCallback) {
  AiNpc* a = NewAgent(4);
  ASSERT_NE(a, nullptr);
  // A name without a person: removal has to clear it even though there is nothing else to give
  // back.
  a->mVars.mnNameId = H("held");
  int voRemoves = AiVoManager::snRemoves;
  a->Remove();
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("aienemy_deletes"), 0.0f);
  EXPECT_EQ(AiVoManager::snRemoves, voRemoves);
  ExpectResetState(a, 4);
}

TEST_F(AgentTest, CallbacksAreReplacedOnlyByNewOnes) {
  AiNpc* a = LiveAgent(0);
  ASSERT_NE(a, nullptr);
  VM::VMObject* death = a->mVars.mpDeathCB.Get();
  VM::VMObject* other = Function("aienemy_goals");
  u16 locks = death->lockCount, otherLocks = other->lockCount;
  // Null arguments mean "keep what is there", so neither the callback nor its lock count may
  // change.
  a->CreateZephyr(nullptr, nullptr, nullptr);
  EXPECT_EQ(a->mVars.mpDeathCB.Get(), death);
  EXPECT_EQ(death->lockCount, locks);
  // The second argument is the death callback. Replacing it moves one lock from the old function
  // to the new one; a miss on either side would leak the old or leave the new unheld.
  a->CreateZephyr(nullptr, other, nullptr);
  EXPECT_EQ(a->mVars.mpDeathCB.Get(), other);
  EXPECT_EQ(death->lockCount, locks - 1);
  EXPECT_EQ(other->lockCount, otherLocks + 1);
}

TEST_F(AgentTest, CutsceneModeKeepsThePersonUnfrozenAndResetsHomeAfter) {
  AiNpc* a = LiveAgent(0);
  ASSERT_NE(a, nullptr);
  TriggerListener* listener = AddListener(a);
  PersonSim* p = a->GetPersonSim();
  V_t stage{3, 0, 4};
  a->EnterCutsceneMode(&stage, 0.5f, 1);
  EXPECT_EQ(p->mvPos.x, 3.0f);
  EXPECT_EQ(p->mfAngle, 0.5f);
  // The person takes the cut-scene mode once that mode is built.
  EXPECT_EQ(p->mnMode, PersonSim::HostModeHasState(PM_CUTSCENE) ? PM_CUTSCENE : PM_IDLE);
  EXPECT_TRUE(a->mnFlags & AiNpc::FLAG_CUTSCENE);
  a->Freeze();
  EXPECT_FALSE(p->TstFlag(HI_FROZEN)) << "the cut-scene drives the person";
  EXPECT_FALSE(listener->IsAdded());
  a->UnFreeze();
  EXPECT_TRUE(listener->IsAdded());

  // Cleared so that finding it set afterwards shows that leaving the cut-scene asks for a new
  // evaluation.
  a->mnFlags &= ~AiNpc::FLAG_REEVALUATE;
  V_t after{5, 0, 6};
  // The exit position and angle also become the agent's home. The target angle is set along with
  // them, or the next update would turn the person back to its earlier facing.
  a->ExitCutsceneMode(&after, -1.0f, 1);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_FALSE(a->mnFlags & AiNpc::FLAG_CUTSCENE);
  EXPECT_TRUE(a->mnFlags & AiNpc::FLAG_REEVALUATE);
  EXPECT_EQ(a->mVars.mvHomePos.x, 5.0f);
  EXPECT_EQ(a->mVars.mvHomePos.z, 6.0f);
  EXPECT_EQ(a->mVars.mfHomeAngle, -1.0f);
  EXPECT_EQ(a->mVars.mfTargetAngle, -1.0f);
  EXPECT_FLOAT_EQ(a->mVars.mfTurnRate, kPi);

  // The same pair of calls again, now outside a cut-scene, where freezing does reach the person.
  a->Freeze();
  EXPECT_TRUE(p->TstFlag(HI_FROZEN));
  a->UnFreeze();
  EXPECT_FALSE(p->TstFlag(HI_FROZEN));
}

TEST_F(AgentTest, PhysicalSwitchingNeedsAPhysicalAgent) {
  AiNpc* a = NewAgent(0);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->CanBePhysical());
  for (u32 f : {AiNpc::FLAG_NEVERPHYSICAL, AiNpc::FLAG_NONPHYSICAL}) {
    // Assigned rather than added, so each flag is shown to be enough by itself.
    a->mnFlags = f;
    EXPECT_FALSE(a->CanBePhysical()) << f;
  }
}

TEST_F(AgentTest, GroundHeightFromThePlaneAndNoneFromAVerticalPlane) {
  AiNpc* a = LiveAgent(0, Options{.pos = {2, 0, 1}});
  ASSERT_NE(a, nullptr);
  PersonSim* p = a->GetPersonSim();
  a->mnFlags |= AiNpc::FLAG_NONPHYSICAL;  // no sector test to replace the plane
  // The person stands at x = 2, z = 1, and a plane holds the points whose dot product with the
  // normal is d. The height is (d - nx * x - nz * z) / ny plus 0.03. For the second case that is
  // (1 - 1.2) / 0.8 + 0.03 = -0.22.
  struct Case {
    Plane plane;
    float height;
  } cases[] = {
      {{{0, 1, 0}, 2.0f}, 2.03f},
      {{{0.6f, 0.8f, 0}, 1.0f}, (1.0f - 0.6f * 2) / 0.8f + 0.03f},
      {{{0, 0.6f, -0.8f}, 1.0f}, (1.0f + 0.8f * 1) / 0.6f + 0.03f},
      {{{1, 0, 0}, 5.0f}, (1.0f + 0.8f * 1) / 0.6f + 0.03f},  // vertical: the last height stays
      {{{0, 1e-6f, 1}, 5.0f}, (1.0f + 0.8f * 1) / 0.6f + 0.03f},
  };
  // The order matters: the last two cases expect the 3.03 left by the third. A normal y of 1e-6
  // counts as vertical too; dividing by it would put the ground at about four million.
  for (const Case& c : cases) {
    a->mVars.mGroundPlane = c.plane;
    a->Update(0, 0.016f);
    EXPECT_TRUE(std::isfinite(p->mfGroundY));
    EXPECT_NEAR(p->mfGroundY, c.height, 1e-5f) << c.plane.normal.x << " " << c.plane.normal.y;
  }
}

TEST_F(AgentTest, FacingAtOnceOrAtTheTurnRate) {
  AiNpc* a = LiveAgent(0);
  ASSERT_NE(a, nullptr);
  PersonSim* p = a->GetPersonSim();
  // Without the gradual flag one update takes the person all the way, whatever the turn rate.
  a->mVars.mfTargetAngle = 1.0f;
  a->Update(0, 0.1f);
  EXPECT_EQ(p->mfAngle, 1.0f);

  a->mVars.mnMoveFlags = AiNpcVariables::MOVE_TURNGRADUALLY;
  // A rate of 2 over 0.1 s gives 0.2, so the turn from 1 to 2 gets as far as 1.2.
  a->mVars.mfTurnRate = 2.0f;
  a->mVars.mfTargetAngle = 2.0f;
  a->Update(0, 0.1f);
  EXPECT_NEAR(p->mfAngle, 1.2f, 1e-5f) << "a fifth of the way";
}

TEST_F(AgentTest, UnseenTimeCountsUnbrokenSecondsOffScreen) {
  AiNpc* a = LiveAgent(0);
  ASSERT_NE(a, nullptr);
  PersonSim* p = a->GetPersonSim();
  p->SetFlag(LO_OFFSCREEN);
  a->Update(0, 0.25f);
  a->Update(0, 0.5f);
  EXPECT_FLOAT_EQ(a->mfUnseenTime, 0.75f);
  EXPECT_EQ(AiNpc::spAiNpc, nullptr) << "only set while the goals run";
  p->ClrFlag(LO_OFFSCREEN);
  // A single update on screen sets the time back to 0; it isn't merely paused or counted down.
  a->Update(0, 0.25f);
  EXPECT_EQ(a->mfUnseenTime, 0.0f);
}

TEST(ActionUtilsInterpAngle, TurnsTheShorterWayAndNeverPast) {
  // From 3 to -3 the short way is forward by 2 * pi - 6, about 0.283, so the result is 3.283: it
  // isn't wrapped back into the range of -pi to pi. The start is wrapped, though: 7 becomes about
  // 0.717 and then turns back to 0.
  struct Case {
    float current, target, t, expected;
  } cases[] = {
      {0, 1, 0.5f, 0.5f},
      {0, 1, 3, 1},                   // t is capped at 1
      {3, -3, 1, 3 + (2 * kPi - 6)},  // across pi: the short way round
      {-3, 3, 0.5f, -3 - (2 * kPi - 6) / 2},
      {7, 0, 1, 7 - 2 * kPi + (2 * kPi - 7)},  // the current angle is wrapped first
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ActionUtilsInterpAngle(c.current, c.target, c.t), c.expected, 1e-5f) << c.current << " -> " << c.target;
}

}  // namespace
}  // namespace agenttest
