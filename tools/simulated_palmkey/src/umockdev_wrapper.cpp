/*
 * Detects whether LD_PRELOAD already loads umockdev, and otherwise replaces the process with
 * umockdev-wrapper running this executable with the same arguments; the re-exec returns only if
 * the path cannot be read or execvp fails.
 */
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "simulated_palmkey/simulated_palmkey.h"

namespace zan::test {

bool UnderUmockdevPreload() {
    const char* preload = ::secure_getenv("LD_PRELOAD");
    return preload != nullptr &&
           std::string_view(preload).find("umockdev") != std::string_view::npos;
}

void ReexecUnderUmockdevWrapper(int argc, char* argv[]) {
    // The wrapper replaces this image, so /proc/self/exe must be resolved
    // now: afterwards it names the wrapper.
    std::vector<char> self(PATH_MAX + 1, '\0');
    // readlink writes no terminator; the zero-filled buffer one byte longer keeps the path
    // terminated.
    if (::readlink("/proc/self/exe", self.data(), PATH_MAX) <= 0) {
        return;
    }
    std::vector<char*> arguments;
    static char wrapper[] = "umockdev-wrapper";
    arguments.push_back(wrapper);
    arguments.push_back(self.data());
    // argv[0] is skipped; the resolved path takes its place.
    for (int index = 1; index < argc; ++index) {
        arguments.push_back(argv[index]);
    }
    arguments.push_back(nullptr);
    ::execvp(wrapper, arguments.data());
}

}  // namespace zan::test
