// The second sample mission, the proving ground, played through the game
// executable from power-on with its recorded input (tools/inputs/proving.inp):
// the title menu's world select lists both worlds and the second is chosen;
// the mission loads behind its loading screen; the hero walks up the path
// and every gameplay object on it acts, each proved by its own log line;
// the armed enemies east of the path hurt the hero (the HUD's health falls)
// and the laser gunner burns its target; the rail-shooter ride ends the
// mission and the run returns to the title.
//
// It is played twice side by side, with two drawing threads and with
// eight, the second drawing every frame (the first skips those it neither
// shows nor writes, and the colour correction of those): the two runs must
// give byte-identical logs and frames.
// Its first 1,700 frames are played once more on a German console, for
// the cut-scene's skip prompt in that language; the walk once more with
// three pauses, to the win; and two short pairs of runs (the home menu
// opened, the motion blur on), each drawing only the frames it writes
// beside one drawing every frame.
//
// A whole run is a few thousand frames: it runs as its own ctest entry
// ("proving", which sets QS_PROVING) and is skipped elsewhere.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "host/gx.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"
#include "tests/tools/docs_pictures.h"
#include "tests/tools/recorded_runs.h"
#include "tests/tools/run_sound.h"

namespace {

constexpr int kProvingFrames = 4400;
constexpr int kProvingPngEvery = 100;
constexpr int kProvingThreads[2] = {2, 8};

std::string ProvingId(const char* object) { return RecordedRuns_Hash(object); }
std::string Message(const char* message, const char* object) { return RecordedRuns_Message(message, object); }

RecordedRuns* gProvingRuns = nullptr;

class Proving : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("QS_PROVING") || gProvingRuns) return;
    gProvingRuns = RecordedRuns_PlayTwice("proving", "proving.inp", kProvingFrames, kProvingPngEvery, kProvingThreads, true);
  }
  void SetUp() override {
    if (!getenv("QS_PROVING")) GTEST_SKIP() << "run by the ctest entry \"proving\"";
    ASSERT_EQ(0, gProvingRuns->run[0].status) << gProvingRuns->run[0].output;
  }
  const std::string& Log() const { return gProvingRuns->log[0]; }
  // Where the text is first logged after from; npos when it is not.
  size_t Find(const std::string& text, size_t from = 0) const { return Log().find(text, from); }
  // Each line logged after the one before it.
  void ExpectInOrder(const std::vector<std::string>& lines) const {
    size_t at = 0;
    for (const std::string& line : lines) {
      size_t found = Find(line, at);
      ASSERT_NE(std::string::npos, found) << "\"" << line << "\" is not logged after the line before\n" << Log();
      at = found;
    }
  }
};

// The flow: the title menu offers the world select, whose second world
// starts the proving ground's mission; it loads and runs, is won at the
// end of the ride, and the run goes on through the credits to the title.
TEST_F(Proving, TheWorldSelectStartsTheSecondMissionWhichRunsToTheCredits) {
  struct Step {
    const char* what;
    std::string line;
  };
  const Step steps[] = {
      {"title screen", "\xe2\x86\x92 25 (0)"},
      {"title menu", "ROZida: the title menu"},
      {"the second world picked", "world: start of world 1, mission " + ProvingId("m02")},
      {"mission load", "25 \xe2\x86\x92 27 (0)"},
      {"loading", "27 \xe2\x86\x92 4 (0)"},
      {"mission run", "6 \xe2\x86\x92 7 (0)"},
      {"the ride's end ends the mission", Message("rail_shooter_off", "pg_ride")},
      {"mission end", "7 \xe2\x86\x92 15 (0)"},
      {"post-mission", "the post-mission function"},
      {"credits", "24 \xe2\x86\x92 33 (0)"},
      {"title again", "24 \xe2\x86\x92 25 (0)"},
  };
  size_t at = 0;
  for (const Step& s : steps) {
    size_t found = Find(s.line, at);
    ASSERT_NE(std::string::npos, found) << s.what << " (\"" << s.line << "\") is not logged after the step before it\n"
                                        << Log();
    at = found;
  }
  EXPECT_EQ(std::string::npos, Find("7 \xe2\x86\x92 13 (0)")) << "the hero never died";
}

