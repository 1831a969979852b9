#pragma once
// Resource identifiers of the program: icons and PNG pictures (RCDATA). Those the
// cleaning windows show are given in cleaning/CleaningResources.h.

#include "cleaning/CleaningResources.h"

#define IDI_TRAY 2

// A picture drawn again for 150 % and 200 % is stored under its id plus these;
// gui::Picture::FromResource picks the one the screen needs.
#define IDR_AT_150 1000
#define IDR_AT_200 2000

#define IDR_BUTTON_FULL 102
#define IDR_BUTTON_QUICK 103
#define IDR_BUTTON_GUARDIAN 104
#define IDR_LINK_SOCIAL1 105
#define IDR_LINK_SOCIAL2 106
#define IDR_LINK_SOCIAL3 107
#define IDR_LINK_SITE 108
#define IDR_LINK_SOCIAL1_BANNER 109
#define IDR_LINK_DONATE 110
#define IDR_SPLASH 111
#define IDR_ABOUT 112
#define IDR_DONATE_BUTTON 113
#define IDR_MENU_UNINSTALL 114
#define IDR_MENU_SURE 115
#define IDR_MENU_CENTRAL 116
#define IDR_MENU_ABOUT 117
#define IDR_MENU_EXIT 118
#define IDR_MENU_TUTORIAL 119
#define IDR_MENU_SUPPORT 120
#define IDR_MENU_QUARANTINE 123
#define IDR_MENU_LOG 124
