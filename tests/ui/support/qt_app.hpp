// The one QApplication the interface tests share for the whole run.
#pragma once

#include <QApplication>

// Returns the test process's QApplication, creating it on first use. With `themed`, the house
// theme is applied to it once (on the first themed call).
QApplication& qt(bool themed = false);
