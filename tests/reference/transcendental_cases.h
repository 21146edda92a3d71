// The arguments of the library's exp, log, acos and atan2 that are hardest to
// round, shared by the tests of the C++ build and of the OpenCL device.
#pragma once

#include <utility>
#include <vector>

namespace corvel::testing {

// The arguments whose exact result lies nearest halfway between two floats,
// from a search of every float (the distance in ulps of the double): where
// it is below 1/2, the double is the midpoint itself and rounds to even.
inline std::vector<float> hard_cases() {
    return {
        // exp: 1.27, 2.42, 2.73, 3.60 and 4.0
        -0x1.d2259ap+3f, -0x1.e1dbe2p-8f, 0x1.fdff02p-17f, -0x1.c1c4b8p-10f, -0x1p-25f,
        // log: 0.03, 0.04, 0.08, 0.19, 0.23, 0.23, 0.31 and 0.46
        0x1.b121a6p+76f, 0x1.bacb4ap+25f, 0x1.c09d7cp+27f, 0x1.2f1fd6p+3f, 0x1.22d57p-65f, 0x1.5190cp+78f,
        0x1.827a74p-7f, 0x1.6351d8p+95f,
        // acos: 0.04, 0.28, 0.54, 2.02 and 2.39
        0x1.04c444p-12f, 0x1.110b46p-26f, -0x1.80d99ap-7f, 0x1.145f36p-6f, -0x1.3abeeap-10f,
    };
}

// The same for atan2, from 2^31 pairs: the first four within 10^-4 ulps,
// the result a float denormal; then 0.07, 0.44, 0.51, 0.65 and 0.78.
inline std::vector<std::pair<float, float>> atan2_hard_cases() {
    return {
        {-0x1.bdd7f6p-75f, 0x1.c008p+65f}, {0x1.13ae5ep-105f, 0x1.56cp+32f},  {0x1.640202p-97f, 0x1.68p+35f},
        {-0x1.800c48p-22f, 0x1p+107f},     {0x1.4808b2p+28f, 0x1.5ddfb8p+2f}, {-0x1.281182p+7f, -0x1.7b2418p+2f},
        {0x1.a54d7cp-14f, 0x1.dbaa84p-27f}, {0x1.4fb242p-9f, 0x1.57ea6cp-18f}, {0x1.ad33acp-6f, 0x1.84dfcep+6f},
    };
}

}  // namespace corvel::testing