// One line for each object that proves it acted (an object's lines in
// their order). The sensors' and the objects' messages reach the mission
// script, whose answers are logged as the messages it sends ("world:
// message MESSAGE to OBJECT", both as name hashes).
TEST_F(Proving, EveryObjectOnThePathActs) {
  struct Proof {
    const char* what;
    std::vector<std::string> lines;  // in this order
  };
  const std::string conveyor = ProvingId("pg_conveyor");
  const Proof proofs[] = {
      {"flip-book frame advanced", {"MeshAnimComponent: ", " frame 1 of 2"}},
      {"beacon blinks", {Message("beacon_blink", "pg_beacon"), "MeshBlinkingComponent: ", " blinks"}},
      {"pickup spins", {"MeshRotateComponent: ", " spins"}},
      {"post wobbles", {"MeshShearingComponent: ", " wobbles"}},
      {"surface scrolls", {"UVScrollComponent: " + ProvingId("pg_surface") + " scrolls"}},
      {"conveyor started and stopped by the plate's two messages",
       {Message("conveyor_on", "pg_conveyor"), "UVScrollComponent: " + conveyor + " started",
        "UVScrollComponent: " + conveyor + " scrolls", Message("conveyor_off", "pg_conveyor"),
        "UVScrollComponent: " + conveyor + " stopped"}},
      {"rain on", {"RainMgr: rain on"}},
      {"fume fired",
       {Message("fume_turret_on", "pg_turret"),
        "SeekerFumeEmitterComponent: " + ProvingId("pg_turret") + " fired fume 1"}},
      {"barrel exploded",
       {Message("explode", "pg_barrel"), "ExplosionComponent: " + ProvingId("pg_barrel") + " exploded"}},
      {"slam wave grew and died",
       {Message("slam", "pg_slam"), "ShockwaveComponent: " + ProvingId("pg_slam") + " fired",
        "ShockwaveComponent: " + ProvingId("pg_slam") + " grew to radius"}},
      {"quake wave grew and died",
       {Message("quake", "pg_quake"), "MeshShockwaveComponent: " + ProvingId("pg_quake") + " fired",
        "MeshShockwaveComponent: " + ProvingId("pg_quake") + " grew to radius"}},
      {"target registered, switched off and on again by the mission script",
       {"LockonComponent: " + ProvingId("pg_target") + " registered with the lock-on manager",
        Message("target_off", "pg_target"), "LockonComponent: " + ProvingId("pg_target") + " left the lock-on manager",
        Message("target_on", "pg_target"),
        "LockonComponent: " + ProvingId("pg_target") + " registered with the lock-on manager"}},
      {"camera shook", {"BaseCamera: shake on"}},
      {"pad rumbled", {"PlayerInput: rumble on"}},
      {"pickup pulled in", {"AttractComponent: " + ProvingId("pg_pickup") + " pulled in"}},
      {"bouncer bounced and landed",
       {Message("bounce", "pg_bouncer"), "BounceComponent: " + ProvingId("pg_bouncer") + " bounces",
        Message("bounce_stop", "pg_bouncer")}},
      {"alarm answered: the loudspeaker's line played",
       {Message("speaker_play", "pg_speaker"), "AiVoManager: line of sound"}},
      {"camera answered", {Message("camera_sleep", "pg_camera")}},
      {"rocket launched, and its hit on the hero credited to the rocketeer",
       {"BounceComponent: " + ProvingId("pg_rocket_a") + " bounces",
        "AttackPhantomListener: player 1 hit by " + ProvingId("pg_rocket_a") + " of person " +
            ProvingId("pg_rocketeer_post") + ": damage 0.2, health 1 to 0.8"}},
      {"flame stream burned the hero",
       {"AttackPhantomListener: player 1 hit by 00000000 of person " + ProvingId("pg_flamer_post") + ": damage ",
        " over time, health "}},
      {"laser gunner burned its target",
       {"LaserComponent: 00000000 of person " + ProvingId("pg_laser_post") + " burns person " +
        ProvingId("pg_target_post") + " at 0.05 a second"}},
      // Its beam mesh is the mission's data set's.
      {"laser gunner's beam drawn", {"LaserComponent: 00000000 draws its beam\n"}},
      {"hero's head turned to the statue", {"PersonSim: ", " turns its head to " + ProvingId("pg_statue")}},
      {"sign read in first person, answered, and read again 2 s later",
       {"FPIListenerComponent: " + ProvingId("pg_sign") + " looked at, message " + ProvingId("sign_read"),
        Message("sign_answered", "pg_sign"),
        "FPIListenerComponent: " + ProvingId("pg_sign") + " looked at, message " + ProvingId("sign_read")}},
      {"aim camera switched to and back",
       {"PlayerMgr: the aim camera is current", "PlayerMgr: the aim camera hands over to camera 4"}},
      {"ride ran",
       {Message("rail_shooter_on", "pg_ride"), "RailShooterComponent: " + ProvingId("pg_ride") + " ride on",
        Message("rail_shooter_off", "pg_ride"), "RailShooterComponent: " + ProvingId("pg_ride") + " ride off"}},
      {"relay sensor's messager sent to the hub, whose table relay got it",
       {"MessagerComponent: " + ProvingId("pg_relay_sensor") + " relays " + ProvingId("relay_go"),
        "Messager2Component: " + ProvingId("pg_relay_hub") + " relays " + ProvingId("relay_go") + " as " +
            ProvingId("relay_read")}},
      {"hub's table relay sent down to its desk",
       {"Messager2Component: " + ProvingId("pg_relay_hub") + " relays " + ProvingId("relay_go") + " as " +
            ProvingId("relay_read"),
        "MessagerLightComponent: " + ProvingId("pg_relay_desk") + " relays " + ProvingId("relay_up")}},
      {"desk's light relay sent up to the hub, whose interpreter took it",
       {"MessagerLightComponent: " + ProvingId("pg_relay_desk") + " relays " + ProvingId("relay_up"),
        "MessageInterpreterComponent: " + ProvingId("pg_relay_hub") + " interprets " + ProvingId("relay_up")}},
      {"hub's interpreter switched on, then interpreted the desk's message",
       {"MessageInterpreterComponent: " + ProvingId("pg_relay_hub") + " on",
        "MessageInterpreterComponent: " + ProvingId("pg_relay_hub") + " interprets " + ProvingId("relay_up") + " as " +
            ProvingId("relay_switch"),
        "StateCtrlComponent: " + ProvingId("pg_relay_hub")}},
      {"hub's state control stepped to its first state, which started the timed sequence",
       {"StateCtrlComponent: " + ProvingId("pg_relay_hub") + " steps to state 0, message " + ProvingId("relay_timed"),
        "TimedStateControlComponent: " + ProvingId("pg_relay_hub") + " on at state 0"}},
      {"hub's timed sequence stepped through both states, until the reset stopped it",
       {"TimedStateControlComponent: " + ProvingId("pg_relay_hub") + " state 0, message " + ProvingId("relay_tick"),
        "TimedStateControlComponent: " + ProvingId("pg_relay_hub") + " state 1, message " + ProvingId("relay_call"),
        Message("relay_called", "pg_relay_hub"), "TimedStateControlComponent: " + ProvingId("pg_relay_hub") + " off"}},
      {"hub's script caller handed the hub to the script, which named it and reset it",
       {"ZephyrCallerComponent: " + ProvingId("pg_relay_hub") + " calls " + ProvingId("m02_relay_called") +
            " with its table at the end of the frame",
        Message("relay_called", "pg_relay_hub")}},
      {"hub's random creation picked two children when the hub was made, and two again after the reset",
       {"RandomCreationComponent: " + ProvingId("pg_relay_hub") + " picks child ",
        "RandomCreationComponent: " + ProvingId("pg_relay_hub") + " picks child ",
        Message("relay_called", "pg_relay_hub"),
        "RandomCreationComponent: " + ProvingId("pg_relay_hub") + " picks child ",
        "RandomCreationComponent: " + ProvingId("pg_relay_hub") + " picks child "}},
      {"painted mark faded out and was gone",
       {Message("pg_mark_fade", "pg_mark"), "DecalComponent: " + ProvingId("pg_mark") + " fades out over 3 s",
        "DecalComponent: " + ProvingId("pg_mark") + " faded away"}},
      {"spot lamp lit the ground below it",
       {"ProjectedDecalComponent: " + ProvingId("pg_spot") + " lights the ground at (15.00, 0.1"}},
      {"comet's blob shadow 2.5 below it at about half alpha",
       {"ShadowComponent: " + ProvingId("pg_comet") + " cast at alpha 0.5"}},
      {"glow lit", {Message("pg_halo_on", "pg_halo"), "HaloComponent: " + ProvingId("pg_halo") + " on"}},
      {"comet thrown twice with its trail, which faded out after the second landing",
       {Message("pg_comet_throw", "pg_comet"), "BounceComponent: " + ProvingId("pg_comet") + " bounces",
        "TrailComponent: " + ProvingId("pg_comet") + " emitting", Message("pg_comet_throw", "pg_comet"),
        "BounceComponent: " + ProvingId("pg_comet") + " bounces", Message("pg_comet_trail_off", "pg_comet"),
        "TrailComponent: " + ProvingId("pg_comet") + " fading out",
        "TrailComponent: " + ProvingId("pg_comet") + " off"}},
      {"lightning bolt grew", {"LightningComponent: " + ProvingId("pg_lightning") + " bolt fully grown (11 segments)"}},
      {"pool rippled", {"WaterComponent: " + ProvingId("pg_pool") + " ripples: a drop at column "}},
      {"lens flare came into view", {"LensFlareComponent: " + ProvingId("pg_flare") + " in view (3 elements)"}},
      {"drum's texture sped up, wound down when told, and its stop was answered",
       {"UVAccelerateScrollComponent: " + ProvingId("pg_drum") + " at full speed (0.5, 0.25 a second)",
        Message("drum_slow", "pg_drum"), "UVAccelerateScrollComponent: " + ProvingId("pg_drum") + " at end speed (0, 0",
        Message("hint_off", "pg_hint")}},
      {"signboard faced the camera",
       {"BillboardComponent: " + ProvingId("pg_signboard") + " faces the camera (upright)"}},
      {"hint icon faded in, then out",
       {Message("hint_on", "pg_hint"), "HintIconComponent: " + ProvingId("pg_hint") + " fades in",
        Message("hint_off", "pg_hint"), "HintIconComponent: " + ProvingId("pg_hint") + " fades out",
        "HintIconComponent: " + ProvingId("pg_hint") + " faded out"}},
      {"the hero rode into the mirror", {"MirrorZoneComponent: " + ProvingId("pg_mirror") + " mirrors person "}},
      {"tree shown", {"TreeComponent: " + ProvingId("pg_tree") + " shows a tree of 5 cards"}},
      {"music zone played the tune and stopped it",
       {"AmbientMusicZoneComponent: " + ProvingId("pg_music_zone") + " plays music " + ProvingId("music_m01"),
        "AmbientMusicZoneComponent: " + ProvingId("pg_music_zone") + " stops its music"}},
      {"rail-camera zone handed the script its rail, which cut to it and back",
       {"RailCamZoneComponent: " + ProvingId("pg_railcam_zone") + " hands the mission rail camera " +
            ProvingId("pg_cam_rail"),
        Message("rail_on", "pg_cam_rail"),
        "RailCamZoneComponent: " + ProvingId("pg_railcam_zone") + " hands the mission rail camera 00000000",
        Message("rail_off", "pg_cam_rail")}},
      {"ambient zone lit the hero and gave its ambient back",
       {"AmbientTextureZoneComponent: " + ProvingId("pg_ambient_zone") + " lights player one with ambient (1, ",
        "AmbientTextureZoneComponent: " + ProvingId("pg_ambient_zone") + " gives player one's ambient back"}},
      {"reverb zone set the room's reverb and took it off",
       {"ReverbZoneComponent: " + ProvingId("pg_reverb_zone") + " sets the reverb " + ProvingId("room") + " at 0.6",
        "ReverbZoneComponent: " + ProvingId("pg_reverb_zone") + " sets the reverb " + ProvingId("none") + " at 0"}},
      {"follow camera turned onto the point of interest",
       {"BallNChainCamera: turns towards the point of interest " + ProvingId("pg_poi"),
        "BallNChainCamera: turned onto the point of interest " + ProvingId("pg_poi")}},
      // The HUD panel (the overlay station): each element is named by the
      // texture it draws, each effect by its class name.
      {"HUD counter counted the ten stations",
       {"CounterElement: " + ProvingId("pg_hud_counter_bg") + " counts 1",
        "CounterElement: " + ProvingId("pg_hud_counter_bg") + " counts 10"}},
      {"HUD bar fell with the hero's health and came back",
       {"AttackPhantomListener: player 1 hit by " + ProvingId("pg_rocket_a"),
        "BarElement: " + ProvingId("pg_hud_bar_frame") + " at 0.8 of 1",
        "BarElement: " + ProvingId("pg_hud_bar_frame") + " at 1 of 1"}},
      {"HUD rolling score spun for show, then to each station's score",
       {"RollingScoreElement: " + ProvingId("pg_hud_digit_frame") + " spins for show",
        "RollingScoreElement: " + ProvingId("pg_hud_digit_frame") + " spins to 100",
        "RollingScoreElement: " + ProvingId("pg_hud_digit_frame") + " came to rest",
        "RollingScoreElement: " + ProvingId("pg_hud_digit_frame") + " spins to 1000",
        "RollingScoreElement: " + ProvingId("pg_hud_digit_frame") + " came to rest"}},
      {"HUD ring counted down",
       {"CircularElement: " + ProvingId("pg_hud_ring_top") + " fills 64 of 66",
        "CircularElement: " + ProvingId("pg_hud_ring_top") + " fills 32 of 66",
        "CircularElement: " + ProvingId("pg_hud_ring_top") + " fills 4 of 66"}},
      {"HUD check-box ticked once nothing streams, flipped by the ride's sensor",
       {"CheckBoxElement: " + ProvingId("pg_hud_box") + " on", "CheckBoxElement: " + ProvingId("pg_hud_box") + " off",
        Message("rail_shooter_on", "pg_ride")}},
      {"HUD slider followed the stations",
       {"SliderElement: " + ProvingId("pg_hud_track") + " at 0.1",
        "SliderElement: " + ProvingId("pg_hud_track") + " at 1"}},
      {"HUD streamed picture came in", {"TextureStrElement: " + ProvingId("box") + " streamed in"}},
      {"HUD view drew the flip-book's object",
       {"CompContainerElement: container ", " of archetype " + ProvingId("pg_flipbook") + " drawn on the overlay"}},
      {"HUD character frame drew the front end's walker playing its walk (move 5), then the walk through the "
       "block's blend mask (move 15)",
       {"CharacterFrameElement: " + ProvingId("frame_bg") + " draws character " + ProvingId("frame_walker") +
            " playing animation 5",
        "CharacterFrameElement: " + ProvingId("frame_bg") + " draws character " + ProvingId("frame_walker") +
            " playing animation 15"}},
      {"mission's colour correction from its \"gammaramp\" record",
       {"Overlay: gamma ramp " + ProvingId("m02") + " on (contrast 0.15, brightness 0.02, gamma 1.25"}},
      {"HUD music bar ran its prompts past the zone",
       {"MusicBarElement: " + ProvingId("pg_hud_music_bar") + " running",
        "MusicBarElement: " + ProvingId("pg_hud_music_bar") + " prompt 7 left unjudged",
        "MusicBarElement: " + ProvingId("pg_hud_music_bar") + " sequence over"}},
      {"HUD effects, one kind at each of the first seven stations",
       {"OverlayElement: " + ProvingId("pg_hud_counter_bg") + " takes effect " + ProvingId("fadeeffect"),
        "OverlayElement: " + ProvingId("box") + " takes effect " + ProvingId("expandeffect"),
        "OverlayElement: " + ProvingId("pg_hud_box") + " takes effect " + ProvingId("wobbleeffect"),
        "OverlayElement: " + ProvingId("pg_hud_bar_frame") + " takes effect " + ProvingId("elasticeffect"),
        "OverlayElement: " + ProvingId("pg_hud_box") + " takes effect " + ProvingId("rotationeffect"),
        "OverlayElement: " + ProvingId("pg_hud_track") + " takes effect " + ProvingId("animationeffect"),
        "OverlayElement: " + ProvingId("pg_hud_zone") + " takes effect " + ProvingId("timereffect")}},
      {"chain of three links hung from the gallows, each link from the one above",
       {"PhysicalChainComponent: " + ProvingId("pg_chain_1") + " hangs from " + ProvingId("pg_chain_post") + "\n",
        "PhysicalChainComponent: " + ProvingId("pg_chain_2") + " hangs from " + ProvingId("pg_chain_1") + "\n",
        "PhysicalChainComponent: " + ProvingId("pg_chain_3") + " hangs from " + ProvingId("pg_chain_2") + "\n"}},
      {"gate hinged on its post",
       {"PhysicalHingeComponent: " + ProvingId("pg_gate") + " hinged to " + ProvingId("pg_gate_post") +
        ", limited to 150 degrees"}},
      {"block sprung from its gallows",
       {"SpringComponent: " + ProvingId("pg_spring_block") + " sprung to " + ProvingId("pg_spring_post") +
        " (strength 0.6, length 2.33"}},
      {"dome's sphere in the world", {"PhysicalShapeComponent: " + ProvingId("pg_dome") + " body in the world"}},
      {"plumb's ray turned on, meeting the dome's slope",
       {Message("plumb_drop", "pg_plumb"),
        "RayCastComponent: " + ProvingId("pg_plumb") + " meets " + ProvingId("pg_dome") + " (normal 0.45 0.89 0.00)"}},
      {"ball held, then kicked (its force set by the mission script) and set free",
       {"PhysicalDynamicShapeComponent: " + ProvingId("pg_ball") + " made its body (radius 0.5, length 0, mass 1)",
        ", keyframed", Message("ball_ready", "pg_ball"),
        "ImpulseComponent: " + ProvingId("pg_ball") + " kicks its body (force 7)",
        "PhysicalDynamicShapeComponent: " + ProvingId("pg_ball") + " now dynamic"}},
      // The HUD panel's left column: the overlay natives the panel's first
      // block leaves out.
      {"HUD title placed by \"addtexthd\", anchored left",
       {"TextElement: \"Proving ground\" placed by addtexthd in layer 3 (anchor 3)"}},
      {"HUD simple counters: the stations left counted down, the hidden one shown at the third station",
       {"CounterElement: " + ProvingId("pg_hud2_left") + " counts 10",
        "CounterElement: " + ProvingId("pg_hud2_left") + " counts 9",
        "CounterElement: " + ProvingId("pg_hud2_shown") + " counts 3",
        "CounterElement: " + ProvingId("pg_hud2_left") + " counts 1"}},
      {"HUD gauge made longer and taller, then drained a quarter at a time",
       {"OverlayElement: " + ProvingId("pg_hud2_gauge") + " width now 160",
        "OverlayElement: " + ProvingId("pg_hud2_gauge") + " height now 19.2",
        "BarElement: " + ProvingId("pg_hud2_gauge") + " at 0.75 of 1",
        "BarElement: " + ProvingId("pg_hud2_gauge") + " at 0.25 of 1",
        "BarElement: " + ProvingId("pg_hud2_gauge") + " at 0 of 1"}},
      {"HUD square rolled right and turned at stations 2 to 7",
       {"OverlayElement: " + ProvingId("pg_hud2_square") + " x now 166.4",
        "OverlayElement: " + ProvingId("pg_hud2_square") + " y now 288.96",
        "RotationEffect: " + ProvingId("pg_hud2_square") + " turned to 30",
        "OverlayElement: " + ProvingId("pg_hud2_square") + " x now 198.4",
        "RotationEffect: " + ProvingId("pg_hud2_square") + " turned to 180"}},
      {"HUD keyboard shown with its filter list, its text then put up as user text",
       {"VirtualKeyboardElement: prompt for player 1 (shown only), up to 8 characters, text \"PROVER\"",
        "VirtualKeyboardElement: filter list of 3 entries, ready",
        "TextElement: \"PROVER\" placed by addusertext in layer 3 (anchor 0)"}},
      {"HUD system button followed the pointer, which dimmed the square while on it",
       {"ButtonElement: pointer 0 comes onto the button at (12.8, 216)",
        "OverlayElement: " + ProvingId("pg_hud2_square") + " alpha now 0.5",
        "ButtonElement: pointer 0 leaves the button at (12.8, 216)",
        "OverlayElement: " + ProvingId("pg_hud2_square") + " alpha now 1"}},
      {"post hummed at its place from the start",
       {"SoundComponent: " + ProvingId("pg_hum_post") + " plays sound " + ProvingId("pg_hum") + " at its position"}},
      {"buzzer started and stopped by its sensors' messages",
       {Message("pg_buzz_on", "pg_buzzer"),
        "SoundComponent: " + ProvingId("pg_buzzer") + " plays sound " + ProvingId("pg_buzz") + " at its position",
        Message("pg_buzz_off", "pg_buzzer"),
        "SoundComponent: " + ProvingId("pg_buzzer") + " stops sound " + ProvingId("pg_buzz")}},
      {"metal plate took the shared surface, on which the hero's steps clank",
       {"SurfaceRefComponent: " + ProvingId("pg_metal_plate") + " takes the surface of " +
            ProvingId("pg_metal_surface") + "\n",
        " steps on material " + ProvingId("pg_metal") + ", sound " + ProvingId("pg_clank")}},
      {"laser gun's attack attributes carried by its beam onto its target",
       {"AttackAttributesComponent: 00000000 holds 1 attack attribute, the first " + ProvingId("stun") + " at 0.5",
        "LaserComponent: 00000000 of person " + ProvingId("pg_laser_post") + " burns person " +
            ProvingId("pg_target_post"),
        "LaserComponent: 00000000 hits with its container's 1 attack attribute\n"}},
  };
  for (const Proof& p : proofs) {
    size_t at = 0;
    for (const std::string& line : p.lines) {
      size_t found = Find(line, at);
      EXPECT_NE(std::string::npos, found) << p.what << ": \"" << line << "\" is not logged (after the line before)";
      if (found == std::string::npos) break;
      at = found;
    }
  }
  EXPECT_EQ(std::string::npos, Find("no usable \"rain\" descriptor")) << "the rain has its descriptor";
  const std::string answer = Message("sign_answered", "pg_sign");
  EXPECT_EQ(std::string::npos, Find(answer, Find(answer) + 1)) << "the sign's reading is answered once";
}

