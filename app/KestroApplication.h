#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kestro {

// Runs the application: single instance and the main window. Files and folders
// handed over by the command line or a second launch are opened in order, after
// the previous session has been restored; those that arrive before the window
// exists wait for it.
// Returns the process exit status.
int runApplication(int argc, char** argv);

} // namespace kestro
