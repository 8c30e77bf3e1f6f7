#pragma once
// The back-end classes of the system versions the volume keys were first
// made for. A Windows back end chooses by this table; on Linux the choice is
// whether a sound server answers (VolumeControl), so here it is a pure table
// function that a port to that platform can take over unchanged.
//
//   system                                 class  back end
//   a platform outside the NT family       0      mixer
//   5.1                                    2      mixer
//   5.2                                    3      mixer
//   5.x, any other minor (5.0 included)    6      endpoint
//   6.0                                    4      endpoint
//   6.1                                    5      endpoint
//   6.x, any other minor                   6      endpoint
//   any other major version                6      endpoint
//
// Class 1 is never returned.

#include <cstdint>

struct OsVersion {
    bool ntFamily = true;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

int GetOsVersionClass(const OsVersion& version);

// Classes 4 and above use the endpoint, those below the mixer.
bool OsVersionClassUsesEndpoint(int versionClass);
