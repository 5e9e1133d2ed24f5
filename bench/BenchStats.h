#pragma once
// Small statistics the benchmarks report beside Google Benchmark's own.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace kyv::bench {

// The median of values (0 when there are none).
inline double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The two sides of a comparison, run in turn every iteration and timed apart:
// the engine's code, then the plain code it is held against.
class PairedTimes {
public:
    using Clock = std::chrono::steady_clock;

    // One iteration: the engine's side ran from a to b, the plain side from b
    // to c.
    void Add(Clock::time_point a, Clock::time_point b, Clock::time_point c) {
        const double engine = std::chrono::duration<double>(b - a).count();
        const double plain = std::chrono::duration<double>(c - b).count();
        m_engine += engine;
        m_plain += plain;
        if (plain > 0.0) m_ratios.push_back(engine / plain);
    }

    // Counters <engineName>_us and plain_us (microseconds an iteration),
    // ratio (of the totals) and median_ratio (of the iterations' ratios, the
    // figure least moved by a busy machine).
    void Report(benchmark::State& state, const char* engineName) const {
        const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters[std::string(engineName) + "_us"] = m_engine * 1e6 / iterations;
        state.counters["plain_us"] = m_plain * 1e6 / iterations;
        state.counters["ratio"] = m_plain > 0.0 ? m_engine / m_plain : 0.0;
        state.counters["median_ratio"] = Median(m_ratios);
    }

private:
    double m_engine = 0.0;
    double m_plain = 0.0;
    std::vector<double> m_ratios;
};

// Times the engine's pass against the plain pass of the same work: both run
// every iteration, the engine's first on every other one (so neither always
// finds the caches the other left); each pass answers its seconds. The
// iteration's time is the engine's pass (the benchmark uses manual time);
// counters ratio (of the totals), engine_ns and bare_ns (a call, with
// callsPerPass calls in a pass).
template <class EnginePass, class BarePass>
void RunAlternatingPasses(benchmark::State& state, double callsPerPass, EnginePass enginePass, BarePass barePass) {
    double engine = 0.0;
    double bare = 0.0;
    bool engineFirst = true;
    for (auto _ : state) {
        double seconds = 0.0;
        if (engineFirst) seconds = enginePass();
        bare += barePass();
        if (!engineFirst) seconds = enginePass();
        engine += seconds;
        engineFirst = !engineFirst;
        state.SetIterationTime(seconds);
    }
    const double calls = double(state.iterations()) * callsPerPass;
    state.counters["ratio"] = bare > 0.0 ? engine / bare : 0.0;
    state.counters["engine_ns"] = calls > 0.0 ? engine * 1e9 / calls : 0.0;
    state.counters["bare_ns"] = calls > 0.0 ? bare * 1e9 / calls : 0.0;
}

// Real time and the thread's CPU time, in milliseconds, of what runs
// between Start and Stop, summed over the runs.
class SplitTimer {
public:
    void Start() {
        m_real = std::chrono::steady_clock::now();
        m_cpu = CpuNow();
    }
    void Stop() {
        m_realMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_real).count();
        m_cpuMs += CpuNow() - m_cpu;
    }
    double RealMs() const { return m_realMs; }
    double CpuMs() const { return m_cpuMs; }

private:
    static double CpuNow() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    std::chrono::steady_clock::time_point m_real;
    double m_cpu = 0.0;
    double m_realMs = 0.0;
    double m_cpuMs = 0.0;
};

} // namespace kyv::bench
