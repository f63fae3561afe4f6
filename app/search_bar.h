// The search bar on the ribbon: a text box, "Match case", "Match whole word",
// "Find" and the arrows "<" and ">". It does no searching itself: it tells
// the frame, which drives its controls by their ids.
#pragma once

#include <functional>

#include <wx/panel.h>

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

class SearchBar final : public wxPanel {
public:
    explicit SearchBar(wxWindow* parent);

    // wParam 1: a new search ("Find"); 0: the next hit (">").
    std::function<void(int)> onFindNext;
    std::function<void()> onFindPrevious;
    std::function<void()> onFindReset;

    // The button handlers, callable directly.
    void PressFind();
    void PressNext();
    void PressPrevious();
};

}  // namespace quandrel
