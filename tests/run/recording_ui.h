// A user interface that records what the check and the run say, for tests to compare. It is a
// template over the interface it implements, so that a test's own run host records the same way.
#pragma once

#include <string>
#include <vector>

#include "run/user_interface.h"

namespace corvane::testing {

// Thrown where the program would end the process.
struct ProcessEnded {
    int status;
};

struct ShownBox {
    std::string text;
    std::string caption;
    BoxIcon icon;
    std::string console_before;  // what the console held when the box came up

    bool operator==(const ShownBox&) const = default;
};

template <class Interface>
class Recording : public Interface {
public:
    void write(std::string_view text) override { console.append(text); }
    void show_box(std::string_view text, std::string_view caption, BoxIcon icon) override {
        boxes.push_back({std::string(text), std::string(caption), icon, console});
    }
    [[noreturn]] void end_process(int status) override { throw ProcessEnded{status}; }

    std::string console;
    std::vector<ShownBox> boxes;
};

using RecordingUi = Recording<UserInterface>;

}  // namespace corvane::testing
