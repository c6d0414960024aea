// Environment of the game tests: the mixer runs inline (no clock thread),
// so the options' setters may make the sound manager.

#include <gtest/gtest.h>

#include "host/ax.h"

namespace {

class GameEnv : public testing::Environment {
 public:
  void SetUp() override { AIHostSetInline(true); }
};

[[maybe_unused]] testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new GameEnv);

}  // namespace
