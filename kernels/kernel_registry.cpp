/*
 * Builds the runtime descriptor of a kernel from its table row and its two pass images. The codes
 * lose their blanks first, so a code's index is the parameter number that the bindings use. Each
 * technique then gets one pass holding its image, constants and streams, and only the second
 * technique is marked for address translation.
 */
#include "kernels/kernel_registry.h"

#include <string>

#include "kernels/pass_constants.h"
#include "kernels/pass_images.h"

namespace corvel::kernels {

namespace {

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

brook::Pass make_pass(const KernelInfo& info, const std::string& codes, int technique, const char* image) {
    const std::string name = pass_name(info.name, technique);
    brook::Pass pass(name.c_str());
    pass.image(image);
    // The order of these calls fixes the constant buffer's layout. For "SR", technique 0 binds
    // only parameter 0's block size; technique 1 adds the domain minimum and maximum of parameter
    // 0, then of parameter 1.
    for (const ConstantBinding& c : constant_bindings(codes, technique)) pass.constant(c.parameter, c.usage);
    bind_streams(pass, codes);
    return pass;
}

}  // namespace

brook::KernelDesc make_descriptor(KernelId id) {
    const PassImages& images = kPassImages[static_cast<int>(id)];
    return make_descriptor(kernel_info(id), images.plain, images.translated);
}

brook::KernelDesc make_descriptor(const KernelInfo& info, const char* image0, const char* image1) {
    const std::string codes = codes_without_blanks(info.codes);
    brook::Pass plain = make_pass(info, codes, 0, image0);
    brook::Pass translated = make_pass(info, codes, 1, image1);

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

// Slots 1 and 3 start null and are filled in later. The const_cast only fits the literal into a
// void* slot; nothing may write through it.
KernelEntry::KernelEntry(KernelId id)
    : descriptor(make_descriptor(id)), table{const_cast<char*>("cal"), nullptr, nullptr, nullptr, nullptr, nullptr} {}

}  // namespace corvel::kernels
