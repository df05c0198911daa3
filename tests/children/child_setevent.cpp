// Test child: tries to set the event whose handle value it is given, to show whether that handle
// was inherited. Exits with 0 when it could set it, 1 when not.
// Usage: child_setevent.exe HANDLE_VALUE
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    HANDLE event = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(wcstoull(argv[1], nullptr, 10)));
    // A value that is no handle here, or some other object of ours, makes SetEvent fail or miss:
    // only the parent's own event, inherited, is seen by the parent.
    return SetEvent(event) ? 0 : 1;
}
