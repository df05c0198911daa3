// The job list's context menu (Delete, Up, Down) in the language shown.
#pragma once

#include <windows.h>

#include "framework/unique_handle.h"

// Loads the list's menu resource for the language from the module and enables its three items;
// the popup to show is its sub-menu 0. Empty when the resource cannot be loaded.
UniqueMenu LoadListMenu(HINSTANCE module, bool english);
