// The one seam through which the check and the run speak to the user: console text, modal
// message boxes, and the end of the process. The interactive program writes to standard output
// and shows real boxes; tests and the batch scanner supply their own.
#pragma once

#include <string_view>

namespace corvane {

enum class BoxIcon { error, information };

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // Console text; it must have reached the console before the next box is shown.
    virtual void write(std::string_view text) = 0;

    // A modal box with a single OK button; returns once the user has dismissed it.
    virtual void show_box(std::string_view text, std::string_view caption, BoxIcon icon) = 0;

    // Ends the process with this status, the standard streams flushed. Implementations that
    // must not end the process (tests, the scanner) throw instead of returning.
    [[noreturn]] virtual void end_process(int status) = 0;
};

}  // namespace corvane
