#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kestro {

// Runs the application: single instance, the main window, and files and
// folders handed over by the command line or a second launch.
// Returns the process exit status.
int runApplication(int argc, char** argv);

} // namespace kestro
