#pragma once

// What views below the application's delegate may ask of it: sending the interface into the
// background while the office keeps working, asking to stop the office (through the owner's quit
// decision), and the one-line description of the resident runtime. The delegate installs the two
// requests when it starts; before that they do nothing.

#include <QString>

#include <functional>

namespace lnh::interfaceControls {

void install(std::function<void()> continueInBackground, std::function<void()> stopOffice);

void continueInBackground();
void stopOffice();

// "Runtime <phase> · <n> active assignments · <n> pending decisions", or that the runtime starts
// with the installed app when this process hosts none.
QString runtimeDescription();

} // namespace lnh::interfaceControls
