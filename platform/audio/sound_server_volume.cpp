// EndpointVolume on the PulseAudio client library, spoken to PulseAudio or to
// PipeWire's pulse server. A plain (non-threaded) main loop is driven by the
// calling thread itself, so no thread of libpulse's runs in the service and
// every wait is a poll() with the time that is left of the call's bound.

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/volume.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <utility>

#include "platform/volume.h"

namespace zan {

namespace {

using Clock = std::chrono::steady_clock;

struct MainloopFree {
    void operator()(pa_mainloop* mainloop) const { pa_mainloop_free(mainloop); }
};
struct ContextRelease {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct OperationUnref {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
using Mainloop = std::unique_ptr<pa_mainloop, MainloopFree>;
using Context = std::unique_ptr<pa_context, ContextRelease>;
using Operation = std::unique_ptr<pa_operation, OperationUnref>;

// The special name the server resolves to its default output.
constexpr const char* DEFAULT_SINK_NAME = "@DEFAULT_SINK@";

// Whole percent, rounded to the nearest: 26214 (what 40 % writes) reads 40.
std::int64_t VolumeToPercent(pa_volume_t volume) {
    return static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(volume) * 100 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
}

pa_volume_t PercentToVolume(std::int64_t percent) {
    const std::int64_t maxPercent = VolumeToPercent(PA_VOLUME_MAX);
    const auto bounded =
        static_cast<std::uint64_t>(std::clamp<std::int64_t>(percent, 0, maxPercent));
    const std::uint64_t volume = (bounded * PA_VOLUME_NORM + 50) / 100;
    return static_cast<pa_volume_t>(std::min<std::uint64_t>(volume, PA_VOLUME_MAX));
}

// What the sink-info callback found. It lives on the stack of the call that
// waits for the answer; that call cancels the operation before it returns,
// so no late answer can reach it.
struct SinkQuery {
    bool found = false;
    std::uint32_t index = 0;
    pa_cvolume volume{};
};

void OnSinkInfo(pa_context* /*context*/, const pa_sink_info* info, int eol, void* userdata) {
    auto* query = static_cast<SinkQuery*>(userdata);
    if (eol == 0 && info != nullptr && !query->found) {
        query->found = true;
        query->index = info->index;
        query->volume = info->volume;
    }
}

void OnSuccess(pa_context* /*context*/, int success, void* userdata) {
    *static_cast<int*>(userdata) = success;
}

class SoundServerVolume final : public EndpointVolume {
public:
    explicit SoundServerVolume(SoundServerOptions options)
        : options_(std::move(options)), mainloop_(pa_mainloop_new()) {}

    EndpointStatus Connect() override { return EnsureConnected(Clock::now() + options_.bound); }

