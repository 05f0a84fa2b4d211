#pragma once

namespace tessary::lib {

// Assembles the shell on the platform backend and runs the event loop until the user quits.
// Returns the process exit code; failures to build end the process with a fatal message.
int run(int argc, char** argv);

}  // namespace tessary::lib
