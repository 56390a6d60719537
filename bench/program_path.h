// Where the benchmarks find the programs they run: the environment variable
// names one, else it is looked for in the directory above the benchmark's
// own (build/ for build/bench/kavrin_bench).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

inline std::string program_path(const char* env, const char* name) {
    if (const char* p = std::getenv(env)) return p;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    std::string dir(self, size_t(n));
    dir = dir.substr(0, dir.rfind('/'));      // build/bench
    dir = dir.substr(0, dir.rfind('/') + 1);  // build/
    return dir + name;
}
