// Loads every Corvel frei0r plugin as a host does and drives it with every
// kind of value a host can send: each parameter at NaN, the infinities,
// huge, negative and out-of-range values, on frames down to one pixel, and
// several instances at once on several threads, as MLT runs them.
//
//     frei0r_robustness PLUGIN_DIR
#include <dlfcn.h>
extern "C" {
#include <frei0r.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Entry points of one loaded plugin. decltype takes each signature from frei0r.h without linking
// to a definition. The pointers are valid only until handle is closed.
struct Api {
    void* handle;
    decltype(&f0r_init) init;
    decltype(&f0r_get_plugin_info) plugin_info;
    decltype(&f0r_get_param_info) param_info;
    decltype(&f0r_construct) construct;
    decltype(&f0r_destruct) destruct;
    decltype(&f0r_set_param_value) set;
    decltype(&f0r_update) update;
};

// dlsym gives null for a name the plugin does not export; the cast keeps it null, and check_plugin
// tests the pointers afterwards.
template <class F>
F symbol(void* handle, const char* name) {
    return reinterpret_cast<F>(dlsym(handle, name));
}

int failures = 0;
// Records a failure and carries on, so a caller that cannot continue without the condition has to
// return or skip by itself.
void expect(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kValues[] = {std::nan(""), -kInf, kInf, -1e308, -1.0, 0.0, 0.5, 1.0, 2.0, 1e308};

// types holds what the plugin reported, in index order. It decides what the pointer refers to:
// three floats for a colour, two doubles for a position, one double for a flag or number. A
// parameter of another type keeps its default.
void set_all(const Api& api, f0r_instance_t instance, const std::vector<int>& types, double v) {
    for (int p = 0; p < int(types.size()); ++p) {
        if (types[p] == F0R_PARAM_COLOR) {
            f0r_param_color_t c{float(v), float(v), float(v)};
            api.set(instance, &c, p);
        } else if (types[p] == F0R_PARAM_POSITION) {
            f0r_param_position_t pos{v, v};
            api.set(instance, &pos, p);
        } else if (types[p] == F0R_PARAM_BOOL || types[p] == F0R_PARAM_DOUBLE) {
            api.set(instance, &v, p);
        }
    }
}

// Runs one frame; the output keeps every input pixel's alpha.
std::vector<std::uint32_t> run(const Api& api, f0r_instance_t instance, unsigned w, unsigned h) {
    std::vector<std::uint32_t> in(std::size_t(w) * h), out(in.size(), 0);
    // The sequence depends only on the frame size, so two runs at one size get identical input;
    // the comparison between threads relies on that. The top byte varies too, which gives the
    // alpha check something to detect, as the output starts at zero.
    std::uint32_t state = w * 7919u + h;
    for (auto& px : in) px = state = state * 1664525u + 1013904223u;
    api.update(instance, 0.04, in.data(), out.data());
    for (std::size_t i = 0; i < in.size(); ++i)
        if ((out[i] >> 24) != (in[i] >> 24)) {
            // One report per frame is enough, hence the break.
            expect(false, "alpha kept");
            break;
        }
    return out;
}

void check_plugin(const std::filesystem::path& path) {
    Api api{};
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call. RTLD_LOCAL keeps
    // this plugin's symbols out of the lookup for libraries loaded later, as all plugins export
    // the same names.
    api.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    expect(api.handle != nullptr, "load " + path.string());
    if (!api.handle) return;
    api.init = symbol<decltype(api.init)>(api.handle, "f0r_init");
    api.plugin_info = symbol<decltype(api.plugin_info)>(api.handle, "f0r_get_plugin_info");
    api.param_info = symbol<decltype(api.param_info)>(api.handle, "f0r_get_param_info");
    api.construct = symbol<decltype(api.construct)>(api.handle, "f0r_construct");
    api.destruct = symbol<decltype(api.destruct)>(api.handle, "f0r_destruct");
    api.set = symbol<decltype(api.set)>(api.handle, "f0r_set_param_value");
    api.update = symbol<decltype(api.update)>(api.handle, "f0r_update");
    const std::string name = path.filename().string();
    expect(api.init && api.plugin_info && api.param_info && api.construct && api.destruct && api.set && api.update,
           name + " exports the frei0r entry points");
    if (!api.update) return;
    expect(api.init() == 1, name + " initialises");

    // Zeroed first, so a field the plugin does not fill shows up as null or 0 below.
    f0r_plugin_info_t info{};
    api.plugin_info(&info);
    expect(info.plugin_type == F0R_PLUGIN_TYPE_FILTER && info.color_model == F0R_COLOR_MODEL_BGRA8888 &&
               info.frei0r_version == FREI0R_MAJOR_VERSION && info.name && info.num_params > 0,
           name + " describes a BGRA filter");
    std::vector<int> types;
    for (int p = 0; p < info.num_params; ++p) {
        f0r_param_info_t param{};
        api.param_info(&param, p);
        expect(param.name && param.explanation, name + " names parameter " + std::to_string(p));
        types.push_back(param.type);
    }
    // num_params is the first invalid index. The type -1 is a marker that survives only if the
    // plugin returns without writing.
    f0r_param_info_t untouched{nullptr, -1, nullptr};
    api.param_info(&untouched, info.num_params);  // out of range: ignored
    expect(untouched.type == -1, name + " ignores a parameter index past the last");

    expect(api.construct(0, 240) == nullptr, name + " refuses a frame of no pixels");
    for (auto [w, h] : {std::pair{1u, 1u}, {2u, 3u}, {17u, 9u}}) {
        f0r_instance_t instance = api.construct(w, h);
        expect(instance != nullptr, name + " constructs");
        if (!instance) continue;
        double v = 0.3;
        api.set(instance, &v, -1);  // out of range: ignored
        // Index 0 is valid here, so it is the null pointer that must be ignored.
        api.set(instance, nullptr, 0);
        // One instance takes all the values in turn, and each round overwrites the previous one.
        // The frames are not compared, because what counts is that the call returns and alpha
        // survives.
        for (double value : kValues) {
            set_all(api, instance, types, value);
            run(api, instance, w, h);
        }
        api.destruct(instance);
    }

    // Instances on several threads give what one instance gives alone.
    f0r_instance_t alone = api.construct(64, 48);
    // No parameter is set, so this is the result at the defaults, as it is for the threads below.
    const auto reference = run(api, alone, 64, 48);
    api.destruct(alone);
    // Sized before the threads start: each thread writes its own element through a reference,
    // which a growing vector would invalidate.
    std::vector<std::vector<std::uint32_t>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] {
            f0r_instance_t instance = api.construct(64, 48);
            // Only the last of three frames is kept. It has to equal the first frame of the lone
            // instance, so state carried over from frame to frame would show.
            for (int n = 0; n < 3; ++n) result = run(api, instance, 64, 48);
            api.destruct(instance);
        });
    // The joins must come before results is read and before dlclose, since the threads run code
    // inside the plugin.
    for (auto& t : threads) t.join();
    for (const auto& result : results) expect(result == reference, name + " instances on threads agree");
    dlclose(api.handle);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    int plugins = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        if (entry.path().extension() == ".so") {
            check_plugin(entry.path());
            ++plugins;
        }
    // A directory without plugins counts as a failure, so a wrong path cannot pass. The exit
    // status is 2 for wrong usage, 1 for failures and 0 otherwise.
    expect(plugins > 0, "plugins found");
    std::printf("%d plugins, %d failures\n", plugins, failures);
    return failures == 0 ? 0 : 1;
}
