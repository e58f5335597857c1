// The seam through which the interactive program speaks to a person: console text,
// modal message boxes, and the end of the process. The interactive program writes to standard
// output and shows real boxes; its tests supply their own.
#pragma once

#include <string_view>

#include "checker/console_sink.h"

namespace corvane {

enum class BoxIcon { error, information };

class UserInterface : public ConsoleSink {
public:
    // Console text (write) must have reached the console before the next box is shown.

    // A modal box with a single OK button; returns once the user has dismissed it.
    virtual void show_box(std::string_view text, std::string_view caption, BoxIcon icon) = 0;

    // Ends the process with this status, the standard streams flushed.
    [[noreturn]] virtual void end_process(int status) = 0;
};

}  // namespace corvane
