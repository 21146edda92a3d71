// Which device runs the launches: the runtime settings BRT_DEVICE and
// BRT_TECHNIQUE, read from the environment on first use (README).
//   cpu          CPU bodies only
//   opencl[:N]   every pass on OpenCL device N (0 when not given), never a
//                fallback: a pass that cannot be built or run throws
//                DeviceError, and so does every launch when the device is
//                missing or lacks what the arithmetic rules need
//   auto         the first OpenCL device of GPU type that has what the rules
//                need, else the CPU; a pass that fails there runs on its CPU
//                body, reported once on standard error
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/device.h"
#include "runtime/opencl_device.h"
#include "runtime/runtime_control.h"

namespace brt {

namespace {

enum class Mode { Cpu, OpenCl, Auto };

std::optional<unsigned> device_index(const std::string& text) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<unsigned>(std::stoul(text));
}

class DeviceChoice {
public:
    DeviceChoice() {
        const char* device = std::getenv("BRT_DEVICE");
        choose(device != nullptr ? device : "");
        const char* technique = std::getenv("BRT_TECHNIQUE");
        const std::string t = technique != nullptr ? technique : "";
        if (t == "0" || t == "1") {
            technique_ = t[0] - '0';
        } else if (!t.empty()) {
            std::fprintf(stderr, "brt: BRT_TECHNIQUE=%s is not 0 or 1; choosing by the streams' extents\n", t.c_str());
        }
    }

    void choose(const std::string& setting) {
        std::lock_guard<std::mutex> hold(mutex_);
        device_ = nullptr;
        refusal_.clear();
        if (setting == "cpu") {
            mode_ = Mode::Cpu;
            return;
        }
        if (setting == "opencl" || setting.starts_with("opencl:")) {
            mode_ = Mode::OpenCl;
            const auto index = setting == "opencl" ? std::optional<unsigned>(0) : device_index(setting.substr(7));
            if (!index) {
                refusal_ = "BRT_DEVICE=" + setting + " names no device number";
                return;
            }
            openDevice(*index, setting);
            return;
        }
        if (!setting.empty() && setting != "auto")
            std::fprintf(stderr, "brt: BRT_DEVICE=%s is not cpu, opencl, opencl:N or auto; using auto\n",
                         setting.c_str());
        mode_ = Mode::Auto;
        const std::vector<OpenClDeviceInfo>& all = devices();
        for (unsigned n = 0; n < all.size(); ++n) {
            if ((!all[n].gpu && !autoTakesAnyDevice_) || !all[n].missing.empty()) continue;
            openDevice(n, "auto");
            if (device_ != nullptr) return;
        }
        refusal_.clear();
    }

    void run(const Launch& launch) {
        Device* device = nullptr;
        Mode mode = Mode::Cpu;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            device = device_;
            mode = mode_;
            if (mode == Mode::OpenCl && device == nullptr) throw brook::DeviceError(launch.passName() + ": " + refusal_);
        }
        if (device == nullptr) {
            cpu_device().run(launch);
            return;
        }
        try {
            device->run(launch);
        } catch (const brook::DeviceError& e) {
            if (mode != Mode::Auto) throw;
            report_once(launch.passName(), e.what());
            cpu_device().run(launch);
        }
    }

    Device* streamDevice() {
        std::lock_guard<std::mutex> hold(mutex_);
        return device_;
    }
    bool mayFallBack() {
        std::lock_guard<std::mutex> hold(mutex_);
        return mode_ == Mode::Auto;
    }
    std::string refusal() {
        std::lock_guard<std::mutex> hold(mutex_);
        return refusal_;
    }
    std::string name() {
        std::lock_guard<std::mutex> hold(mutex_);
        return device_ != nullptr ? device_->name() : mode_ == Mode::OpenCl ? "none (" + refusal_ + ")" : "cpu";
    }
    int technique() const { return technique_.load(); }
    void setTechnique(int technique) { technique_ = technique; }
    void setAutoTakesAnyDevice(bool any) { autoTakesAnyDevice_ = any; }

private:
    const std::vector<OpenClDeviceInfo>& devices() {
        if (!devices_) devices_ = opencl_devices();
        return *devices_;
    }

    // Opens device `index` once for the process; devices are never closed, so
    // streams and built passes stay valid across settings.
    void openDevice(unsigned index, const std::string& setting) {
        const std::vector<OpenClDeviceInfo>& all = devices();
        if (index >= all.size()) {
            refusal_ = "BRT_DEVICE=" + setting + ": no OpenCL device " + std::to_string(index) + " (" +
                       (cl::api() == nullptr ? std::string("no OpenCL ICD loader") : std::to_string(all.size()) + " found") +
                       ")";
            return;
        }
        if (!all[index].missing.empty()) {
            refusal_ = "BRT_DEVICE=" + setting + ": OpenCL device " + std::to_string(index) + " (" + all[index].name +
                       ") lacks " + all[index].missing;
            return;
        }
        if (opened_ == nullptr) opened_ = new std::map<unsigned, std::unique_ptr<Device>>;
        auto& opened = (*opened_)[index];
        if (!opened) {
            try {
                opened = open_opencl_device(all[index], index);
            } catch (const brook::DeviceError& e) {
                refusal_ = "BRT_DEVICE=" + setting + ": " + e.what();
                return;
            }
        }
        device_ = opened.get();
    }

    void report_once(const std::string& pass, const char* error) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (reported_.insert(pass).second) std::fprintf(stderr, "brt: %s; it runs on its CPU body\n", error);
    }

    std::mutex mutex_;
    Mode mode_ = Mode::Auto;
    Device* device_ = nullptr;
    std::string refusal_;
    std::optional<std::vector<OpenClDeviceInfo>> devices_;
    // Opened devices are never closed: at exit the OpenCL platform they
    // belong to may be gone already. Made on the first device opened.
    std::map<unsigned, std::unique_ptr<Device>>* opened_ = nullptr;
    std::set<std::string> reported_;
    std::atomic<int> technique_{-1};
    std::atomic<bool> autoTakesAnyDevice_{false};
};

DeviceChoice& choice() {
    static DeviceChoice instance;
    return instance;
}

}  // namespace

void run_launch(const Launch& launch) { choice().run(launch); }
Device* stream_device() { return choice().streamDevice(); }
bool may_fall_back() { return choice().mayFallBack(); }
int forced_technique() { return choice().technique(); }

void setDeviceSetting(const std::string& setting) { choice().choose(setting); }
void setTechnique(int technique) { choice().setTechnique(technique); }
std::string deviceName() { return choice().name(); }
std::string deviceRefusal() { return choice().refusal(); }

void testing::setAutoTakesAnyDevice(bool any) { choice().setAutoTakesAnyDevice(any); }

}  // namespace brt
