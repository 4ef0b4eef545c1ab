// GoogleTest main for tests that need no windows. The tests run on the
// process's first thread, which plays the suite's primary thread here; tests
// of the window layer use the window layer's own test main instead.
#include "support/reachablescratch.h"
#include "support/testprofilestore.h"

#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
  // Tests never need a display; an explicit setting still wins.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  kvt::test::TestProfileStore profiles;
  const kvt::test::RuntimeDirectoryOthersReach runtime;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
