#include "common/printable_text.h"

#include <cstdint>

#include "common/utf8.h"

namespace corvane {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0xF];
}

void append_code_point_escape(std::string& out, std::uint32_t code_point) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex_digits[(code_point >> shift) & 0xF];
}

// C1 controls, and the format characters that show nothing of their own yet change how the text
// around them reads or breaks: the Arabic letter mark, the zero-width space, joiners and
// directional marks, the line and paragraph separators, the embeddings and overrides, the word
// joiner and invisible operators, the isolates, and the zero-width no-break space (a byte order
// mark).
bool changes_how_text_reads(std::uint32_t code_point) {
    return (code_point >= 0x80 && code_point <= 0x9F) || code_point == 0x061C ||
           (code_point >= 0x200B && code_point <= 0x200F) || (code_point >= 0x2028 && code_point <= 0x202E) ||
           (code_point >= 0x2060 && code_point <= 0x2069) || code_point == 0xFEFF;
}

}  // namespace

std::string printable_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '\n')
                out += "\\n";
            else if (c == '\t')
                out += "\\t";
            else if (c == '\r')
                out += "\\r";
            else if (byte < 0x20 || byte == 0x7F)
                append_byte_escape(out, byte);
            else
                out += c;
            ++at;
            continue;
        }
        std::uint32_t code_point = 0;
        const std::size_t length = utf8_sequence(text, at, code_point);
        if (length == 0) {
            append_byte_escape(out, byte);
            ++at;
        } else {
            if (changes_how_text_reads(code_point))
                append_code_point_escape(out, code_point);
            else
                out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

}  // namespace corvane
