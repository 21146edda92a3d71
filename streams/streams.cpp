/*
 * Creates streams through brook's runtime, each owned by the Stream returned; the typed creators
 * differ only in format and extents and share one helper.
 */
#include "streams/streams.h"

namespace corvel::streams {

namespace {
// A bare cast would turn -3 into 4294967293 elements; here it becomes 0.
unsigned extent_of(int n) { return n < 0 ? 0u : static_cast<unsigned>(n); }

Stream create(unsigned dimensions, const unsigned* extents, brook::BRformat format) {
    const brook::BRformat formats[1] = {format};
    // Holds the implementation until the handle exists, so it is freed if allocating the handle
    // throws.
    std::unique_ptr<brook::StreamImpl> impl(
        brook::SystemRT::getInstance()->createStreamImpl(dimensions, extents, formats, 1));
    auto handle = std::make_unique<brook::StreamData>(impl.get());
    impl.release();  // now owned by the handle
    return Stream(std::move(handle));
}
}  // namespace

Stream create_image_stream(int x, int y) {
    const unsigned extents[2] = {extent_of(x), extent_of(y)};
    return create(2, extents, brook::BR_FORMAT_UCHAR_4);
}

Stream create_int_stream(int dimensions, int x, int y) {
    const unsigned extents[2] = {extent_of(x), extent_of(y)};
    // Any value but 2 gives one dimension, and y then plays no part.
    return create(dimensions == 2 ? 2 : 1, extents, brook::BR_FORMAT_INT_1);
}

Stream create_float_stream(int n) {
    const unsigned extents[1] = {extent_of(n)};
    return create(1, extents, brook::BR_FORMAT_FLOAT_1);
}

Stream share_stream(const Stream& stream) {
    return Stream(std::make_unique<brook::StreamData>(stream.getImplObject()));
}

// Needs a live handle and leaves none, so it works once per stream.
void write_and_destroy(Stream& stream, void* host) {
    stream.write(host);
    stream.destroy();
}

void read_and_destroy(Stream& stream, const void* host) {
    stream.read(host);
    stream.destroy();
}

}  // namespace corvel::streams
