// The file dialog screen: draws the dialog's state and hands each key to its handler until the
// dialog is confirmed or cancelled.
#pragma once

#include "run/terminal/dialog_model.h"
#include "run/terminal/terminal.h"

namespace corvane::terminal {

void run_file_dialog(Terminal& terminal, DialogState& state);

}  // namespace corvane::terminal
