// Without a controlling terminal the dialog fails with one line, and a box, which no one could
// dismiss, ends the run with one line. Each case runs in a child process of its own session,
// which has no terminal.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "run/platform.h"
#include "run/selection.h"

namespace corvane {
namespace {

// Runs the dialog and the message box where /dev/tty cannot be opened, and checks the exit status
// and the single line on standard error. run_without_terminal forks a child, moves it into a new
// session, and collects what it writes through a pipe; the tests then look only at the returned
// ChildRun. A status of -1 means that the child did not exit normally or that no pipe could be
// made.
struct ChildRun {
    int status = -1;
    std::string error_output;
};

ChildRun run_without_terminal(const std::function<int()>& body) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    // The child inherits a copy of unflushed stdio buffers; without this flush their text could
    // come out twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // A new session starts without a controlling terminal. The call needs a process that leads
        // no group, which a freshly forked child is.
        setsid();
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        const int status = body();
        std::fflush(stderr);
        // _exit skips the exit handlers and static destructors that the child inherited from the
        // test program.
        _exit(status);
    }
    // While the parent holds this write end open, the read loop below would never see the end of
    // the pipe.
    close(pipe_ends[1]);
    ChildRun run;
    char chunk[256];
    ssize_t got = 0;
    while ((got = read(pipe_ends[0], chunk, sizeof chunk)) > 0) run.error_output.append(chunk, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    int wait_status = 0;
    // Waiting comes after reading to the end: a child blocked on a full pipe would never exit.
    waitpid(child, &wait_status, 0);
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return run;
}

TEST(WithoutTerminal, TheDialogFailsSayingWhyInOneLine) {
    const ChildRun run = run_without_terminal([] {
        static char buffer[dialog_buffer_capacity];
        std::uint16_t file_offset = 0;
        return run_open_file_dialog(buffer, sizeof buffer, file_offset) ? 0 : 1;
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.error_output.rfind("corvane: cannot show the file dialog: no terminal (/dev/tty: ", 0), 0u)
        << run.error_output;
    // The first line end is also the last character, so the message is exactly one line.
    EXPECT_EQ(run.error_output.find('\n'), run.error_output.size() - 1) << run.error_output;
}

TEST(WithoutTerminal, ABoxEndsTheRunWithItsCaptionAndTextInOneLine) {
    // No one can dismiss the box, so it never returns: the run ends with status 1.
    const struct {
        std::string text;
        std::string caption;
        BoxIcon icon;
        std::string written_after_why;
    } cases[] = {
        {"Incorrect signature (not a real package)", "bad.u", BoxIcon::error,
         "; the box was not dismissed: [X] bad.u: Incorrect signature (not a real package)\n"},
        {"All files are ok!\n-------------------------\nTotal files scanned:     3\n-------------------------\n\n",
         "Success", BoxIcon::information,
         "; the box was not dismissed: (i) Success: All files are ok!\\n-------------------------\\n"
         "Total files scanned:     3\\n-------------------------\n"},
        {"Incorrect signature (not a real package)", "caf\xE9\n.u", BoxIcon::error,
         "; the box was not dismissed: [X] caf\\xe9\\n.u: Incorrect signature (not a real package)\n"},
    };
    for (const auto& c : cases) {
        const ChildRun run = run_without_terminal([&] {
            // If the box returned, the child would exit with 0; status 1 therefore shows that the
            // run ended inside the call.
            show_message_box(c.text, c.caption, c.icon);
            return 0;
        });
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.error_output.rfind("corvane: cannot show a box: no terminal (/dev/tty: ", 0), 0u) << run.error_output;
        // The system's reason stands between the two checked parts and is not compared. Line ends
        // inside the text appear as a written \n, those at its end are dropped, and the byte E9 in
        // a caption becomes \xe9.
        EXPECT_TRUE(run.error_output.ends_with(c.written_after_why)) << run.error_output;
        EXPECT_EQ(run.error_output.find('\n'), run.error_output.size() - 1) << run.error_output;
    }
}

}  // namespace
}  // namespace corvane
