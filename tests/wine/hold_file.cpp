// hold_file.exe PATH PROGRAM [ARGUMENT...]: opens PATH sharing it with nobody, runs the program
// with its standard streams, and exits with its status. While it runs, PATH cannot be opened:
// the one way to make a file unreadable on Windows when the tests run with every right.
#include <windows.h>

#include <string>

namespace {

// Each argument in quotes, as CommandLineToArgvW reads them back (the tests pass no quotes).
std::wstring command_line(int count, wchar_t** arguments) {
    std::wstring line;
    for (int i = 0; i < count; ++i) {
        if (i > 0) line += L' ';
        line += L'"';
        line += arguments[i];
        line += L'"';
    }
    return line;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (count < 3) return 125;
    const HANDLE held = CreateFileW(arguments[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 124;
    std::wstring line = command_line(count - 2, arguments + 2);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 123;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(held);
    return static_cast<int>(status);
}
