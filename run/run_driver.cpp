/*
 * Carries out one run from start to finish: writes the banner, gets the chosen files, opens and
 * checks them one after another, and ends with a single summary box. Input, output and file access
 * go through the RunHost, so the same sequence works with a scripted host. The selection also
 * tells whether its directory became the working directory, which decides how names turn into
 * paths. A negative check result only adds to a count, and the loop goes on.
 */
#include "run/run_driver.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "common/paths.h"
#include "run/check_boxes.h"

namespace corvane {

const std::string_view banner =
    "\n"
    "Corvane 0.2\n"
    "\n"
    "\n"
    "Note: 1) for the moment use the utility ONLY on map files\n"
    "        2) the utility will stop automatically if found an error\n"
    "        3) the utility scans directories recursively\n"
    "        4) the utility doesn't look for file extensions so be sure that\n"
    "           the directory contain only package files\n"
    "        5) if you want to scan only specific extensions, I suggest to use:\n"
    "           `find /path -name \"*.ext\" -exec %s {} \\;'\n"
    "\n";

namespace {

// Checks one chosen file; false when it reported a problem.
bool check_chosen_file(RunHost& host, const Selection& selection, std::string_view name, bool entered_directory) {
    // Outside the chosen directory the bare name could find a same-named file elsewhere.
    const std::string path = entered_directory ? std::string(name) : join_path(selection.directory, name);
    std::FILE* file = host.open_package(path.c_str());
    // errno is read here at once, before another library call can replace the reason the open
    // failed.
    if (file == nullptr) report_io_failure(host, package::IoFailure::from_error_number(errno));
    int result = 0;
    {
        package::PackageStream stream(file);
        result = check_package(stream, name, host);
    }
    // The stream's block has ended, so the stream is destroyed while the file it was given is
    // still open.
    host.close_package(file);
    return result >= 0;
}

// One problem is enough to replace the total: 2 bad files out of 10 show only the 2.
void show_summary(RunHost& host, int problem_count, int passed_count) {
    char text[256];
    if (problem_count > 0) {
        std::snprintf(text, sizeof text, "%d package files have problems\n", problem_count);
        host.show_box(text, "Problems...", BoxIcon::information);
    } else {
        std::snprintf(text, sizeof text,
                      "All files are ok!\n-------------------------\nTotal files scanned:     %d\n"
                      "-------------------------\n\n",
                      passed_count);
        host.show_box(text, "Success", BoxIcon::information);
    }
}

}  // namespace

int run_corvane(RunHost& host) {
    host.make_output_unbuffered();
    host.write(banner);
    bool entered_directory = false;
    const Selection selection = select_package_files(host, entered_directory);
    int problem_count = 0;
    int passed_count = 0;
    for (const std::string_view name : selection.names) {
        if (check_chosen_file(host, selection, name, entered_directory))
            ++passed_count;
        else
            ++problem_count;
    }
    show_summary(host, problem_count, passed_count);
    return 0;
}

}  // namespace corvane
