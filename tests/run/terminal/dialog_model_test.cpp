// What the keys do to the file dialog, tried on real directories without a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "run/terminal/dialog_model.h"
#include "run/selection.h"
#include "tests/temp_dir.h"

namespace corvane::terminal {
namespace {

// Works the file dialog by feeding key presses to handle_key and reading the resulting state, with
// no screen involved. The fixture builds a small directory tree for each test and starts a dialog
// on it; tests that need other files, another capacity or a clean state start their own. Keys
// build on each other within a test, so most sequences make sense only from the cursor position
// the previous ones left. Scrolling is the exception to keys alone: fit_list is called by hand
// with a row count where the view matters.
KeyPress key(Key which) { return {which, 0}; }

void press(DialogState& state, std::initializer_list<Key> keys) {
    for (const Key which : keys) handle_key(state, key(which));
}

// A space goes in as Key::space, because its effect depends on the focus: it marks in the list and
// is text on the name line. Other text goes in byte by byte, so a two-byte UTF-8 character takes
// two presses.
void type(DialogState& state, std::string_view text) {
    for (const char c : text) handle_key(state, c == ' ' ? key(Key::space) : KeyPress{Key::character, c});
}

// at() throws when the cursor is outside the list, so a bad cursor fails the test instead of
// reading past the entries.
std::string at_cursor(const DialogState& state) { return state.shown.at(state.cursor).name; }

std::vector<std::string> shown_names(const DialogState& state) {
    std::vector<std::string> names;
    for (const Entry& entry : state.shown) names.push_back(entry.name);
    return names;
}

// Both the key's label and its text must match exactly, so this also pins the wording, such as the
// count in "choose 2 marked".
bool help_has(const DialogState& state, const HelpItem& item) {
    const std::vector<HelpItem> items = help_items(state);
    return std::find(items.begin(), items.end(), item) != items.end();
}

// ..  maps/  alpha.u  beta.u  notes.txt, and maps/deep.unr
class Dialog : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(dir.path() / "maps");
        dir.write("maps/deep.unr", {1});
        dir.write("alpha.u", {1});
        dir.write("beta.u", {2});
        dir.write("notes.txt", {3});
        // Started last, since the listing is read at this point. The rows are then 0 "..", 1 maps,
        // 2 alpha.u, 3 beta.u and 4 notes.txt, with the cursor on 1; the key sequences below count
        // from there.
        state = start_dialog(root(), dialog_buffer_capacity);
    }

    std::string root() const { return dir.path().string(); }

    testing::TempDir dir;
    DialogState state;
};

TEST_F(Dialog, OpensWithEveryFileShownAndTheCursorBelowTheParent) {
    EXPECT_EQ(shown_names(state), (std::vector<std::string>{"..", "maps", "alpha.u", "beta.u", "notes.txt"}));
    EXPECT_EQ(at_cursor(state), "maps");
    EXPECT_EQ(name_filters[state.filter].pattern, "*.*");
    EXPECT_EQ(state.focus, Focus::list);
}

TEST_F(Dialog, ConfirmsTheMarkedFilesInTheOrderOfTheList) {
    press(state, {Key::end, Key::up, Key::space});  // beta.u marked, the cursor moves on
    EXPECT_EQ(at_cursor(state), "notes.txt");
    // From row 4 two steps up reach alpha.u on row 2. It is marked after beta.u but must come
    // first in the result, which follows the list and not the order of marking.
    press(state, {Key::up, Key::up, Key::space});  // then alpha.u
    EXPECT_TRUE(help_has(state, {"Enter", "choose 2 marked"}));
    press(state, {Key::enter});
    EXPECT_EQ(state.outcome, DialogOutcome::confirmed);
    EXPECT_EQ(state.chosen_directory, root());
    EXPECT_EQ(state.chosen_names, (std::vector<std::string>{"alpha.u", "beta.u"}));
}

TEST_F(Dialog, SpaceUnmarksAndMarksOnlyFiles) {
    press(state, {Key::space});  // on maps
    EXPECT_EQ(state.message, "Only files can be marked");
    EXPECT_TRUE(state.marked.empty());
    // Marking alpha.u moves the cursor on to beta.u, so Key::up is needed to return to it; the
    // second space then removes the mark.
    press(state, {Key::down, Key::space, Key::up});
    EXPECT_TRUE(help_has(state, {"Space", "unmark"}));
    press(state, {Key::space});
    EXPECT_TRUE(state.marked.empty());
    EXPECT_EQ(state.message, "");
}

