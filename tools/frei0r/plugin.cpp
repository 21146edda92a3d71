// A frei0r filter for one of the tool's effects: the plugin is built once per
// effect file, tools/corvel/effect_<name>.cpp, which registers the one effect
// this plugin serves. Its parameter table becomes the frei0r parameters:
//
//   integer, float  F0R_PARAM_DOUBLE t in [0, 1]: min + t x (max - min),
//                   integers rounded to the nearest
//   flag            F0R_PARAM_BOOL
//   choice          F0R_PARAM_DOUBLE t: the name at round(t x (count - 1))
//   colour          F0R_PARAM_COLOR, an RGB colour
//   region          two F0R_PARAM_POSITION, "<name>-top-left" and
//                   "<name>-bottom-right", as fractions of the frame size
//
// Values outside [0, 1] are clamped and NaN takes the default, so no value a
// host sends can reach the library unchecked. A filter gives one frame: of
// an effect with several layers it is the main one, and a "compose" flag,
// which merges the layers into it, is on by default. Frames are BGRA: the library's
// RGB layout, byte 0 blue. The library writes its own channel 3; the plugin
// gives every output pixel its input pixel's alpha, as hosts that composite
// expect.
//
// Every instance owns its values and its effect object; the parameter
// descriptions are built once and only read afterwards.
extern "C" {
#include <frei0r.h>  // declares the entry points without C linkage of its own
}

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effect.h"

#define CORVEL_FREI0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace corvel::tool::frei0r {
namespace {

// One frei0r parameter: the tool parameter it sets, and for a region which corner.
struct PluginParam {
    const Param* param;
    int corner;  // regions: 0 top-left, 1 bottom-right
    std::string name;
    std::string explanation;
    int type;
};

struct Plugin {
    const Effect* effect = nullptr;
    std::string name;
    std::vector<PluginParam> params;
};

std::string number_text(double v) {
    std::string text = std::to_string(v);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

const Plugin& plugin() {
    static const Plugin built = [] {
        Plugin p;
        p.effect = &effects().front();
        p.name = "corvel " + std::string(p.effect->name);
        for (const Param& param : p.effect->parameters) {
            const std::string help(param.help);
            const std::string name(param.name);
            switch (param.type) {
                case ParamType::Integer:
                case ParamType::Real:
                    p.params.push_back({&param, 0, name,
                                        help + " (0 -> " + number_text(param.min) + ", 1 -> " +
                                            number_text(param.max) + ")",
                                        F0R_PARAM_DOUBLE});
                    break;
                case ParamType::Boolean: p.params.push_back({&param, 0, name, help, F0R_PARAM_BOOL}); break;
                case ParamType::Choice: {
                    std::string names;
                    for (std::size_t i = 0; i < param.choices.size(); ++i)
                        names += (i ? ", " : "") + std::string(param.choices[i]);
                    p.params.push_back({&param, 0, name, help + " (0 to 1 picks one of: " + names + ")",
                                        F0R_PARAM_DOUBLE});
                    break;
                }
                case ParamType::Colour: p.params.push_back({&param, 0, name, help, F0R_PARAM_COLOR}); break;
                case ParamType::Region:
                    p.params.push_back({&param, 0, name + "-top-left", help + ": top-left corner, fraction of the frame",
                                        F0R_PARAM_POSITION});
                    p.params.push_back({&param, 1, name + "-bottom-right",
                                        help + ": bottom-right corner (exclusive), fraction of the frame",
                                        F0R_PARAM_POSITION});
                    break;
            }
        }
        return p;
    }();
    return built;
}

// A frei0r value: a double, a colour or a position.
struct Value {
    double x = 0, y = 0, z = 0;
};

double unit(double t, double fallback) { return std::isnan(t) ? fallback : std::clamp(t, 0.0, 1.0); }

Value default_value(const PluginParam& p) {
    const Param& param = *p.param;
    switch (param.type) {
        case ParamType::Integer:
        case ParamType::Real:
        case ParamType::Choice:
            return {param.max > param.min ? (param.defaultValue - param.min) / (param.max - param.min) : 0.0};
        case ParamType::Boolean: return {param.name == "compose" ? 1.0 : param.defaultValue};
        case ParamType::Colour: {
            const int rgb = int(param.defaultValue);
            return {(rgb >> 16) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0};
        }
        case ParamType::Region: return {double(p.corner), double(p.corner)};
    }
    return {};
}

struct Instance {
    Instance(unsigned w, unsigned h) : width(int(w)), height(int(h)), fx(GetCorvel(), ReleaseCorvel) {
        for (const PluginParam& p : plugin().params) values.push_back(default_value(p));
    }

    // The tool's arguments for the current values.
    Arguments arguments() const {
        const Plugin& pl = plugin();
        Arguments args(pl.effect->parameters);
        for (std::size_t i = 0; i < pl.params.size(); ++i) {
            const PluginParam& p = pl.params[i];
            const Param& param = *p.param;
            const Value& v = values[i];
            const double fallback = default_value(p).x;
            std::string name(param.name);
            switch (param.type) {
                case ParamType::Integer: {
                    const double n = std::round(param.min + unit(v.x, fallback) * (param.max - param.min));
                    args.set(name, std::to_string(static_cast<long long>(std::clamp(n, param.min, param.max))));
                    break;
                }
                case ParamType::Real: {
                    const float f = std::clamp(float(param.min + unit(v.x, fallback) * (param.max - param.min)),
                                               float(param.min), float(param.max));
                    char text[32];
                    args.set(name, std::string(text, std::to_chars(text, std::end(text), f).ptr));
                    break;
                }
                case ParamType::Boolean: args.set(name, v.x >= 0.5 ? "true" : "false"); break;
                case ParamType::Choice: {
                    const auto last = double(param.choices.size() - 1);
                    args.set(name, std::string(param.choices[std::size_t(std::lround(unit(v.x, fallback) * last))]));
                    break;
                }
                case ParamType::Colour: {
                    const auto byte = [](double c) { return std::to_string(std::lround(unit(c, 0.0) * 255.0)); };
                    args.set(name, byte(v.x) + "," + byte(v.y) + "," + byte(v.z));
                    break;
                }
                case ParamType::Region:
                    if (p.corner == 1) {
                        const Value& topLeft = values[i - 1];
                        const auto at = [](double t, double fallbackT, int extent) {
                            return std::to_string(std::lround(unit(t, fallbackT) * extent));
                        };
                        args.set(name, at(topLeft.x, 0, width) + "," + at(topLeft.y, 0, height) + "," +
                                           at(v.x, 1, width) + "," + at(v.y, 1, height));
                    }
                    break;
            }
        }
        return args;
    }

    int width, height;
    std::unique_ptr<ICorvel, int (*)(ICorvel*)> fx;
    std::vector<Value> values;
};

bool valid_index(int index) { return index >= 0 && std::size_t(index) < plugin().params.size(); }

}  // namespace
}  // namespace corvel::tool::frei0r

