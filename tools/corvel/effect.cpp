/*
 * Turns command-line text into range-checked parameter values and keeps the list of effects that
 * the tool looks up by name. Text passes through parse or parse_region into Arguments, which holds
 * plain values as doubles and regions in a second vector under the same index; the typed getters
 * convert them back. The same Param table also yields the error messages and the help text.
 * Registrars fill one shared registry, which effects and find_effect then read. Bad user input
 * throws std::runtime_error, while a wrong request from an effect's own code throws
 * std::logic_error.
 */
#include "effect.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace corvel::tool {

namespace {

// A function-local static is built on first use, so a registrar in another source file can run
// before this file's own statics are initialised. Inserting may move the elements, so spans and
// pointers into the vector hold only until the next registration.
std::vector<Effect>& registry() {
    static std::vector<Effect> all;
    return all;
}

std::string quoted(std::string_view text) {
    std::string result(1, '\'');
    result.append(text).push_back('\'');
    return result;
}

// One comparison is enough: the largest packed RGB value, 255,255,255, is 16777215, one below
// kYuvColour.
bool is_yuv(double colour) { return colour >= kYuvColour; }

// Undoes the packing of parse_colour: 66051 gives 66051 >> 16 = 1, then 2, then 3. The top part
// needs no mask because the value is below 2^24 once kYuvColour is subtracted.
std::array<int, 3> parts_of(double colour) {
    const int packed = int(is_yuv(colour) ? colour - kYuvColour : colour);
    return {packed >> 16, (packed >> 8) & 255, packed & 255};
}

// The inverse of parse for a value that has already been checked; a Choice value indexes the names
// directly. The limits of a region, passed in by out_of_range, print through the integer branch.
std::string text_of(const Param& param, double value) {
    if (param.type == ParamType::Boolean) return value != 0 ? "true" : "false";
    if (param.type == ParamType::Choice) return std::string(param.choices[std::size_t(value)]);
    if (param.type == ParamType::Colour) {
        const auto [a, b, c] = parts_of(value);
        return (is_yuv(value) ? "yuv:" : "") + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c);
    }
    char text[32];
    // Narrowing to float first gives the shortest text that reads back as the same float: 0.1f
    // prints as 0.1, not as the longer digits of its double. to_chars writes no terminating null,
    // so the string is built from the end pointer.
    const auto written = param.type == ParamType::Real ? std::to_chars(text, std::end(text), float(value))
                                                       : std::to_chars(text, std::end(text), (long long)value);
    return std::string(text, written.ptr);
}

std::runtime_error bad_value(const Param& param, std::string_view text, std::string_view problem) {
    return std::runtime_error("--" + std::string(param.name) + ": " + quoted(text) + " " + std::string(problem));
}

std::runtime_error out_of_range(const Param& param, std::string_view text) {
    return bad_value(param, text,
                     "is out of range (" + text_of(param, param.min) + " to " + text_of(param, param.max) + ")");
}

std::string type_name(ParamType type) {
    switch (type) {
        case ParamType::Integer: return "INT";
        case ParamType::Real: return "FLOAT";
        case ParamType::Boolean: return "BOOL";
        case ParamType::Colour: return "R,G,B|#RRGGBB|yuv:Y,U,V";
        case ParamType::Choice: return "CHOICE";
        case ParamType::Region: return "LEFT,TOP,RIGHT,BOTTOM";
    }
    return "";
}

// A choice is shown as its names, "box|ellipse".
std::string type_name(const Param& param) {
    if (param.type != ParamType::Choice) return type_name(param.type);
    std::string names;
    for (std::string_view name : param.choices) {
        if (!names.empty()) names += '|';
        names += name;
    }
    return names;
}

