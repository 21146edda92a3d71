#include "images/image.h"

#include <cstdio>
#include <stdexcept>

namespace corvel::record {

namespace {
Image* theImage = nullptr;

std::string hex(std::uint32_t bits) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(bits));
    return text;
}
}  // namespace

Image& current_image() {
    if (theImage == nullptr) throw std::logic_error("a value was used outside a recording");
    return *theImage;
}

Recording::Recording(Image& image) : previous_(theImage) { theImage = &image; }
Recording::~Recording() { theImage = previous_; }

std::string Image::literal(std::uint32_t bits) {
    auto [it, added] = literalIndex_.try_emplace(bits, literals_.size());
    if (added) literals_.push_back(bits);
    static constexpr char kLane[] = "xyzw";
    std::string name = numbered("l", it->second / 4);
    name += '.';
    name += kLane[it->second % 4];
    return name;
}

void Image::emit(std::string_view op, std::initializer_list<std::string_view> operands) {
    std::string line(2 * static_cast<std::size_t>(depth_), ' ');
    line += op;
    const char* separator = " ";
    for (std::string_view o : operands) {
        line += separator;
        line += o;
        separator = ", ";
    }
    lines_.push_back(std::move(line));
}

void Image::open(std::string_view op, std::initializer_list<std::string_view> operands) {
    emit(op, operands);
    ++depth_;
}

void Image::middle(std::string_view op) {
    --depth_;
    emit(op);
    ++depth_;
}

void Image::close(std::string_view op) {
    --depth_;
    emit(op);
}

void Image::declare_output(int index, std::string_view type) {
    if (outputs_.size() <= static_cast<std::size_t>(index)) outputs_.resize(static_cast<std::size_t>(index) + 1);
    outputs_[static_cast<std::size_t>(index)] = type;
}

void Image::declare_resource(int index, std::string_view type) {
    if (resources_.size() <= static_cast<std::size_t>(index)) resources_.resize(static_cast<std::size_t>(index) + 1);
    resources_[static_cast<std::size_t>(index)].type = type;
}

void Image::use_dimensions(int index, int dimensions) {
    Resource& r = resources_.at(static_cast<std::size_t>(index));
    if (r.dimensions != 0 && r.dimensions != dimensions)
        throw std::logic_error("resource r" + std::to_string(index) + " is read as 1-D and as 2-D");
    r.dimensions = dimensions;
}

std::string Image::text() const {
    if (depth_ != 0) throw std::logic_error("an image ends inside a block");
    std::string out = "il_ps_2_0\n";
    for (std::size_t i = 0; i < literals_.size(); i += 4) {
        out += "dcl_literal l" + std::to_string(i / 4);
        for (std::size_t lane = i; lane < i + 4; ++lane) out += ", " + hex(lane < literals_.size() ? literals_[lane] : 0);
        out += "\n";
    }
    for (std::size_t n = 0; n < outputs_.size(); ++n) out += "dcl_output o" + std::to_string(n) + ", " + outputs_[n] + "\n";
    for (std::size_t n = 0; n < resources_.size(); ++n) {
        // A resource the rule never gathers from is read at its element's own
        // index, or not at all: it is declared as the 2-D stream it usually is.
        const char* dimensions = resources_[n].dimensions == 1 ? "1d" : "2d";
        out += "dcl_resource r" + std::to_string(n) + ", " + dimensions + ", " + resources_[n].type + "\n";
    }
    out += "dcl_position vPos\ndcl_index vIndex\n";
    if (constants_ > 0) out += "dcl_cb cb0[" + std::to_string(constants_) + "]\n";
    out += "dcl_temps " + std::to_string(temps_) + "\n";
    if (temps64_ > 0) out += "dcl_temps64 " + std::to_string(temps64_) + "\n";
    for (const std::string& line : lines_) out += line + "\n";
    out += "end\n";
    return out;
}

}  // namespace corvel::record
