// Drives corvane.exe as a person would, through the Win32 API alone: starts it with its standard
// output in a file, finds the open-file dialog by its title, types the file names and presses
// Open (or Cancel), then reads and dismisses every message box until the program ends.
//
//   dialog_driver PROGRAM (--output FILE | --new-console) (--choose "NAMES" | --cancel)
//                 [--pause-in DIRECTORY]
//
// What it saw goes to standard output, one line each, texts quoted with C escapes:
//   dialog "TITLE" filters "FILTER" "FILTER" selected "FILTER"
//   box "CAPTION" "TEXT"
//   exit STATUS
// --new-console gives the program a console window of its own instead of an output file. With
// --pause-in the driver waits before each press until DIRECTORY\N.go exists, having written
// DIRECTORY\N.ready with the window's screen rectangle (LEFT TOP RIGHT BOTTOM), so that a
// script can take a picture of the screen.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view dialog_title = "Corvane: select files";
constexpr std::string_view dialog_class = "#32770";  // dialogs and message boxes alike
constexpr int file_name_combo_id = 0x47C;             // cmb13 in the explorer-style template
constexpr int file_name_edit_id = 0x480;              // edt1, the older template's
constexpr int filter_combo_id = 0x470;                // cmb1
constexpr int message_text_id = 0xFFFF;
constexpr DWORD poll_milliseconds = 50;
constexpr DWORD window_wait_milliseconds = 60'000;
constexpr DWORD run_limit_milliseconds = 90'000;

struct Options {
    std::string program;
    std::string output_file;  // empty: a console of its own
    bool cancel = false;
    std::string names;
    std::string pause_directory;
};

HANDLE started_program = nullptr;  // ended with the driver when it gives up

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "dialog_driver: %s\n", why.c_str());
    if (started_program != nullptr) TerminateProcess(started_program, 3);
    std::exit(2);
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

// A top-level window's title.
std::string window_text(HWND window) {
    char text[4096] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// A control's text: GetWindowText does not ask a control of another process for it.
std::string control_text(HWND control) {
    char text[4096] = {};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                        &ignored);
    return text;
}

std::string class_name(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

struct Program {
    PROCESS_INFORMATION process{};
    DWORD started = 0;

    bool ended() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }
    bool owns(HWND window) const {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        return owner == process.dwProcessId;
    }
    void check_time() const {
        if (GetTickCount() - started > run_limit_milliseconds) fail("the program did not end in time");
    }
};

Program start_program(const Options& options) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    HANDLE output = nullptr;
    DWORD creation = CREATE_NEW_CONSOLE;
    if (!options.output_file.empty()) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        output = CreateFileA(options.output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE) fail("cannot create " + options.output_file);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        creation = 0;
    }
    std::string command_line = "\"" + options.program + "\"";
    Program program;
    if (!CreateProcessA(options.program.c_str(), command_line.data(), nullptr, nullptr, TRUE, creation, nullptr,
                        nullptr, &startup, &program.process)) {
        fail("cannot start " + options.program);
    }
    if (output != nullptr) CloseHandle(output);
    started_program = program.process.hProcess;
    program.started = GetTickCount();
    return program;
}

// The program's visible top-level windows of the dialog class: the file dialog and the boxes.
std::vector<HWND> program_dialogs(const Program& program) {
    struct Search {
        const Program* program;
        std::vector<HWND> found;
    } search{&program, {}};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(context);
            if (s.program->owns(window) && IsWindowVisible(window) && class_name(window) == dialog_class) {
                s.found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND find_file_dialog(const Program& program) {
    for (const HWND window : program_dialogs(program)) {
        if (window_text(window) == dialog_title) return window;
    }
    return nullptr;
}

void pause_for_picture(const Options& options, int& step, HWND window) {
    ++step;
    if (options.pause_directory.empty()) return;
    const std::string base = options.pause_directory + "\\" + std::to_string(step);
    RECT frame{};
    GetWindowRect(window, &frame);
    if (std::FILE* ready = std::fopen((base + ".ready").c_str(), "wb"); ready != nullptr) {
        std::fprintf(ready, "%ld %ld %ld %ld\n", frame.left, frame.top, frame.right, frame.bottom);
        std::fclose(ready);
    }
    const DWORD start = GetTickCount();
    while (GetFileAttributesA((base + ".go").c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start > window_wait_milliseconds) fail("no go for step " + std::to_string(step));
        Sleep(poll_milliseconds);
    }
}

// The edit control inside a control, or the control itself when it is one: the explorer-style
// dialog's file name box is an edit in a combo box in an extended combo box.
HWND edit_within(HWND control) {
    while (control != nullptr && class_name(control) != "Edit") control = GetWindow(control, GW_CHILD);
    return control;
}

// The texts of a drop-down list and the one selected, as "ITEM" "ITEM" selected "ITEM".
std::string list_choices(HWND combo) {
    // Asked for in UTF-16: Wine hands a CB_GETLBTEXT from another process back unconverted.
    const auto item = [combo](LRESULT index) {
        const auto position = static_cast<WPARAM>(index);
        const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, position, 0);
        if (length < 0) return std::string("?");
        std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
        SendMessageW(combo, CB_GETLBTEXT, position, reinterpret_cast<LPARAM>(wide.data()));
        char text[1024] = {};
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text, sizeof text - 1, nullptr, nullptr);
        return std::string(text);
    };
    std::string out;
    const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) out += quoted(item(i)) + " ";
    const LRESULT selected = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    return out + "selected " + (selected >= 0 ? quoted(item(selected)) : "none");
}

