// Message relay components: messager, messager2, messagerlight and the
// message interpreter, as a table of settings, messages sent to the relay's
// container and what every container's probe saw; the interpreter's
// persistence; and a message loop made by data, which is cut.

#include <cstring>

#include "components/messageinterpretercomponent.h"
#include "components/messagerelay.h"
#include "core/byteorder.h"
#include "core/hostnames.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "host/os.h"
#include "tests/components/enginecomp_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;
using Log = std::vector<std::string>;

// Field name CRCs of the relays' settings tables.
constexpr u32 kTrigger = 0x8541406C, kOutput = 0xD058515C, kRecurse = 0x1B519CA1, kTopOrParent = 0xDED48995,
              kReceivers = 0x13A005CB, kInputs = 0x5F8FA338, kOutputs = 0x79038A85, kPass = 0xE7912F86,
              kTop2 = 0x5ADDECBE, kStartsOn = 0x8DDAF3EE, kOff = 0xF7BE9018, kIn = 0x833A5EA1, kOut = 0x9B53ED15;

std::vector<u32> Names(std::initializer_list<const char*> names) {
  std::vector<u32> v;
  for (const char* n : names) v.push_back(H(n));
  return v;
}
// Passes the true item count; the writer takes the count separately from the items, so a list
// could be written with a count that does not match.
void List(W& w, u32 field, std::vector<u32> items) { w.List(field, items, (u32)items.size()); }

// The type name's hash selects the component, and the fields function writes the settings when the
// archetype is baked.
CompSpec Relay(const char* type, std::function<void(W&)> fields) { return CompSpec{"relay", H(type), fields}; }

// Log entries read "container:message" in order of arrival, so a case checks the order of delivery
// as well as the set of receivers.
struct RelayCase {
  const char* what;
  CompSpec relay;
  std::vector<const char*> sends;  // to the relay's container, not recursively
  Log expected;
};

