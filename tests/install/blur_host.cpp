// A complete host: blurs a black frame with one white pixel with
// GaussianBlur's 3-tap weights 1 2 1, and prints the pixel and its neighbour
// before and after (white ffffff spreads to 3f3f3f and 1f1f1f).
#include <corvel.h>

#include <cstdio>
#include <vector>

int main() {
    const int width = 64, height = 48, r = 1;
    const int weights[3] = {1, 2, 1};
    const int x = width / 2, y = height / 2;
    std::vector<unsigned> frame(width * height, 0);  // RGB pixels 0x00RRGGBB
    frame[y * width + x] = 0xFFFFFF;

    // GaussianBlur works in place on a frame padded by r pixels on every side,
    // with divisors that keep the brightness at the edges (the weights sum to 4).
    std::vector<unsigned> padded((width + 2 * r) * (height + 2 * r), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) padded[(y + r) * (width + 2 * r) + x + r] = frame[y * width + x];
    std::vector<int> columnNorms(width, 4), rowNorms(height, 4);
    columnNorms.front() = columnNorms.back() = rowNorms.front() = rowNorms.back() = 3;

    ICorvel* fx = GetCorvel();
    if (!fx) return 1;
    const int ok = fx->GaussianBlur(padded.data(), width, height, r, weights, columnNorms.data(), rowNorms.data());
    ReleaseCorvel(fx);
    if (ok != 1) return 1;

    const auto blurred = [&](int px, int py) { return padded[(py + r) * (width + 2 * r) + px + r]; };
    std::printf("before %06x %06x, after %06x %06x\n", frame[y * width + x], frame[y * width + x + 1],
                blurred(x, y), blurred(x + 1, y));
    return 0;
}
