// The one QApplication the interface tests share for the whole run, and the waits on its event
// loop.
#pragma once

#include <QApplication>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>

class QWidget;

// Returns the test process's QApplication, creating it on first use. With `themed`, the house
// theme is applied to it once (on the first themed call).
QApplication& qt(bool themed = false);

// Destroys the windows the tests left and then the QApplication, so that the process ends the
// way a program does (the test main calls it once the results are written).
void end_qt();

// Delivers what is due now and nothing later: posted events (the view's coalesced redraw, layout
// and paint requests, queued calls, deferred deletes), window-system events and expired timers,
// turn after turn of the event loop until a turn delivers no event. A timer not yet due is not
// waited for; use settle(holds, timeout) to wait for what it brings.
void settle();

// Runs the event loop until `holds` gives true, checking it after every settled turn, for at
// most `timeout`; whether it held. Returns at once, after one settle(), when it already holds.
[[nodiscard]] bool settle(const std::function<bool()>& holds,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A w × h picture of one colour, as PNG bytes.
std::string png_bytes(int w, int h);

// Every text that `widget` and its visible children draw, in drawing order, as a person would
// read it on screen (elided where the widget elides): the widget is rendered through a paint
// engine that keeps the text items and draws nothing.
QStringList drawn_texts(QWidget& widget);
