// Test main of the interface tests. The tests keep one QApplication for the whole run and never
// destroy it; Qt's own globals are torn down in an order that can crash in exit handlers, so the
// process ends without running them once the results are written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(rc);
}