TEST_F(Dialog, EntersADirectoryAndComesBackUpOntoIt) {
    // Marks alpha.u, which moves the cursor to row 3, then climbs two rows to maps and enters it,
    // so there is a mark to lose on the way in.
    press(state, {Key::down, Key::space, Key::up, Key::up, Key::right});
    EXPECT_EQ(state.directory, root() + "/maps");
    EXPECT_EQ(at_cursor(state), "deep.unr");
    EXPECT_TRUE(state.marked.empty()) << "marks belong to one directory";
    // Going up puts the cursor on the directory just left, not at the default row.
    press(state, {Key::left});
    EXPECT_EQ(state.directory, root());
    EXPECT_EQ(at_cursor(state), "maps");
    press(state, {Key::enter, Key::up, Key::enter});  // into maps, onto "..", up again
    EXPECT_EQ(state.directory, root());
    // The first Enter works only because the cursor came back onto maps; the second chooses
    // deep.unr, the file under the cursor there.
    press(state, {Key::enter, Key::enter});
    EXPECT_EQ(state.outcome, DialogOutcome::confirmed);
    EXPECT_EQ(state.chosen_directory, root() + "/maps");
    EXPECT_EQ(state.chosen_names, std::vector<std::string>{"deep.unr"});
}

TEST_F(Dialog, TheFilterHidesOtherFilesAndTheirMarks) {
    // On the last row a space marks without moving on, so two steps up from row 4 reach alpha.u.
    // Marking that moves to row 3, hence the extra Key::up below.
    press(state, {Key::end, Key::space, Key::up, Key::up, Key::space});  // notes.txt and alpha.u
    press(state, {Key::up});
    EXPECT_EQ(at_cursor(state), "alpha.u");
    press(state, {Key::switch_filter});
    EXPECT_EQ(name_filters[state.filter].pattern, "*.u*");
    EXPECT_EQ(shown_names(state), (std::vector<std::string>{"..", "maps", "alpha.u", "beta.u"}));
    EXPECT_EQ(at_cursor(state), "alpha.u");
    // The mark of notes.txt goes with its row, while the mark and the cursor on alpha.u survive
    // the shorter list.
    EXPECT_EQ(marked_in_order(state), std::vector<std::string>{"alpha.u"});
    press(state, {Key::switch_filter});
    EXPECT_EQ(name_filters[state.filter].pattern, "*.*");
}

TEST_F(Dialog, AFileGoneSinceTheListingIsRefusedAndTheListingReadAgain) {
    press(state, {Key::down});
    // The state still lists alpha.u after this, so Enter has to look at the disk again to notice.
    std::filesystem::remove(dir.path() / "alpha.u");
    press(state, {Key::enter});
    EXPECT_EQ(state.outcome, DialogOutcome::open);
    EXPECT_EQ(state.message, "No such file: alpha.u");
    EXPECT_EQ(shown_names(state), (std::vector<std::string>{"..", "maps", "beta.u", "notes.txt"}));
}

TEST_F(Dialog, TypingStartsTheNameLineWhichOpensDirectoriesAndChoosesFiles) {
    // The first letter both moves the focus to the name line and is kept as its first character.
    type(state, "maps");
    EXPECT_EQ(state.focus, Focus::name_line);
    press(state, {Key::enter});
    EXPECT_EQ(state.directory, root() + "/maps");
    EXPECT_EQ(state.line, "");
    EXPECT_EQ(state.focus, Focus::list);

    press(state, {Key::tab});
    // Typed paths are relative to the directory shown, now maps, so ".." here means the fixture's
    // root.
    type(state, "../nothere.u");
    press(state, {Key::enter});
    EXPECT_EQ(state.message, "No such file or directory: ../nothere.u");
    EXPECT_EQ(state.outcome, DialogOutcome::open);
    press(state, {Key::resize});
    EXPECT_EQ(state.message, "No such file or directory: ../nothere.u") << "a redraw keeps the message";

    // Starts from an empty line whatever the failed attempt left on it.
    press(state, {Key::clear_line});
    type(state, R"("../beta.u" "../alpha.u")");
    press(state, {Key::enter});
    EXPECT_EQ(state.outcome, DialogOutcome::confirmed);
    EXPECT_EQ(state.chosen_directory, root());
    // Typed names keep the order they were typed in, unlike marked ones, and lose their path: the
    // directory they share becomes chosen_directory.
    EXPECT_EQ(state.chosen_names, (std::vector<std::string>{"beta.u", "alpha.u"}));
}

TEST_F(Dialog, EnterOnAnEmptyNameLineActsOnTheList) {
    press(state, {Key::down, Key::tab});
    // A line of nothing but spaces counts as empty, so Enter falls back to alpha.u, where the
    // list's cursor was left.
    type(state, "   ");
    EXPECT_TRUE(help_has(state, {"Enter", "choose"}));
    press(state, {Key::enter});
    EXPECT_EQ(state.chosen_names, std::vector<std::string>{"alpha.u"});
}

