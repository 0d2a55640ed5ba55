// The one QApplication the interface tests share for the whole run.
#pragma once

#include <QApplication>
#include <QStringList>

#include <string>

class QWidget;

// Returns the test process's QApplication, creating it on first use. With `themed`, the house
// theme is applied to it once (on the first themed call).
QApplication& qt(bool themed = false);

// A w × h picture of one colour, as PNG bytes.
std::string png_bytes(int w, int h);

// Every text that `widget` and its visible children draw, in drawing order, as a person would
// read it on screen (elided where the widget elides): the widget is rendered through a paint
// engine that keeps the text items and draws nothing.
QStringList drawn_texts(QWidget& widget);
