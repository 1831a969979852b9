#pragma once
// A font size chosen so that a text of several lines fits a width: for a label whose
// place is fixed by the layout while its font follows the system's settings.

#include <string_view>

// The character height, in design pixels, of the largest font up to the system's message
// font in which every line (CR LF between lines) of the text is at most `width` design
// pixels wide: 0 when the message font itself fits, for the font's default size (its
// height taken back to design pixels could round to a pixel larger). It goes no lower
// than 8, even when the text does not fit there either.
int FittingFontHeight(std::wstring_view text, int width, bool italic);
