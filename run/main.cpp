// The interactive program: its run host speaks to standard output and the platform's boxes.
#include <cstdio>
#include <cstdlib>

#include "run/platform.h"
#include "run/run_driver.h"

namespace {

class PlatformHost final : public corvane::RunHost {
public:
    void make_output_unbuffered() override { std::setvbuf(stdout, nullptr, _IONBF, 0); }
    void write(std::string_view text) override { corvane::write_console(text); }
    void show_box(std::string_view text, std::string_view caption, corvane::BoxIcon icon) override {
        corvane::show_message_box(text, caption, icon);
    }
    [[noreturn]] void end_process(int status) override {
        std::fflush(stdout);
        std::fflush(stderr);
        std::exit(status);
    }
    bool open_file_dialog(char* buffer, std::size_t capacity, std::uint16_t& file_offset) override {
        return corvane::run_open_file_dialog(buffer, capacity, file_offset);
    }
    bool change_directory(const char* directory) override { return corvane::change_working_directory(directory); }
    std::FILE* open_package(const char* path) override { return corvane::open_chosen_file(path); }
    void close_package(std::FILE* file) override { std::fclose(file); }
};

}  // namespace

// Arguments and environment are not looked at: a run with them is the same as one without.
int main() {
    PlatformHost host;
    return corvane::run_corvane(host);
}