TEST_F(Dialog, EditsTheNameLineByWholeCharacters) {
    type(state, "abc");
    // From the end at 3 two steps left reach 1, so backspace removes "a" and leaves the cursor at
    // 0. Erasing forward then takes "b".
    press(state, {Key::left, Key::left, Key::backspace});
    EXPECT_EQ(state.line, "bc");
    EXPECT_EQ(state.line_cursor, 0u);
    press(state, {Key::erase_forward, Key::end});
    EXPECT_EQ(state.line, "c");
    type(state, "\xC3\xA9");
    press(state, {Key::left});
    // line_cursor counts bytes: after "c" and a two-byte character it is 3, and one step left must
    // cross both bytes to 1. Stopping at 2 would split the character, and so would a backspace
    // that removed one byte.
    EXPECT_EQ(state.line_cursor, 1u);
    press(state, {Key::right, Key::backspace});
    EXPECT_EQ(state.line, "c");
    press(state, {Key::home});
    type(state, "x");
    EXPECT_EQ(state.line, "xc");
    press(state, {Key::clear_line});
    EXPECT_EQ(state.line, "");
}

// Text that arrives at once (a paste) does what its bytes typed one by one would: in the list a
// space marks the file under the cursor and a character starts the name line, which then takes
// the rest wherever its cursor is.
TEST_F(Dialog, TextThatArrivesAtOnceActsAsItsKeysOneByOne) {
    // In the second case the cursor starts on beta.u: the first space marks it and moves on, the
    // second marks notes.txt, "x" starts the name line, and the remaining " y" is text, giving "x
    // y". A space thus changes meaning halfway through one piece.
    const struct {
        const char* what;
        std::vector<Key> before;
        std::string text;
    } cases[] = {
        {"a name, from the list", {}, "alpha.u"},
        {"spaces in the list mark, then the name starts", {Key::down, Key::down}, "  x y"},
        {"on a directory a space only says so", {}, " \"a.u\" \"b.u\""},
        {"into the middle of the name line", {Key::tab}, "abc"},
        {"all spaces on the name line", {Key::tab}, "     "},
        {"one byte", {}, "z"},
    };
    for (const auto& c : cases) {
        DialogState at_once = start_dialog(root(), dialog_buffer_capacity);
        for (const Key which : c.before) handle_key(at_once, key(which));
        // Puts the cursor between two brackets, so text added at the end instead of at the cursor
        // would show.
        if (at_once.focus == Focus::name_line) {
            type(at_once, "[]");
            press(at_once, {Key::left});
        }
        // Copied after the preparation, so both dialogs start from the same state and differ only
        // in how the text arrives.
        DialogState one_by_one = at_once;
        handle_key(at_once, {Key::text, 0, c.text});
        type(one_by_one, c.text);
        EXPECT_EQ(at_once.line, one_by_one.line) << c.what;
        EXPECT_EQ(at_once.line_cursor, one_by_one.line_cursor) << c.what;
        EXPECT_EQ(at_once.focus, one_by_one.focus) << c.what;
        EXPECT_EQ(at_once.cursor, one_by_one.cursor) << c.what;
        EXPECT_EQ(at_once.marked, one_by_one.marked) << c.what;
        EXPECT_EQ(at_once.message, one_by_one.message) << c.what;
    }
}

// A line of a mebibyte, pasted in the pieces the terminal hands on: whole, the cursor after it.
TEST_F(Dialog, AMebibyteOfTextArrivesWhole) {
    press(state, {Key::tab});
    type(state, "[]");
    press(state, {Key::left});
    const std::string piece(64 * 1024, 'n');
    for (int i = 0; i < 16; ++i) handle_key(state, {Key::text, 0, piece});
    // Sixteen pieces of 65536 bytes make 1048576, plus the two brackets 1048578. The cursor ends
    // at 1048577, just before the closing bracket, because each piece must move it past itself.
    EXPECT_EQ(state.line.size(), 16 * piece.size() + 2);
    EXPECT_EQ(state.line.front(), '[');
    EXPECT_EQ(state.line.back(), ']');
    EXPECT_EQ(state.line_cursor, state.line.size() - 1);
}

TEST_F(Dialog, EscapeAndInterruptCancelALostTerminalEndsIt) {
    const struct {
        Key key;
        DialogOutcome outcome;
    } cases[] = {
        {Key::escape, DialogOutcome::cancelled},
        {Key::interrupt, DialogOutcome::cancelled},
        {Key::closed, DialogOutcome::terminal_lost},
    };
    for (const auto& c : cases) {
        DialogState fresh = start_dialog(root(), dialog_buffer_capacity);
        // Tried from the name line, where Escape might otherwise be taken as merely leaving it. A
        // lost terminal has an outcome of its own, apart from the user's cancelling.
        press(fresh, {Key::tab});
        handle_key(fresh, key(c.key));
        EXPECT_EQ(fresh.outcome, c.outcome);
    }
}