// The HUD's health text (top left, in red) read from the frames of the
// mission: its right edge, as a share of the frame's width, is that of
// "Health 100%" at first, moves left ("Health 80%") once the hero is hit,
// and comes back as the hero's health regenerates.
double ProvingHealthTextEnd(const std::string& png) {
  std::vector<u8> rgba;
  u32 w = 0, h = 0;
  if (!GXHostReadPNG(png.c_str(), &rgba, &w, &h) || !w || !h) return -1;
  u32 end = 0;
  for (u32 y = h * 5 / 100; y < h * 11 / 100; y++)
    for (u32 x = 0; x < w * 40 / 100; x++) {
      const u8* p = &rgba[(y * w + x) * 4];
      if (p[0] > 150 && p[0] > p[1] + 60 && p[0] > p[2] + 60 && x + 1 > end) end = x + 1;
    }
  return (double)end / w;
}

// The frame number of the first log line holding text ("at frame N"), or -1.
int ProvingFrameOf(const std::string& log, const std::string& text) {
  size_t found = log.find(text);
  if (found == std::string::npos) return -1;
  size_t f = log.find("at frame ", found);
  return f == std::string::npos ? -1 : atoi(log.c_str() + f + 9);
}

// The frame of the last log line holding text ("at frame N"), or -1.
int ProvingLastFrameOf(const std::string& log, const std::string& text) {
  size_t found = log.rfind(text);
  if (found == std::string::npos) return -1;
  size_t f = log.find("at frame ", found);
  return f == std::string::npos ? -1 : atoi(log.c_str() + f + 9);
}

