#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kestro {

// Runs the application: single instance and the main window. Files and folders
// handed over by the command line or a second launch are collected, in order;
// they are opened once the main window can open them.
// Returns the process exit status.
int runApplication(int argc, char** argv);

} // namespace kestro
