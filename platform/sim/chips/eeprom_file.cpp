// Reading and rewriting a board's EEPROM persistence file.
#include "platform/sim/chips/eeprom_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {

bool load_eeprom_file(const std::string& path, uint16_t words[64], bool* found,
                      std::string* error) {
    *found = false;
    std::ifstream in(path);
    if (!in) {
        if (errno == ENOENT) return true;
        *error = path + ":0: cannot read: " + std::strerror(errno);
        return false;
    }
    *found = true;
    uint16_t loaded[64];
    for (auto& w : loaded) w = 0xFFFF;
    int n = 0;
    std::string line;
    for (int lineno = 1; std::getline(in, line); ++lineno) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words_in(line);
        std::string tok;
        while (words_in >> tok) {
            const char* p = tok.c_str();
            if (tok.size() > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
            char* end = nullptr;
            errno = 0;
            unsigned long v = std::strtoul(p, &end, 16);
            if (*p == '\0' || *end != '\0' || errno != 0 || v > 0xFFFF || *p == '-' ||
                *p == '+') {
                *error = path + ":" + std::to_string(lineno) + ": bad EEPROM word '" + tok + "'";
                return false;
            }
            if (n == 64) {
                *error = path + ":" + std::to_string(lineno) + ": more than 64 EEPROM words";
                return false;
            }
            loaded[n++] = uint16_t(v);
        }
    }
    if (in.bad()) {
        *error = path + ":0: read error";
        return false;
    }
    for (int i = 0; i < 64; ++i) words[i] = loaded[i];
    return true;
}

bool save_eeprom_file(const std::string& path, const uint16_t words[64], std::string* error) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) {
            *error = tmp + ": cannot write: " + std::strerror(errno);
            return false;
        }
        out << "# serial EEPROM, 64 words, word 0 first\n";
        char buf[8];
        for (int i = 0; i < 64; ++i) {
            std::snprintf(buf, sizeof buf, "%04x", unsigned(words[i]));
            out << buf << ((i % 8) == 7 ? '\n' : ' ');
        }
        out.flush();
        if (!out) {
            *error = tmp + ": write failed";
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        *error = path + ": cannot replace: " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace sim
