// HealthComponent. Least stand-in until combat is built: only the release
// of its script class exists, and no class table is made yet.
// Main thread only.
#pragma once

class HealthComponent {
 public:
  // Releases the class's script table (none is made yet).
  static void DestroyZephyrClass();
};
