// Restarting the program: the running executable is started again with the
// arguments this process got, in a session of its own so it outlives us.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/base/error.hpp"

namespace tw {

// The path of the running executable (/proc/self/exe resolved).
Result<std::string> current_executable();

// This process's command line, program name first, exactly as it was given.
std::vector<std::string> current_command_line();

// Starts `program` with `argv` (argv[0] is the name the new process sees)
// through the program's process runner without waiting for it; the child gets
// the null device as standard input, a session of its own, none of this
// process's other descriptors, and this process's environment. Returns its
// process id.
Result<int> start_detached(const std::string& program, const std::vector<std::string>& argv);

// Starts a new instance of this program with the same arguments. The caller
// ends the process with status 0 afterwards, whether or not this succeeded.
Status start_new_instance();

// Installed by the window: ends its event loop so the process exits with 0.
void set_quit_handler(std::function<void()> quit);

// The restart_app command: starts a new instance (a failure is only written to
// standard error), then ends this process with status 0 through the quit
// handler, or at once without one. The call is never answered.
void restart_app();

}  // namespace tw
