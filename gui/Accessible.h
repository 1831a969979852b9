#pragma once
// Active Accessibility for our own buttons: what a screen reader asks a window through
// WM_GETOBJECT. The system's object for the window answers everything but what only
// the button knows: its role, its spoken name and whether a toggle is down.

#include "gui/Control.h"

namespace gui {

// Answers WM_GETOBJECT for the client object of one of our windows: the role given,
// the window text with its line breaks read as spaces as the name; a push button or
// link is pressed through BM_CLICK as its default action, and a push button reads as
// pressed while BM_GETCHECK says checked. False for other objects, which the window's
// default handling answers.
bool AnswerAccessibleObject(HWND window, AccessibleRole role, Message& m);

}  // namespace gui
