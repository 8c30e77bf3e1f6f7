#pragma once
// The arithmetic of one volume step. Everything is 64-bit: offsets come from
// the document as any 32-bit value (INT32_MIN included), and their sum with
// a level must neither overflow nor wrap.
//
// Domains: a change is a negated or plain 32-bit offset (|change| <= 2^31);
// levels are what the back ends report (well inside +-2^62).

#include <cstdint>
#include <string>

#include "button_config.h"
#include "platform/volume.h"

// The change of one step. Crossed on purpose: a step up adds "VolDn"
// (volOffsetDn), a step down subtracts "VolUp" (volOffsetUp).
std::int64_t VolumeChange(bool up, const ButtonConfig& config);

// The sound server's new level, in percent: present + change, never below 0
// and never above 100, except that an output already louder than 100 % (a
// user's boost) is never raised further, nor lowered by a step that would
// raise it.
std::int64_t NextEndpointLevel(std::int64_t present, std::int64_t change);

// The mixer's new level, in percent: present + change within 0..100.
std::int64_t NextMixerLevel(std::int64_t present, std::int64_t change);

// A mixer reading in percent of the element's own range, rounded to the
// nearest; an element without a range reads 0.
std::int64_t MixerPercent(const zan::MixerReading& reading);

// The raw value that gives `percent` (0..100) on the element of `reading`,
// rounded to the nearest, so that 100 % is the element's maximum. When
// `percent` differs from the reading's own but rounding would leave the
// value where it is, the value moves one unit towards it: a coarse element
// (0..31, say) must still follow an offset of 1 %.
std::int64_t MixerValueFor(const zan::MixerReading& reading, std::int64_t percent);

// The popup text: the prompt as it stands (a '%' in it is a character like
// any other), then the level in decimal.
std::wstring VolumeText(const std::wstring& prompt, std::int64_t level);
