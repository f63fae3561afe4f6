// The controls of the search bar on the ribbon, by the ids the frame reads
// and drives them with.
#pragma once

namespace quandrel {

enum SearchControlId : int {
    kSearchText = 1001,
    kSearchMatchCase = 1002,
    kSearchWholeWord = 1003,
    kSearchFind = 1004,
    kSearchPrevious = 1008,
    kSearchLabel = 1014,
    kSearchNext = 1015,
};

}  // namespace quandrel
