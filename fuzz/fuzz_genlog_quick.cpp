// The general-log scan's quick way through common entry lines against the
// reader's own way: the same bytes must give the same items. The first byte
// of the input chooses the part size and the batch size, the rest is the log.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "genlog/general_scan_items.h"

namespace fuzz {

int FuzzGeneralLogQuick(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr std::uint64_t kParts[] = {UINT64_MAX, 29, 64, 100, 257, 4096, 70000, 13};
    static constexpr std::size_t kBatches[] = {2048, 1, 2, 3, 5, 64, 7, 2048};
    const std::uint64_t part = kParts[data[0] & 7];
    const std::size_t batch = kBatches[(data[0] >> 3) & 7];
    const bool fold = (data[0] & 0x40) != 0;
    const fs::path logs = ScratchFolder() / "logs";
    ResetFolder(logs);
    const fs::path path = logs / "general.log";
    WriteFile(path, data + 1, size - 1);
    const std::string slow = GeneralScanItemsText(path, part, batch, false, fold);
    const std::string quick = GeneralScanItemsText(path, part, batch, true, fold);
    if (slow != quick) {
        std::fprintf(
            stderr, "items differ (parts of %llu, batches of %zu)\n--- reader\n%s\n--- quick\n%s\n",
            static_cast<unsigned long long>(part), batch, slow.c_str(), quick.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace fuzz
