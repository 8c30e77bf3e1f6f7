#pragma once
// The system's master playback volume, as the volume keys reach it. Two back
// ends stand behind this seam:
//
// - EndpointVolume: the default output ("default sink") of a sound server
//   spoken to with the PulseAudio client protocol, which PulseAudio and
//   PipeWire's pulse server both serve. Levels are whole percent of the
//   server's normal volume (100 % = PA_VOLUME_NORM). A level above 100 %
//   exists (a user may boost the output) and is reported as it is. A step
//   scales every channel by the same factor, so the balance is kept, and the
//   level of an output is its loudest channel.
// - MixerVolume: the ALSA simple mixer of a card: its "Master" playback
//   volume, or the first element with a playback volume when there is no
//   "Master". Values are raw, in the element's own range; every operation
//   opens the mixer, works and closes it again, so nothing is kept between
//   calls and a card that comes or goes is seen at the next call.
//
// Results: nothing here throws. EndpointVolume reports an EndpointStatus;
// MixerVolume reports nullopt or false when there is no card, no element or
// the operation failed.
//
// Threads: one object is used by one thread at a time. The service connects
// on the main thread at start, steps on the reader thread and destroys the
// object on the main thread after the reader has been joined; the thread
// start and the join hand the object over. Separate objects are independent.
//
// Bounds: no EndpointVolume call holds its caller longer than its bound
// (ENDPOINT_VOLUME_BOUND unless the maker chose another) beyond the moment
// it was called: a server that is gone fails at once, a server that is
// stopped or too slow makes the call give up when the bound runs out, and a
// connection left behind by such a call is dropped and made afresh by the
// next call. MixerVolume calls on a card's own mixer do not block; through
// ALSA's pulse plugin they wait on that sound server, which is why a caller
// turns to the mixer only when no server accepted a connection.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zan {

inline constexpr std::chrono::milliseconds ENDPOINT_VOLUME_BOUND{300};

enum class EndpointStatus {
    Done,          // connected; for a step: read, written if the level changed, read back
    Refused,       // the server refused the new level; the level is the one read back
    NoServer,      // no sound server accepted a connection
    NoDevice,      // a server answers but has no default output
    NotAnswering,  // a server accepted the connection but did not answer in time
};

// A short stable word for logs and tests, e.g. "no-server".
inline const char* EndpointStatusName(EndpointStatus status) {
    switch (status) {
        case EndpointStatus::Done:
            return "done";
        case EndpointStatus::Refused:
            return "refused";
        case EndpointStatus::NoServer:
            return "no-server";
        case EndpointStatus::NoDevice:
            return "no-device";
        case EndpointStatus::NotAnswering:
            return "not-answering";
    }
    return "?";
}

// Picks the new level, in percent, from the present one (the loudest
// channel, in percent). Called at most once per step, on the stepping
// thread, and must not call back into the EndpointVolume.
using EndpointLevelRule = std::function<std::int64_t(std::int64_t presentPercent)>;

struct EndpointStepResult {
    EndpointStatus status = EndpointStatus::NoServer;
    // The loudest channel after the step, in percent; nullopt when it could
    // not be read (every status but Done and Refused, or a read-back that
    // failed).
    std::optional<std::int64_t> level;
};

class EndpointVolume {
public:
    virtual ~EndpointVolume() = default;

    // Connects to the sound server, or keeps a connection that is still
    // alive. Done, NoServer or NotAnswering. Step connects by itself when
    // needed; this call lets a program connect at start.
    virtual EndpointStatus Connect() = 0;

    // One step of the default output: (re)connects when needed, reads the
    // present level, asks `rule` for the new one, writes it unless it equals
    // the present level, and reads the level back. A rule's result outside
    // what the server can take is limited to it. `rule` is not called when
    // the present level cannot be read, so then nothing is written.
    virtual EndpointStepResult Step(const EndpointLevelRule& rule) = 0;
};

// A raw reading of a mixer element: its loudest channel and its range.
struct MixerReading {
    std::int64_t value = 0;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    friend bool operator==(const MixerReading&, const MixerReading&) = default;
};

class MixerVolume {
public:
    virtual ~MixerVolume() = default;

    // The element's loudest playback channel and range; nullopt when the
    // mixer or the element cannot be had or the value cannot be read.
    virtual std::optional<MixerReading> Read() = 0;

    // Writes `value` to every playback channel of the element (ALSA limits
    // it to the element's range); true when the write succeeded.
    virtual bool Write(std::int64_t value) = 0;
};

// The Linux back ends (platform/audio/).

struct SoundServerOptions {
    // A server address as libpulse takes it ("unix:/path/native"); nullopt:
    // libpulse's own choice (PULSE_SERVER, the user's runtime folder, the
    // system server). A server is never started on demand.
    std::optional<std::string> server;
    std::string clientName = "ZanDriverSrv";
    std::chrono::milliseconds bound = ENDPOINT_VOLUME_BOUND;
};
std::unique_ptr<EndpointVolume> MakeSoundServerVolume(SoundServerOptions options = {});

// device: an ALSA control device name; "default" is the default card (or
// what the user's ALSA configuration makes of it).
std::unique_ptr<MixerVolume> MakeAlsaMixerVolume(std::string device = "default");

}  // namespace zan
