// A failed read, positioning or open, with what the stream knew at that moment. The readers
// raise it; the program that called them decides what the person sees.
#pragma once

#include <string>

namespace corvane::package {

class PackageStream;

class IoFailure {
public:
    static IoFailure from_error_number(int error_number) { return IoFailure(error_number, false); }
    static IoFailure unexpected_end_of_file() { return IoFailure(0, true); }
    // The failure of the stream's last read: the end of the file, or a read error.
    static IoFailure of_read(const PackageStream& stream);
    // The failure of the stream's last positioning.
    static IoFailure of_positioning(const PackageStream& stream);

    // What went wrong, in words: "Unexpected end of file", or the error number's text.
    std::string description() const;
    int error_number() const { return error_number_; }
    bool end_of_file() const { return end_of_file_; }

private:
    IoFailure(int error_number, bool end_of_file) : error_number_(error_number), end_of_file_(end_of_file) {}

    int error_number_;
    bool end_of_file_;
};

}  // namespace corvane::package
