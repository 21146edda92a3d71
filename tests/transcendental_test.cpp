// exp_f, log_f, acos_f and atan2_f against MPFR, which rounds the exact
// value to 53 bits; that double rounded to float is the expected result.
// The double and double-double evaluations behind them are held to their
// error bounds. Builds without MPFR (the Windows one) compare a digest of the
// results on fixed arguments with the digest of MPFR's values for them.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(CORVEL_HAVE_MPFR)
#include <mpfr.h>
#endif

#include "kernels/arithmetic.h"
#include "kernels/transcendental_core.h"
#include "tests/reference/transcendental_cases.h"

namespace {

using Bits = std::uint32_t;

float from_bits(Bits b) { return std::bit_cast<float>(b); }
Bits bits_of(float f) { return std::bit_cast<Bits>(f); }

// An argument: y and x for atan2, x alone for the others.
struct Argument {
    float first, second;
};
using Arguments = std::vector<Argument>;

enum class Function { kExp, kLog, kAcos, kAtan2 };
constexpr Function kFunctions[] = {Function::kExp, Function::kLog, Function::kAcos, Function::kAtan2};

const char* name_of(Function f) {
    switch (f) {
        case Function::kExp: return "exp";
        case Function::kLog: return "log";
        case Function::kAcos: return "acos";
        case Function::kAtan2: return "atan2";
    }
    return "";
}

float library(Function f, Argument a) {
    switch (f) {
        case Function::kExp: return corvel::exp_f(a.first);
        case Function::kLog: return corvel::log_f(a.first);
        case Function::kAcos: return corvel::acos_f(a.first);
        case Function::kAtan2: return corvel::atan2_f(a.first, a.second);
    }
    return 0.0f;
}

std::string describe(Function f, Argument a) {
    char text[96];
    if (f == Function::kAtan2)
        std::snprintf(text, sizeof text, "atan2(%a, %a)", double(a.first), double(a.second));
    else
        std::snprintf(text, sizeof text, "%s(%a)", name_of(f), double(a.first));
    return text;
}

Arguments unary(const std::vector<float>& xs) {
    Arguments args;
    for (float x : xs) args.push_back({x, 1.0f});
    return args;
}

void append(Arguments& to, const Arguments& more) { to.insert(to.end(), more.begin(), more.end()); }

// Every class of float: zeros, denormals, the normal range's ends, one and
// its neighbours, infinities and NaNs (quiet, signalling, negative), with
// both signs.
std::vector<float> float_classes() {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> xs = {
        0.0f, from_bits(1), from_bits(2), from_bits(0x007FFFFFu), FLT_MIN, std::nextafter(FLT_MIN, 1.0f),
        0x1p-25f, 0x1p-24f, 0x1.000002p-24f, 0.25f, 0.5f, std::nextafter(1.0f, 0.0f), 1.0f,
        std::nextafter(1.0f, 2.0f), 2.0f, 3.0f, 1e10f, FLT_MAX, inf,
        from_bits(0x7FC00000u), from_bits(0x7F800001u), from_bits(0x7FA12345u), from_bits(0x7FFFFFFFu),
    };
    const std::size_t count = xs.size();
    for (std::size_t i = 0; i < count; ++i) xs.push_back(-xs[i]);
    return xs;
}

// Where each function changes behaviour: exp's overflow (88.7228...), its
// float denormals (below -87.336...) and its underflow to 0 (below
// -103.972...); acos at +-1 and at the end of its domain; log near 1 and at
// the least floats; the limits the implementation tests (exp beyond 89 and
// -104, log's split at sqrt(2)). 512 consecutive floats on either side of
// each.
std::vector<float> boundaries() {
    const float centres[] = {
        88.72283935546875f, -87.33654022216797f, -103.97207641601562f, 89.0f, -104.0f, 1.0f, -1.0f, 0.0f,
        from_bits(1), 1.41421353816986f, 0.70710676908493f, 0.5f, -0.5f, 0x1p-12f, -0x1p-12f,
    };
    std::vector<float> xs;
    for (float c : centres) {
        float below = c, above = c;
        for (int i = 0; i < 512; ++i) {
            below = std::nextafter(below, -FLT_MAX);
            above = std::nextafter(above, FLT_MAX);
            xs.insert(xs.end(), {below, above});
        }
        xs.push_back(c);
    }
    return xs;
}

// Every stride-th bit pattern: all signs, exponents and NaNs alike.
std::vector<float> strided(std::uint32_t stride, std::uint32_t offset) {
    std::vector<float> xs;
    for (std::uint64_t b = offset; b <= 0xFFFFFFFFu; b += stride) xs.push_back(from_bits(static_cast<Bits>(b)));
    return xs;
}

// Pairs for atan2: every class against every class, ratios either side of
// 1 and of the sixteenths where the reduction picks its table entry,
// ratios beyond the float range, and random bit patterns.
Arguments atan2_pairs(int random_count, std::uint32_t seed) {
    Arguments args;
    for (const auto& [y, x] : corvel::testing::atan2_hard_cases()) args.push_back({y, x});
    const std::vector<float> classes = float_classes();
    for (float y : classes)
        for (float x : classes) args.push_back({y, x});
    // Drawn one per statement, so that every compiler draws in the same order.
    std::mt19937 engine(seed);
    const auto with_exponent = [&engine](int e) {
        const Bits mantissa = engine() & 0x7FFFFFu;
        return from_bits(static_cast<Bits>(e + 127) << 23 | mantissa);
    };
    for (int i = 0; i < random_count; ++i) {
        const float x = with_exponent(static_cast<int>(engine() % 40) - 20);
        const int sixteenth = static_cast<int>(engine() % 17);
        float y = x * static_cast<float>(sixteenth) / 16.0f;
        for (int step = static_cast<int>(engine() % 5); step > 0; --step) y = std::nextafter(y, FLT_MAX);
        const bool swap = (engine() & 1) != 0, negate_y = (engine() & 1) != 0, negate_x = (engine() & 1) != 0;
        const Argument a = swap ? Argument{x, y} : Argument{y, x};
        args.push_back({negate_y ? -a.first : a.first, negate_x ? -a.second : a.second});
        const float random_y = from_bits(engine());
        args.push_back({random_y, from_bits(engine())});
        const float tiny = from_bits(engine() % 0x01000000u);  // denormals and the least normals
        args.push_back({tiny, with_exponent(100 + static_cast<int>(engine() % 28))});
    }
    return args;
}

// The arguments of the platform digest and of the fast comparison.
Arguments fixed_arguments(Function f) {
    if (f == Function::kAtan2) return atan2_pairs(40000, 20240611);
    Arguments args = unary(float_classes());
    append(args, unary(boundaries()));
    append(args, unary(corvel::testing::hard_cases()));
    append(args, unary(strided(40009, 12345)));
    return args;
}

// Every NaN counts as one: the oracle's carry no payload (NotANumber below
// checks the library's).
std::uint64_t digest(Function f, const Arguments& args, float (*compute)(Function, Argument)) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const Argument& a : args) {
        const float r = compute(f, a);
        hash = (hash ^ (std::isnan(r) ? 0x7FC00000u : bits_of(r))) * 1099511628211ull;
    }
    return hash;
}

