// The 16.16 factor tables a host builds for a zoom blur: tap i scales the
// distance from the centre by 1 - strength x i / taps, so the last tap
// reaches (almost) `strength` of the way to the centre.
#pragma once

#include <cmath>
#include <vector>

namespace corvel::tool {

inline std::vector<int> zoom_factors(int taps, float strength) {
    std::vector<int> factors;
    for (int i = 0; i < taps; ++i) factors.push_back(int(std::lround(65536.0 * (1.0 - double(strength) * i / taps))));
    return factors;
}

}  // namespace corvel::tool
