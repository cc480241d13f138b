// libFuzzer's entry into one harness, named at build time. A harness's complaint is a finding
// like a crash: the input is saved, and belongs in crashers/<harness>/ once it is fixed.

#include "FuzzHarnesses.h"

#include <cstdio>
#include <cstdlib>

#ifndef QUOR_FUZZ_HARNESS
#error "QUOR_FUZZ_HARNESS names the harness this fuzzer drives"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const quor::fuzz::NamedHarness* const harness = quor::fuzz::findHarness(QUOR_FUZZ_HARNESS);
    if (!harness) {
        std::fprintf(stderr, "no harness named %s\n", QUOR_FUZZ_HARNESS);
        std::abort();
    }
    const std::string problem = harness->run({data, size});
    if (!problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", QUOR_FUZZ_HARNESS, problem.c_str());
        std::abort();
    }
    return 0;
}
