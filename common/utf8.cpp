/*
 * Decodes and checks UTF-8 one sequence at a time; is_valid_utf8 steps through a text by the
 * lengths that utf8_sequence returns. After a return of 0, code_point may hold a partly built
 * value.
 */
#include "common/utf8.h"

namespace corvane {

std::size_t utf8_sequence(std::string_view text, std::size_t at, std::uint32_t& code_point) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1Fu, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0Fu, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07u, lowest = 0x10000;
    } else {
        return 0;
    }
    // Written as a subtraction, which cannot wrap while at is inside the text.
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0u) != 0x80u) return 0;
        // Six bits from each byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code_point = code_point << 6 | (next & 0x3Fu);
    }
    // E0 80 80 passes the byte tests but gives 0, below 0x800, so it is refused as overlong.
    if (code_point < lowest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
    return length;
}

bool is_valid_utf8(std::string_view text) {
    std::uint32_t code_point = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence(text, at, code_point);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace corvane
