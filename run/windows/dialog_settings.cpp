#include "run/windows/dialog_settings.h"

namespace corvane::windows {

void fill_dialog_settings(OPENFILENAMEA& settings, char* buffer, std::size_t capacity) {
    settings = OPENFILENAMEA{};
    // The size without the last three members: the dialog as it was before them.
    settings.lStructSize = static_cast<DWORD>(OPENFILENAME_SIZE_VERSION_400A);
    settings.lpstrFilter = package_filter;
    settings.nFilterIndex = 2;
    settings.lpstrFile = buffer;
    settings.nMaxFile = static_cast<DWORD>(capacity);
    settings.lpstrTitle = dialog_title;
    settings.Flags = dialog_flags;
}

UINT message_box_style(BoxIcon icon) {
    return MB_TASKMODAL | (icon == BoxIcon::error ? MB_ICONERROR : MB_ICONINFORMATION);
}

}  // namespace corvane::windows