// The world: root 1 holds the relay's container 2, whose children are 3 and
// 4 (child list 4, 3); 5 is another root. Every container has a probe; the
// relay's container's probe comes before the relay.
const RelayCase kCases[] = {
    {"messager without recurse, top or receivers does nothing visible",
     Relay("messager",
           [](W& w) {
             // The owner's probe sees "a" arrive, but with no destination set the output "b"
             // reaches nobody.
             w.Word(kTrigger, H("a"));
             w.Word(kOutput, H("b"));
           }),
     {"a"},
     {"2:a"}},
    {"messager with recurse: the children and their subtrees, not the owner",
     Relay("messager",
           [](W& w) {
             w.Word(kTrigger, H("a"));
             w.Word(kOutput, H("b"));
             w.Word(kRecurse, 1);
           }),
     {"a"},
     {"2:a", "4:b", "3:b"}},
    {"messager to top with recurse: the whole tree once",
     Relay("messager",
           [](W& w) {
             w.Word(kTrigger, H("a"));
             w.Word(kOutput, H("b"));
             // With both switches on, sending starts at root 1 and walks down its tree. Container
             // 2 gets "b" as well, which is not its trigger, so the relay does not fire again;
             // root 5 is outside the tree.
             w.Word(kRecurse, 1);
             w.Word(kTopOrParent, 1);
           }),
     {"a"},
     {"2:a", "1:b", "2:b", "4:b", "3:b"}},
    {"messager to its receivers that exist",
     Relay("messager",
           [](W& w) {
             w.Word(kTrigger, H("a"));
             w.Word(kOutput, H("b"));
             // Container 99 does not exist and is skipped, and the rest are served in list order,
             // 5 before 3. The later "c" is not the trigger, so it is seen by the owner's probe
             // alone.
             List(w, kReceivers, {5, 99, 3});
           }),
     {"a", "c"},
     {"2:a", "5:b", "3:b", "2:c"}},
    {"messager2: equal inputs send each paired output",
     Relay("messager2",
           [](W& w) {
             // Inputs and outputs are paired by index, giving a to b and a to c. The first pair is
             // delivered to all children before the second begins.
             List(w, kInputs, Names({"a", "a"}));
             List(w, kOutputs, Names({"b", "c"}));
             w.Word(kRecurse, 1);
           }),
     {"a"},
     {"2:a", "4:b", "3:b", "4:c", "3:c"}},
    {"messager2 with pass through to its parent",
     Relay("messager2",
           [](W& w) {
             // With no input list, pass through alone forwards "d" unchanged, here to parent 1.
             w.Word(kPass, 1);
             w.Word(kTopOrParent, 1);
           }),
     {"d"},
     {"2:d", "1:d"}},
    {"messager2 to top sends to the root only without recurse",
     Relay("messager2",
           [](W& w) {
             List(w, kInputs, Names({"a"}));
             List(w, kOutputs, Names({"b"}));
             w.Word(kTop2, 1);
           }),
     {"a"},
     {"2:a", "1:b"}},
    {"messager2 passing through to the children and the receivers",
     Relay("messager2",
           [](W& w) {
             w.Word(kPass, 1);
             w.Word(kRecurse, 1);
             // The children are served before the receivers, so 5 comes last.
             List(w, kReceivers, {5});
           }),
     {"d"},
     {"2:d", "4:d", "3:d", "5:d"}},
    {"messager2: an input without a paired output sends nothing",
     Relay("messager2",
           [](W& w) {
             // "b" is at index 1, where the outputs have no entry, so it is dropped; "a" at index
             // 0 still sends "c".
             List(w, kInputs, Names({"a", "b"}));
             List(w, kOutputs, Names({"c"}));
             List(w, kReceivers, {5});
           }),
     {"b", "a"},
     {"2:b", "2:a", "5:c"}},
    {"messagerlight with pass through ignores its trigger and forwards everything",
     Relay("messagerlight",
           [](W& w) {
             w.Word(kTrigger, H("a"));
             w.Word(kOutput, H("b"));
             // Pass through takes over: "a" is forwarded as "a" and is not turned into "b".
             w.Word(kPass, 1);
             w.Word(kRecurse, 1);
           }),
     {"c", "a"},
     {"2:c", "4:c", "3:c", "2:a", "4:a", "3:a"}},
    {"messagerlight to top and to the children, both",
     Relay("messagerlight",
           [](W& w) {
             w.Word(kTrigger, H("a"));
             w.Word(kOutput, H("b"));
             w.Word(kRecurse, 1);
             // Here the two switches add up: first the whole tree from root 1, then the children
             // again, so 4 and 3 get "b" twice. The messager with the same four fields delivers
             // once.
             w.Word(kTopOrParent, 1);
           }),
     {"a"},
     {"2:a", "1:b", "2:b", "4:b", "3:b", "4:b", "3:b"}},
    {"interpreter: off ignores its input; on, the input sends the output to the owner only",
     Relay("messageinterpreter",
           [](W& w) {
             // The first "in" comes while it is off and gives nothing, the second after "on" gives
             // "out", and the third after "off" gives nothing again.
             w.Word(kTrigger, H("on"));
             w.Word(kOff, H("off"));
             w.Word(kIn, H("in"));
             w.Word(kOut, H("out"));
           }),
     {"in", "on", "in", "off", "in"},
     {"2:in", "2:on", "2:in", "2:out", "2:off", "2:in"}},
    {"interpreter: a message that is both on and input is interpreted at once",
     Relay("messageinterpreter",
           [](W& w) {
             // The switch is handled before the input is compared, so a single "in" turns the
             // interpreter on and is answered in the same call.
             w.Word(kTrigger, H("in"));
             w.Word(kIn, H("in"));
             w.Word(kOut, H("out"));
           }),
     {"in"},
     {"2:in", "2:out"}},
    {"interpreter that starts on",
     Relay("messageinterpreter",
           [](W& w) {
             w.Word(kStartsOn, 1);
             w.Word(kIn, H("in"));
             w.Word(kOut, H("out"));
           }),
     {"in"},
     {"2:in", "2:out"}},
};