void press(HWND window, int button) {
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
}

void wait_until_gone(const Program& program, HWND window) {
    while (IsWindow(window) && IsWindowVisible(window)) {
        program.check_time();
        Sleep(poll_milliseconds);
    }
}

void handle_file_dialog(const Options& options, const Program& program, int& step) {
    HWND dialog = nullptr;
    while ((dialog = find_file_dialog(program)) == nullptr) {
        if (program.ended()) return;
        if (GetTickCount() - program.started > window_wait_milliseconds) fail("no file dialog appeared");
        Sleep(poll_milliseconds);
    }
    // The dialog fills its controls while it starts; let it settle before typing.
    Sleep(500);
    std::printf("dialog %s filters %s\n", quoted(window_text(dialog)).c_str(),
                list_choices(GetDlgItem(dialog, filter_combo_id)).c_str());

    if (options.cancel) {
        pause_for_picture(options, step, dialog);
        press(dialog, IDCANCEL);
    } else {
        HWND name_control = edit_within(GetDlgItem(dialog, file_name_combo_id));
        if (name_control == nullptr) name_control = edit_within(GetDlgItem(dialog, file_name_edit_id));
        if (name_control == nullptr) fail("the dialog has no file name box");
        SendMessageA(name_control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(options.names.c_str()));
        if (control_text(name_control) != options.names) fail("the file name box did not take the names");
        pause_for_picture(options, step, dialog);
        press(dialog, IDOK);
    }
}

// The text of a message box: the static control 0xFFFF (on Windows and Wine alike), else the
// one static control that holds text.
std::string box_text(HWND box) {
    if (const HWND text = GetDlgItem(box, message_text_id); text != nullptr) return control_text(text);
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (class_name(child) == "Static" && !control_text(child).empty()) return control_text(child);
    }
    return {};
}

HWND find_box(const Program& program) {
    for (const HWND window : program_dialogs(program)) {
        if (window_text(window) != dialog_title) return window;
    }
    return nullptr;
}

// Every box until the program ends, the file dialog's own complaints included.
void handle_boxes(const Options& options, const Program& program, int& step) {
    while (!program.ended()) {
        program.check_time();
        const HWND box = find_box(program);
        if (box == nullptr) {
            Sleep(poll_milliseconds);
            continue;
        }
        Sleep(200);  // as for the dialog: the box is drawn and ready
        std::printf("box %s %s\n", quoted(window_text(box)).c_str(), quoted(box_text(box)).c_str());
        pause_for_picture(options, step, box);
        press(box, IDOK);
        wait_until_gone(program, box);
    }
}

Options read_options(int argc, char** argv) {
    if (argc < 4) fail("usage: dialog_driver PROGRAM (--output FILE | --new-console) (--choose NAMES | --cancel) ...");
    Options options;
    options.program = argv[1];
    int i = 2;
    const std::string_view output = argv[i++];
    if (output == "--output" && i < argc) {
        options.output_file = argv[i++];
    } else if (output != "--new-console") {
        fail("unknown output " + std::string(output));
    }
    const std::string_view action = i < argc ? argv[i++] : "";
    if (action == "--cancel") {
        options.cancel = true;
    } else if (action == "--choose" && i < argc) {
        options.names = argv[i++];
    } else {
        fail("unknown action " + std::string(action));
    }
    if (i + 1 < argc && std::string_view(argv[i]) == "--pause-in") options.pause_directory = argv[i + 1];
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // the transcript keeps its own line ends
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const Options options = read_options(argc, argv);
    const Program program = start_program(options);
    int step = 0;
    handle_file_dialog(options, program, step);
    handle_boxes(options, program, step);
    DWORD status = 0;
    GetExitCodeProcess(program.process.hProcess, &status);
    std::printf("exit %lu\n", static_cast<unsigned long>(status));
    return 0;
}
