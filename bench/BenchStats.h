#pragma once
// Small statistics the benchmarks report beside Google Benchmark's own.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace kyv::bench {

// The median of values (0 when there are none).
inline double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

} // namespace kyv::bench
