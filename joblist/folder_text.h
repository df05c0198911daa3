// The command line that opens a row's folder in Explorer.
#pragma once

#include <optional>

#include "framework/cstring.h"

// `"<explorerPath>" "<folder>"`, the folder being the row's text before its last backslash
// ("D:" for a file in a drive's root); nothing when the text has no backslash (an empty row
// text, or none at all). Explorer reads its arguments by its own rules, not the C runtime's, so
// the folder is only put in double quotes: a path cannot hold a quote itself.
std::optional<CString> ExplorerCommandLine(const CString& explorerPath, const CString& rowPath);

// Explorer's full path in the given Windows folder, with or without a trailing backslash.
CString ExplorerPath(const CString& windowsFolder);
