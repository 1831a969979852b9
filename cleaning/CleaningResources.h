#pragma once
// Resource identifiers of what the cleaning windows show: the program's icon in their
// title bars and their pictures (RCDATA PNG). The program's resource script takes them
// through app/Resources.h, which includes this file, so that every number of the
// program is given in one place or the other, once.

#define IDI_ZENTAVO 1

#define IDR_BEETLE 101
#define IDR_BUTTON_RESTORE 121
#define IDR_BUTTON_CLOSE 122
