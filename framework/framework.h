// Everything of the framework in one include, for the application's own files.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "framework/app.h"
#include "framework/cstring.h"
#include "framework/ddx.h"
#include "framework/dialog.h"
#include "framework/file.h"
#include "framework/listctrl.h"
#include "framework/message_map.h"
#include "framework/msgbox.h"
#include "framework/unique_handle.h"
#include "framework/wnd.h"
