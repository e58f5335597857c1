#include "run/terminal/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "run/terminal/console_view.h"
#include "run/terminal/screen_exit.h"
#include "run/terminal/text_layout.h"

namespace corvane::terminal {

namespace {

// Whether the terminal in use takes UTF-8; set when a screen starts.
bool terminal_takes_utf8 = false;

// Esc alone is told from the start of a key's sequence by this wait, in milliseconds.
constexpr int escape_wait = 25;

struct Look {
    Paint paint;
    short foreground;
    short background;
    attr_t with_colours;
    attr_t without_colours;
};

constexpr short default_colour = -1;

constexpr Look looks[] = {
    {Paint::plain, default_colour, default_colour, A_NORMAL, A_NORMAL},
    {Paint::title, COLOR_WHITE, COLOR_BLUE, A_BOLD, A_REVERSE | A_BOLD},
    {Paint::cursor, COLOR_BLACK, COLOR_CYAN, A_NORMAL, A_REVERSE},
    {Paint::cursor_elsewhere, default_colour, default_colour, A_UNDERLINE, A_UNDERLINE},
    {Paint::marked, COLOR_YELLOW, default_colour, A_BOLD, A_BOLD},
    {Paint::directory, COLOR_BLUE, default_colour, A_BOLD, A_BOLD},
    {Paint::dim, default_colour, default_colour, A_DIM, A_DIM},
    {Paint::problem, COLOR_RED, default_colour, A_BOLD, A_BOLD | A_UNDERLINE},
    {Paint::field, default_colour, default_colour, A_UNDERLINE, A_UNDERLINE},
    {Paint::help_key, COLOR_YELLOW, COLOR_BLUE, A_BOLD, A_REVERSE | A_BOLD},
    {Paint::help_text, COLOR_WHITE, COLOR_BLUE, A_NORMAL, A_REVERSE},
    {Paint::error_badge, COLOR_WHITE, COLOR_RED, A_BOLD, A_REVERSE | A_BOLD},
    {Paint::information_badge, COLOR_WHITE, COLOR_BLUE, A_BOLD, A_REVERSE | A_BOLD},
    {Paint::button, COLOR_BLACK, COLOR_WHITE, A_BOLD, A_REVERSE | A_BOLD},
};

short pair_number(Paint paint) { return static_cast<short>(static_cast<int>(paint) + 1); }

void set_up_colours() {
    if (!has_colors() || start_color() == ERR) return;
    use_default_colors();
    for (const Look& look : looks) init_pair(pair_number(look.paint), look.foreground, look.background);
}

attr_t attributes(Paint paint) {
    const Look& look = looks[static_cast<int>(paint)];
    if (!has_colors()) return look.without_colours;
    return look.with_colours | static_cast<attr_t>(COLOR_PAIR(pair_number(paint)));
}

KeyPress key_for(int code) {
    switch (code) {
        case KEY_UP: return {Key::up};
        case KEY_DOWN: return {Key::down};
        case KEY_PPAGE: return {Key::page_up};
        case KEY_NPAGE: return {Key::page_down};
        case KEY_HOME:
        case KEY_A1: return {Key::home};
        case KEY_END:
        case KEY_C1:
        case KEY_LL: return {Key::end};
        case KEY_LEFT: return {Key::left};
        case KEY_RIGHT: return {Key::right};
        case KEY_ENTER:
        case '\r':
        case '\n': return {Key::enter};
        case ' ': return {Key::space};
        case '\t':
        case KEY_BTAB: return {Key::tab};
        case KEY_BACKSPACE:
        case 127:
        case 8: return {Key::backspace};
        case KEY_DC: return {Key::erase_forward};
        case 21: return {Key::clear_line};      // Ctrl-U
        case 6:                                 // Ctrl-F
        case KEY_F(2): return {Key::switch_filter};
        case 3: return {Key::interrupt};
        case KEY_RESIZE: return {Key::resize};
        case ERR: return {Key::closed};
        default: break;
    }
    if ((code > ' ' && code < 127) || (code >= 128 && code < 256)) return {Key::character, static_cast<char>(code)};
    return {Key::other};
}

constexpr int escape_code = 27;
constexpr int longest_sequence = 32;  // bytes of an unknown sequence read before giving up on it
constexpr int interrupted_reads = 100;  // reads cut short by signals before the terminal counts as gone

// A key code, or ERR once the terminal is gone: a read that failed or met the end of input.
int read_code() {
    int code = ERR;
    for (int attempt = 0; attempt < interrupted_reads; ++attempt) {
        errno = 0;
        code = getch();
        if (code != ERR || errno != EINTR) break;
    }
    return code;
}

// The next byte of a sequence already under way, or ERR when none follows soon.
int read_following(int wait) {
    timeout(wait);
    const int code = getch();
    timeout(-1);
    return code;
}

// The keys whose sequences the terminal's description may not know: Home and End as terminals
// send them in their other modes (ESC [ 1 ~, ESC [ H, ESC O H, ...).
KeyPress key_of_sequence(char introducer, const std::string& parameters, int final_byte) {
    if (final_byte == 'H') return {Key::home};
    if (final_byte == 'F') return {Key::end};
    if (introducer == '[' && final_byte == '~') {
        if (parameters == "1" || parameters == "7") return {Key::home};
        if (parameters == "4" || parameters == "8") return {Key::end};
    }
    return {Key::other};
}

// After an Esc that the terminal library could not read as a key: Esc alone when nothing
// follows; else a sequence the library does not know, read whole and ignored unless it is a
// key above, or Alt with a key (ESC x), ignored.
KeyPress key_after_escape() {
    const int next = read_following(0);
    if (next == ERR || next == escape_code) return {Key::escape};
    if (next != '[' && next != 'O') return {Key::other};
    // A control sequence: parameter and intermediate bytes, then one final byte (0x40 to 0x7E);
    // after ESC O only the final byte.
    std::string parameters;
    for (int taken = 0; taken < longest_sequence; ++taken) {
        const int code = read_following(escape_wait);
        if (code == ERR) break;
        if (code >= 0x40 && code <= 0x7E) return key_of_sequence(static_cast<char>(next), parameters, code);
        if (next == 'O' || code < 0x20 || code > 0x3F) break;
        parameters += static_cast<char>(code);
    }
    return {Key::other};
}

void note_hang_up(int) {}

// A hang-up is how a terminal that went away says so. It must not end the process as it would
// by default, but reach the screen as the failed read that it causes, so that the run ends with
// status 1 and a word on standard error. A hang-up that is ignored (nohup) stays ignored.
void catch_hang_up() {
    struct sigaction current {};
    if (sigaction(SIGHUP, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction noted {};
    noted.sa_handler = note_hang_up;
    sigemptyset(&noted.sa_mask);
    sigaction(SIGHUP, &noted, nullptr);
}

}  // namespace

std::string Terminal::start() {
    catch_hang_up();
    device_ = std::fopen("/dev/tty", "r+");
    if (device_ == nullptr) return std::string("no terminal (/dev/tty: ") + std::strerror(errno) + ")";
    // The character set of the user's locale, for names and lines; the rest of the locale is
    // left alone so that the program's texts do not change.
    saved_character_locale_ = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "");
    terminal_takes_utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    screen_ = newterm(nullptr, device_, device_);
    if (screen_ == nullptr) {
        const char* type = std::getenv("TERM");
        return std::string("the terminal type \"") + (type != nullptr ? type : "") + "\" is unknown";
    }
    set_term(screen_);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(escape_wait);
    set_up_colours();
    alternate_screen_exit_ = take_alternate_screen_exit();
    return {};
}

Terminal::~Terminal() {
    if (screen_ != nullptr) {
        set_term(screen_);
        curs_set(1);
        const std::vector<std::string> console_rows_shown =
            console_.empty() ? std::vector<std::string>()
                             : console_rows(console_, static_cast<std::size_t>(COLS), static_cast<std::size_t>(LINES));
        endwin();
        if (!alternate_screen_exit_.empty()) send_alternate_screen_exit(alternate_screen_exit_, device_);
        else redraw_console(console_rows_shown, static_cast<std::size_t>(COLS), device_);
        delscreen(screen_);
    }
    if (device_ != nullptr) std::fclose(device_);
    if (!saved_character_locale_.empty()) std::setlocale(LC_CTYPE, saved_character_locale_.c_str());
}

KeyPress Terminal::read_key() {
    const int code = read_code();
    return code == escape_code ? key_after_escape() : key_for(code);
}

namespace {

constexpr std::size_t longest_text = 64 * 1024;  // bytes gathered into one Key::text at most

bool is_text(const KeyPress& press) { return press.key == Key::character || press.key == Key::space; }
char text_of(const KeyPress& press) { return press.key == Key::space ? ' ' : press.character; }

}  // namespace

KeyPress Terminal::read_key_or_text() {
    KeyPress first = read_key();
    if (!is_text(first)) return first;
    std::string text(1, text_of(first));
    while (text.size() < longest_text) {
        const int code = read_following(0);
        if (code == ERR) break;
        const KeyPress next = code == escape_code ? KeyPress{Key::escape} : key_for(code);
        if (!is_text(next)) {
            ungetch(code);  // read again as the key it starts
            break;
        }
        text += text_of(next);
    }
    if (text.size() == 1) return first;
    return {Key::text, 0, std::move(text)};
}

bool Terminal::shows_standard_output() const {
    // /dev/tty is a device of its own: standard output is the terminal behind it when it is the
    // controlling terminal of this process's session.
    return device_ != nullptr && isatty(STDOUT_FILENO) == 1 && tcgetsid(STDOUT_FILENO) == getsid(0);
}

int Terminal::rows() const { return LINES; }
int Terminal::columns() const { return COLS; }

void clear_screen() { erase(); }

void put_text(int row, int column, std::string_view text, int width, Paint paint) {
    if (row < 0 || row >= LINES || column < 0 || column >= COLS || width <= 0) return;
    width = std::min(width, COLS - column);
    const std::string shown = printable(text, terminal_takes_utf8);
    const std::string_view head = head_fitting(shown, static_cast<std::size_t>(width));
    attrset(attributes(paint));
    mvaddnstr(row, column, head.data(), static_cast<int>(head.size()));
    attrset(A_NORMAL);
}

void fill(int row, int column, int width, Paint paint) {
    if (row < 0 || row >= LINES || column < 0 || column >= COLS || width <= 0) return;
    width = std::min(width, COLS - column);
    attrset(attributes(paint));
    mvhline(row, column, ' ', width);
    attrset(A_NORMAL);
}

void draw_horizontal_line(int row, int left, int width) {
    if (width < 2) return;
    mvhline(row, left + 1, ACS_HLINE, width - 2);
    mvaddch(row, left, ACS_LTEE);
    mvaddch(row, left + width - 1, ACS_RTEE);
}

void draw_frame(int top, int left, int height, int width) {
    if (height < 2 || width < 2) return;
    const int bottom = top + height - 1;
    const int right = left + width - 1;
    mvhline(top, left + 1, ACS_HLINE, width - 2);
    mvhline(bottom, left + 1, ACS_HLINE, width - 2);
    mvvline(top + 1, left, ACS_VLINE, height - 2);
    mvvline(top + 1, right, ACS_VLINE, height - 2);
    mvaddch(top, left, ACS_ULCORNER);
    mvaddch(top, right, ACS_URCORNER);
    mvaddch(bottom, left, ACS_LLCORNER);
    mvaddch(bottom, right, ACS_LRCORNER);
}

namespace {

constexpr int help_gap = 2;

int item_width(const HelpItem& item) {
    return static_cast<int>(column_count(item.keys) + 1 + column_count(item.action));
}

// Each item's row and column in a help block of this width, rows counted from 0.
struct Placed {
    int row;
    int column;
};

std::vector<Placed> place_help(const std::vector<HelpItem>& items, int width) {
    std::vector<Placed> places;
    int row = 0;
    int column = 1;
    for (const HelpItem& item : items) {
        if (column > 1 && column + item_width(item) > width) {
            ++row;
            column = 1;
        }
        places.push_back({row, column});
        column += item_width(item) + help_gap;
    }
    return places;
}

}  // namespace

int help_rows(const std::vector<HelpItem>& items, int width) {
    const std::vector<Placed> places = place_help(items, width);
    return places.empty() ? 1 : places.back().row + 1;
}

void draw_help(const std::vector<HelpItem>& items) {
    const std::vector<Placed> places = place_help(items, COLS);
    const int rows = places.empty() ? 1 : places.back().row + 1;
    const int first_row = LINES - rows;
    for (int row = 0; row < rows; ++row) fill(first_row + row, 0, COLS, Paint::help_text);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int row = first_row + places[i].row;
        const int column = places[i].column;
        const int key_width = static_cast<int>(column_count(items[i].keys));
        put_text(row, column, items[i].keys, COLS - column, Paint::help_key);
        put_text(row, column + key_width + 1, items[i].action, COLS - column - key_width - 1, Paint::help_text);
    }
}

void show_frame(int cursor_row, int cursor_column) {
    if (cursor_row >= 0 && cursor_row < LINES && cursor_column < COLS) {
        curs_set(1);
        move(cursor_row, cursor_column);
    } else {
        curs_set(0);
    }
    refresh();
}

}  // namespace corvane::terminal
