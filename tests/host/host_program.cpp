// A host as hosts are written: the public header and the shared library,
// nothing else. Blurs a white dot and checks the 3 x 3 result.
#include <cstdio>

#include "corvel.h"

int main() {
    unsigned int buffer[7 * 7] = {};
    buffer[3 * 7 + 3] = 0xFFFFFFFFu;  // the centre of the 5 x 5 frame inside a 1-pixel border
    const int weights[3] = {1, 2, 1};
    const int norms[5] = {4, 4, 4, 4, 4};

    ICorvel* fx = GetCorvel();
    if (fx == nullptr) return std::puts("GetCorvel returned null"), 1;
    int result = fx->GaussianBlur(buffer, 5, 5, 1, weights, norms, norms);
    ReleaseCorvel(fx);

    const unsigned int expected[3][3] = {{0x0F0F0F0F, 0x1F1F1F1F, 0x0F0F0F0F},
                                         {0x1F1F1F1F, 0x3F3F3F3F, 0x1F1F1F1F},
                                         {0x0F0F0F0F, 0x1F1F1F1F, 0x0F0F0F0F}};
    int failures = result == 1 ? 0 : 1;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            bool inPatch = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            unsigned int want = inPatch ? expected[y - 2][x - 2] : 0u;
            if (buffer[y * 7 + x] != want) {
                std::printf("pixel (%d, %d): %08x, expected %08x\n", x, y, buffer[y * 7 + x], want);
                ++failures;
            }
        }
    std::printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
    return failures == 0 ? 0 : 1;
}