// MPFR's values for fixed_arguments(); the oracle test below recomputes them.
constexpr std::uint64_t kReferenceDigests[] = {0x550d1386eddab8a8ull, 0xbdb0551404df1135ull, 0x02bfa1052bc52dc0ull,
                                                 0x3cc1ed5f070e1187ull};

TEST(Transcendental, SameValuesOnEveryPlatform) {
    for (Function f : kFunctions)
        EXPECT_EQ(digest(f, fixed_arguments(f), library), kReferenceDigests[static_cast<int>(f)]) << name_of(f);
}

// NaN arguments come back quiet with their payload (the x of atan2 first);
// arguments outside the domain give the NaN glibc gives.
TEST(Transcendental, NotANumber) {
    const float quiet = from_bits(0x7FC00000u), signalling = from_bits(0x7F812345u);
    const float negative_quiet = from_bits(0xFFC00001u);
    const struct {
        Function f;
        Argument a;
        Bits expected;
    } cases[] = {
        {Function::kExp, {signalling, 1}, 0x7FC12345u},
        {Function::kLog, {negative_quiet, 1}, 0xFFC00001u},
        {Function::kAcos, {quiet, 1}, 0x7FC00000u},
        {Function::kAtan2, {signalling, negative_quiet}, 0xFFC00001u},
        {Function::kAtan2, {signalling, 1.0f}, 0x7FC12345u},
        {Function::kAtan2, {1.0f, signalling}, 0x7FC12345u},
        {Function::kLog, {-1.0f, 1}, 0xFFC00000u},
        {Function::kLog, {-std::numeric_limits<float>::infinity(), 1}, 0xFFC00000u},
        {Function::kLog, {-from_bits(1), 1}, 0xFFC00000u},
        {Function::kAcos, {std::nextafter(1.0f, 2.0f), 1}, 0x7FC00000u},
        {Function::kAcos, {-std::numeric_limits<float>::infinity(), 1}, 0x7FC00000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bits_of(library(c.f, c.a)), c.expected) << describe(c.f, c.a);
}

#if defined(CORVEL_HAVE_MPFR)

// The exact value rounded to double, by MPFR, then to float.
class Oracle {
public:
    Oracle() {
        mpfr_init2(result_, 53);
        mpfr_init2(first_, 24);
        mpfr_init2(second_, 24);
    }
    // MPFR keeps constants it computed (pi, log 2) per thread until told.
    ~Oracle() {
        mpfr_clears(result_, first_, second_, static_cast<mpfr_ptr>(nullptr));
        mpfr_free_cache();
    }
    Oracle(const Oracle&) = delete;
    Oracle& operator=(const Oracle&) = delete;

    float operator()(Function f, Argument a) {
        mpfr_set_flt(first_, a.first, MPFR_RNDN);
        mpfr_set_flt(second_, a.second, MPFR_RNDN);
        switch (f) {
            case Function::kExp: mpfr_exp(result_, first_, MPFR_RNDN); break;
            case Function::kLog: mpfr_log(result_, first_, MPFR_RNDN); break;
            case Function::kAcos: mpfr_acos(result_, first_, MPFR_RNDN); break;
            case Function::kAtan2: mpfr_atan2(result_, first_, second_, MPFR_RNDN); break;
        }
        return static_cast<float>(mpfr_get_d(result_, MPFR_RNDN));
    }

private:
    mpfr_t result_, first_, second_;
};

float oracle(Function f, Argument a) {
    thread_local Oracle o;
    return o(f, a);
}

bool same(float got, float expected) {
    return bits_of(got) == bits_of(expected) || (std::isnan(got) && std::isnan(expected));
}

// The count of arguments where the library differs from the oracle, the
// first few reported.
long mismatches(Function f, const Arguments& args) {
    long count = 0;
    for (const Argument& a : args) {
        const float got = library(f, a), expected = oracle(f, a);
        if (!same(got, expected) && ++count <= 10)
            ADD_FAILURE() << describe(f, a) << " = " << std::hexfloat << got << ", expected " << expected;
    }
    return count;
}

TEST(Transcendental, EqualsTheExactValueRoundedToDoubleThenFloat) {
    const unsigned seed = std::random_device{}();
    std::printf("random atan2 arguments and stride offset, seed %u\n", seed);
    for (Function f : kFunctions) {
        const Arguments args = fixed_arguments(f);
        EXPECT_EQ(mismatches(f, args), 0) << name_of(f);
        EXPECT_EQ(digest(f, args, oracle), kReferenceDigests[static_cast<int>(f)]) << name_of(f);
        const Arguments more = f == Function::kAtan2 ? atan2_pairs(20000, seed) : unary(strided(65521, seed % 65521));
        EXPECT_EQ(mismatches(f, more), 0) << name_of(f) << ", seed " << seed;
    }
}

// The two evaluations behind each function: the double estimate, whose
// float is taken when it is settled, and the double-double value, rounded
// when it is not.
struct Evaluations {
    double estimate;
    corvel::double_double::Dd accurate;
};

// For the arguments each evaluation takes: x in [-104, 89] for exp, a
// positive finite x for log, |x| <= 1 for acos, finite coordinates not both
// 0 for atan2.
bool in_domain(Function f, Argument a) {
    const float x = a.first;
    switch (f) {
        case Function::kExp: return x >= -104.0f && x <= 89.0f;
        case Function::kLog: return x > 0.0f && std::isfinite(x);
        case Function::kAcos: return std::fabs(x) <= 1.0f;
        case Function::kAtan2:
            return std::isfinite(a.first) && std::isfinite(a.second) && (a.first != 0.0f || a.second != 0.0f);
    }
    return false;
}

Evaluations evaluations(Function f, Argument a) {
    namespace t = corvel::transcendental;
    const double x = a.first;
    switch (f) {
        case Function::kExp: return {t::tm_exp_estimate(x), t::tm_exp_accurate(x)};
        case Function::kLog: return {t::tm_log_estimate(x), t::tm_log_accurate(x)};
        case Function::kAcos: return {t::tm_acos_estimate(std::fabs(x), x < 0), t::tm_acos_accurate(std::fabs(x), x < 0)};
        case Function::kAtan2: {
            const double ay = std::fabs(a.first), ax = std::fabs(a.second);
            const bool reflect = std::signbit(a.second);
            return {t::tm_angle_estimate(ay, ax, reflect), t::tm_angle_accurate(t::dd_make(ay, 0.0), t::dd_make(ax, 0.0), reflect)};
        }
    }
    return {};
}

// The relative errors of both evaluations, against MPFR to 256 bits (the
// angle of atan2 taken for |y|, as the evaluations compute it).
class ErrorMeasure {
public:
    ErrorMeasure() {
        mpfr_inits2(256, exact_, approximation_, first_, second_, static_cast<mpfr_ptr>(nullptr));
    }
    ~ErrorMeasure() {
        mpfr_clears(exact_, approximation_, first_, second_, static_cast<mpfr_ptr>(nullptr));
        mpfr_free_cache();
    }
    ErrorMeasure(const ErrorMeasure&) = delete;
    ErrorMeasure& operator=(const ErrorMeasure&) = delete;

    // log2 of the errors of the estimate and of the double-double value.
    std::pair<double, double> operator()(Function f, Argument a) {
        mpfr_set_flt(first_, a.first, MPFR_RNDN);
        mpfr_set_flt(second_, a.second, MPFR_RNDN);
        switch (f) {
            case Function::kExp: mpfr_exp(exact_, first_, MPFR_RNDN); break;
            case Function::kLog: mpfr_log(exact_, first_, MPFR_RNDN); break;
            case Function::kAcos: mpfr_acos(exact_, first_, MPFR_RNDN); break;
            case Function::kAtan2:
                mpfr_abs(first_, first_, MPFR_RNDN);
                mpfr_atan2(exact_, first_, second_, MPFR_RNDN);
                break;
        }
        const Evaluations e = evaluations(f, a);
        return {error(e.estimate, 0.0), error(e.accurate.hi, e.accurate.lo)};
    }

private:
    double error(double hi, double lo) {
        mpfr_set_d(approximation_, hi, MPFR_RNDN);
        mpfr_add_d(approximation_, approximation_, lo, MPFR_RNDN);
        if (mpfr_zero_p(exact_)) return mpfr_zero_p(approximation_) ? -1e9 : 1e9;
        mpfr_sub(approximation_, approximation_, exact_, MPFR_RNDN);
        mpfr_div(approximation_, approximation_, exact_, MPFR_RNDN);
        mpfr_abs(approximation_, approximation_, MPFR_RNDN);
        return mpfr_zero_p(approximation_) ? -1e9 : std::log2(mpfr_get_d(approximation_, MPFR_RNDN));
    }

    mpfr_t exact_, approximation_, first_, second_;
};

// The bounds the final rounding relies on: 2^-43 for the estimate (within
// 2^-45 claimed) and about 2^-100 for the double-double value, whose
// rounding to double then decides the float.
TEST(Transcendental, BothEvaluationsWithinTheirErrorBounds) {
    ErrorMeasure measure;
    for (Function f : kFunctions) {
        double worst_estimate = -1e9, worst_accurate = -1e9;
        Argument worst_estimate_at{}, worst_accurate_at{};
        for (const Argument& a : fixed_arguments(f)) {
            if (!in_domain(f, a)) continue;
            const auto [estimate, accurate] = measure(f, a);
            if (estimate > worst_estimate) worst_estimate = estimate, worst_estimate_at = a;
            if (accurate > worst_accurate) worst_accurate = accurate, worst_accurate_at = a;
        }
        EXPECT_LE(worst_estimate, -45.0) << describe(f, worst_estimate_at);
        EXPECT_LE(worst_accurate, -100.0) << describe(f, worst_accurate_at);
        std::printf("%s: errors below 2^%.1f and 2^%.1f\n", name_of(f), worst_estimate, worst_accurate);
    }
}

// Every float for exp, log and acos, and a grid of 2^14 x 2^14 bit patterns
// spread over all floats for atan2: a quarter of an hour on 8 cores. Run by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*EveryFloat*'.
TEST(Transcendental, DISABLED_EqualsTheExactValueRoundedToDoubleThenFloatForEveryFloat) {
    constexpr unsigned kThreads = 8;
    for (Function f : kFunctions) {
        std::vector<long> counts(kThreads);
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < kThreads; ++t)
            workers.emplace_back([t, f, &counts] {
                long count = 0;
                const std::uint64_t end = f == Function::kAtan2 ? std::uint64_t{1} << 28 : std::uint64_t{1} << 32;
                for (std::uint64_t b = t; b < end; b += kThreads) {
                    const Bits bits = static_cast<Bits>(b);
                    const Argument a = f == Function::kAtan2 ? Argument{from_bits((bits >> 14) * 262147u),
                                                                        from_bits((bits & 0x3FFFu) * 262139u)}
                                                             : Argument{from_bits(bits), 1.0f};
                    const float got = library(f, a), expected = oracle(f, a);
                    if (!same(got, expected) && ++count <= 5)
                        std::printf("%s = %a, expected %a\n", describe(f, a).c_str(), double(got), double(expected));
                }
                counts[t] = count;
            });
        for (auto& w : workers) w.join();
        long total = 0;
        for (long c : counts) total += c;
        EXPECT_EQ(total, 0) << name_of(f);
    }
}

#endif

}  // namespace
