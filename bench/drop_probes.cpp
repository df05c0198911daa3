// bench_drop_probes.exe FFMPEG THREADS FILE...: probes the files as a drop does (DropProbes, with
// that many threads, each with its own runner) and prints one JSON line: the seconds from the
// first file queued to the last answer. The drop figure runs it for one to four threads.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "app/job_row.h"
#include "app/drop_probes.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::printf("{\"error\":\"usage: bench_drop_probes FFMPEG THREADS FILE...\"}\n");
        return 2;
    }
    const CString ffmpeg = argv[1];
    const unsigned threads = static_cast<unsigned>(std::wcstoul(argv[2], nullptr, 10));
    UniqueKernelHandle answered(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    DroppedProbes store;
    DropProbes probes(
        store,
        [&](ChildProcess& runner, const CString& path, HANDLE stop) {
            return ProbeMediaFile(runner, ffmpeg, path, stop);
        },
        [&] { ::SetEvent(answered.get()); }, threads);

    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    const int files = argc - 3;
    for (int i = 0; i < files; ++i) probes.Add(static_cast<UINT>(i), argv[3 + i]);
    int answers = 0, known = 0;
    while (answers < files) {
        if (::WaitForSingleObject(answered.get(), 60000) != WAIT_OBJECT_0) break;
        for (const DropProbeAnswer& answer : probes.TakeAnswers()) {
            answers += static_cast<int>(answer.rows.size());
            if (answer.probe.info.strDuration != DefaultMediaInfo().strDuration)
                known += static_cast<int>(answer.rows.size());
        }
    }
    ::QueryPerformanceCounter(&end);
    probes.Stop();
    std::printf("{\"threads\":%u,\"files\":%d,\"answers\":%d,\"read\":%d,\"seconds\":%.3f}\n",
                threads, files, answers, known,
                static_cast<double>(end.QuadPart - start.QuadPart) /
                    static_cast<double>(frequency.QuadPart));
    return answers == files ? 0 : 1;
}