class RelayTest : public EngineCompTest {
 protected:
  // Containers 3 and 4 are made in that order and delivery reaches 4 first, so changing the order
  // of creation would change the expected logs.
  ComponentContainer* BuildWorld(const CompSpec& relay) {
    Bake({{"owner", {Probe(), relay}}, {"plain", {Probe()}}});
    ComponentContainer* root = Make("plain", 1);
    ComponentContainer* owner = Make("owner", 2, root);
    Make("plain", 3, owner);
    Make("plain", 4, owner);
    Make("plain", 5);
    // Drops whatever the probes recorded during creation, so a log starts with the message under
    // test.
    gLog.clear();
    return owner;
  }
};

TEST_F(RelayTest, RelaysSendAsTheirSettingsSay) {
  for (const RelayCase& c : kCases) {
    SCOPED_TRACE(c.what);
    ComponentContainer* owner = BuildWorld(c.relay);
    // The 0 sends without recursion: 3 and 4 see nothing unless the relay passes it on.
    for (const char* m : c.sends) owner->SendMsg((int)H(m), 0);
    EXPECT_EQ(gLog, c.expected);
    // Takes the world down so that the next case can bake its own "owner" and use the names 1 to 5
    // again.
    Reset();
  }
}

TEST_F(RelayTest, InterpreterStateRoundTrips) {
  Bake({{"owner", {Relay("messageinterpreter", [](W& w) {
           w.Word(kTrigger, H("on"));
           w.Word(kIn, H("in"));
           w.Word(kOut, H("out"));
         })}}});
  ComponentContainer* c = Make("owner", 7, nullptr, 1, 1);
  auto* mi = static_cast<MessageInterpreterComponent*>(c->GetComponent(0));
  EXPECT_FALSE(mi->IsOn()) << "a reset without starts-on";
  c->SendMsg((int)H("on"), 0);
  // Releasing the container saves its state under its name, 7, where the mission persistence is
  // asked for it next.
  c->Release();
  const u8* block = static_cast<const u8*>(GameState::GetMissionPersistence()->Load(7));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ReadBE32(block), 1u);
  // A new container with the same name picks up the saved state and is on, although its settings
  // do not start it on.
  c = Make("owner", 7, nullptr, 1, 1);
  EXPECT_TRUE(static_cast<MessageInterpreterComponent*>(c->GetComponent(0))->IsOn());
  // A reset goes back to the settings, and without starts-on that means off.
  c->PersistenceReset();
  EXPECT_FALSE(static_cast<MessageInterpreterComponent*>(c->GetComponent(0))->IsOn());
}

TEST_F(RelayTest, AMessageLoopIsCut) {
  // Passes everything on to its root, recursively: the root's delivery comes back to it.
  ComponentContainer* owner = BuildWorld(Relay("messagerlight", [](W& w) {
    w.Word(kPass, 1);
    w.Word(kTopOrParent, 1);
    w.Word(kRecurse, 1);
  }));
  OSHostSetReportEnabled(false);
  owner->SendMsg((int)H("d"), 0);
  size_t rootDeliveries = 0;
  // The comparison adds 1 or 0. Each pass round the loop delivers to the root once, so this counts
  // the passes made before the cut.
  for (const std::string& s : gLog) rootDeliveries += s == "1:d";
  EXPECT_EQ(rootDeliveries, 8u);
}