// The whole text must be the number; from_chars takes no '+' and no blanks.
template <class Number>
Number parse_number(const Param& param, std::string_view text, std::string_view kind) {
    Number number{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // from_chars sets stop past the whole number even when it overflows. So twenty nines count as
    // out of range, but twenty nines followed by "x" are not a number at all. Empty text fails the
    // next test with invalid_argument.
    if (error == std::errc::result_out_of_range && stop == end) throw out_of_range(param, text);
    if (error != std::errc() || stop != end) throw bad_value(param, text, "is not " + std::string(kind));
    return number;
}

// "#RRGGBB", "R,G,B" or "yuv:Y,U,V".
double parse_colour(const Param& param, std::string_view text) {
    if (text.size() == 7 && text[0] == '#') {
        unsigned rgb = 0;
        const auto [stop, error] = std::from_chars(text.data() + 1, text.data() + 7, rgb, 16);
        // Comparing stop with the end rejects text such as "#12G456", where from_chars succeeds on
        // the "12" and stops at the G.
        if (error != std::errc() || stop != text.data() + 7) throw bad_value(param, text, "is not a colour #RRGGBB");
        return double(rgb);
    }
    const bool yuv = text.starts_with("yuv:");
    const std::string_view triple = yuv ? text.substr(4) : text;
    // Without any comma, first is npos and first + 1 wraps to 0, so the second search also finds
    // nothing and the test below rejects the text.
    const std::size_t first = triple.find(','), second = triple.find(',', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos ||
        triple.find(',', second + 1) != std::string_view::npos)
        throw bad_value(param, text, "is not a colour R,G,B, #RRGGBB or yuv:Y,U,V");
    const std::string_view parts[] = {triple.substr(0, first), triple.substr(first + 1, second - first - 1),
                                      triple.substr(second + 1)};
    double value = 0;
    for (std::string_view part : parts) {
        const long long n = parse_number<long long>(param, part, "an integer");
        // Checked before packing, since a part above 255 would carry into the part to its left.
        if (n < param.min || n > param.max)
            throw bad_value(param, text, "has a part out of range (" + std::to_string(int(param.min)) + " to " +
                                             std::to_string(int(param.max)) + ")");
        // For "1,2,3" the value goes 1, then 1 x 256 + 2 = 258, then 258 x 256 + 3 = 66051.
        value = value * 256 + double(n);
    }
    return yuv ? value + kYuvColour : value;
}

// Colour returns straight from its case because its limits apply to each part; the packed number
// would fail the common range check at the end. Arguments::set sends regions to parse_region, so
// reaching that case is a programming error.
double parse(const Param& param, std::string_view text) {
    double value = 0;
    switch (param.type) {
        case ParamType::Integer: value = double(parse_number<long long>(param, text, "an integer")); break;
        case ParamType::Real:
            value = parse_number<float>(param, text, "a number");
            // from_chars accepts "nan" and "inf". NaN compares false with both limits, so the
            // range check below would let it through.
            if (!std::isfinite(value)) throw bad_value(param, text, "is not a finite number");
            break;
        case ParamType::Boolean:
            if (text != "true" && text != "1" && text != "false" && text != "0")
                throw bad_value(param, text, "is not true or false");
            value = text == "true" || text == "1";
            break;
        case ParamType::Colour: return parse_colour(param, text);
        case ParamType::Choice: {
            // The value is the position in the table's list, so reordering the names changes the
            // number that choice() hands to the effect.
            const auto chosen = std::ranges::find(param.choices, text);
            if (chosen == param.choices.end()) throw bad_value(param, text, "is not one of " + type_name(param));
            value = double(chosen - param.choices.begin());
            break;
        }
        case ParamType::Region: throw std::logic_error("a region is parsed by parse_region");
    }
    // Exact for every value that can pass: the limits are ints or floats.
    if (value < param.min || value > param.max) throw out_of_range(param, text);
    return value;
}

// Four integers separated by commas.
Bounds parse_region(const Param& param, std::string_view text) {
    long long bound[4];
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int n = 0; n < 4; ++n) {
        const auto [stop, error] = std::from_chars(at, end, bound[n]);
        // The stop != end test must come first, as it keeps *stop from reading past the text. The
        // last number has to end the text instead, which rejects a fifth part.
        const bool delimited = n < 3 ? stop != end && *stop == ',' : stop == end;
        if (error == std::errc::result_out_of_range) throw out_of_range(param, text);
        if (error != std::errc() || !delimited) throw bad_value(param, text, "is not left,top,right,bottom");
        if (bound[n] < param.min || bound[n] > param.max) throw out_of_range(param, text);
        if (n < 3) at = stop + 1;
    }
    return {int(bound[0]), int(bound[1]), int(bound[2]), int(bound[3])};
}

}  // namespace

// values_ and regions_ both get one slot per parameter, so one index serves the table and both
// vectors; a region's slot in values_ is only a placeholder. The table is viewed, not copied, and
// must outlive this object.
Arguments::Arguments(std::span<const Param> parameters)
    : parameters_(parameters), regions_(parameters.size()) {
    for (const Param& param : parameters_) values_.push_back(param.defaultValue);
}

// Parsing throws before the assignment, so a rejected text leaves the earlier value in place. When
// a name is given twice, the last value wins.
void Arguments::set(std::string_view name, std::string_view text) {
    const auto param = std::ranges::find(parameters_, name, &Param::name);
    if (param == parameters_.end()) throw std::runtime_error("unknown parameter --" + std::string(name));
    const std::size_t n = std::size_t(param - parameters_.begin());
    if (param->type == ParamType::Region) {
        regions_[n] = parse_region(*param, text);
    } else {
        values_[n] = parse(*param, text);
    }
}

// Returns a reference into the table itself, not a copy, because index() derives the position from
// its address.
const Param& Arguments::find(std::string_view name, ParamType type) const {
    const auto param = std::ranges::find(parameters_, name, &Param::name);
    if (param == parameters_.end() || param->type != type)
        throw std::logic_error("no parameter " + quoted(name) + " of type " + std::string(type_name(type)));
    return *param;
}

std::size_t Arguments::index(std::string_view name, ParamType type) const {
    return std::size_t(&find(name, type) - parameters_.data());
}

double Arguments::value(std::string_view name, ParamType type) const { return values_[index(name, type)]; }

