#pragma once
// Resource identifiers of the program: icons and PNG pictures (RCDATA).

#define IDI_ZENTAVO 1

#define IDR_BEETLE 101
