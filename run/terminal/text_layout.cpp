#include "run/terminal/text_layout.h"

#include <algorithm>
#include <cwchar>

namespace corvane::terminal {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length and the allowed range of the second byte for a lead byte, which rules out overlong
// forms, surrogates and code points above U+10FFFF.
struct LeadByte {
    std::size_t length;
    unsigned char second_low;
    unsigned char second_high;
};

LeadByte lead_byte(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
    if (byte == 0xE0) return {3, 0xA0, 0xBF};
    if (byte == 0xED) return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
    if (byte == 0xF0) return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
    if (byte == 0xF4) return {4, 0x80, 0x8F};
    return {1, 0, 0};
}

// The code point of the valid multi-byte sequence of this length at `at`.
char32_t code_point_of(std::string_view text, std::size_t at, std::size_t length) {
    constexpr unsigned char lead_bits[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t point = static_cast<unsigned char>(text[at]) & lead_bits[length];
    for (std::size_t i = 1; i < length; ++i) point = point << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
    return point;
}

// Length of the valid multi-byte sequence at `at`, or 0 when there is none.
std::size_t sequence_length(std::string_view text, std::size_t at) {
    const LeadByte lead = lead_byte(static_cast<unsigned char>(text[at]));
    if (lead.length == 1 || at + lead.length > text.size()) return 0;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (second < lead.second_low || second > lead.second_high) return 0;
    for (std::size_t i = 2; i < lead.length; ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[at + i]))) return 0;
    }
    return lead.length;
}

void wrap_paragraph(std::string_view paragraph, std::size_t width, std::vector<std::string>& lines) {
    if (paragraph.empty()) {
        lines.emplace_back();
        return;
    }
    while (!paragraph.empty()) {
        if (column_count(paragraph) <= width) {
            lines.emplace_back(paragraph);
            return;
        }
        std::string_view head = head_fitting(paragraph, width);
        // A character wider than the whole line gets a line of its own.
        if (head.empty()) head = paragraph.substr(0, character_length(paragraph, 0));
        // A space right after the head is as good a break as one inside it.
        const std::size_t space = paragraph.find_last_of(' ', head.size());
        std::string_view line = head;
        if (space != std::string_view::npos) {
            const std::string_view before = paragraph.substr(0, space);
            const std::size_t last_visible = before.find_last_not_of(' ');
            if (last_visible != std::string_view::npos) line = before.substr(0, last_visible + 1);
        }
        lines.emplace_back(line);
        paragraph.remove_prefix(line.size());
        // The spaces at a break belong to neither line.
        if (line.size() != head.size() || (!paragraph.empty() && paragraph.front() == ' ')) {
            const std::size_t next = paragraph.find_first_not_of(' ');
            paragraph.remove_prefix(next == std::string_view::npos ? paragraph.size() : next);
        }
    }
}

std::size_t longest_word(std::string_view text) {
    std::size_t longest = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        longest = std::max(longest, column_count(text.substr(start, end - start)));
        start = end + 1;
    }
    return longest;
}

}  // namespace

std::size_t character_length(std::string_view text, std::size_t at) {
    const std::size_t length = sequence_length(text, at);
    return length == 0 ? 1 : length;
}

// A lead byte is never inside a valid sequence, so a valid sequence that ends at `at` starts
// at a boundary of the walk from the start; without one, the character before is one byte.
std::size_t previous_boundary(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    if (at == 0) return 0;
    constexpr std::size_t longest_sequence = 4;
    for (std::size_t length = std::min(at, longest_sequence); length >= 2; --length) {
        if (sequence_length(text, at - length) == length) return at - length;
    }
    return at - 1;
}

std::size_t character_width(std::string_view text, std::size_t at) {
    const std::size_t length = sequence_length(text, at);
    if (length == 0) return 1;
    const int width = wcwidth(static_cast<wchar_t>(code_point_of(text, at, length)));
    return width < 0 ? 1 : static_cast<std::size_t>(width);
}

std::size_t column_count(std::string_view text) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size(); at += character_length(text, at)) columns += character_width(text, at);
    return columns;
}

std::string_view head_fitting(std::string_view text, std::size_t columns) {
    std::size_t at = 0;
    std::size_t taken = 0;
    while (at < text.size()) {
        const std::size_t width = character_width(text, at);
        if (taken + width > columns) break;
        taken += width;
        at += character_length(text, at);
    }
    return text.substr(0, at);
}

std::string_view tail_fitting(std::string_view text, std::size_t columns) {
    std::size_t remaining = column_count(text);
    std::size_t at = 0;
    while (at < text.size() && remaining > columns) {
        remaining -= character_width(text, at);
        at += character_length(text, at);
    }
    return text.substr(at);
}

std::string shortened(std::string_view text, std::size_t columns) {
    if (column_count(text) <= columns) return std::string(text);
    if (columns == 0) return {};
    return std::string(head_fitting(text, columns - 1)) + '~';
}

std::size_t scroll_start(std::string_view line, std::size_t cursor, std::size_t width) {
    // Back from the cursor, one character at a time, while the field keeps a column to spare.
    std::size_t start = std::min(cursor, line.size());
    std::size_t taken = 0;
    while (start > 0) {
        const std::size_t before = previous_boundary(line, start);
        const std::size_t columns = character_width(line, before);
        if (taken + columns >= width) break;
        taken += columns;
        start = before;
    }
    return start;
}

LineView name_line_view(std::string_view line, std::size_t cursor, std::size_t width) {
    const std::size_t start = scroll_start(line, cursor, width);
    const std::string_view from_start = line.substr(start);
    const std::string_view shown = head_fitting(from_start, width);
    return {shown, column_count(shown.substr(0, std::min(cursor, line.size()) - start))};
}

std::vector<std::string> too_small_message(std::size_t columns, std::size_t rows) {
    constexpr std::string_view wordings[] = {
        "The terminal is too small for the dialog.",
        "The terminal is too small.",
        "Terminal too small",
        "Too small",
    };
    for (const std::string_view wording : wordings) {
        const std::vector<std::string> lines = wrap_text(wording, columns);
        if (lines.size() <= rows && longest_word(wording) <= columns) return lines;
    }
    std::vector<std::string> lines = wrap_text(wordings[std::size(wordings) - 1], columns);
    lines.resize(std::min(lines.size(), rows));
    return lines;
}

std::string printable(std::string_view text, bool utf8) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = sequence_length(text, at);
        if (length > 0) {
            // Characters of no width of their own in the character set, C1 controls among them.
            const bool showable = utf8 && wcwidth(static_cast<wchar_t>(code_point_of(text, at, length))) >= 0;
            if (showable) shown.append(text.substr(at, length));
            else shown += '?';
            at += length;
            continue;
        }
        if (byte == '\t') shown += ' ';
        else if (byte < 0x20 || byte >= 0x7F) shown += '?';
        else shown += static_cast<char>(byte);
        ++at;
    }
    return shown;
}

std::vector<std::string> wrap_text(std::string_view text, std::size_t width) {
    if (width == 0) width = 1;
    std::vector<std::string> lines;
    while (true) {
        const std::size_t end = text.find('\n');
        wrap_paragraph(text.substr(0, end), width, lines);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

}  // namespace corvane::terminal