int Arguments::integer(std::string_view name) const { return int(value(name, ParamType::Integer)); }
float Arguments::real(std::string_view name) const { return float(value(name, ParamType::Real)); }
bool Arguments::boolean(std::string_view name) const { return value(name, ParamType::Boolean) != 0; }
std::array<int, 3> Arguments::yuv_colour(std::string_view name) const {
    const double colour = value(name, ParamType::Colour);
    if (is_yuv(colour)) return parts_of(colour);
    const auto [r, g, b] = parts_of(colour);
    // Blue goes in first and Y comes out of channel 2, the reverse of the R,G,B and Y,U,V order
    // used elsewhere here. A colour given as yuv: has already returned above with its parts as
    // typed.
    const unsigned vuy = to_yuv(pixel_of(unsigned(b), unsigned(g), unsigned(r)));
    return {int(channel(vuy, 2)), int(channel(vuy, 1)), int(channel(vuy, 0))};
}
int Arguments::choice(std::string_view name) const { return int(value(name, ParamType::Choice)); }
std::optional<Bounds> Arguments::region(std::string_view name) const {
    return regions_[index(name, ParamType::Region)];
}

void require_success(int status) {
    if (status != 1) throw std::runtime_error("the library could not compute the effect");
}

// applyLayers wins if both functions are set; without it, apply must not be null.
std::vector<Layer> apply_effect(const Effect& effect, ICorvel& fx, const Frame& in, const Arguments& args,
                                bool isRGB) {
    if (effect.applyLayers) return effect.applyLayers(fx, in, args, isRGB);
    std::vector<Layer> layers;
    layers.push_back({"", effect.apply(fx, in, args, isRGB)});
    return layers;
}

// Only the last extension is split off and the directory stays: "shots/out.tar.png" with layer
// "edge" becomes "shots/out.tar-edge.png".
std::string layer_path(const std::string& output, std::string_view layer) {
    if (layer.empty()) return output;
    std::filesystem::path path(output);
    const std::filesystem::path extension = path.extension();
    path.replace_filename(path.stem().string() + "-" + std::string(layer) + extension.string());
    return path.string();
}

// `param` must be an element of this object's own table, since its index comes from its address.
std::string Arguments::text(const Param& param) const {
    const std::size_t n = std::size_t(&param - parameters_.data());
    if (param.type != ParamType::Region) return text_of(param, values_.at(n));
    const std::optional<Bounds>& b = regions_.at(n);
    if (!b) return "the whole frame";
    return std::to_string(b->left) + "," + std::to_string(b->top) + "," + std::to_string(b->right) + "," +
           std::to_string(b->bottom);
}

std::span<const Effect> effects() { return registry(); }

// Returns null for an unknown name.
const Effect* find_effect(std::string_view name) {
    const auto effect = std::ranges::find(registry(), name, &Effect::name);
    return effect == registry().end() ? nullptr : &*effect;
}

// The registry stores a copy of the Effect, but its name, summary and parameter table are only
// views, so what they refer to must live as long as the registry.
EffectRegistrar::EffectRegistrar(const Effect& effect) {
    auto& all = registry();
    if (find_effect(effect.name)) {
        // The name is a string_view, which need not end in a null, hence the explicit length.
        std::fprintf(stderr, "corvel: two effects are named '%.*s'\n", int(effect.name.size()), effect.name.data());
        std::abort();
    }
    // Inserting at the sorted position makes the list independent of the order in which the
    // registrars run: "blur" goes between "alpha" and "crop" whichever comes first.
    all.insert(std::ranges::upper_bound(all, effect.name, {}, &Effect::name), effect);
}

std::string effect_help(const Effect& effect) {
    std::ostringstream text;
    text << effect.name << ": " << effect.summary << "\n\n"
         << "usage: corvel " << effect.name << " [--name value ...]" << (effect.acceptsYuv ? " [--yuv]" : "")
         << " in.png out.png\n\nparameters:\n";
    for (const Param& param : effect.parameters) {
        text << "  --" << param.name << " " << type_name(param) << "\n      " << param.help;
        // A region's stored default and limits are only placeholders and the full int range, so
        // neither is printed.
        if (param.type == ParamType::Region) {
            text << " (default: the whole frame)\n";
            continue;
        }
        text << " (default " << text_of(param, param.defaultValue);
        // Colour limits are printed as plain integers because text_of would unpack 255 as the
        // colour 0,0,255. Boolean and Choice show no range, as their type names already tell what
        // is accepted.
        if (param.type == ParamType::Colour)
            text << ", each part " << int(param.min) << " to " << int(param.max);
        else if (param.type == ParamType::Integer || param.type == ParamType::Real)
            text << ", " << text_of(param, param.min) << " to " << text_of(param, param.max);
        text << ")\n";
    }
    if (effect.acceptsYuv)
        text << "  --yuv\n      convert the frame to packed YUV, run the effect on it and convert back\n";
    return text.str();
}

}  // namespace corvel::tool