TEST_F(RelayTest, ALoopThatFansOutIsCutOnceItsRoundIsSpent) {
  // Every message goes back to the relay's own container eight times: the
  // depth alone would allow 8^8 deliveries.
  ComponentContainer* owner = BuildWorld(Relay("messager2", [](W& w) {
    w.Word(kPass, 1);
    List(w, kReceivers, {2, 2, 2, 2, 2, 2, 2, 2});
  }));
  // The second round shows that the budget is restored for each message sent from outside; if it
  // stayed spent, the log would be short.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    gLog.clear();
    testing::internal::CaptureStderr();
    owner->SendMsg((int)H("d"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GT(gLog.size(), (size_t)MESSAGERELAY_MAX_ROUND) << "each round relays as far as its budget";
    // Each relay counted by the budget makes at most eight deliveries, and the 1 is the message
    // the test itself sends.
    EXPECT_LE(gLog.size(), (size_t)MESSAGERELAY_MAX_ROUND * 8 + 1);
    EXPECT_NE(err.find("message loop cut"), std::string::npos) << err;
    EXPECT_EQ(err.find("message loop cut"), err.rfind("message loop cut")) << "one report a round";
  }
}

TEST_F(RelayTest, AnInterpreterWhoseInputIsItsOutputStopsAtTheFixedDepth) {
  ComponentContainer* owner = BuildWorld(Relay("messageinterpreter", [](W& w) {
    w.Word(kStartsOn, 1);
    w.Word(kIn, H("in"));
    w.Word(kOut, H("in"));
  }));
  testing::internal::CaptureStderr();
  owner->SendMsg((int)H("in"), 0);
  std::string err = testing::internal::GetCapturedStderr();
  // The probe logs once at each depth, so the log is as long as the chain of nested sends.
  EXPECT_EQ(gLog.size(), (size_t)ComponentContainer::MAX_MSG_DEPTH);
  size_t reports = 0;
  for (size_t at = err.find("SendMsg - Error"); at != std::string::npos; at = err.find("SendMsg - Error", at + 1))
    reports++;
  EXPECT_EQ(reports, 1u) << err;
}

// A relay's output that no container it reaches may take (no component's
// settings hold it, no event script) is said once, naming the word; one the
// root takes, one its event script may take, or the engine's own is not.
TEST_F(RelayTest, AnOutputNothingTakesIsSaidOnce) {
  struct Case {
    const char* what;
    const char* output;
    std::vector<CompSpec> root;
    const char* eventScript;
    int lines;
  };
  const Case kSaid[] = {
      {"nothing takes it", "relay_outq", {}, nullptr, 1},
      {"the root's interpreter takes it", "relay_out",
       {Relay("messageinterpreter", [](W& w) { w.Word(kIn, H("relay_out")); })}, nullptr, 0},
      {"the root's event script may", "relay_outq", {}, "root_event", 0},
      {"the engine's own start", "start", {}, nullptr, 0},
  };
  // The message loop test switches reports off, so they are switched on here and the result does
  // not depend on which test ran before.
  OSHostSetReportEnabled(true);
  for (const Case& c : kSaid) {
    SCOPED_TRACE(c.what);
    ArchSpec root{"root", c.root};
    root.eventScript = c.eventScript;
    // A copy of the pointer is captured by value, so the settings function does not depend on the
    // loop's variable.
    const char* output = c.output;
    Bake({{"owner", {Relay("messager2",
                           [output](W& w) {
                             List(w, kInputs, Names({"a"}));
                             List(w, kOutputs, Names({output}));
                             w.Word(kTop2, 1);
                           })}},
          root});
    ComponentContainer* owner = Make("owner", 2, Make("root", 1));
    // Forgets what has been reported. Two cases use the same word, and the expected 0 of the later
    // one would otherwise prove nothing.
    HostNames_ResetReports();
    testing::internal::CaptureStderr();
    // Sent twice so that a report made for every message would be counted as 2.
    owner->SendMsg((int)H("a"), 0);
    owner->SendMsg((int)H("a"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    size_t n = 0;
    for (size_t at = err.find(" names the sent message '"); at != std::string::npos;
         at = err.find(" names the sent message '", at + 1))
      n++;
    EXPECT_EQ(n, (size_t)c.lines) << err;
    Reset();
  }
  HostNames_ResetReports();
}

}  // namespace
}  // namespace comptest