// Whether saved frame f falls while the cut-scene at the path's south end
// hides the HUD: from the hero's first entering cut-scene mode to a second
// after it last left it (the HUD panel is made again on a timer).
bool ProvingInScenes(const std::string& log, int f) {
  const int from = ProvingFrameOf(log, "enters cut-scene mode"), to = ProvingLastFrameOf(log, "leaves cut-scene mode");
  return from >= 0 && to >= 0 && f >= from && f <= to + 60;
}

// The first run's saved frames while the mission runs (from the flow's
// switch into it to its switch out); empty when either switch is missing.
std::vector<int> ProvingMissionFrames(const std::string& log) {
  const int run = ProvingFrameOf(log, "6 \xe2\x86\x92 7 (0)"), end = ProvingFrameOf(log, "7 \xe2\x86\x92 15 (0)");
  std::vector<int> frames;
  for (int f = (run / kProvingPngEvery + 1) * kProvingPngEvery; run > 0 && f < end; f += kProvingPngEvery)
    frames.push_back(f);
  return frames;
}

// The first run's saved frame f.
std::string ProvingPng(int f) {
  char name[32];
  snprintf(name, sizeof name, "/png/frame%06d.png", f);
  return gProvingRuns->dir[0] + name;
}

TEST_F(Proving, TheHudsHealthFallsWhenTheHeroIsHitAndComesBack) {
  const std::vector<int> mission = ProvingMissionFrames(Log());
  ASSERT_FALSE(mission.empty()) << Log();
  std::vector<double> ends;
  std::string frames;
  for (int f : mission) {
    ends.push_back(ProvingHealthTextEnd(ProvingPng(f)));
    frames += " " + std::to_string(f) + ":" + std::to_string(ends.back());
  }
  ASSERT_GE(ends.size(), 3u) << frames;
  const double full = ends[0];
  EXPECT_GT(full, 0.1) << "\"Health 100%\" shown at the mission's start;" << frames;
  size_t fell = 1;
  while (fell < ends.size() && !(ends[fell] > 0 && ends[fell] < full - 0.005)) fell++;
  ASSERT_LT(fell, ends.size()) << "the health text never got shorter (the HUD's health never fell):" << frames;
  size_t back = fell + 1;
  while (back < ends.size() && ends[back] != full) back++;
  EXPECT_LT(back, ends.size()) << "the health never came back to 100%:" << frames;
}

// The pixels of the view's middle, below the character frame, in the strong
// blue that the framed model's skin ("walker_blue") gives the hero's lower
// body, near-black in his own ("walker").
int ProvingHeroBlue(const std::string& png) {
  std::vector<u8> rgba;
  u32 w = 0, h = 0;
  if (!GXHostReadPNG(png.c_str(), &rgba, &w, &h) || !w || !h) return -1;
  int n = 0;
  for (u32 y = h * 150 / 480; y < h; y++)
    for (u32 x = w * 200 / 640; x < w * 440 / 640; x++) {
      const u8* p = &rgba[(y * w + x) * 4];
      n += p[2] >= 0x60 && p[2] > 2 * p[1] && p[2] > 3 * p[0];
    }
  return n;
}

