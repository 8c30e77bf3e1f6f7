/*
 * Gives each endpoint error kind a fixed hyphenated name for messages; the switch has no default,
 * so a value outside the five listed kinds falls through to "unknown".
 */
#include "endpoint_detail.h"

namespace zan {

const char* EndpointErrorKindName(EndpointErrorKind kind) {
    switch (kind) {
        case EndpointErrorKind::kFolderUnusable:
            return "folder-unusable";
        case EndpointErrorKind::kFolderUnsafe:
            return "folder-unsafe";
        case EndpointErrorKind::kNameTooLong:
            return "name-too-long";
        case EndpointErrorKind::kNameTaken:
            return "name-taken";
        case EndpointErrorKind::kSocketFailed:
            return "socket-failed";
    }
    return "unknown";
}
}  // namespace zan
