#pragma once
// The launcher's one way of starting a program; see launcher.h for what the
// program gets.

#include <string>
#include <vector>

#include "platform/launcher.h"

namespace zan::launcher_detail {

// argv[0] is the absolute path of the program.
LaunchResult<Launched> StartDetached(const std::vector<std::string>& argv);

}  // namespace zan::launcher_detail