// The second station blends the framed model's palette onto the hero's skin
// over the section "all" of "defaultpalettesection": the log says so once,
// and the hero shows it: none of the mission's saved frames before the
// blend has the blue it gives his lower body, the first one after it does.
TEST_F(Proving, TheHerosSkinTakesTheFramedModelsColours) {
  const std::string line = "Character: palette section " + ProvingId("all") + " (first 0, 256 entries) from " +
                           ProvingId("walker_blue") + " onto " + ProvingId("walker") + " at frame ";
  const int at = ProvingFrameOf(Log(), line);
  ASSERT_GT(at, 0) << Log();
  EXPECT_EQ(Find(line), Log().rfind(line)) << "one blend";
  const std::vector<int> mission = ProvingMissionFrames(Log());
  std::string counts;
  int after = -1;
  for (int f : mission) {
    const int n = ProvingHeroBlue(ProvingPng(f));
    counts += " " + std::to_string(f) + ":" + std::to_string(n);
    if (f < at) {
      EXPECT_EQ(n, 0) << "frame " << f << ", before the blend at frame " << at;
    }
    if (f > at && after < 0) after = n;
  }
  EXPECT_GT(after, 500) << "the first frame after the blend at frame " << at << ":" << counts;
}

// The name keyboard (its grey panel over the lower left of the view) is
// up for a moment only: in at most two of the mission's saved frames, a
// hundred frames apart, not over the walk up the path.
TEST_F(Proving, TheNameKeyboardStandsOverThePathOnlyBriefly) {
  const std::vector<int> mission = ProvingMissionFrames(Log());
  ASSERT_FALSE(mission.empty()) << Log();
  std::string shown;
  for (int f : mission) {
    std::vector<u8> rgba;
    u32 w = 0, h = 0;
    ASSERT_TRUE(GXHostReadPNG(ProvingPng(f).c_str(), &rgba, &w, &h)) << f;
    int grey = 0;
    for (u32 y = h * 300 / 480; y < h * 400 / 480; y++)
      for (u32 x = w * 40 / 640; x < w * 260 / 640; x += 4) {
        const u8* p = &rgba[(y * w + x) * 4];
        grey += std::abs(p[0] - p[1]) < 25 && std::abs(p[1] - p[2]) < 25 && p[0] > 30 && p[0] < 110;
      }
    if (grey > 2000) shown += " " + std::to_string(f);
  }
  EXPECT_LE(std::count(shown.begin(), shown.end(), ' '), 2) << "the keyboard is up in frames" << shown;
}

// The ride let go of its vehicle and cursor: their lock counts after it are
// those before it.
TEST_F(Proving, TheRideLeavesTheLockCountsAsItFoundThem) {
  size_t at = Find("RailShooterComponent: " + ProvingId("pg_ride") + " ride off");
  ASSERT_NE(std::string::npos, at) << Log();
  at = Log().find('(', at);
  int vehicle = -2, vehicleBefore = -3, cursor = -2, cursorBefore = -3;
  ASSERT_EQ(4, sscanf(Log().c_str() + at, "(vehicle locks %d, %d before the ride; cursor locks %d, %d before)",
                      &vehicle, &vehicleBefore, &cursor, &cursorBefore))
      << Log().substr(at, 200);
  EXPECT_GE(vehicleBefore, 0) << "the vehicle was found";
  EXPECT_GE(cursorBefore, 0) << "the cursor was found";
  EXPECT_EQ(vehicleBefore, vehicle);
  EXPECT_EQ(cursorBefore, cursor);
}

// Same disc, settings and input, two drawing threads or eight: the same log
// and the same frames.
TEST_F(Proving, TwoRunsAtTwoThreadCountsGiveTheSameLogAndFrames) {
  RecordedRuns_ExpectSame(*gProvingRuns, kProvingFrames / kProvingPngEvery - 2);
}

// A pause of 30 frames at three places of the walk (past the first
// stations, after the rail camera's stretch, and in the look at the sign,
// whose end the mission's clock times) stands the game for its frames: each
// pause lasts its 30 frames in the pause state, and every line the log
// stamps with its frame from the mission's run to the look's end (the
// cameras, the look's end) comes at the unpaused run's frame plus the frames
// of the pauses before it. The random stream may move across a pause (the
// HUD ticks on the frame the menu closes, the world stands on the next):
// the walk on from the look steers by the follow camera that the aim
// camera's shake (random offsets) hands over to, so its later events are
// the player's, not the clock's; the mission is won after it.
TEST_F(Proving, APauseShiftsEveryTimedEventByItsFrames) {
  constexpr int kPauseFrames = 30, kFirstFrame = 52;  // input line 0 is this frame
  const std::vector<RecordedRuns_Pause> pauses = {{1852, kPauseFrames}, {2076, kPauseFrames}, {2400, kPauseFrames}};
  const int won = ProvingFrameOf(Log(), "7 \xe2\x86\x92 15 (0)");
  ASSERT_GT(won, pauses.back().at + kFirstFrame);
  const int frames = won + (int)pauses.size() * kPauseFrames + 60;
  std::string failure;
  const std::string log =
      RecordedRuns_PlayPaused(gProvingRuns->dir[0], "proving.inp", pauses, frames, kProvingThreads[0], &failure);
  ASSERT_NE("", log) << failure;

  const std::vector<RecordedRuns_Pause> logged = RecordedRuns_LoggedPauses(log);
  ASSERT_EQ(pauses.size(), logged.size()) << log;
  for (size_t k = 0; k < pauses.size(); k++) {
    SCOPED_TRACE("the pause at line " + std::to_string(pauses[k].at));
    EXPECT_EQ(pauses[k].at + kFirstFrame + (int)k * kPauseFrames, logged[k].at);
    EXPECT_EQ(kPauseFrames, logged[k].frames);
  }
  // The look at the sign ends (the follow camera current again) 3.5 s of
  // the mission's clock after it began, the last pause inside it.
  const std::string follow = "PlayerMgr: camera 4 is current at frame ";
  int lookEnd = -1;
  for (size_t at = Log().find(follow); at != std::string::npos && lookEnd < 0; at = Log().find(follow, at + 1))
    if (atoi(Log().c_str() + at + follow.size()) > pauses[2].at + kFirstFrame)
      lookEnd = atoi(Log().c_str() + at + follow.size());
  ASSERT_GT(lookEnd, 0);
  EXPECT_NE(std::string::npos, log.find(follow + std::to_string(lookEnd + 3 * kPauseFrames) + "\n"));
  const std::string from = "6 \xe2\x86\x92 7 (0)";
  EXPECT_EQ("", RecordedRuns_FirstDifference(
                    RecordedRuns_TimedLines(Log(), from, follow + std::to_string(lookEnd), {}),
                    RecordedRuns_TimedLines(log, from, follow + std::to_string(lookEnd + 3 * kPauseFrames), logged)));
  EXPECT_GT(ProvingFrameOf(log, "7 \xe2\x86\x92 15 (0)"), lookEnd + 3 * kPauseFrames) << "won after the look";
}

// A headless run of the proving ground's input into dir/png, every 10th
// frame written: on disc, from input, every frame drawn when drawAll.
Test_CommandRun ProvingFramesRun(const std::string& dir, const std::string& disc, const std::string& input, int frames,
                                 bool drawAll) {
  std::filesystem::create_directories(dir + "/png");
  return Test_RunCommand(BakedDisc_Program("quickstep", dir) + " --disc '" + disc + "' --fps 60 --gx-threads 1" +
                         " --frames " + std::to_string(frames) + " --input '" + input + "' --log '" + dir +
                         "/log' --png-dir '" + dir + "/png' --png-every 10" + (drawAll ? " --draw-all-frames" : ""));
}

// The same run drawing only the frames it writes and drawing every frame,
// side by side: the frames written that differ, named; "" when none.
std::string ProvingFramesDiffer(const std::string& dir, const std::string& disc, const std::string& input, int frames) {
  auto all = std::async(std::launch::async, ProvingFramesRun, dir + "/all", disc, input, frames, true);
  const Test_CommandRun seen = ProvingFramesRun(dir + "/seen", disc, input, frames, false);
  const Test_CommandRun drawn = all.get();
  if (seen.status != 0 || drawn.status != 0) return "a run failed:\n" + seen.output + drawn.output;
  std::string differ;
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/seen/png")) {
    const std::string name = e.path().filename();
    count++;
    if (Test_ReadFile(e.path()) != Test_ReadFile(dir + "/all/png/" + name)) differ += name + " ";
  }
  return count < frames / 10 ? "only " + std::to_string(count) + " frames written" : differ;
}

