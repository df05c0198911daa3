// AfxMessageBox, with a hook through which tests read what would be shown instead of a window.
#pragma once

#include <windows.h>

#include <functional>

#include "framework/cstring.h"

// Shows text in a message box owned by the active window; the caption is the application name.
int AfxMessageBox(const CString& text, UINT type = MB_OK, UINT helpId = 0);
// The same with a string resource of the application.
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = (UINT)-1);

// While a hook is set, message boxes call it instead of showing a window; its result is the
// button that counts as pressed. Pass an empty function to show real boxes again.
using MessageBoxHook = std::function<int(const CString& text, UINT type)>;
void SetMessageBoxHook(MessageBoxHook hook);

// Loads a string resource of the running module.
CString LoadResourceString(UINT id);
