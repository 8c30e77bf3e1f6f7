// MixerVolume on ALSA's simple mixer. Every call opens the control device,
// finds the element, works and closes everything again.

#include <alsa/asoundlib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/volume.h"

namespace zan {

namespace {

struct MixerClose {
    void operator()(snd_mixer_t* mixer) const { snd_mixer_close(mixer); }
};
struct SelemIdFree {
    void operator()(snd_mixer_selem_id_t* id) const { snd_mixer_selem_id_free(id); }
};
using Mixer = std::unique_ptr<snd_mixer_t, MixerClose>;
using SelemId = std::unique_ptr<snd_mixer_selem_id_t, SelemIdFree>;

constexpr const char* MASTER_ELEMENT = "Master";

// alsa-lib prints every failure to stderr ("cannot find card 0"); a machine
// without a card is a normal case for the service, and the caller gets the
// failure as a result.
void IgnoreAlsaError(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                     const char* /*format*/, ...) {}

void SilenceAlsaErrors() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&IgnoreAlsaError); });
}

// The global configuration is parsed on the first open and kept. It is let
// go after each call, so that the next one parses it again: the default
// device follows whether a sound server runs (the pulse plugin's hook is
// evaluated at parse time), and nothing of it outlives the call.
struct ConfigRelease {
    ~ConfigRelease() { snd_config_update_free_global(); }
};

Mixer OpenMixer(const std::string& device) {
    snd_mixer_t* raw = nullptr;
    if (snd_mixer_open(&raw, 0) < 0) {
        return nullptr;
    }
    Mixer mixer(raw);
    if (snd_mixer_attach(raw, device.c_str()) < 0 ||
        snd_mixer_selem_register(raw, nullptr, nullptr) < 0 || snd_mixer_load(raw) < 0) {
        return nullptr;
    }
    return mixer;
}

bool HasPlaybackVolume(snd_mixer_elem_t* element) {
    return element != nullptr && snd_mixer_selem_is_active(element) != 0 &&
           snd_mixer_selem_has_playback_volume(element) != 0;
}

snd_mixer_elem_t* FindMaster(snd_mixer_t* mixer) {
    snd_mixer_selem_id_t* raw = nullptr;
    if (snd_mixer_selem_id_malloc(&raw) < 0) {
        return nullptr;
    }
    const SelemId id(raw);
    snd_mixer_selem_id_set_index(raw, 0);
    snd_mixer_selem_id_set_name(raw, MASTER_ELEMENT);
    return snd_mixer_find_selem(mixer, raw);
}

// "Master", or the first element with a playback volume when a card has
// none (many USB and HDMI devices call theirs "PCM" or "Speaker").
snd_mixer_elem_t* FindPlaybackVolume(snd_mixer_t* mixer) {
    snd_mixer_elem_t* master = FindMaster(mixer);
    if (HasPlaybackVolume(master)) {
        return master;
    }
    for (snd_mixer_elem_t* element = snd_mixer_first_elem(mixer); element != nullptr;
         element = snd_mixer_elem_next(element)) {
        if (HasPlaybackVolume(element)) {
            return element;
        }
    }
    return nullptr;
}

std::optional<MixerReading> ReadElement(snd_mixer_elem_t* element) {
    long minimum = 0;
    long maximum = 0;
    if (snd_mixer_selem_get_playback_volume_range(element, &minimum, &maximum) < 0) {
        return std::nullopt;
    }
    std::optional<long> loudest;
    for (int channel = 0; channel <= SND_MIXER_SCHN_LAST; ++channel) {
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(channel);
        if (snd_mixer_selem_has_playback_channel(element, id) == 0) {
            continue;
        }
        long value = 0;
        if (snd_mixer_selem_get_playback_volume(element, id, &value) < 0) {
            return std::nullopt;
        }
        loudest = std::max(loudest.value_or(value), value);
    }
    if (!loudest) {
        return std::nullopt;
    }
    return MixerReading{*loudest, minimum, maximum};
}

class AlsaMixerVolume final : public MixerVolume {
public:
    explicit AlsaMixerVolume(std::string device) : device_(std::move(device)) {
        SilenceAlsaErrors();
    }

    std::optional<MixerReading> Read() override {
        const ConfigRelease release;
        const Mixer mixer = OpenMixer(device_);
        snd_mixer_elem_t* element = mixer ? FindPlaybackVolume(mixer.get()) : nullptr;
        if (element == nullptr) {
            return std::nullopt;
        }
        return ReadElement(element);
    }

    bool Write(std::int64_t value) override {
        const ConfigRelease release;
        const Mixer mixer = OpenMixer(device_);
        snd_mixer_elem_t* element = mixer ? FindPlaybackVolume(mixer.get()) : nullptr;
        if (element == nullptr) {
            return false;
        }
        long minimum = 0;
        long maximum = 0;
        if (snd_mixer_selem_get_playback_volume_range(element, &minimum, &maximum) < 0) {
            return false;
        }
        const long bounded = static_cast<long>(std::clamp<std::int64_t>(value, minimum, maximum));
        return snd_mixer_selem_set_playback_volume_all(element, bounded) == 0;
    }

private:
    std::string device_;
};

}  // namespace

std::unique_ptr<MixerVolume> MakeAlsaMixerVolume(std::string device) {
    return std::make_unique<AlsaMixerVolume>(std::move(device));
}

}  // namespace zan
