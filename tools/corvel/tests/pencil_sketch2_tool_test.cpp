// pencil-sketch2: three layers beside the output file, or one composed image.
#include <gtest/gtest.h>

#include <filesystem>

#include "corvel.h"
#include "effect.h"
#include "png_io.h"
#include "tool_runner.h"

namespace corvel::tool {
namespace {

using testing::Outcome;
using testing::run_on_png;
using testing::ScratchDir;

// The library's three layers for the tool's reserved value 0.
struct Layers {
    // The base holds packed pixels. The other two hold one plain value per element, which has to
    // be spread over three channels before it can be compared with a PNG.
    Frame base, edges, gray;
};
Layers library_layers(const Frame& in, int edgeThreshold, int edgeValue) {
    // The library writes through raw pointers, so all three frames need their full size before the
    // call.
    Layers l{Frame(in.width, in.height), Frame(in.width, in.height), Frame(in.width, in.height)};
    const testing::Library fx = testing::open_library();
    fx->PencilSketch2(in.pixels.data(), l.base.pixels.data(), in.width, in.height, 0, edgeThreshold, edgeValue,
                      l.edges.pixels.data(), l.gray.pixels.data());
    return l;
}

TEST(PencilSketch2Tool, WritesTheThreeLayersBesideTheOutput) {
    // The same noise goes to the library directly and to the tool, with threshold 12 and edge
    // value 200 in both, so the files must match the library's layers pixel for pixel.
    const Frame in = testing::noise_frame(23, 17, 11);
    const Layers expected = library_layers(in, 12, 200);
    const ScratchDir dir;
    const Outcome outcome = run_on_png(dir, "pencil-sketch2", in, {"--edge-threshold", "12", "--edge-value", "200"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(load_png(dir.path("out.png")).pixels, expected.base.pixels);
    const Frame edges = load_png(dir.path("out-edge.png")), gray = load_png(dir.path("out-gray.png"));
    // These two flags make sure the frame yields both edge and flat pixels. A layer of one value
    // throughout would make the comparison prove little.
    bool someEdge = false, someFlat = false;
    for (std::size_t i = 0; i < in.pixels.size(); ++i) {
        const unsigned int e = expected.edges.pixels[i], g = expected.gray.pixels[i];
        // An edge value of 200 is written as the gray pixel (200, 200, 200).
        EXPECT_EQ(edges.pixels[i], pixel_of(e, e, e)) << i;
        EXPECT_EQ(gray.pixels[i], pixel_of(g, g, g)) << i;
        someEdge |= e == 200;
        someFlat |= e == 0;
    }
    EXPECT_TRUE(someEdge && someFlat);
}

// base x (255 - edge) / 255: black lines where the edge value is 255, the
// base unchanged elsewhere; no layer files.
TEST(PencilSketch2Tool, ComposeDarkensTheBaseByTheEdges) {
    const Frame in = testing::noise_frame(19, 14, 11);
    // With 255 an edge pixel becomes b x 0 / 255 = 0, plain black. With 100 a base of 200 becomes
    // 200 x 155 / 255 = 121, rounded down.
    for (int edgeValue : {255, 100}) {
        const Layers layers = library_layers(in, 30, edgeValue);
        const ScratchDir dir;
        const Outcome outcome = run_on_png(dir, "pencil-sketch2", in,
                                           {"--edge-threshold", "30", "--edge-value", std::to_string(edgeValue),
                                            "--compose", "true"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const Frame out = load_png(dir.path("out.png"));
        for (std::size_t i = 0; i < in.pixels.size(); ++i) {
            // Channel 0 is enough to stand for the base, because the composed pixel is expected to
            // be gray.
            const unsigned int b = channel(layers.base.pixels[i], 0);
            const unsigned int v = layers.edges.pixels[i] == 0 ? b : b * (255 - edgeValue) / 255;
            EXPECT_EQ(out.pixels[i], pixel_of(v, v, v)) << i << " edge value " << edgeValue;
        }
        // Each edge value has a fresh directory, so files from an earlier run cannot disturb this
        // check.
        EXPECT_FALSE(std::filesystem::exists(dir.path("out-edge.png")));
        EXPECT_FALSE(std::filesystem::exists(dir.path("out-gray.png")));
    }
}

TEST(PencilSketch2Tool, RefusesYuvAndEdgeValuesOutsideABytesRange) {
    // The cases share one directory, which works only because none of them may leave an out.png: a
    // file written by one would also fail the checks after it.
    const ScratchDir dir;
    // 256 and -1 lie just outside the range at either end, and 2147483648 is one past the largest
    // 32-bit int.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--yuv"}, "RGB frames only"},
        {{"--edge-value", "256"}, "--edge-value: '256' is out of range (0 to 255)"},
        {{"--edge-value", "-1"}, "is out of range"},
        {{"--edge-threshold", "2147483648"}, "is out of range"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = run_on_png(dir, "pencil-sketch2", testing::noise_frame(4, 4, 11), c.args);
        EXPECT_TRUE(testing::refused(outcome, c.message));
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.png")));
    }
}

TEST(LayerPath, JoinsTheLayerToTheFileNamesStem) {
    // The layer goes before the last dot of the file name and the extension keeps its case. A dot
    // in a directory name does not count, so dir.v2/out gets the layer at its end. An empty layer
    // gives the output path itself.
    const struct {
        std::string output;
        std::string_view layer;
        std::string path;
    } cases[] = {
        {"out.png", "", "out.png"},
        {"out.png", "edge", "out-edge.png"},
        {"a/b.c.png", "gray", "a/b.c-gray.png"},
        {"dir.v2/out", "edge", "dir.v2/out-edge"},
        {"/tmp/x.PNG", "edge", "/tmp/x-edge.PNG"},
    };
    for (const auto& c : cases) EXPECT_EQ(layer_path(c.output, c.layer), c.path) << c.output << " " << c.layer;
}

}  // namespace
}  // namespace corvel::tool
