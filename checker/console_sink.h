// Where the check writes its console text: the header summary and the progress lines.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    virtual void write(std::string_view text) = 0;
};

// Keeps the text in a string, or drops it when it is given none.
class StringConsole final : public ConsoleSink {
public:
    explicit StringConsole(std::string* text = nullptr) : text_(text) {}
    void write(std::string_view text) override {
        if (text_ != nullptr) text_->append(text);
    }

private:
    std::string* text_;
};

}  // namespace corvane
