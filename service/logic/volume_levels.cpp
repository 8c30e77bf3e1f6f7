#include "volume_levels.h"

#include <algorithm>
#include <cmath>

std::int64_t VolumeChange(bool up, const ButtonConfig& config) {
    return up ? static_cast<std::int64_t>(config.volOffsetDn)
              : -static_cast<std::int64_t>(config.volOffsetUp);
}

std::int64_t NextEndpointLevel(std::int64_t present, std::int64_t change) {
    const std::int64_t ceiling = std::max<std::int64_t>(100, present);
    return std::clamp<std::int64_t>(present + change, 0, ceiling);
}

std::int64_t NextMixerLevel(std::int64_t present, std::int64_t change) {
    return std::clamp<std::int64_t>(present + change, 0, 100);
}

// Long double holds every difference of two 64-bit values that a range can
// have, where int64 subtraction could overflow on a hostile range.
std::int64_t MixerPercent(const zan::MixerReading& reading) {
    const long double span =
        static_cast<long double>(reading.maximum) - static_cast<long double>(reading.minimum);
    if (span <= 0) {
        return 0;
    }
    const long double offset =
        static_cast<long double>(reading.value) - static_cast<long double>(reading.minimum);
    return std::clamp<std::int64_t>(std::llround(offset * 100 / span), 0, 100);
}

std::int64_t MixerValueFor(const zan::MixerReading& reading, std::int64_t percent) {
    if (reading.maximum <= reading.minimum) {
        return reading.minimum;
    }
    const long double span =
        static_cast<long double>(reading.maximum) - static_cast<long double>(reading.minimum);
    const auto share = static_cast<long double>(std::clamp<std::int64_t>(percent, 0, 100));
    // Bounded before rounding: at the very ends of a 64-bit range the
    // product may round past the maximum, where llround would overflow.
    const long double exact = std::clamp(
        static_cast<long double>(reading.minimum) + share * span / 100,
        static_cast<long double>(reading.minimum), static_cast<long double>(reading.maximum));
    const std::int64_t value = std::llround(exact);
    const std::int64_t present = MixerPercent(reading);
    if (value != reading.value || percent == present) {
        return value;
    }
    if (percent > present) {
        return value < reading.maximum ? value + 1 : value;
    }
    return value > reading.minimum ? value - 1 : value;
}

std::wstring VolumeText(const std::wstring& prompt, std::int64_t level) {
    return prompt + std::to_wstring(level);
}
