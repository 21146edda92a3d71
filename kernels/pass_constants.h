// The constant bindings of a kernel's two passes, in the order the
// descriptor lists them: entry n of a pass's constant buffer holds binding n.
#pragma once

#include <string_view>
#include <vector>

#include "runtime/brook.h"

namespace corvel::kernels {

struct ConstantBinding {
    int parameter;
    brook::ConstUsage usage;
    friend bool operator==(const ConstantBinding&, const ConstantBinding&) = default;
};

// `codes` holds one code a parameter, without blanks.
//   Technique 0: each reduced input's block size, then the constants in
//   parameter order.
//   Technique 1: in parameter order, a reduced input's block size and domain
//   minimum and maximum, a gather input's domain minimum and maximum, a
//   constant's value; then the first output's domain minimum and maximum.
inline std::vector<ConstantBinding> constant_bindings(std::string_view codes, int technique) {
    const bool reduction = codes.find('R') != std::string_view::npos;
    const auto reduced = [&](char code) { return reduction && code == 'S'; };
    const auto is_constant = [](char code) { return code == 'i' || code == 'f'; };
    std::vector<ConstantBinding> bindings;
    const int count = static_cast<int>(codes.size());
    if (technique == 0) {
        for (int k = 0; k < count; ++k)
            if (reduced(codes[k])) bindings.push_back({k, brook::CONST_REDUCE_BLOCK});
        for (int k = 0; k < count; ++k)
            if (is_constant(codes[k])) bindings.push_back({k, brook::CONST_VALUE});
        return bindings;
    }
    for (int k = 0; k < count; ++k) {
        if (reduced(codes[k])) bindings.push_back({k, brook::CONST_REDUCE_BLOCK});
        if (codes[k] == 'G' || reduced(codes[k])) {
            bindings.push_back({k, brook::CONST_DOMAIN_MIN});
            bindings.push_back({k, brook::CONST_DOMAIN_MAX});
        }
        if (is_constant(codes[k])) bindings.push_back({k, brook::CONST_VALUE});
    }
    for (int k = 0; k < count; ++k) {
        if (codes[k] == 'O' || codes[k] == 'R') {
            bindings.push_back({k, brook::CONST_DOMAIN_MIN});
            bindings.push_back({k, brook::CONST_DOMAIN_MAX});
            break;
        }
    }
    return bindings;
}

}  // namespace corvel::kernels
