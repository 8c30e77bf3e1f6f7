/*
 * Maps an NT-family major.minor pair to a back-end class number, and maps a class to the mixer or
 * endpoint choice.
 */
#include "os_version_class.h"

int GetOsVersionClass(const OsVersion& version) {
    // Outside the NT family the version numbers are not read.
    if (!version.ntFamily) {
        return 0;
    }
    if (version.major == 5) {
        switch (version.minor) {
            case 1:
                return 2;
            case 2:
                return 3;
            default:
                return 6;
        }
    }
    if (version.major == 6) {
        switch (version.minor) {
            case 0:
                return 4;
            case 1:
                return 5;
            default:
                return 6;
        }
    }
    return 6;
}

bool OsVersionClassUsesEndpoint(int versionClass) {
    return versionClass >= 4;
}
