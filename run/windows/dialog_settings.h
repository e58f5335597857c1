// The settings of the open-file dialog and the styles of the message boxes, kept apart from the
// calls so that tests can look at every value.
#pragma once

#include <cstddef>

#include <windows.h>
#include <commdlg.h>

#include "run/user_interface.h"

namespace corvane::windows {

// Two pairs of description and pattern, each text ending in a zero and the list in one more
// (the literal's own terminator).
inline constexpr char package_filter[] = "Unreal Package Files (*.u*)\0*.u*\0All Package Files (*.*)\0*.*\0";
inline constexpr char dialog_title[] = "Corvane: select files";
inline constexpr DWORD dialog_flags =
    OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_LONGNAMES;

// Sets up the multi-select dialog over the result buffer: no owner, "All Package Files (*.*)"
// selected, the buffer's capacity as its limit; every other member zero.
void fill_dialog_settings(OPENFILENAMEA& settings, char* buffer, std::size_t capacity);

// Task-modal with the one OK button and the icon of the kind.
UINT message_box_style(BoxIcon icon);

}  // namespace corvane::windows
