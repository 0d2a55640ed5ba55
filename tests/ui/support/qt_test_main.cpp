// Test main of the interface tests: the tests share one QApplication for the whole run. Once the
// results are written, the windows left and the application are destroyed before main returns,
// so that the process ends as a program does and a sanitizer's exit report and status stand.
#include <gtest/gtest.h>

#include "support/qt_app.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  end_qt();
  return rc;
}
