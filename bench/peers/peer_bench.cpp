// Every effect beside the OpenCV code a user would write for similar work,
// timed in one process: per row, frame size and thread setting the two are
// called in turn, and each keeps the median of its calls. The table printed
// at the end is Corvel's median over the peer's.
//
//     corvel_peer_bench [--calls N] [--size 1080p|2160p|WxH] [--threads one|all] [--only NAME] [--corvel-only]
//
// --only keeps the rows whose name contains NAME; --corvel-only times Corvel
// alone (for a profiler). Both sides read the same BGRA noise frame and write
// into buffers they keep from call to call.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "interface/corvel.h"
#include "runtime/runtime_control.h"

namespace {

using Call = std::function<void()>;

// The frame both sides read, and an output buffer for each.
struct Scene {
    int width, height;
    // Borrowed: main gets the object and releases it after the last scene is gone.
    ICorvel* fx;
    std::vector<unsigned int> src, dst;
    // srcMat is only a header over the memory of `src`. Resizing `src`, or copying the scene,
    // would leave it pointing at the old buffer.
    cv::Mat srcMat, peerDst;

    // dst takes its size from src, which works because src is declared first and so is built
    // first.
    Scene(int w, int h, ICorvel* effects) : width(w), height(h), fx(effects), src(std::size_t(w) * h), dst(src.size()) {
        std::mt19937 random(1);
        for (unsigned int& pixel : src) pixel = random() & 0xFFFFFFu;  // channel 3 stays 0, as in host frames
        srcMat = cv::Mat(h, w, CV_8UC4, src.data());
        // Allocated up front; OpenCV calls that write the same size and type into it reuse this
        // memory, so no allocation is timed.
        peerDst.create(h, w, CV_8UC4);
    }
    std::size_t pixels() const { return src.size(); }
    // The inset of the soft regions: 100 pixels, less on small frames.
    int inset() const { return std::min(100, std::min(width, height) / 8); }
};

// The two closures hold a reference to the Scene they were made from and must not be called after
// it is destroyed.
struct Pair {
    Call corvel, peer;
};

struct Row {
    std::string name;
    std::string peer;
    // The peer's time is that of one call times this: rows without a peer
    // are held against that many frame copies.
    int peerCalls;
    // Called once per frame size, outside the timing. Tables and buffers are built here, and only
    // the two returned calls are measured.
    std::function<Pair(Scene&)> make;
};

// ---- Peers shared by several rows --------------------------------------

// One frame copy: memcpy on one thread, split over OpenCV's threads otherwise.
Call frame_copy(Scene& s) {
    // Captures the scene by reference and writes to peerDst, so it needs the scene alive and
    // peerDst at its created size.
    return [&s] {
        const auto* from = reinterpret_cast<const unsigned char*>(s.src.data());
        unsigned char* to = s.peerDst.data;
        // Four bytes per pixel, 7680 for a width of 1920. Both buffers are continuous, so row r
        // starts at r * rowBytes.
        const std::size_t rowBytes = std::size_t(s.width) * 4;
        // Each stripe copies its own range of rows, so the threads never write the same bytes.
        cv::parallel_for_(cv::Range(0, s.height), [&](const cv::Range& rows) {
            std::memcpy(to + rows.start * rowBytes, from + rows.start * rowBytes, (rows.end - rows.start) * rowBytes);
        });
    };
}

// Turns a radius into OpenCV's odd kernel size: 2 gives 5 x 5, 60 gives 121 x 121.
cv::Size box(int radius) { return cv::Size(2 * radius + 1, 2 * radius + 1); }

// The pixel grid's coordinates, made once per frame size; the centre is
// subtracted every call, as it is a parameter.
struct Grid {
    cv::Mat x, y;
    explicit Grid(const Scene& s) : x(s.height, s.width, CV_32F), y(s.height, s.width, CV_32F) {
        for (int r = 0; r < s.height; ++r)
            for (int c = 0; c < s.width; ++c) {
                // x holds the column and y the row, as cv::remap expects its two maps.
                x.at<float>(r, c) = float(c);
                y.at<float>(r, c) = float(r);
            }
    }
};

// Bilinear remap through 16SC2 maps built from source coordinates.
void remap_through(const Scene& s, const cv::Mat& mapX, const cv::Mat& mapY, int border, cv::Mat& fixedXY,
                   cv::Mat& fraction, cv::Mat& dst) {
    // Splits the float coordinates into whole pixels and an index of the interpolation weights. It
    // runs on every call, so its cost counts as part of the peer's time.
    cv::convertMaps(mapX, mapY, fixedXY, fraction, CV_16SC2);
    cv::remap(s.srcMat, dst, fixedXY, fraction, cv::INTER_LINEAR, border);
}

// ---- The rows ----------------------------------------------------------

Row gaussian_blur(int radius) {
    // Corvel's side takes a padded frame and integer taps, while OpenCV pads by itself; the setup
    // below bridges the two.
    return {"GaussianBlur r=" + std::to_string(radius), "cv::GaussianBlur ksize " + std::to_string(2 * radius + 1), 1,
            [radius](Scene& s) {
                struct State {
                    std::vector<unsigned int> padded;
                    std::vector<int> weights, columnNorms, rowNorms;
                };
                // std::function copies its closure. The shared pointer lets the copies use one set
                // of buffers and keeps them alive as long as either call exists.
                auto st = std::make_shared<State>();
                const int paddedWidth = s.width + 2 * radius;
                // A border of `radius` zero pixels on every side: 1920 x 1080 with radius 8
                // becomes 1936 x 1096. The frame is copied into the middle.
                st->padded.assign(std::size_t(paddedWidth) * (s.height + 2 * radius), 0);
                for (int y = 0; y < s.height; ++y)
                    std::copy_n(s.src.begin() + std::ptrdiff_t(y) * s.width, s.width,
                                st->padded.begin() + std::ptrdiff_t(y + radius) * paddedWidth + radius);
                // OpenCV's own taps for this size in 12-bit fixed point: the same blur on both sides.
                const cv::Mat taps = cv::getGaussianKernel(2 * radius + 1, 0, CV_64F);
                int sum = 0;
                for (int i = 0; i < taps.rows; ++i) {
                    // With radius 2 the taps 1, 4, 6, 4, 1 sixteenths become 256, 1024, 1536,
                    // 1024, 256. Rounding can move the total off 4096 for other radii, so the sum
                    // is added up rather than assumed.
                    st->weights.push_back(int(std::lround(taps.at<double>(i) * 4096)));
                    sum += st->weights.back();
                }
                // One divisor for each column and each row. They are all the full sum, as the taps
                // are not cut at the frame's edges.
                st->columnNorms.assign(s.width, sum);
                st->rowNorms.assign(s.height, sum);
                return Pair{[&s, st, radius] {
                                // Works in place on the padded buffer, so a later call blurs an
                                // already blurred frame. The peer reads the untouched source each
                                // time.
                                s.fx->GaussianBlur(st->padded.data(), s.width, s.height, radius, st->weights.data(),
                                                   st->columnNorms.data(), st->rowNorms.data());
                            },
                            [&s, radius] { cv::GaussianBlur(s.srcMat, s.peerDst, box(radius), 0); }};
            }};
}

Row glow(int radius) {
    return {"Glow r=" + std::to_string(radius), "two cv::blur of the same radius", 1, [radius](Scene& s) {
                // Holds the first blur's result. OpenCV allocates it in the untimed first call and
                // reuses it afterwards.
                auto once = std::make_shared<cv::Mat>();
                return Pair{[&s, radius] {
                                s.fx->Glow(s.src.data(), s.dst.data(), s.width, s.height, radius, 0.5f, 1);
                            },
                            [&s, once, radius] {
                                // The second blur reads what the first wrote; going through a
                                // separate image keeps the source frame intact for the next call.
                                cv::blur(s.srcMat, *once, box(radius));
                                cv::blur(*once, s.peerDst, box(radius));
                            }};
            }};
}

Row dreamy() {
    return {"Dreamy r=10", "one cv::blur", 1, [](Scene& s) {
                return Pair{[&s] {
                                // Top, bottom, right and left of the region. At 1920 x 1080 they
                                // are 100, 980, 1820, 100; at 320 x 240 the inset falls to 30,
                                // giving 30, 210, 290, 30.
                                s.fx->Dreamy(s.src.data(), s.dst.data(), s.width, s.height, 10, s.inset(),
                                             s.height - s.inset(), s.width - s.inset(), s.inset(), true, 0, 0.3f,
                                             false);
                            },
                            [&s] { cv::blur(s.srcMat, s.peerDst, box(10)); }};
            }};
}

// The lens of the fish-eye benchmark: strength 0.05 over 0.95 of half the
// height. The peer bulges every pixel's distance by the same exp formula.
Row fish_eye() {
    return {"FishEye", "maps per call, cv::remap bilinear 16SC2", 1, [](Scene& s) {
                // Every intermediate image is a member, so the repeated calls find their buffers
                // already allocated.
                struct State {
                    Grid grid;
                    cv::Mat dx, dy, rho, theta, distance, mapX, mapY, fixedXY, fraction;
                    explicit State(const Scene& s) : grid(s) {}
                };
                auto st = std::make_shared<State>(s);
                return Pair{[&s] {
                                s.fx->FishEye(s.src.data(), s.dst.data(), s.width, s.height, 0.05f, 0.95f,
                                              s.width / 2, s.height / 2, true, true);
                            },
                            [&s, st] {
                                const float strength = 0.05f, cx = float(s.width / 2), cy = float(s.height / 2);
                                // The lens radius in pixels: 0.5 * 0.95 * 1080 = 513 for a full-HD
                                // frame.
                                const float radius = 0.5f * 0.95f * float(std::min(s.width, s.height));
                                // Chosen so that the mapping (exp(k * rho) - 1) / strength returns
                                // exactly `radius` at rho = radius. For 513 that is ln(26.65) /
                                // 513, about 0.0064, and the bulge joins the untouched outside
                                // without a jump.
                                const float logFactor = std::log(1.0f + strength * radius) / radius;
                                cv::subtract(st->grid.x, cx, st->dx);
                                cv::subtract(st->grid.y, cy, st->dy);
                                // The angle is kept for the way back; only the distance from the
                                // centre is changed.
                                cv::cartToPolar(st->dx, st->dy, st->rho, st->theta);
                                st->rho.convertTo(st->distance, CV_32F, logFactor);
                                cv::exp(st->distance, st->distance);
                                // Together with the two steps above: a pixel at distance 256.5,
                                // half the radius, gets exp(1.641) = 5.16 and reads from (5.16 -
                                // 1) / 0.05, about 83 pixels from the centre. The middle is
                                // therefore magnified.
                                st->distance.convertTo(st->distance, CV_32F, 1.0 / strength, -1.0 / strength);
                                // The bulge shrinks distances inside the circle and grows them outside:
                                // the smaller of the two leaves the outside in place, as the effect does.
                                cv::min(st->distance, st->rho, st->distance);
                                cv::polarToCart(st->distance, st->theta, st->mapX, st->mapY);
                                // The polar coordinates are relative to the centre, so it has to
                                // be added back before the maps address pixels.
                                cv::add(st->mapX, cx, st->mapX);
                                cv::add(st->mapY, cy, st->mapY);
                                remap_through(s, st->mapX, st->mapY, cv::BORDER_REPLICATE, st->fixedXY,
                                              st->fraction, s.peerDst);
                            }};
            }};
}

// Six segments turned by 0.4, read around a third of the frame. The peer
// folds every angle into the first wedge, mirrored every other wedge.
Row kaleidoscope() {
    return {"Kaleidoscope", "maps per call, cv::remap bilinear 16SC2", 1, [](Scene& s) {
                // The wedge arithmetic has its own `fraction`; the remap's interpolation indices
                // go to mapFraction so that the two don't share an image of different types.
                struct State {
                    Grid grid;
                    cv::Mat dx, dy, rho, theta, wedges, whole, fraction, folded, mapX, mapY, fixedXY, mapFraction;
                    explicit State(const Scene& s) : grid(s) {}
                };
                auto st = std::make_shared<State>(s);
                return Pair{[&s] {
                                s.fx->Kaleidoscope(s.src.data(), s.dst.data(), s.width, s.height, 0.4f, 6,
                                                   s.width / 3, s.height / 3, true);
                            },
                            [&s, st] {
                                // Six segments of 60 degrees, each made of a wedge of 30 degrees
                                // and its mirror image.
                                const float offset = 0.4f, wedge = float(CV_PI / 6);
                                // The point the source is read around. The output is centred on
                                // half the width and height instead, so this is added only after
                                // the folding.
                                const float cx = float(s.width / 3), cy = float(s.height / 3);
                                cv::subtract(st->grid.x, float(s.width / 2), st->dx);
                                cv::subtract(st->grid.y, float(s.height / 2), st->dy);
                                cv::cartToPolar(st->dx, st->dy, st->rho, st->theta);
                                // Half-wedges from the offset; the nearest even count of them folds the angle.
                                st->theta.convertTo(st->wedges, CV_32F, 0.5 / wedge, -0.5 * offset / wedge);
                                // Converting to integers rounds to the nearest, not down, which
                                // leaves a fraction between -0.5 and 0.5 whose sign tells the two
                                // mirrored halves apart.
                                st->wedges.convertTo(st->whole, CV_32S);
                                st->whole.convertTo(st->whole, CV_32F);
                                cv::subtract(st->wedges, st->whole, st->fraction);
                                // Dropping the sign does the mirroring. At 50 degrees past the
                                // offset the value is 0.833, the nearest whole is 1 and the
                                // fraction -0.167, which folds to 10 degrees, the same as for a
                                // pixel at 10 degrees.
                                st->folded = cv::abs(st->fraction);
                                // Scales 0 to 0.5 back to an angle between offset and offset +
                                // wedge.
                                st->folded.convertTo(st->folded, CV_32F, 2 * wedge, offset);
                                cv::polarToCart(st->rho, st->folded, st->mapX, st->mapY);
                                cv::add(st->mapX, cx, st->mapX);
                                cv::add(st->mapY, cy, st->mapY);
                                // With the source point off the centre, distances of up to about
                                // 1101 pixels at full HD reach past the frame, and wrapping brings
                                // those reads back inside.
                                remap_through(s, st->mapX, st->mapY, cv::BORDER_WRAP, st->fixedXY,
                                              st->mapFraction, s.peerDst);
                            }};
            }};
}

// A chromatic key with a chromatic target, tolerance 70.
Row replace_color() {
    return {"ReplaceColor", "cv::cvtColor to YUV + cv::inRange + copyTo", 1, [](Scene& s) {
                struct State {
                    cv::Mat yuv, mask, target;
                };
                auto st = std::make_shared<State>();
                // A frame filled with one colour, made once, so that a call pays only for the
                // masked copy.
                st->target = cv::Mat(s.height, s.width, CV_8UC4, cv::Scalar(140, 150, 128, 0));
                return Pair{[&s] {
                                s.fx->ReplaceColor(s.src.data(), s.dst.data(), s.width, s.height, 0, 90, 180, 0,
                                                   150, 140, 70, 1);
                            },
                            [&s, st] {
                                // Takes the four-channel frame and gives three channels, which is
                                // why the bounds below have three values.
                                cv::cvtColor(s.srcMat, st->yuv, cv::COLOR_BGR2YUV);
                                // Any luma; U 90 and V 180 of the key, each within the tolerance.
                                cv::inRange(st->yuv, cv::Scalar(0, 20, 110), cv::Scalar(255, 160, 250), st->mask);
                                // The whole frame goes first and the target is laid over it
                                // through the mask. The other order would erase the replaced
                                // pixels.
                                s.srcMat.copyTo(s.peerDst);
                                st->target.copyTo(s.peerDst, st->mask);
                            }};
            }};
}

// Tap i scales the position by 1 - i / 64.
std::vector<int> zoom_factors(int taps) {
    std::vector<int> factors;
    // 65536 stands for a scale of 1. Tap 0 leaves the position alone and tap 15 has 50176, or
    // 0.765625.
    for (int i = 0; i < taps; ++i) factors.push_back(65536 - 1024 * i);
    return factors;
}

Row radial_blur() {
    // The last number must match the peer's label: one copy is run and its time is multiplied by
    // 16.
    return {"RadialBlur 16 taps", "16 frame copies", 16, [](Scene& s) {
                // The effect gets raw pointers into these vectors, so the closure shares their
                // ownership to keep them valid from call to call.
                auto factors = std::make_shared<std::vector<int>>(zoom_factors(16));
                auto offsets = std::make_shared<std::vector<int>>(16, 0);
                return Pair{[&s, factors, offsets] {
                                // The same factors serve for both axes, and the sixteen offsets
                                // are zero.
                                s.fx->RadialBlur(s.src.data(), s.dst.data(), s.width, s.height, factors->data(),
                                                 factors->data(), offsets->data(), 16, 16);
                            },
                            frame_copy(s)};
            }};
}

Row light_ray() {
    return {"LightRay 16 taps", "16 frame copies", 16, [](Scene& s) {
                auto factors = std::make_shared<std::vector<int>>(zoom_factors(16));
                return Pair{[&s, factors] {
                                // Zooms about the frame's middle, with one set of factors for both
                                // axes.
                                s.fx->LightRay(s.src.data(), s.dst.data(), s.width, s.height, 16, 16, s.width / 2,
                                               s.height / 2, factors->data(), factors->data(), 1);
                            },
                            frame_copy(s)};
            }};
}

Row moon_light() {
    // The multiplier of 20 follows the 20 passed to the effect; change them together or the ratio
    // loses its meaning.
    return {"MoonLight 20", "20 frame copies", 20, [](Scene& s) {
                return Pair{[&s] {
                                s.fx->MoonLight(s.src.data(), s.dst.data(), s.width, s.height, 20, s.inset(),
                                                s.height - s.inset(), s.width - s.inset(), s.inset(), true, 0,
                                                0.3f, false);
                            },
                            frame_copy(s)};
            }};
}

Row bloom() {
    // 8 * 6 = 48 copies stand for the two counts passed below. The multiplier has to follow if
    // either count is changed.
    return {"Bloom 6x8", "48 frame copies", 48, [](Scene& s) {
                return Pair{[&s] {
                                s.fx->Bloom(s.src.data(), s.dst.data(), s.width, s.height, 960, 0, 8, 6, 1.0f, 0.3f,
                                            1.0f, true);
                            },
                            frame_copy(s)};
            }};
}

// Luma, a blur of radius 12 and one of 2, their comparison, back to BGRA.
Row woodcut() {
    return {"Woodcut 12.7", "gray, two cv::blur, compare", 1, [](Scene& s) {
                struct State {
                    cv::Mat gray, coarse, fine, mask;
                };
                auto st = std::make_shared<State>();
                return Pair{[&s] { s.fx->Woodcut(s.src.data(), s.dst.data(), s.width, s.height, 12.7f, 1); },
                            [&s, st] {
                                // From here on there is one channel instead of four, so both blurs
                                // work on a quarter of the data.
                                cv::cvtColor(s.srcMat, st->gray, cv::COLOR_BGRA2GRAY);
                                cv::blur(st->gray, st->coarse, box(12));
                                cv::blur(st->gray, st->fine, box(2));
                                // Lowering the coarse blur by 2.5 percent decides flat areas: at
                                // gray 200 the limit is 195 and 200 lies above it, giving white.
                                // At gray 10 the limit rounds back to 10, so the result is black.
                                st->coarse.convertTo(st->coarse, CV_8U, 0.975);
                                // Writes 255 where the fine blur is strictly greater and 0
                                // elsewhere, already a black and white image.
                                cv::compare(st->fine, st->coarse, st->mask, cv::CMP_GT);
                                cv::cvtColor(st->mask, s.peerDst, cv::COLOR_GRAY2BGRA);
                            }};
            }};
}

// Blur, quantise by a table, emboss the luma, add the relief to each channel.
Row abstractionism() {
    return {"Abstractionism", "cv::blur, LUT, gray, filter2D, addWeighted", 1, [](Scene& s) {
                struct State {
                    cv::Mat blurred, steps, levels, gray, relief, relief4, emboss;
                };
                auto st = std::make_shared<State>();
                st->steps.create(1, 256, CV_8U);
                // Integer division rounds down to a multiple of 48: 100 becomes 96 and 255 becomes
                // 240.
                for (int v = 0; v < 256; ++v) st->steps.at<unsigned char>(v) = static_cast<unsigned char>(v / 48 * 48);
                // Takes the lower left neighbour minus the upper right one. The weights add up to
                // zero, so flat areas give no relief.
                st->emboss = (cv::Mat_<float>(3, 3) << 0, 0, -1, 0, 0, 0, 1, 0, 0);
                return Pair{[&s] {
                                s.fx->Abstractionism(s.src.data(), s.dst.data(), s.width, s.height, 1.5f, 3, 48, 1);
                            },
                            [&s, st] {
                                cv::blur(s.srcMat, st->blurred, box(3));
                                // A table with a single channel is applied to each channel of the
                                // image alike.
                                cv::LUT(st->blurred, st->steps, st->levels);
                                cv::cvtColor(st->levels, st->gray, cv::COLOR_BGRA2GRAY);
                                // The offset of 128 lets negative differences fit into 8 bits;
                                // anything outside 0 to 255 is clamped.
                                cv::filter2D(st->gray, st->relief, CV_8U, st->emboss, cv::Point(-1, -1), 128);
                                cv::cvtColor(st->relief, st->relief4, cv::COLOR_GRAY2BGRA);
                                // Equals level + 1.5 * (relief - 128), so flat areas keep their
                                // colour. Level 96 with a difference of 48 has relief 176 and
                                // gives 96 + 264 - 192 = 168.
                                cv::addWeighted(st->levels, 1.0, st->relief4, 1.5, -128 * 1.5, s.peerDst);
                            }};
            }};
}

// Blur, then per channel the length of the central differences.
Row color_edge() {
    return {"ColorEdge r=2", "cv::blur, two Sobel ksize 1, magnitude", 1, [](Scene& s) {
                struct State {
                    // fx and fy are the gradients as floats here, not to be confused with the
                    // scene's effect object.
                    cv::Mat blurred, gx, gy, fx, fy, length;
                };
                auto st = std::make_shared<State>();
                return Pair{[&s] { s.fx->ColorEdge(s.src.data(), s.dst.data(), s.width, s.height, 2, 1); },
                            [&s, st] {
                                cv::blur(s.srcMat, st->blurred, box(2));
                                // Kernel size 1 means the plain difference of the two neighbours,
                                // without smoothing across. It ranges from -255 to 255 and so
                                // needs signed 16 bits.
                                cv::Sobel(st->blurred, st->gx, CV_16S, 1, 0, 1);
                                cv::Sobel(st->blurred, st->gy, CV_16S, 0, 1, 1);
                                // cv::magnitude accepts only floating-point input, which makes
                                // these two conversions necessary.
                                st->gx.convertTo(st->fx, CV_32F);
                                st->gy.convertTo(st->fy, CV_32F);
                                cv::magnitude(st->fx, st->fy, st->length);
                                // Clamps to 255: differences of 255 in both directions have a
                                // length of about 361.
                                st->length.convertTo(s.peerDst, CV_8U);
                            }};
            }};
}

// Luma blurred twice, stretched about its mean, tinted per channel by a table.
Row chinese_painting() {
    return {"ChinesePainting r=3", "gray, two cv::blur, mean, convertTo, LUT", 1, [](Scene& s) {
                struct State {
                    cv::Mat gray, once, twice, stretched, gray4, tint;
                };
                auto st = std::make_shared<State>();
                // Four channels, so that cv::LUT applies a different curve to each channel.
                st->tint.create(1, 256, CV_8UC4);
                const int factors[3] = {204, 210, 215};
                for (int v = 0; v < 256; ++v)
                    for (int c = 0; c < 4; ++c) {
                        // A gray of 100 in the first channel gives 100 * 204 >> 8 = 79. Channel 3
                        // is forced to 0 for every value.
                        const int t = c < 3 ? v * factors[c] >> 8 : 0;
                        // Doubles the lower half and turns the rest white: 79 becomes 157 and 128
                        // becomes 255, so the curve has no jump at the switch.
                        st->tint.at<cv::Vec4b>(v)[c] = static_cast<unsigned char>(t > 128 ? 255 : 510 * t >> 8);
                    }
                return Pair{[&s] { s.fx->ChinesePainting(s.src.data(), s.dst.data(), s.width, s.height, 3, 1); },
                            [&s, st] {
                                cv::cvtColor(s.srcMat, st->gray, cv::COLOR_BGRA2GRAY);
                                cv::blur(st->gray, st->once, box(3));
                                cv::blur(st->once, st->twice, box(3));
                                const double mean = cv::mean(st->twice)[0], gain = 1.3763819;
                                // Stretches about the mean, which itself stays put: with a mean of
                                // 100, gray 150 becomes 100 + 1.376 * 50, rounded to 169. The gain
                                // is tan(120 * pi / 400), the form color_painting uses.
                                st->twice.convertTo(st->stretched, CV_8U, gain, mean * (1 - gain));
                                cv::cvtColor(st->stretched, st->gray4, cv::COLOR_GRAY2BGRA);
                                cv::LUT(st->gray4, st->tint, s.peerDst);
                            }};
            }};
}

// Unsharp mask, colour dodge with a 121 x 121 blur of the negative luma, the
// dodged luma toned by a table and put into the sharpened colour's HLS.
Row pen_ink() {
    return {"PenInk", "GaussianBlur 13, addWeighted, blur 121, divide, HLS, LUT", 1, [](Scene& s) {
                struct State {
                    cv::Mat soft, sharp, gray, negative, wide, dodged, tone, toned, bgr, hls;
                };
                auto st = std::make_shared<State>();
                st->tone.create(1, 256, CV_8U);
                const int black = 51;  // trunc(0.4 * 128)
                // Everything up to 51 turns black and the rest is spread over 0 to 225: 153 gives
                // 102 * 225 / 204 = 112, and 255 gives 225.
                for (int v = 0; v < 256; ++v)
                    st->tone.at<unsigned char>(v) =
                        static_cast<unsigned char>(v <= black ? 0 : (v - black) * 225 / (255 - black));
                return Pair{[&s] { s.fx->PenInk(s.src.data(), s.dst.data(), s.width, s.height, 0.4f, true); },
                            [&s, st] {
                                cv::GaussianBlur(s.srcMat, st->soft, cv::Size(13, 13), 0);
                                // Five times the frame minus four times its blur, scaled by 225 /
                                // 255. The weights add up to 225 / 255, so a flat 255 becomes 225,
                                // while results outside 0 to 255 are clamped.
                                cv::addWeighted(s.srcMat, 5.0 * 225 / 255, st->soft, -4.0 * 225 / 255, 0, st->sharp);
                                cv::cvtColor(st->sharp, st->gray, cv::COLOR_BGRA2GRAY);
                                cv::bitwise_not(st->gray, st->negative);
                                cv::blur(st->negative, st->wide, box(60));
                                // Inverting the blurred negative gives the divisor of the dodge,
                                // in effect the local mean of the gray.
                                cv::bitwise_not(st->wide, st->wide);
                                // Scales the quotient by 256: gray 100 over a surrounding of 200
                                // gives 128. A pixel as bright as its surroundings reaches 256 and
                                // is clamped to white, leaving only the darker strokes.
                                cv::divide(st->gray, st->wide, st->dodged, 256);
                                cv::LUT(st->dodged, st->tone, st->toned);
                                // The HLS conversion takes three channels, so the fourth is
                                // dropped first and added again at the end.
                                cv::cvtColor(st->sharp, st->bgr, cv::COLOR_BGRA2BGR);
                                cv::cvtColor(st->bgr, st->hls, cv::COLOR_BGR2HLS);
                                // Copies channel 0 of the toned gray to channel 1 of the HLS
                                // image, the lightness. cv::mixChannels needs an allocated
                                // destination, which the conversion above has provided.
                                const int intoLightness[] = {0, 1};
                                cv::mixChannels(&st->toned, 1, &st->hls, 1, intoLightness, 1);
                                cv::cvtColor(st->hls, st->bgr, cv::COLOR_HLS2BGR);
                                cv::cvtColor(st->bgr, s.peerDst, cv::COLOR_BGR2BGRA);
                            }};
            }};
}

// Two luma blurs make the lines, thresholded at their mean, blurred and
// stretched; a blurred, lightened copy is overlaid with them.
Row color_painting() {
    return {"ColorPainting", "gray, four cv::blur, absdiff, threshold, LUT, overlay by multiply", 1, [](Scene& s) {
                struct State {
                    cv::Mat gray, first, second, edges, lines, lines4, colour, light, low, high, inverse, mask, level;
                };
                auto st = std::make_shared<State>();
                // Lifts black to 30 and keeps white: 0 gives 30, 128 gives 30 + 112 = 142 and 255
                // gives 255.
                st->level.create(1, 256, CV_8U);
                for (int v = 0; v < 256; ++v)
                    st->level.at<unsigned char>(v) = static_cast<unsigned char>(30 + (255 - 30) * v / 255);
                return Pair{[&s] {
                                s.fx->ColorPainting(s.src.data(), s.dst.data(), s.width, s.height, 1, 3, 1, 4, 100,
                                                    40, 30, true);
                            },
                            [&s, st] {
                                cv::cvtColor(s.srcMat, st->gray, cv::COLOR_BGRA2GRAY);
                                cv::blur(st->gray, st->first, box(1));
                                cv::blur(st->gray, st->second, box(3));
                                // Two blurs of different width agree in flat areas and differ near
                                // edges, so the difference marks the edges. The inversion after it
                                // makes them dark on white.
                                cv::absdiff(st->first, st->second, st->edges);
                                cv::bitwise_not(st->edges, st->edges);
                                // The mean is computed as an argument, before the threshold
                                // overwrites the same image. Values above it turn 255, the others
                                // 0.
                                cv::threshold(st->edges, st->edges, cv::mean(st->edges)[0], 255, cv::THRESH_BINARY);
                                cv::blur(st->edges, st->lines, box(1));
                                // tan(140 * pi / 400) is about 1.96. With a mean of 200, a line
                                // value of 150 moves to about 102.
                                const double gain = std::tan((40 + 100) * CV_PI / 400), mean = cv::mean(st->lines)[0];
                                st->lines.convertTo(st->lines, CV_8U, gain, mean * (1 - gain));
                                cv::cvtColor(st->lines, st->lines4, cv::COLOR_GRAY2BGRA);
                                cv::blur(s.srcMat, st->colour, box(4));
                                cv::LUT(st->colour, st->level, st->light);
                                // The half of the overlay for dark colours, light * lines / 128.
                                // It has to come before lines4 is inverted in place below.
                                cv::multiply(st->light, st->lines4, st->low, 1.0 / 128);
                                cv::bitwise_not(st->light, st->inverse);
                                cv::bitwise_not(st->lines4, st->lines4);
                                cv::multiply(st->inverse, st->lines4, st->high, 1.0 / 128);
                                // Completes the half for bright colours, 255 - (255 - light) *
                                // (255 - lines) / 128. Under a black line, light 200 gives 255 -
                                // 110 = 145, where the dark formula would give 0.
                                cv::bitwise_not(st->high, st->high);
                                // Compares each channel separately, so one pixel can take its
                                // channels from different halves.
                                cv::compare(st->light, cv::Scalar::all(128), st->mask, cv::CMP_GT);
                                // Fills the output with the dark half; the masked copy then
                                // replaces the channels above 128.
                                st->low.copyTo(s.peerDst);
                                st->high.copyTo(s.peerDst, st->mask);
                            }};
            }};
}

// HLS lightness dodged with its blurred negative, edges from a 3 x 3
// gradient, stretched, stroke texture added, back into the colour.
Row pencil_sketch() {
    return {"PencilSketch", "HLS, blur, divide, Sobel 3x3, magnitude, compare, add, HLS back", 1, [](Scene& s) {
                struct State {
                    std::vector<int> strokes;
                    cv::Mat strokeImage, bgr, hls, lightness, negative, dodged, gx, gy, fx, fy, gradient, edges;
                };
                auto st = std::make_shared<State>();
                // Two runs of width + height - 1 values, one for each diagonal direction: 5998 for
                // full HD, with 0 to 2998 for x + y and 2999 to 5997 for x - y.
                st->strokes.resize(std::size_t(2) * (s.width + s.height) - 2);
                std::mt19937 random(2);
                // Values from 0 to 24, so the sum of two is at most 48 and fits the 8-bit texture
                // image.
                for (int& v : st->strokes) v = int(random() % 25);
                // The texture as an image, made once: the peer adds it per call.
                st->strokeImage.create(s.height, s.width, CV_8U);
                for (int y = 0; y < s.height; ++y)
                    for (int x = 0; x < s.width; ++x)
                        st->strokeImage.at<unsigned char>(y, x) = static_cast<unsigned char>(
                            st->strokes[x + y] + st->strokes[s.width + 2 * s.height - 2 + x - y]);
                return Pair{[&s, st] {
                                s.fx->PencilSketch(s.src.data(), s.dst.data(), s.width, s.height, 8, 20, 40,
                                                   st->strokes.data(), true);
                            },
                            [&s, st] {
                                cv::cvtColor(s.srcMat, st->bgr, cv::COLOR_BGRA2BGR);
                                cv::cvtColor(st->bgr, st->hls, cv::COLOR_BGR2HLS);
                                // Channel 1 of HLS is the lightness; hue and saturation stay in
                                // `hls` for the way back.
                                cv::extractChannel(st->hls, st->lightness, 1);
                                cv::bitwise_not(st->lightness, st->negative);
                                cv::blur(st->negative, st->negative, box(8));
                                // The second inversion turns the blurred negative into the local
                                // mean of the lightness, the divisor of the dodge below.
                                cv::bitwise_not(st->negative, st->negative);
                                cv::divide(st->lightness, st->negative, st->dodged, 256);
                                // Clamps at 0, so values below 55 all become black.
                                cv::subtract(st->dodged, cv::Scalar::all(55), st->dodged);
                                // A 3 x 3 Sobel reaches 4 * 255 = 1020 in size and has a sign,
                                // which 8 bits could not hold.
                                cv::Sobel(st->dodged, st->gx, CV_16S, 1, 0, 3);
                                cv::Sobel(st->dodged, st->gy, CV_16S, 0, 1, 3);
                                st->gx.convertTo(st->fx, CV_32F);
                                st->gy.convertTo(st->fy, CV_32F);
                                cv::magnitude(st->fx, st->fy, st->gradient);
                                // The limit is about 44.7. A straight step of d levels has a
                                // gradient of 4 * d, so 12 levels count as an edge and 11 do not.
                                cv::compare(st->gradient, std::sqrt(2000.0), st->edges, cv::CMP_GT);
                                // The mask limits the darkening to edge pixels. Source and
                                // destination are the same image, so the others keep their value.
                                cv::subtract(st->dodged, cv::Scalar::all(40), st->dodged, st->edges);
                                // Contrast 1.3 about 128: 128 stays and 200 becomes 222.
                                st->dodged.convertTo(st->dodged, CV_8U, 1.3, 128 * (1 - 1.3));
                                cv::add(st->dodged, st->strokeImage, st->dodged);
                                // Replaces only the lightness, so the result keeps the hue and
                                // saturation of the frame.
                                cv::insertChannel(st->dodged, st->hls, 1);
                                cv::cvtColor(st->hls, st->bgr, cv::COLOR_HLS2BGR);
                                cv::cvtColor(st->bgr, s.peerDst, cv::COLOR_BGR2BGRA);
                            }};
            }};
}

// Three layers: contrast, blur and luma (gray and base), a Prewitt gradient
// of the input's luma compared with the threshold (edges).
Row pencil_sketch2() {
    return {"PencilSketch2", "convertTo, blur, gray, two filter2D, magnitude, compare", 1, [](Scene& s) {
                struct State {
                    std::vector<unsigned int> edgeDst, grayDst;
                    cv::Mat contrast, blurred, gray, base, luma, gx, gy, gradient, edges, prewittX, prewittY;
                    cv::Mat grayLayer, edgeLayer;
                };
                auto st = std::make_shared<State>();
                st->edgeDst.resize(s.pixels());
                st->grayDst.resize(s.pixels());
                // Headers over the two vectors, without a copy. Both sides write their layers into
                // the same memory, and the vectors must not be resized from here on.
                st->grayLayer = cv::Mat(s.height, s.width, CV_32S, st->grayDst.data());
                st->edgeLayer = cv::Mat(s.height, s.width, CV_32S, st->edgeDst.data());
                st->prewittX = (cv::Mat_<float>(3, 3) << -1, 0, 1, -1, 0, 1, -1, 0, 1);
                // The transpose turns the horizontal gradient into the vertical one.
                st->prewittY = st->prewittX.t();
                return Pair{[&s, st] {
                                s.fx->PencilSketch2(s.src.data(), s.dst.data(), s.width, s.height, 0, 20, 255,
                                                    st->edgeDst.data(), st->grayDst.data());
                            },
                            [&s, st] {
                                s.srcMat.convertTo(st->contrast, CV_8U, 1.2, 128 * (1 - 1.2));
                                cv::blur(st->contrast, st->blurred, box(4));
                                cv::cvtColor(st->blurred, st->gray, cv::COLOR_BGRA2GRAY);
                                // The layer already has this size and type, so the conversion
                                // writes straight into grayDst instead of allocating.
                                st->gray.convertTo(st->grayLayer, CV_32S);
                                // The base is the gray layer raised by 25 and clamped at 255, so
                                // the layer must be saved from the unraised gray.
                                cv::add(st->gray, cv::Scalar::all(25), st->base);
                                cv::cvtColor(st->base, s.peerDst, cv::COLOR_GRAY2BGRA);
                                cv::cvtColor(s.srcMat, st->luma, cv::COLOR_BGRA2GRAY);
                                // Float output keeps the sign and the full range; an 8-bit result
                                // would lose the negative half of the gradient.
                                cv::filter2D(st->luma, st->gx, CV_32F, st->prewittX);
                                cv::filter2D(st->luma, st->gy, CV_32F, st->prewittY);
                                cv::magnitude(st->gx, st->gy, st->gradient);
                                // A straight step of d levels gives a gradient of 3 * d here: 15
                                // levels make 45 and pass the limit of about 44.7, while 14 make
                                // 42 and do not.
                                cv::compare(st->gradient, std::sqrt(2000.0), st->edges, cv::CMP_GT);
                                st->edges.convertTo(st->edgeLayer, CV_32S);
                            }};
            }};
}

// The order here is the order of the runs and of the final table.
std::vector<Row> all_rows() {
    return {gaussian_blur(2), gaussian_blur(8), glow(5),  glow(60),        dreamy(),       fish_eye(),
            kaleidoscope(),   replace_color(),  radial_blur(), light_ray(), moon_light(),   bloom(),
            woodcut(),        abstractionism(), color_edge(),  chinese_painting(), pen_ink(), color_painting(),
            pencil_sketch(),  pencil_sketch2()};
}

// ---- Timing ------------------------------------------------------------

double seconds_of(const Call& call) {
    // The steady clock never jumps back when the system time is set.
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, as it has to sort. The list must not be empty; with an even count it returns the
// upper of the two middle values, for 4 calls the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Timing {
    double corvel = 0, peer = 0;  // medians, seconds; peer already times peerCalls
};

// Both sides in turn, after one call each to warm caches and start threads.
Timing time_pair(const Pair& pair, int peerCalls, int calls, bool corvelOnly) {
    pair.corvel();
    if (!corvelOnly) pair.peer();
    std::vector<double> corvel, peer;
    // Alternating the sides call by call spreads a slow change in clock speed or load over both
    // instead of letting it favour one.
    for (int i = 0; i < calls; ++i) {
        corvel.push_back(seconds_of(pair.corvel));
        if (!corvelOnly) peer.push_back(seconds_of(pair.peer));
    }
    // Without peer calls the list is empty and has no median, so the time is set to 0, which
    // ratio_text prints as a dash.
    return {median(corvel), corvelOnly ? 0.0 : median(peer) * peerCalls};
}

struct Size {
    // Not owned: points to a literal or to a command-line argument, both of which live until the
    // program ends.
    const char* name;
    int width, height;
};

struct Options {
    int calls = 21;
    std::vector<Size> sizes = {{"1080p", 1920, 1080}, {"2160p", 3840, 2160}};
    // The values are also indexes into the timings of a row, so they must stay 0 and 1.
    std::vector<int> threadSettings = {0, 1};  // 0: one thread, 1: all
    std::string only;
    bool corvelOnly = false;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: corvel_peer_bench [--calls N] [--size 1080p|2160p|WxH] [--threads one|all] [--only NAME] "
                 "[--corvel-only]\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value matches none of the branches that need one and
        // ends in usage().
        const bool hasValue = i + 1 < argc;
        if (arg == "--calls" && hasValue) {
            o.calls = std::atoi(argv[++i]);
            // std::atoi returns 0 for text that is no number, so this also catches that, and it
            // guarantees the median at least one value.
            if (o.calls < 1) usage();
        } else if (arg == "--size" && hasValue) {
            const std::string size = argv[++i];
            std::vector<Size> kept;
            for (const Size& s : o.sizes)
                if (size == s.name) kept.push_back(s);
            int width = 0, height = 0;
            char end = 0;
            // The extra %c detects trailing text: "640x480" converts two fields and is accepted,
            // "640x480z" converts three and is refused.
            if (kept.empty() && std::sscanf(argv[i], "%dx%d%c", &width, &height, &end) == 2 && width >= 16 &&
                height >= 16 && width <= 16384 && height <= 16384)
                kept.push_back({argv[i], width, height});
            if (kept.empty()) usage();
            o.sizes = kept;
        } else if (arg == "--threads" && hasValue) {
            const std::string threads = argv[++i];
            if (threads != "one" && threads != "all") usage();
            o.threadSettings = {threads == "all" ? 1 : 0};
        } else if (arg == "--only" && hasValue) {
            o.only = argv[++i];
        } else if (arg == "--corvel-only") {
            o.corvelOnly = true;
        } else {
            usage();
        }
    }
    return o;
}

