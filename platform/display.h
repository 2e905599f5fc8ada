#pragma once

#include <optional>
#include <string>

namespace platform {

// Asked before the application object is built: why the program cannot show its windows on the
// display it is about to use (none there, or one it cannot draw on), as one line for the user;
// nothing when it can, or when another window system than X11 will be used.
std::optional<std::string> displayProblem();

} // namespace platform
