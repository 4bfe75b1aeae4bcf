// Stands in for the program a desktop opens a file with: records how it was
// asked to show its window and which file it was given, in FILE.opened.
#include <windows.h>
#include <shellapi.h>
#include <cstdio>
#include <string>

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        return 2;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    GetStartupInfoW(&si);
    const int show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : -1;
    const std::wstring record = std::wstring(argv[1]) + L".opened";
    FILE *f = _wfopen(record.c_str(), L"wb");
    if (!f)
        return 3;
    char file[4 * MAX_PATH] = {};
    WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, file, sizeof file, nullptr, nullptr);
    std::fprintf(f, "show=%d\nfile=%s\n", show, file);
    std::fclose(f);
    return 0;
}
