// Running launches on the OpenCL device in tests: a fixture that selects it
// (and skips the test where there is none), and test kernels whose
// descriptors carry hand-written pass images.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernels/kernel.h"
#include "kernels/kernel_registry.h"
#include "runtime/runtime_control.h"
#include "streams/streams.h"

namespace corvel::testing {

// The settings of the environment, as the runtime read them at start.
inline void restore_device_settings() {
    const char* device = std::getenv("BRT_DEVICE");
    brt::setDeviceSetting(device != nullptr ? device : "");
    const char* technique = std::getenv("BRT_TECHNIQUE");
    const std::string t = technique != nullptr ? technique : "";
    brt::setTechnique(t == "0" || t == "1" ? t[0] - '0' : -1);
}

// Every launch of the test on OpenCL device 0 (BRT_DEVICE=opencl).
class OnOpenClDevice : public ::testing::Test {
protected:
    void SetUp() override {
        brt::setDeviceSetting("opencl");
        const std::string refusal = brt::deviceRefusal();
        if (!refusal.empty()) {
            restore_device_settings();
            GTEST_SKIP() << refusal;
        }
    }
    void TearDown() override { restore_device_settings(); }
};

// An argument of a test kernel: a stream or a constant's bits.
struct KernelArgument {
    brook::StreamImpl* stream = nullptr;
    std::uint32_t bits = 0;
};
inline KernelArgument stream_argument(const streams::Stream& s) { return {s.getImplObject(), 0}; }
inline KernelArgument int_argument(std::int32_t v) { return {nullptr, static_cast<std::uint32_t>(v)}; }
inline KernelArgument float_argument(float v) {
    KernelArgument a;
    std::memcpy(&a.bits, &v, 4);
    return a;
}

// A kernel of parameter codes `codes` whose two passes carry the given
// images (technique 1 runs image1), with an optional CPU body.
class ImageKernel {
public:
    ImageKernel(std::string_view codes, std::string image0, std::string image1, brook::CpuBody body = nullptr)
        : codes_(codes),
          image0_(std::move(image0)),
          image1_(std::move(image1)),
          descriptor_(kernels::make_descriptor({"Test_Kernel", codes_}, image0_.c_str(), image1_.c_str())),
          table_{const_cast<char*>("cal"), &descriptor_, const_cast<char*>(body ? "cpu" : nullptr),
                 reinterpret_cast<void*>(body), nullptr, nullptr} {}

    // The arguments in parameter order; streams for S G O R, bits for i f.
    void run(const std::vector<KernelArgument>& arguments) const {
        std::string codes;
        for (char c : codes_)
            if (c != ' ') codes += c;
        const bool reduction = codes.find('R') != std::string::npos;
        brook::Kernel kernel(table_, reduction ? brook::KERNEL_REDUCE : brook::KERNEL_MAP);
        std::vector<std::unique_ptr<brook::ConstData>> constants;
        for (std::size_t k = 0; k < codes.size(); ++k) {
            const KernelArgument& a = arguments.at(k);
            switch (codes[k]) {
                case 'S': kernel.PushStream(a.stream); break;
                case 'G': kernel.PushGatherStream(a.stream); break;
                case 'O': kernel.PushOutput(a.stream); break;
                case 'R': kernel.PushReduceStream(a.stream); break;
                default:
                    constants.push_back(std::make_unique<brook::ConstData>(
                        &a.bits, codes[k] == 'f' ? brook::BR_FORMAT_FLOAT_1 : brook::BR_FORMAT_INT_1, nullptr, 1));
                    kernel.PushConstant(constants.back()->getImplObject());
            }
        }
        brook::ArgumentInfo info{nullptr, nullptr};
        kernel.run(&info);
    }

private:
    std::string codes_;
    std::string image0_, image1_;
    brook::KernelDesc descriptor_;
    void* table_[6];
};

// A 1-D or 2-D stream of 32-bit values, and its content.
inline streams::Stream int_stream_of(const std::vector<std::uint32_t>& values, int width, int height = 0) {
    streams::Stream s = height == 0 ? streams::create_int_stream(1, width) : streams::create_int_stream(2, width, height);
    if (!values.empty()) s.read(values.data());
    return s;
}
inline std::vector<std::uint32_t> contents_of(const streams::Stream& s) {
    std::vector<std::uint32_t> v(s.getImplObject()->elementCount());
    if (!v.empty()) s.write(v.data());
    return v;
}

}  // namespace corvel::testing