// Frames that something reads after they are drawn are shaded (the
// mission's colour ramp) as drawn frames are, though nothing shows them. A
// run that draws only the frames it writes writes the frames of one that
// draws every frame: HOME pressed in the walk on a frame not written (the
// home menu keeps the frame it opens on as its background); on a copy of
// the disc whose mission script turns the motion blur on in its start-up,
// during the loading fade-in, after the colour ramp of a frame not written
// (the blur keeps every frame as the next one's history, from that one
// on); and on a copy whose second HUD station, after its palette blend,
// closes the iris slowly over the score's frame texture (the iris freezes
// the frame it starts closing on and draws it inside its window).
TEST_F(Proving, FramesReadLaterAreShadedAsDrawnOnes) {
  const std::string root = Test_TempDir("proving-readlater");
  std::vector<std::string> home = RecordedRuns_InputLines("proving.inp");
  ASSERT_GT(home.size(), 1357u);
  home[1357] += home[1357].empty() ? "HOME" : " HOME";  // frame 1409, past the mission's start
  ASSERT_TRUE(RecordedRuns_WriteInput(root + "/home.inp", home));
  EXPECT_EQ("", ProvingFramesDiffer(root + "/home", BakedDisc(), root + "/home.inp", 1430)) << "the home menu";

  const std::vector<u8> source = Test_ReadFile(Test_SourceDir() + "/disc/levels/m02/m02.ds");
  // The mission script with text inserted after a line of it.
  auto edited = [&](const std::string& after, const std::string& text) {
    std::string script(source.begin(), source.end());
    const size_t at = script.find(after);
    if (at == std::string::npos) return std::vector<u8>();
    script.insert(at + after.size(), text);
    return std::vector<u8>(script.begin(), script.end());
  };
  const std::vector<u8> blur = edited("function m02_startup(mission)\n", "  overlay:setmotionblureffect(0.5)\n");
  ASSERT_FALSE(blur.empty());
  std::string disc = BakedDisc_Copy("proving-blur", {{"levels/m02/m02.ds", blur}});
  ASSERT_FALSE(disc.empty());
  EXPECT_EQ("", ProvingFramesDiffer(root + "/blur", disc, Test_SourceDir() + "/tools/inputs/proving.inp", 1330))
      << "the motion blur";

  const std::vector<u8> iris = edited("hero:settexturecolor('walker', 'walker_blue', 'all', 0)\n",
                                      "      overlay:irisclose(10, 'pg_hud_digit_frame')\n");
  ASSERT_FALSE(iris.empty());
  disc = BakedDisc_Copy("proving-iris", {{"levels/m02/m02.ds", iris}});
  ASSERT_FALSE(disc.empty());
  EXPECT_EQ("", ProvingFramesDiffer(root + "/iris", disc, Test_SourceDir() + "/tools/inputs/proving.inp", 1860))
      << "the iris";
}

// The cut-scene at the path's south end, played from its sensor: its
// actor's two animations stream in (the first before it plays, the second
// one ahead of use) and leave the cache once replaced; its cameras show in
// turn while the hero is held in cut-scene mode. Played again by the second
// sensor, it is skipped by B, and the hero walks on.
TEST_F(Proving, TheCutSceneStreamsItsAnimationsShowsBothCamerasAndIsSkippedTheSecondTime) {
  const std::string scene = "CutSceneInGameMgr: " + ProvingId("pg_scene");
  const std::string streamed = "SkelAnimStr: animation ", evicted = "SkelAnimCache: animation ";
  const std::string block = ProvingId("pg_cut_block"), kick = ProvingId("pg_cut_kick");
  const std::string shows = "CutSceneInGameMgr: camera ";
  const std::vector<std::string> lines = {
      scene + " starts, 2 cameras and 1 actors",
      streamed + block + " streamed in",
      "PlayerMgr: player 0 enters cut-scene mode",
      scene + " plays",
      shows + ProvingId("pg_cut_a") + " shows",
      streamed + kick + " streamed in",
      evicted + block + " evicted",
      shows + ProvingId("pg_cut_b") + " shows",
      scene + " stops",
      "PlayerMgr: player 0 leaves cut-scene mode",
      evicted + kick + " evicted",
      scene + " finished",
      // The second playing, skipped.
      scene + " starts",
      streamed + block + " streamed in",
      "PlayerMgr: player 0 enters cut-scene mode",
      scene + " plays",
      shows + ProvingId("pg_cut_a") + " shows",
      scene + " skipped by a press",
      scene + " stops",
      "PlayerMgr: player 0 leaves cut-scene mode",
      scene + " finished",
  };
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t found = Find(line, at);
    ASSERT_NE(std::string::npos, found) << "\"" << line << "\" is not logged after the line before\n" << Log();
    at = found;
  }
  EXPECT_EQ(std::string::npos, Find(shows + ProvingId("pg_cut_b"), at)) << "the skipped playing never reached camera B";
  const int held = ProvingFrameOf(Log(), "leaves cut-scene mode") - ProvingFrameOf(Log(), "enters cut-scene mode");
  EXPECT_GE(held, 230) << "the first playing holds the hero while both cameras roll (2 s each)";
}

// The cameras on the path: the mission script sets the fixed-offset camera's
// offsets through its natives and makes it current until the next sensor
// gives the follow camera back (camera 4); further on the follow camera
// takes its far framing and then its own again.
TEST_F(Proving, TheFixedOffsetAndFarFollowCamerasTakeTurns) {
  const std::vector<std::string> lines = {
      "CameraFixed: current, eye at left 0 up 3 forward -6, look-at at left 0 up 1 forward 8, lag 0.2 s",
      "PlayerMgr: camera 2 is current",
      "PlayerMgr: camera 4 is current",
      "BallNChainCamera: descriptor " + ProvingId("ballnchaincamera_far") + ", distance 14",
      "BallNChainCamera: descriptor " + ProvingId("ballnchaincamera") + ", distance 8",
  };
  ExpectInOrder(lines);
}

// Near the ride the hero turns the camera to the point of interest with +
// and, letting go, the point hears its message.
TEST_F(Proving, TheHeroTurnsTheCameraToThePointOfInterestAndLetsGo) {
  ExpectInOrder({
      "BallNChainCamera: turned onto the point of interest " + ProvingId("pg_poi"),
      "player: lets go of the point of interest " + ProvingId("pg_poi"),
  });
}

// The loudspeaker's voice line is heard: the run's sound over the second
// after the line's channel starts is far from silent, and the line's tone
// (440 Hz) stands well above the second before it. (The arena's ctest
// hears a line on a German console.)
TEST_F(Proving, TheLoudspeakersVoiceLineIsHeard) {
  const int at = ProvingFrameOf(Log(), "AiVoManager: line of sound ");
  ASSERT_GT(at, 0) << "the line never started\n" << Log();
  const RunSound sound = RunSound_Read(gProvingRuns->dir[0] + "/run.wav");
  const size_t from = (size_t)at * 800, to = from + 60 * 800;
  ASSERT_GE(sound.mono.size(), to);
  double sum = 0;
  for (size_t i = from; i < to; i++) sum += (double)sound.left[i] * sound.left[i] + (double)sound.right[i] * sound.right[i];
  EXPECT_GT(std::sqrt(sum / (2 * (to - from))), 300.0) << "the sound's level over the line";
  // The line's 440 Hz tone, against the second before it.
  constexpr size_t kWindow = 12000;  // a quarter of a second
  const double before = RunSound_ToneLevel(sound.mono, from - 60 * 800, kWindow * 4, 440);
  double over = 0;
  for (size_t i = from; i + kWindow <= to; i += kWindow / 2)
    over = std::max(over, RunSound_ToneLevel(sound.mono, i, kWindow, 440));
  EXPECT_GT(over, 10 * before) << "the line's tone " << over << ", the second before " << before;
}

