#pragma once
// Starts the interface: the application, the theme, the actions and the one window.
namespace ui {
// Runs the interface until it quits; returns the exit status. With no display it prints "window"
// on standard error and returns 1.
int run(int argc, char** argv);
}  // namespace ui
