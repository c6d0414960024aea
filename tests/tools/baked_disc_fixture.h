// Fixture of the tests that read the build's baked sample disc through the
// engine's loaders: the file database's fixture over the baked disc folder,
// engine reports shown only when QS_REPORTS is set.
#pragma once

#include "tests/core/db_fixture.h"
#include "tests/tools/baked_disc.h"

class BakedDiscFixture : public DBFixture {
 protected:
  void SetUp() override {
    DBFixture::SetUp();
    OSHostSetReportEnabled(getenv("QS_REPORTS") != nullptr);
    dir = Disc();
    Mount();
  }
  // The disc folder mounted: the build's, or a fixture's edited copy.
  virtual std::string Disc() const { return BakedDisc(); }
};
