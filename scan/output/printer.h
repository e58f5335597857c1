// How a scan writes what it found: as text lines or as JSON Lines, two printers behind one
// interface, each a whole line (or lines) per file and a summary.
#pragma once

#include <memory>
#include <string>

#include "scan/check/file_check.h"
#include "scan/output/tally.h"

namespace corvane::scan {

class Printer {
public:
    virtual ~Printer() = default;
    // Everything written for one file, each line with its end.
    virtual std::string file(const FileResult& result) const = 0;
    virtual std::string summary(const Tally& tally) const = 0;
};

// The verdict line and the findings of each file, after what corvane writes for it when
// `console` is set; with colour, OK is green, a problem red and an I/O error yellow.
std::unique_ptr<Printer> text_printer(bool console, bool colour);
// One JSON object per file per line (with its console text inside, when it was kept).
std::unique_ptr<Printer> json_printer(bool deep);

}  // namespace corvane::scan