using corvel::tool::Frame;
using corvel::tool::frei0r::Instance;
using corvel::tool::frei0r::plugin;
using corvel::tool::frei0r::valid_index;
using corvel::tool::frei0r::Value;

CORVEL_FREI0R_EXPORT int f0r_init() {
    plugin();
    return 1;
}

CORVEL_FREI0R_EXPORT void f0r_deinit() {}

CORVEL_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    const auto& p = plugin();
    info->name = p.name.c_str();
    info->author = "Corvel";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_BGRA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 0;
    info->minor_version = 1;
    info->num_params = int(p.params.size());
    info->explanation = p.effect->summary.data();
}

CORVEL_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (!valid_index(index)) return;
    const auto& param = plugin().params[std::size_t(index)];
    info->name = param.name.c_str();
    info->type = param.type;
    info->explanation = param.explanation.c_str();
}

CORVEL_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return nullptr;
    try {
        auto* instance = new Instance(width, height);
        if (!instance->fx) {
            delete instance;
            return nullptr;
        }
        return instance;
    } catch (...) {
        return nullptr;
    }
}

CORVEL_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) { delete static_cast<Instance*>(instance); }

CORVEL_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (!instance || !param || !valid_index(index)) return;
    Value& v = static_cast<Instance*>(instance)->values[std::size_t(index)];
    switch (plugin().params[std::size_t(index)].type) {
        case F0R_PARAM_COLOR: {
            const auto* c = static_cast<const f0r_param_color_t*>(param);
            v = {c->r, c->g, c->b};
            break;
        }
        case F0R_PARAM_POSITION: {
            const auto* p = static_cast<const f0r_param_position_t*>(param);
            v = {p->x, p->y};
            break;
        }
        default: v = {*static_cast<const double*>(param)};
    }
}

CORVEL_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (!instance || !param || !valid_index(index)) return;
    const Value& v = static_cast<Instance*>(instance)->values[std::size_t(index)];
    switch (plugin().params[std::size_t(index)].type) {
        case F0R_PARAM_COLOR: *static_cast<f0r_param_color_t*>(param) = {float(v.x), float(v.y), float(v.z)}; break;
        case F0R_PARAM_POSITION: *static_cast<f0r_param_position_t*>(param) = {v.x, v.y}; break;
        default: *static_cast<double*>(param) = v.x;
    }
}

CORVEL_FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe,
                                     uint32_t* outframe) {
    if (!instance || !inframe || !outframe) return;
    auto& self = *static_cast<Instance*>(instance);
    const std::size_t count = std::size_t(self.width) * std::size_t(self.height);
    try {
        Frame in(self.width, self.height);
        std::memcpy(in.pixels.data(), inframe, count * 4);
        const Frame out = std::move(apply_effect(*plugin().effect, *self.fx, in, self.arguments(), true).front().frame);
        for (std::size_t i = 0; i < count; ++i) outframe[i] = (out.pixels[i] & 0x00FFFFFFu) | (inframe[i] & 0xFF000000u);
    } catch (...) {
        // Out of memory, or a device that cannot run the effect: the frame
        // passes unchanged rather than the host failing.
        std::memmove(outframe, inframe, count * 4);
    }
}
