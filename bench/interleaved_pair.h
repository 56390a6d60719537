// Two things timed in turn, one repetition of each at a time, so that a
// slow spell of a busy machine falls on both and not on one side of a
// ratio.  The order swaps every repetition, so neither always runs on the
// caches the other has just warmed.  A row reports the median and the least
// of each side and the ratio of each:
//
//     interleaved_pair pair;
//     for (auto _ : state) state.SetIterationTime(pair.run(command, loop));
//     pair.report(state, "loop");
//
// `run` takes two callables returning the seconds they measured (or void:
// then the call itself is timed) and returns the first one's seconds.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <type_traits>
#include <vector>

class interleaved_pair {
public:
    template <typename A, typename B>
    double run(A&& a, B&& b) {
        double ta = 0, tb = 0;
        if (a_first_) {
            ta = seconds_of(a);
            tb = seconds_of(b);
        } else {
            tb = seconds_of(b);
            ta = seconds_of(a);
        }
        a_first_ = !a_first_;
        add(ta, tb);
        return ta;
    }

    // Figures measured elsewhere, one repetition of each.
    void add(double a_s, double b_s) {
        a_.push_back(a_s);
        b_.push_back(b_s);
    }

    double median_a() const { return median(a_); }
    double median_b() const { return median(b_); }
    double least_a() const { return least(a_); }
    double least_b() const { return least(b_); }
    double x_median() const { return ratio(median_a(), median_b()); }
    double x_least() const { return ratio(least_a(), least_b()); }

    // Counters, the times in milliseconds: ms_median and ms_least for the
    // first side, <b>_ms and <b>_ms_least for the second, x_<b> (of the
    // medians) and x_<b>_least (of the least).
    void report(benchmark::State& state, const std::string& b) const {
        state.counters["ms_median"] = 1e3 * median_a();
        state.counters["ms_least"] = 1e3 * least_a();
        state.counters[b + "_ms"] = 1e3 * median_b();
        state.counters[b + "_ms_least"] = 1e3 * least_b();
        state.counters["x_" + b] = x_median();
        state.counters["x_" + b + "_least"] = x_least();
    }

private:
    template <typename F>
    static double seconds_of(F& f) {
        using clock_type = std::chrono::steady_clock;
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            auto t0 = clock_type::now();
            f();
            return std::chrono::duration<double>(clock_type::now() - t0).count();
        } else {
            return double(f());
        }
    }
    static double median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    static double least(const std::vector<double>& v) {
        return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
    }
    static double ratio(double a, double b) { return b > 0 ? a / b : 0; }

    std::vector<double> a_, b_;
    bool a_first_ = true;
};
