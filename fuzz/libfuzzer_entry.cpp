// The libFuzzer entry point of one target; the build names the target's entry
// function in QUANDREL_FUZZ_ENTRY.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::QUANDREL_FUZZ_ENTRY(data, size);
}
