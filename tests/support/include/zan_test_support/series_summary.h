#pragma once
// The two figures every benchmark prints of a series of measurements.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zan_test {

struct SeriesSummary {
    double median = 0;
    double worst = 0;
};

// An empty series summarises as zeros; the median of an even count is the
// mean of the middle two.
inline SeriesSummary Summarise(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {median, values.back()};
}

}  // namespace zan_test