// The damage zone across the path: the hero (hurt by zones) loses its
// damage on each tick of the zone's interval while it walks through, and
// lives on.
TEST_F(Proving, TheDamageZoneHurtsTheHeroOnItsInterval) {
  const std::string tick = "PersonSim: " + ProvingId("player") + " takes zone damage 0.05, health ";
  std::vector<double> health;
  for (size_t at = Find(tick); at != std::string::npos; at = Find(tick, at + 1))
    health.push_back(atof(Log().c_str() + at + tick.size()));
  ASSERT_GE(health.size(), 2u) << "a 2-deep zone at walking speed lasts more than one 0.25 s tick\n" << Log();
  EXPECT_LE(health.size(), 12u) << "the ticks stop once the hero is out of the zone";
  for (size_t i = 1; i < health.size(); i++) EXPECT_LT(health[i], health[i - 1]) << "tick " << i;
}

// The sound-bank zone across the path: as the hero walks in, its group
// ("pg_swap", of the mission's own sound project) is read from the disc,
// and once it is in the zone hears its message, once for the one walk
// through.
TEST_F(Proving, TheSoundBankZoneSendsItsMessageAsItsGroupIsIn) {
  const std::string in = "SoundBankZoneComponent: " + ProvingId("pg_soundbank_zone") + " has its group in, message " +
                         ProvingId("pg_sfx_in");
  ExpectInOrder({"SoundBank: 'pg_swap.fev' reads the sample bank of group 0", in});
  EXPECT_EQ(std::string::npos, Find(in, Find(in) + 1));
}

// The fume turret faces the heat source north-east of it: each of its
// three fumes locks on to the source's heat, which the mission script
// raised from 4 to 8 as the turret started (heat:set).
TEST_F(Proving, TheHeatSourceDrawsTheTurretsFumes) {
  const std::string fired = "SeekerFumeEmitterComponent: " + ProvingId("pg_turret") + " fired fume ";
  const std::string locks = "SeekerFume: locks on to the heat of " + ProvingId("pg_heat") + " (heat 8)";
  for (const char* n : {"1 of 3", "2 of 3", "3 of 3"}) {
    const size_t at = Find(fired + n);
    ASSERT_NE(std::string::npos, at) << n << "\n" << Log();
    const size_t lock = Find(locks, at);
    EXPECT_NE(std::string::npos, lock) << "fume " << n << " locks on to nothing";
    EXPECT_LT(lock, Find(fired, at + 1)) << "fume " << n << " locks on only after the next is fired";
  }
}

// The animation tables' reference bone set, named by the "animtablemgr"
// record, is found by the mission's first translation table.
TEST_F(Proving, TheMissionsFirstTranslationTableFindsTheReferenceBones) {
  const size_t mission = Find("world: start of world 1, mission " + ProvingId("m02"));
  ASSERT_NE(std::string::npos, mission) << Log();
  EXPECT_NE(std::string::npos, Find("AnimTableMgr: reference bones " + ProvingId("walker_bones_lod0") + " found", mission))
      << Log();
}

// The relay station's chain ends in the script resetting the hub: its timed
// sequence steps no more after that, and the chain ran once.
TEST_F(Proving, TheRelayStationsResetStopsItsTimedSequence) {
  const std::string hub = ProvingId("pg_relay_hub");
  const size_t reset = Find(Message("relay_called", "pg_relay_hub"));
  ASSERT_NE(std::string::npos, reset) << Log();
  EXPECT_EQ(std::string::npos, Find("TimedStateControlComponent: " + hub + " state ", reset))
      << "the sequence stepped on after the reset";
  EXPECT_EQ(std::string::npos, Find(Message("relay_called", "pg_relay_hub"), reset + 1)) << "the chain ran once";
}

// The painted mark west of the path (red and white rings on the right of
// the screen, where nothing else red is drawn) is seen on the walk before
// it fades: some frame of the mission shows its red.
TEST_F(Proving, ThePaintedMarkIsSeenOnTheWalk) {
  const std::vector<int> mission = ProvingMissionFrames(Log());
  ASSERT_FALSE(mission.empty()) << Log();
  int most = 0;
  std::string frames;
  for (int f : mission) {
    std::vector<u8> rgba;
    u32 w = 0, h = 0;
    if (!GXHostReadPNG(ProvingPng(f).c_str(), &rgba, &w, &h)) continue;
    int red = 0;
    for (u32 y = 0; y < h; y++)
      for (u32 x = w / 2; x < w; x++) {
        const u8* p = &rgba[(y * w + x) * 4];
        if (p[0] > 150 && p[0] > p[1] + 80 && p[0] > p[2] + 80) red++;
      }
    most = std::max(most, red);
    frames += " " + std::to_string(f) + ":" + std::to_string(red);
  }
  EXPECT_GT(most, 200) << "red pixels on the right of each frame:" << frames;
}

// The mirror over the ride: the ride's last saved frame shows the hero
// (saturated blue) twice: itself right of the middle and its mirror image
// on the left, where without the mirror only sky and ground show.
TEST_F(Proving, TheRideShowsTheHerosMirrorImage) {
  const std::vector<int> mission = ProvingMissionFrames(Log());
  ASSERT_FALSE(mission.empty()) << Log();
  const std::string name = ProvingPng(mission.back());
  std::vector<u8> rgba;
  u32 w = 0, h = 0;
  ASSERT_TRUE(GXHostReadPNG(name.c_str(), &rgba, &w, &h)) << name;
  int blue = 0;
  for (u32 y = h * 15 / 100; y < h * 60 / 100; y++)
    for (u32 x = 0; x < w * 45 / 100; x++) {
      const u8* p = &rgba[(y * w + x) * 4];
      blue += p[2] > 150 && p[2] > p[0] + 90 && p[2] > p[1] + 50;
    }
  EXPECT_GT(blue, 600) << name << ": no mirror image of the hero on the left";
}

// The switch sensors behind the stations: walking in switches a station's
// objects off, walking out on again, each switch answered in the log by
// the object itself. Walking out of the first, the hero has the rocketeer
// (at its post, x 42, z 6) light its head lamp and beamed where it stands:
// the lamp's glow and trail, carried at its head, are beamed with it.
TEST_F(Proving, TheSwitchSensorsSwitchTheStationsOffAndOnAgain) {
  auto said = [](const char* kind, const char* object, const char* what) {
    return std::string(kind) + ": " + ProvingId(object) + " " + what;
  };
  const std::vector<std::string> switches[] = {
      {Message("pg_spin_hide", "pg_spinner"), said("MeshRotateComponent", "pg_spinner", "hidden"),
       Message("pg_spin_show", "pg_spinner"), said("MeshRotateComponent", "pg_spinner", "shown")},
      {Message("pg_spin_show", "pg_spinner"), "HaloComponent: 00000000 on", "TrailComponent: 00000000 emitting",
       "HaloComponent: 00000000 beamed to (42.00, 1.93, 6.00)", "TrailComponent: 00000000 beamed, its trail cleared"},
      {Message("pg_shear_stop", "pg_shear"), said("MeshShearingComponent", "pg_shear", "stops wobbling"),
       Message("pg_shear_start", "pg_shear"), said("MeshShearingComponent", "pg_shear", "starts wobbling")},
      {Message("shake_off", "pg_shake"), said("CameraShakeComponent", "pg_shake", "switched off"),
       Message("shake_on", "pg_shake"), said("CameraShakeComponent", "pg_shake", "switched on")},
      {Message("stop", "pg_flare"), said("LensFlareComponent", "pg_flare", "stopped"), Message("start", "pg_flare"),
       said("LensFlareComponent", "pg_flare", "started")},
      {said("TreeComponent", "pg_tree", "shows a tree"), Message("pg_tree_hide", "pg_tree"),
       said("TreeComponent", "pg_tree", "hides its tree"), Message("pg_tree_show", "pg_tree"),
       said("TreeComponent", "pg_tree", "shows a tree")},
  };
  for (const std::vector<std::string>& lines : switches) {
    SCOPED_TRACE(lines[0]);
    ExpectInOrder(lines);
  }
}

