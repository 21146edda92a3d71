// How the corvel tool knows its effects. Each effect is one file,
// effect_<name>.cpp, holding its parameter table and the function that calls
// the library, and registering both with a static `EffectRegistrar`:
//
//     const Param parameters[] = {
//         int_param("radius", 8, 0, 1000, "blur radius in pixels"),
//     };
//     Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) { ... }
//     const EffectRegistrar registrar{{.name = "gaussian-blur", .summary = "...",
//                                      .parameters = parameters, .apply = apply, .acceptsYuv = true}};
//
// The table is the only place a parameter is named: it drives parsing, range
// checks and --help.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvel.h"
#include "frame.h"

namespace corvel::tool {

// Colour: an RGB colour written "R,G,B" or "#RRGGBB", or a studio-range
// packed YUV one written "yuv:Y,U,V". Choice: one of a list of names, held as
// its index. Region: four integers "left,top,right,bottom", unset unless
// given.
enum class ParamType { Integer, Real, Boolean, Colour, Choice, Region };

struct Param {
    std::string_view name;  // on the command line as --name
    ParamType type;
    double defaultValue;
    double min;  // inclusive limits, checked when parsed (for a colour, of each part)
    double max;
    std::string_view help;
    std::span<const std::string_view> choices = {};  // the names of a Choice
};

constexpr Param int_param(std::string_view name, int defaultValue, int min, int max, std::string_view help) {
    return {name, ParamType::Integer, double(defaultValue), double(min), double(max), help};
}
constexpr Param float_param(std::string_view name, float defaultValue, float min, float max, std::string_view help) {
    return {name, ParamType::Real, double(defaultValue), double(min), double(max), help};
}
// A colour's value is held as one number, a x 65536 + b x 256 + c for its
// parts a, b, c (R, G, B or Y, U, V), plus kYuvColour when given as Y,U,V.
inline constexpr double kYuvColour = 16777216.0;
constexpr Param colour_param(std::string_view name, std::array<int, 3> rgb, std::string_view help) {
    return {name, ParamType::Colour, double(rgb[0] * 65536 + rgb[1] * 256 + rgb[2]), 0.0, 255.0, help};
}
constexpr Param bool_param(std::string_view name, bool defaultValue, std::string_view help) {
    return {name, ParamType::Boolean, defaultValue ? 1.0 : 0.0, 0.0, 1.0, help};
}
constexpr Param choice_param(std::string_view name, std::span<const std::string_view> choices, int defaultIndex,
                             std::string_view help) {
    return {name, ParamType::Choice, double(defaultIndex), 0.0, double(choices.size()) - 1, help, choices};
}
constexpr Param region_param(std::string_view name, std::string_view help) {
    return {name, ParamType::Region, 0.0, -2147483648.0, 2147483647.0, help};
}

// The half-open rectangle left <= x < right, top <= y < bottom.
struct Bounds {
    int left, top, right, bottom;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

// The values of one effect's parameters: the defaults, overridden by the
// command line. Asking for a name the table lacks, or as the wrong type, is
// a fault of the effect's file and throws std::logic_error.
class Arguments {
public:
    explicit Arguments(std::span<const Param> parameters);

    // Parses `text` as the value of the parameter `name`; throws
    // std::runtime_error naming the parameter if it is unknown, malformed or
    // out of its range.
    void set(std::string_view name, std::string_view text);

    int integer(std::string_view name) const;
    float real(std::string_view name) const;
    bool boolean(std::string_view name) const;
    // The colour as studio-range Y, U, V: an RGB colour converted as the
    // library converts frames.
    std::array<int, 3> yuv_colour(std::string_view name) const;
    int choice(std::string_view name) const;  // the index of the chosen name
    std::optional<Bounds> region(std::string_view name) const;
    // The value of any parameter as the command line writes it; an unset
    // region is "the whole frame".
    std::string text(const Param& param) const;

private:
    const Param& find(std::string_view name, ParamType type) const;
    std::size_t index(std::string_view name, ParamType type) const;
    double value(std::string_view name, ParamType type) const;

    std::span<const Param> parameters_;
    std::vector<double> values_;  // one per parameter, exact for every int and float
    std::vector<std::optional<Bounds>> regions_;  // one per parameter, set for regions given
};

// Runs the effect on `in`, which holds RGB frame pixels, or packed YUV ones
// when isRGB is false, and returns the result in the same layout.
using ApplyFunction = Frame (*)(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB);

// One image of an effect's result. An effect with several outputs returns
// them as layers, each saved beside the output file under its name
// (out.png, out-edge.png, ...); the layer named "" is the output file itself.
struct Layer {
    std::string_view name;
    Frame frame;
};
using ApplyLayersFunction = std::vector<Layer> (*)(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB);

struct Effect {
    std::string_view name;     // kebab-case command name
    std::string_view summary;  // one line for --list
    std::span<const Param> parameters;
    ApplyFunction apply;  // null for an effect that gives layers
    bool acceptsYuv;      // whether --yuv is offered
    ApplyLayersFunction applyLayers = nullptr;  // instead of apply, for an effect with several outputs
};

// Apply functions pass each method's result through: a method that returns
// 0 failed inside and wrote nothing, and the effect fails with it.
void require_success(int status);

// The images of the effect's result on `in`: its layers, or the one result
// of apply as the layer "".
std::vector<Layer> apply_effect(const Effect& effect, ICorvel& fx, const Frame& in, const Arguments& args,
                                bool isRGB);

// The file of layer `layer` beside `output`: its name joined to the file
// name's stem with a '-' (out.png, "edge": out-edge.png).
std::string layer_path(const std::string& output, std::string_view layer);

// Every registered effect, sorted by name.
std::span<const Effect> effects();
const Effect* find_effect(std::string_view name);

struct EffectRegistrar {
    explicit EffectRegistrar(const Effect& effect);
};

// The --help text of one effect.
std::string effect_help(const Effect& effect);

}  // namespace corvel::tool
