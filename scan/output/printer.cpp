/*
 * Puts two output formats behind one interface: each class holds just the options its format needs
 * and passes results and tallies on to free functions that build the strings. Nothing is written
 * to a stream here, so the caller decides when and where the text goes.
 */
#include "scan/output/printer.h"

#include "scan/output/json_lines.h"
#include "scan/output/text_lines.h"

namespace corvane::scan {

namespace {

class TextPrinter final : public Printer {
public:
    TextPrinter(bool console, bool colour) : console_(console), colour_(colour) {}

    std::string file(const FileResult& result) const override {
        std::string text;
        // Console text may lack a final newline, and without one the verdict would continue its
        // last line. The emptiness test must come first, as back() on an empty string is
        // undefined.
        if (console_ && !result.console.empty()) {
            text = result.console;
            if (text.back() != '\n') text += '\n';
        }
        return text + verdict_text(result, colour_);
    }
    std::string summary(const Tally& tally) const override { return summary_text(tally); }

private:
    bool console_;
    bool colour_;
};

class JsonPrinter final : public Printer {
public:
    explicit JsonPrinter(bool deep) : deep_(deep) {}

    std::string file(const FileResult& result) const override { return json_line(result, deep_); }
    std::string summary(const Tally& tally) const override { return json_summary(tally); }

private:
    bool deep_;
};

}  // namespace

std::unique_ptr<Printer> text_printer(bool console, bool colour) { return std::make_unique<TextPrinter>(console, colour); }

std::unique_ptr<Printer> json_printer(bool deep) { return std::make_unique<JsonPrinter>(deep); }

}  // namespace corvane::scan
