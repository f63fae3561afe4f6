// The small pictures of the main window, drawn in code: the tree's node
// images, its check boxes, the list's row icons, the ribbon's button images
// and the right pane's start picture.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>

class wxImageList;
class wxWindow;

namespace quandrel {

// The house colours of the main window.
inline const wxColour kBandBlue(43, 83, 154);
inline const wxColour kListOddRow(197, 213, 244);
inline const wxColour kDataViewOddRow(183, 186, 227);

// Ten node images, in the order of NodeImage.
[[nodiscard]] wxImageList* MakeNodeImages(int size);
// Four state images: blank, unchecked, checked, partly checked.
[[nodiscard]] wxImageList* MakeCheckImages(wxWindow* window, int size);
// Nine row icons: 0 insert, 1 delete, 2 update, 7 create, 8 other.
[[nodiscard]] wxImageList* MakeRowImages(int size);
// A ribbon button image: a rounded tile with a letter.
[[nodiscard]] wxBitmap MakeButtonImage(int size, const wxColour& colour, const wxString& letter);

}  // namespace quandrel
