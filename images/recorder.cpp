/*
 * Fills a register from the literal lanes of the current image: one mov for 32 bits, an i64_pack
 * with the low word first for 64.
 */
#include "images/recorder.h"

namespace corvel::record {

void load_literal(const std::string& reg, std::uint32_t bits) {
    Image& image = current_image();
    image.emit("mov", {reg, image.literal(bits)});
}

void load_literal64(const std::string& reg, std::uint64_t bits) {
    Image& image = current_image();
    image.emit("i64_pack", {reg, image.literal(static_cast<std::uint32_t>(bits)),
                            image.literal(static_cast<std::uint32_t>(bits >> 32))});
}

}  // namespace corvel::record
