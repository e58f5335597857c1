// The interactive run: banner, file selection, one check per chosen file, summary box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "run/user_interface.h"
#include "run/selection.h"

namespace corvane {

extern const std::string_view banner;

// Everything the run does outside the check: the program's real one talks to the platform,
// tests script it.
class RunHost : public UserInterface {
public:
    virtual void make_output_unbuffered() = 0;
    virtual bool open_file_dialog(char* buffer, std::size_t capacity, std::uint16_t& file_offset) = 0;
    virtual bool change_directory(const char* directory) = 0;
    virtual std::FILE* open_package(const char* path) = 0;
    virtual void close_package(std::FILE* file) = 0;
};

// The whole run; returns the exit status.
int run_corvane(RunHost& host);

}  // namespace corvane
