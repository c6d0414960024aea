// The engine-component fixture (containers from baked archetypes, script
// calls) built into this program for the rail tests.

#include "tests/components/enginecomp_fixture.cpp"  // NOLINT(bugprone-suspicious-include)