// The HUD panel's slider (the overlay station) read from the frames of the
// mission: the middle of its yellow knob, as a share of the frame's width;
// -1 when no knob shows. The knob starts on the track's left end (0.72)
// and moves right as the hero passes the stations, to the right end (0.97).
double ProvingKnobMiddle(const std::string& png) {
  std::vector<u8> rgba;
  u32 w = 0, h = 0;
  if (!GXHostReadPNG(png.c_str(), &rgba, &w, &h) || !w || !h) return -1;
  double sum = 0;
  u32 n = 0;
  for (u32 y = h * 60 / 100; y < h * 70 / 100; y++)
    for (u32 x = w * 68 / 100; x < w; x++) {
      const u8* p = &rgba[(y * w + x) * 4];
      if (p[0] > 235 && p[1] > 175 && p[1] < 225 && p[2] < 70) sum += x, n++;
    }
  return n ? sum / n / w : -1;
}

TEST_F(Proving, TheHudsSliderKnobMovesRightAsTheStationsArePassed) {
  const std::vector<int> mission = ProvingMissionFrames(Log());
  ASSERT_FALSE(mission.empty()) << Log();
  std::vector<double> knob;
  std::string frames;
  for (int f : mission) {
    if (ProvingInScenes(Log(), f)) continue;
    knob.push_back(ProvingKnobMiddle(ProvingPng(f)));
    frames += " " + std::to_string(f) + ":" + std::to_string(knob.back());
  }
  ASSERT_GE(knob.size(), 3u) << frames;
  EXPECT_NEAR(knob.front(), 0.72, 0.02) << "the knob starts at the track's left end;" << frames;
  EXPECT_NEAR(knob.back(), 0.97, 0.02) << "and ends at its right end;" << frames;
  for (size_t i = 1; i < knob.size(); i++)
    EXPECT_GE(knob[i], knob[i - 1] - 0.005) << "the knob never moves back;" << frames;
}

// The proving ground's enemy classes are spawned (each class's first spawn
// is logged by its record's name).
TEST_F(Proving, EveryEnemyClassOfTheProvingGroundSpawns) {
  for (const char* cls : {"pg_rocketeer", "pg_flamer", "pg_laser_gunner", "pg_target"}) {
    char line[64];
    snprintf(line, sizeof line, "AiSpatialMgr: first spawn of class 0x%08X", Keystone::Crc32(cls).Value());
    EXPECT_NE(std::string::npos, Find(line)) << cls;
  }
}

// The sound station heard in the run's mixed sound (48 kHz 16-bit stereo
// from power-on, 800 samples a frame). Over the mission's first 10 seconds,
// while the hero walks past the station: the post's hum (110 Hz) all the
// time, the buzzer's tone (330 Hz) and the clank of the steps on the metal
// plate (1250 Hz). Both tones are placed in the world: the post east of the
// hero hums from the right only at first, and fainter once the hero has
// walked on north. (The post goes, and its hum with it, once its cell is
// streamed out behind the hero.)
TEST_F(Proving, TheRunsSoundCarriesTheHumTheBuzzAndTheClank) {
  const int run = ProvingFrameOf(Log(), "6 \xe2\x86\x92 7 (0)"), end = ProvingFrameOf(Log(), "7 \xe2\x86\x92 15 (0)");
  ASSERT_GT(end, run + 1000) << Log();
  const RunSound sound = RunSound_Read(gProvingRuns->dir[0] + "/run.wav");
  ASSERT_FALSE(sound.mono.empty());
  const std::vector<s16>&left = sound.left, &right = sound.right, &mono = sound.mono;
  constexpr size_t kWindow = 12000;  // a quarter of a second
  const size_t start = (size_t)run * 800;
  std::string quiet;
  for (size_t at = start; at + kWindow <= start + 600 * 800; at += kWindow)
    if (RunSound_ToneLevel(mono, at, kWindow, 110) < 300) quiet += " " + std::to_string(at / 800);
  EXPECT_EQ("", quiet) << "frames where the post's hum is not heard";
  double buzz = 0, clank = 0;
  for (size_t at = start; at + kWindow <= start + 600 * 800; at += kWindow / 2) {
    buzz = std::max(buzz, RunSound_ToneLevel(mono, at, kWindow, 330));
    clank = std::max(clank, RunSound_ToneLevel(mono, at, kWindow, 1250));
  }
  EXPECT_GT(buzz, 1000) << "the buzzer is heard in the mission's first 10 seconds";
  EXPECT_GT(clank, 100) << "the steps on the metal plate clank in the mission's first 10 seconds";
  const double firstRight = RunSound_ToneLevel(right, start, kWindow, 110),
               firstLeft = RunSound_ToneLevel(left, start, kWindow, 110),
               laterRight = RunSound_ToneLevel(right, start + 1000 * 800, kWindow, 110);
  EXPECT_GT(firstRight, 1000);
  EXPECT_LT(firstLeft, firstRight / 4) << "the post east of the hero hums from the right";
  EXPECT_LT(laterRight, firstRight * 0.85) << "fainter once the hero has walked on";
}

// The README's pictures of the proving ground are its frames.
// The skip prompt of the cut-scene's second playing (frame 1700, before B
// skips it) holds its words from the language file: in the run's English
// frame, and in a German run of the same input up to that frame. Words, not
// the prompt's empty box: many short runs of white in its band (the box's
// edges are long ones), and the two languages' words differ.
int ProvingPromptWordRuns(const std::vector<u8>& rgba, u32 w, u32 h) {
  int runs = 0;
  for (u32 y = 58; y < 90 && y < h; y++)
    for (u32 x = 100, n = 0; x <= 440 && x < w; x++) {
      const u8* p = &rgba[(y * w + x) * 4];
      if (x < 440 && p[0] > 200 && p[1] > 200 && p[2] > 200) {
        n++;
        continue;
      }
      runs += n > 0 && n < 30;
      n = 0;
    }
  return runs;
}

TEST_F(Proving, TheSkippableCutScenesPromptShowsItsWordsInEnglishAndGerman) {
  constexpr int kPromptFrame = 1700;
  const std::string enters = "PlayerMgr: player 0 enters cut-scene mode at frame ";
  const size_t second = Find(enters, Find(enters) + 1);
  ASSERT_NE(std::string::npos, second) << Log();
  ASSERT_LE(atoi(Log().c_str() + second + enters.size()), kPromptFrame);
  ASSERT_GT(ProvingFrameOf(Log().substr(second), "leaves cut-scene mode"), kPromptFrame) << "B skips it after";

  const std::string dir = Test_TempDir("proving-german");
  std::filesystem::create_directories(dir + "/png");
  const Test_CommandRun r = Test_RunCommand(
      BakedDisc_Program("quickstep", dir) + " --disc '" + BakedDisc() +
      "' --language german --fps 60 --gx-threads 2 --frames " + std::to_string(kPromptFrame) + " --input '" +
      Test_SourceDir() + "/tools/inputs/proving.inp' --log '" + dir + "/log' --png-dir '" + dir +
      "/png' --png-every " + std::to_string(kPromptFrame));
  ASSERT_EQ(0, r.status) << r.output;
  std::vector<u8> english, german;
  u32 w = 0, h = 0, w2 = 0, h2 = 0;
  ASSERT_TRUE(GXHostReadPNG(ProvingPng(kPromptFrame).c_str(), &english, &w, &h));
  ASSERT_TRUE(GXHostReadPNG((dir + "/png/frame001700.png").c_str(), &german, &w2, &h2));
  ASSERT_EQ(w, w2);
  ASSERT_EQ(h, h2);
  EXPECT_GT(ProvingPromptWordRuns(english, w, h), 100) << "English";
  EXPECT_GT(ProvingPromptWordRuns(german, w, h), 100) << "German";
  int differ = 0;
  for (u32 y = 58; y < 90 && y < h; y++)
    for (u32 x = 100; x < 440 && x < w; x++) differ += english[(y * w + x) * 4] != german[(y * w + x) * 4];
  EXPECT_GT(differ, 200) << "the two languages' words";
}

TEST_F(Proving, TheReadmePicturesAreItsFrames) {
  EXPECT_EQ(8, DocsPictures_ExpectFrames("proving", gProvingRuns->dir[0] + "/png", kProvingPngEvery));
}

}  // namespace
