// What one key costs in the file dialog where it used to freeze: a character typed at the end of
// a long name line (the key and the part of the line the next frame shows), and the filter
// switched with all files but one marked, and a paste into the name line. All should grow
// linearly with their size.
#include <benchmark/benchmark.h>

#include <string>

#include "run/terminal/dialog_model.h"
#include "run/terminal/text_layout.h"

namespace {

using namespace corvane::terminal;

constexpr std::size_t field_width = 84;  // the name line's field in a 100-column terminal

void BM_TypeAtTheEndOfALongNameLine(benchmark::State& state) {
    DialogState dialog;
    dialog.focus = Focus::name_line;
    dialog.line.assign(static_cast<std::size_t>(state.range(0)), 'n');
    dialog.line_cursor = dialog.line.size();
    for (auto _ : state) {
        handle_key(dialog, {Key::character, 'x'});
        // What the frame after the key draws of the line.
        const std::size_t start = scroll_start(dialog.line, dialog.line_cursor, field_width);
        benchmark::DoNotOptimize(head_fitting(std::string_view(dialog.line).substr(start), field_width));
        handle_key(dialog, {Key::backspace});
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TypeAtTheEndOfALongNameLine)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(16000)->Complexity(benchmark::oN);

void BM_SwitchTheFilterWithNearlyAllMarked(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    DialogState dialog;
    dialog.directory = "/maps";
    dialog.entries.push_back({"..", EntryKind::parent, 0});
    for (std::size_t i = 0; i < count; ++i) dialog.entries.push_back({std::string("f").append(std::to_string(i)).append(".u"), EntryKind::file, 1});
    dialog.shown = dialog.entries;
    for (std::size_t i = 1; i < count; ++i) dialog.marked.insert(dialog.entries[i + 1].name);
    for (auto _ : state) {
        handle_key(dialog, {Key::switch_filter});
        benchmark::DoNotOptimize(dialog.marked.size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SwitchTheFilterWithNearlyAllMarked)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// A paste into the name line as the terminal hands it on: pieces of 64 KiB, each one key, and
// the frame after each piece. Linear in what arrives.
void BM_PasteIntoTheNameLine(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string piece(64 * 1024, 'n');
    for (auto _ : state) {
        DialogState dialog;
        dialog.focus = Focus::name_line;
        for (std::size_t arrived = 0; arrived < size; arrived += piece.size()) {
            handle_key(dialog, {Key::text, 0, piece.substr(0, std::min(piece.size(), size - arrived))});
            benchmark::DoNotOptimize(name_line_view(dialog.line, dialog.line_cursor, field_width));
        }
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PasteIntoTheNameLine)
    ->Arg(16 * 1024)
    ->Arg(64 * 1024)
    ->Arg(128 * 1024)
    ->Arg(1024 * 1024)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
