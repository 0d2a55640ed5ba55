// The one QApplication the interface tests share for the whole run.
#pragma once

#include <QApplication>

#include <string>

// Returns the test process's QApplication, creating it on first use. With `themed`, the house
// theme is applied to it once (on the first themed call).
QApplication& qt(bool themed = false);

// A w × h picture of one colour, as PNG bytes.
std::string png_bytes(int w, int h);
