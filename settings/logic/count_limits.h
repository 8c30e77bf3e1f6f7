#pragma once
// Every count the dialog reads comes from a document that anyone with a text
// editor may change. Each is bounded before anything is sized by it, so a
// damaged or hostile document can neither crash the dialog nor make it
// allocate without bound.

#include <algorithm>
#include <cstdint>

namespace zan::settings {

// Key rows the dialog has controls for; rows the document counts beyond
// these have nowhere to show.
inline constexpr int KEY_ROW_CONTROL_COUNT = 7;

// Entries, entry pictures and captions: far above any real list (the action
// list has twelve entries), low enough that filling seven choice boxes stays
// instant.
inline constexpr int DOCUMENT_LIST_LIMIT = 256;

// Negative counts give 0, counts above the limit give the limit.
constexpr int BoundedCount(std::int32_t count, int limit) {
    return static_cast<int>(std::clamp<std::int32_t>(count, 0, limit));
}

}  // namespace zan::settings
