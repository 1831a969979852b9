#pragma once
// Active Accessibility for our own buttons: what a screen reader asks a window through
// WM_GETOBJECT. The system's object for the window answers everything but what only
// the button knows: its role, its spoken name and whether a toggle is down.

#include "gui/Control.h"

namespace gui {

// Answers WM_GETOBJECT for the client object of an owner-drawn button: role push
// button, the window text with its line breaks read as spaces as the name, pressed
// while BM_GETCHECK says checked, and pressing as the default action. False for
// other objects, which the window's default handling answers.
bool AnswerButtonObject(HWND button, Message& m);

}  // namespace gui