// "-" for a setting that was not run.
std::string ratio_text(const Timing& t) {
    // A peer time of 0 marks a side that was not run, and testing for it avoids the division by
    // zero.
    if (t.peer == 0) return "-";
    char text[32];
    // Below 1.00 Corvel was the faster side.
    std::snprintf(text, sizeof text, "%.2f", t.corvel / t.peer);
    return text;
}

}  // namespace

// The machine, for the record: cores and the processor's model name.
void print_machine() {
    std::string model = "unknown processor";
    // Where this file can't be opened, the default name above is printed.
    if (std::FILE* info = std::fopen("/proc/cpuinfo", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, info) != nullptr) {
            const char* colon = std::strchr(line, ':');
            if (std::strncmp(line, "model name", 10) == 0 && colon != nullptr) {
                // Skips the colon and the space after it. The line's newline is cut next, and the
                // first match ends the search, as the entry repeats for each core.
                model = colon + 2;
                model.erase(model.find_last_not_of("\n") + 1);
                break;
            }
        }
        std::fclose(info);
    }
    // hardware_concurrency may return 0 when the count is unknown, so at least 1 is shown.
    std::printf("%u cores, %s; OpenCV %s\n\n", std::max(1u, std::thread::hardware_concurrency()), model.c_str(),
                CV_VERSION);
}

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    print_machine();
    // Read before the loop changes it, since this is the value for the "all threads" runs and for
    // the reset at the end.
    const int peerThreads = cv::getNumThreads();
    ICorvel* fx = GetCorvel();
    if (fx == nullptr) return 1;

    std::vector<Row> rows;
    // An empty filter is found in every name, so without --only no row is left out.
    for (Row& row : all_rows())
        if (row.name.find(options.only) != std::string::npos) rows.push_back(row);

    // results[row][size][0: one thread, 1: all threads]
    std::vector<std::vector<std::array<Timing, 2>>> results(rows.size());
    std::printf("%-22s %-6s %-8s %12s %12s %8s\n", "effect", "size", "threads", "corvel ms", "peer ms", "ratio");
    for (const Size& size : options.sizes) {
        // One scene per size, freed before the next is built, so the frames of two sizes are never
        // held together.
        Scene scene(size.width, size.height, fx);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Declared after the scene and inside the loop, so its closures and their buffers are
            // gone before the scene they refer to.
            const Pair pair = rows[r].make(scene);
            // Settings that are not run keep times of 0 and show up as a dash in the table.
            std::array<Timing, 2> timings;
            for (int all : options.threadSettings) {
                // Both libraries are switched together, so a pair is compared under the same
                // setting; for Corvel, 0 lifts the limit.
                brt::setThreadLimit(all ? 0 : 1);
                cv::setNumThreads(all ? peerThreads : 1);
                timings[all] = time_pair(pair, rows[r].peerCalls, options.calls, options.corvelOnly);
                std::printf("%-22s %-6s %-8u %12.4f %12.4f %8s\n", rows[r].name.c_str(), size.name,
                            all ? brt::threadCount() : 1u, timings[all].corvel * 1e3, timings[all].peer * 1e3,
                            ratio_text(timings[all]).c_str());
                // Shows each line as soon as it is measured, even if the output goes to a pipe or
                // a file.
                std::fflush(stdout);
            }
            results[r].push_back(timings);
        }
    }
    // Lifting the limit here also matters for the summary, which asks for Corvel's thread count
    // again and should report the full one.
    brt::setThreadLimit(0);
    cv::setNumThreads(peerThreads);
    // The scenes that used the object ended with the loop, so nothing calls it after this.
    ReleaseCorvel(fx);
    if (options.corvelOnly) return 0;

    std::printf("\nCorvel / peer, median of %d calls each; all threads: Corvel %u, OpenCV %d\n\n", options.calls,
                brt::threadCount(), peerThreads);
    std::printf("| operation | peer |");
    // Two columns per size; the separator row and the rows below must produce the same number.
    for (const Size& size : options.sizes) std::printf(" %s, 1 thread | %s, all threads |", size.name, size.name);
    std::printf("\n|---|---|");
    for (std::size_t i = 0; i < options.sizes.size(); ++i) std::printf("---|---|");
    std::printf("\n");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::printf("| %s | %s |", rows[r].name.c_str(), rows[r].peer.c_str());
        // The entries were added in the order of options.sizes, which is what lines them up with
        // the header.
        for (const auto& timings : results[r])
            std::printf(" %s | %s |", ratio_text(timings[0]).c_str(), ratio_text(timings[1]).c_str());
        std::printf("\n");
    }
    return 0;
}
