// A word of a machine description or an EEPROM file as an error message
// shows it: such files may hold any bytes, and a message must neither act on
// the terminal (an escape sequence) nor run over many lines.
#pragma once

#include <cstdio>
#include <string>

namespace sim {

// Control bytes as \xNN, and no more than SHOWN_TOKEN_CHARS characters of
// the word, with "..." where it was cut.
constexpr size_t SHOWN_TOKEN_CHARS = 40;

inline std::string shown_token(const std::string& word) {
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        if (i == SHOWN_TOKEN_CHARS) return out + "...";
        unsigned char c = static_cast<unsigned char>(word[i]);
        if (c < 0x20 || c == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace sim
