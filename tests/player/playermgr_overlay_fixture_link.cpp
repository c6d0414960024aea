// The overlay fixture (GL layer, render manager, script manager, overlay)
// built into this program for the prompt tests.

#include "tests/ui/ui_fixture.cpp"  // NOLINT(bugprone-suspicious-include)
