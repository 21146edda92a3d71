// Eight host threads call different effects at once, each on its own
// buffers, several rounds each; every result must equal the same call made
// alone. Usage: corvel_thread_program FRAME.ppm
#include <iostream>
#include <thread>
#include <vector>

#include "tests/host/effect_calls.h"

int main(int argc, char** argv) {
    using namespace corvel::host;
    Image rgb;
    if (argc != 2 || !read_ppm(argv[1], rgb)) {
        std::cerr << "usage: corvel_thread_program FRAME.ppm\n";
        return 2;
    }
    const Image yuv = yuv_image(rgb);
    const std::vector<EffectCall> calls = documented_calls();

    ICorvel* fx = GetCorvel();
    std::vector<Outcome> alone;
    for (const auto& call : calls) alone.push_back(call.run(*fx, call.rgb ? rgb : yuv));

    // Thread t makes calls t, t + 8, ..., each round starting one call later,
    // so that different effects overlap in every round.
    constexpr int kThreads = 8, kRounds = 2;
    std::vector<std::vector<std::string>> faults(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ICorvel* own = GetCorvel();  // any object serves any call; half the threads share one
            ICorvel& object = t % 2 == 0 ? *own : *fx;
            for (int round = 0; round < kRounds; ++round)
                for (std::size_t k = std::size_t(t + round) % kThreads; k < calls.size(); k += kThreads)
                    if (!(calls[k].run(object, calls[k].rgb ? rgb : yuv) == alone[k]))
                        faults[std::size_t(t)].push_back(calls[k].name);
            ReleaseCorvel(own);
        });
    for (auto& thread : threads) thread.join();
    ReleaseCorvel(fx);

    int count = 0;
    for (int t = 0; t < kThreads; ++t)
        for (const auto& name : faults[std::size_t(t)]) {
            std::cerr << "thread " << t << ": " << name << " differs from the call made alone\n";
            ++count;
        }
    std::cout << calls.size() << " calls x " << kRounds << " rounds on " << kThreads << " threads, " << count
              << " differences\n";
    return count == 0 ? 0 : 1;
}