    EndpointStepResult Step(const EndpointLevelRule& rule) override {
        const auto deadline = Clock::now() + options_.bound;
        const EndpointStatus connected = EnsureConnected(deadline);
        if (connected != EndpointStatus::Done) {
            return {connected, std::nullopt};
        }
        SinkQuery present;
        const EndpointStatus read =
            QuerySink(pa_context_get_sink_info_by_name(context_.get(), DEFAULT_SINK_NAME,
                                                       OnSinkInfo, &present),
                      present, deadline);
        if (read != EndpointStatus::Done) {
            return {read, std::nullopt};
        }
        const std::int64_t presentPercent = VolumeToPercent(pa_cvolume_max(&present.volume));
        const std::int64_t chosen = rule(presentPercent);
        EndpointStatus status = EndpointStatus::Done;
        if (chosen != presentPercent) {
            const auto written = WriteSink(present, PercentToVolume(chosen), deadline);
            if (!written) {
                return {EndpointStatus::NotAnswering, std::nullopt};
            }
            status = *written ? EndpointStatus::Done : EndpointStatus::Refused;
        }
        SinkQuery after;
        const EndpointStatus readBack = QuerySink(
            pa_context_get_sink_info_by_index(context_.get(), present.index, OnSinkInfo, &after),
            after, deadline);
        if (readBack != EndpointStatus::Done) {
            return {status, std::nullopt};
        }
        return {status, VolumeToPercent(pa_cvolume_max(&after.volume))};
    }

private:
    EndpointStatus EnsureConnected(Clock::time_point deadline) {
        if (!mainloop_) {
            return EndpointStatus::NoServer;
        }
        if (context_) {
            // A server that went away since the last call has left a hang-up
            // on the socket; handling it shows the connection as failed.
            DispatchPending();
            if (pa_context_get_state(context_.get()) == PA_CONTEXT_READY) {
                return EndpointStatus::Done;
            }
            context_.reset();
        }
        context_.reset(
            pa_context_new(pa_mainloop_get_api(mainloop_.get()), options_.clientName.c_str()));
        if (!context_) {
            return EndpointStatus::NoServer;
        }
        // A service must never start a sound server of its own.
        const char* server = options_.server ? options_.server->c_str() : nullptr;
        if (pa_context_connect(context_.get(), server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            context_.reset();
            return EndpointStatus::NoServer;
        }
        const bool settled = RunUntil(
            [this] {
                const pa_context_state_t state = pa_context_get_state(context_.get());
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            },
            deadline);
        if (!settled) {
            context_.reset();
            return EndpointStatus::NotAnswering;
        }
        if (pa_context_get_state(context_.get()) != PA_CONTEXT_READY) {
            context_.reset();
            return EndpointStatus::NoServer;
        }
        return EndpointStatus::Done;
    }

    void DispatchPending() {
        constexpr int MAX_ROUNDS = 8;
        for (int round = 0; round < MAX_ROUNDS; ++round) {
            if (pa_mainloop_iterate(mainloop_.get(), 0, nullptr) <= 0) {
                return;
            }
        }
    }

    // Runs the main loop until `finished` holds (true) or the deadline has
    // passed (false).
    bool RunUntil(const std::function<bool()>& finished, Clock::time_point deadline) {
        while (!finished()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            const auto timeout = static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX));
            if (pa_mainloop_prepare(mainloop_.get(), timeout) < 0 ||
                pa_mainloop_poll(mainloop_.get()) < 0 ||
                pa_mainloop_dispatch(mainloop_.get()) < 0) {
                return false;
            }
        }
        return true;
    }

    // Waits for a request's answer: true when it came. A request that ran out
    // of time is cancelled, so that its callback never runs, and the
    // connection is dropped: the server is stopped or too slow, and the next
    // call starts afresh.
    bool Await(pa_operation* request, Clock::time_point deadline) {
        if (request == nullptr) {
            context_.reset();
            return false;
        }
        const Operation operation(request);
        const bool ended =
            RunUntil([request] { return pa_operation_get_state(request) != PA_OPERATION_RUNNING; },
                     deadline);
        if (!ended) {
            pa_operation_cancel(request);
        }
        if (!ended || pa_operation_get_state(request) != PA_OPERATION_DONE) {
            context_.reset();
            return false;
        }
        return true;
    }

    EndpointStatus QuerySink(pa_operation* request, const SinkQuery& query,
                             Clock::time_point deadline) {
        if (!Await(request, deadline)) {
            return EndpointStatus::NotAnswering;
        }
        return query.found ? EndpointStatus::Done : EndpointStatus::NoDevice;
    }

    // Scales every channel so that the loudest becomes `loudest`: the
    // balance stays. nullopt: no answer; otherwise whether it was accepted.
    std::optional<bool> WriteSink(const SinkQuery& sink, pa_volume_t loudest,
                                  Clock::time_point deadline) {
        pa_cvolume volume = sink.volume;
        if (pa_cvolume_scale(&volume, loudest) == nullptr) {
            return false;
        }
        int success = 0;
        if (!Await(pa_context_set_sink_volume_by_index(context_.get(), sink.index, &volume,
                                                       OnSuccess, &success),
                   deadline)) {
            return std::nullopt;
        }
        return success != 0;
    }

    SoundServerOptions options_;
    // Before the connection: a connection is released before its main loop.
    Mainloop mainloop_;
    Context context_;
};

}  // namespace

std::unique_ptr<EndpointVolume> MakeSoundServerVolume(SoundServerOptions options) {
    return std::make_unique<SoundServerVolume>(std::move(options));
}

}  // namespace zan
