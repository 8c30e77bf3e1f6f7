#include "service_log.h"

#include <unistd.h>

#include <string>

void ServiceLog(std::string_view line) {
    std::string text = "ZanDriverSrv: ";
    text.append(line);
    text += '\n';
    // A log line that cannot be written is lost; the service goes on.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}