TEST_F(Dialog, WhileTooSmallToSeeOnlyEscapeInterruptAndResizeAct) {
    press(state, {Key::space});  // a message on maps, which must stay
    // Taken with the message already set, so the comparisons below also notice a key that only
    // clears it.
    const DialogState before = state;
    state.too_small = true;
    press(state, {Key::down, Key::space, Key::enter, Key::tab, Key::switch_filter, Key::end, Key::right, Key::left,
                  Key::backspace, Key::resize, Key::other});
    handle_key(state, {Key::character, 'x'});
    EXPECT_EQ(state.outcome, DialogOutcome::open);
    EXPECT_EQ(state.directory, before.directory);
    EXPECT_EQ(state.cursor, before.cursor);
    EXPECT_EQ(state.filter, before.filter);
    EXPECT_EQ(state.focus, before.focus);
    EXPECT_EQ(state.line, before.line);
    EXPECT_EQ(state.marked, before.marked);
    EXPECT_EQ(state.message, before.message);
    press(state, {Key::escape});
    EXPECT_EQ(state.outcome, DialogOutcome::cancelled);
}

TEST_F(Dialog, TheFilterKeepsTheMarksOfFilesStillShownWhenNearlyAllAreMarked) {
    // Even numbers make 100 .u files and odd ones 100 .txt files, on top of the fixture's own.
    for (int i = 0; i < 200; ++i) dir.write(std::string("f").append(std::to_string(i)).append(i % 2 == 0 ? ".u" : ".txt"), {});
    DialogState many = start_dialog(root(), dialog_buffer_capacity);
    for (const Entry& entry : many.shown) {
        // Marks are put in directly, without keys: 202 of the 203 files, with alpha.u left out so
        // that one visible file stays unmarked.
        if (entry.kind == EntryKind::file && entry.name != "alpha.u") many.marked.insert(entry.name);
    }
    press(many, {Key::switch_filter});  // *.u*: the .txt files and their marks go
    EXPECT_EQ(many.marked.size(), 101u);  // beta.u and the 100 f*.u
    EXPECT_FALSE(many.marked.contains("notes.txt"));
    EXPECT_FALSE(many.marked.contains("f1.txt"));
    EXPECT_TRUE(many.marked.contains("f198.u"));
    press(many, {Key::switch_filter});
    // Widening the filter again shows the .txt files but does not bring their marks back.
    EXPECT_EQ(many.marked.size(), 101u);
}

TEST_F(Dialog, AChoiceTooLongForTheResultIsRefused) {
    // Four bytes beyond the directory cannot hold "alpha.u", so even one file is too much. The
    // dialog stays open for another choice.
    DialogState small = start_dialog(root(), root().size() + 4);
    press(small, {Key::down, Key::enter});
    EXPECT_EQ(small.outcome, DialogOutcome::open);
    EXPECT_EQ(small.message, "Too many files at once: choose fewer");
}

TEST_F(Dialog, MovesByPagesAndKeepsTheCursorInView) {
    for (int i = 0; i < 20; ++i) dir.write(std::string("f").append(std::to_string(i)).append(".u"), {});
    DialogState many = start_dialog(root(), dialog_buffer_capacity);  // 25 entries
    fit_list(many, 5);
    press(many, {Key::page_down});
    // A page is the five visible rows: from row 1 the cursor goes to 6.
    EXPECT_EQ(many.cursor, 6u);
    fit_list(many, 5);
    // The view moves just far enough to show the cursor on its last row: 6 - 5 + 1 = 2. At the
    // end, row 24 gives 20 in the same way.
    EXPECT_EQ(many.top, 2u);
    press(many, {Key::end});
    fit_list(many, 5);
    EXPECT_EQ(many.top, 20u);
    fit_list(many, 40);  // a taller terminal: no empty rows above the list's end
    EXPECT_EQ(many.top, 0u);
    // Paging up from the first row stays there and does not wrap around.
    press(many, {Key::home, Key::page_up});
    EXPECT_EQ(many.cursor, 0u);
}

TEST(DialogAtTheRoot, HasNoWayUp) {
    // Uses the real root directory, but checks nothing that depends on what it contains.
    DialogState state = start_dialog("/", dialog_buffer_capacity);
    press(state, {Key::left});
    EXPECT_EQ(state.directory, "/");
    EXPECT_FALSE(help_has(state, {"Left/Bksp", "up"}));
}

}  // namespace
}  // namespace corvane::terminal
