#include "kernels/kernel_registry.h"

#include <string>

namespace corvel::kernels {

namespace {

bool is_constant(char code) { return code == 'i' || code == 'f'; }
bool is_input(char code) { return code == 'S' || code == 'G'; }
bool is_output(char code) { return code == 'O' || code == 'R'; }

std::string codes_without_blanks(std::string_view text) {
    std::string codes;
    for (char c : text)
        if (c != ' ') codes += c;
    return codes;
}

std::string pass_name(std::string_view kernel, int technique) {
    return "__" + std::string(kernel) + "_cal_desc_tech" + std::to_string(technique) + "_pass0 ";
}

// Inputs in parameter order, then outputs, as both techniques bind them.
void bind_streams(brook::Pass& pass, const std::string& codes) {
    for (int k = 0; k < static_cast<int>(codes.size()); ++k)
        if (is_input(codes[k]))
            pass.input(k, 0, codes[k] == 'S' ? brook::ACCESS_STREAM : brook::ACCESS_GATHER);
    for (int k = 0; k < static_cast<int>(codes.size()); ++k)
        if (is_output(codes[k])) pass.output(k, 0, brook::ACCESS_STREAM);
}

}  // namespace

brook::KernelDesc make_descriptor(const KernelInfo& info) { return make_descriptor(info, "", ""); }

brook::KernelDesc make_descriptor(const KernelInfo& info, const char* image0, const char* image1) {
    const std::string codes = codes_without_blanks(info.codes);
    const bool reduction = codes.find('R') != std::string::npos;
    const int count = static_cast<int>(codes.size());
    // The streamed input of a reduction is the one it reduces.
    auto reduced = [&](int k) { return reduction && codes[k] == 'S'; };

    const std::string name0 = pass_name(info.name, 0);
    brook::Pass plain(name0.c_str());
    plain.image(image0);
    for (int k = 0; k < count; ++k)
        if (reduced(k)) plain.constant(k, brook::CONST_REDUCE_BLOCK);
    for (int k = 0; k < count; ++k)
        if (is_constant(codes[k])) plain.constant(k, brook::CONST_VALUE);
    bind_streams(plain, codes);

    const std::string name1 = pass_name(info.name, 1);
    brook::Pass translated(name1.c_str());
    translated.image(image1);
    for (int k = 0; k < count; ++k) {
        if (reduced(k)) translated.constant(k, brook::CONST_REDUCE_BLOCK);
        if (codes[k] == 'G' || reduced(k)) {
            translated.constant(k, brook::CONST_DOMAIN_MIN);
            translated.constant(k, brook::CONST_DOMAIN_MAX);
        }
        if (is_constant(codes[k])) translated.constant(k, brook::CONST_VALUE);
    }
    for (int k = 0; k < count; ++k) {
        if (is_output(codes[k])) {
            translated.constant(k, brook::CONST_DOMAIN_MIN);
            translated.constant(k, brook::CONST_DOMAIN_MAX);
            break;
        }
    }
    bind_streams(translated, codes);

    brook::Technique technique0;
    technique0.pass(plain);
    brook::Technique technique1;
    technique1.addressTranslation();
    technique1.pass(translated);

    brook::KernelDesc descriptor;
    descriptor.technique(technique0);
    descriptor.technique(technique1);
    return descriptor;
}

KernelEntry::KernelEntry(const KernelInfo& info)
    : descriptor(make_descriptor(info)), table{const_cast<char*>("cal"), nullptr, nullptr, nullptr, nullptr, nullptr} {}

}  // namespace corvel::kernels
