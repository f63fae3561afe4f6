/*
 * Lays out the search controls on a panel and turns their events into three callbacks, which do
 * the actual searching. The two check boxes have no handler here, so their state has to be read
 * from the controls themselves. The first press of Find swaps that button for the two arrow
 * buttons, which drive the search from then on.
 */
#include "app/search_bar.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace quandrel {

SearchBar::SearchBar(wxWindow* parent) : wxPanel(parent, 1000) {
    auto* text = new wxTextCtrl(this, kSearchText, wxEmptyString, wxDefaultPosition, wxSize(220, -1));
    auto* matchCase = new wxCheckBox(this, kSearchMatchCase, "Match case");
    auto* wholeWord = new wxCheckBox(this, kSearchWholeWord, "Match whole word");
    auto* find = new wxButton(this, kSearchFind, "Find");
    auto* previous = new wxButton(this, kSearchPrevious, "<", wxDefaultPosition, wxSize(36, -1));
    auto* next = new wxButton(this, kSearchNext, ">", wxDefaultPosition, wxSize(36, -1));
    auto* label = new wxStaticText(this, kSearchLabel, "Search");
    // Hidden controls take no room in a sizer, so the row is fitted with Find alone in their
    // place.
    previous->Hide();
    next->Hide();

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    row->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    row->Add(find, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2);
    row->Add(previous, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2);
    row->Add(next, 0, wxALIGN_CENTER_VERTICAL);
    auto* options = new wxBoxSizer(wxHORIZONTAL);
    options->Add(matchCase, 0, wxRIGHT, 8);
    options->Add(wholeWord, 0);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row, 0, wxALL, 2);
    column->Add(options, 0, wxLEFT | wxBOTTOM, 2);
    SetSizerAndFit(column);

    text->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        if (onFindReset) onFindReset();
    });
    find->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PressFind(); });
    next->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PressNext(); });
    previous->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PressPrevious(); });
}

void SearchBar::PressFind() {
    auto* find = static_cast<wxButton*>(FindWindow(kSearchFind));
    // The label records the stage of the search, so this text must match the constructor's
    // exactly, or the arrows would not appear.
    if (find->GetLabel() == "Find") {
        find->SetLabel("Find Next");
        find->Hide();
        FindWindow(kSearchPrevious)->Show();
        FindWindow(kSearchNext)->Show();
        Layout();
    }
    // Find passes 1 and the arrow passes 0, so the receiver can tell the two buttons apart.
    if (onFindNext) onFindNext(1);
}

void SearchBar::PressNext() {
    if (onFindNext) onFindNext(0);
}

void SearchBar::PressPrevious() {
    if (onFindPrevious) onFindPrevious();
}

}  // namespace quandrel
