// The console's table, then one line per goal of the benchmarks: the ratio
// of two figures of the same run, which is what a loaded, shared machine can
// compare fairly. Each line names what it divides and the goal it has. The
// figures compared are best taken side by side (SideBySide): the passes of a
// comparison run in turn, round after round, so that load which comes and
// goes weighs on each of them alike, and each figure is the median of its
// rounds.
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace qel::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, as the library's own reporter does.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_ColorTabular : OO_Tabular) {}

    // A figure of a run: the benchmark's name with its argument
    // ("DriverOpenReadNext/1") and either its real time or one of its
    // counters.
    struct Figure {
        std::string benchmark;
        std::string counter; // empty: the real time per iteration
    };

    enum class Goal { AtMost, AtLeast };

    void AddRatio(std::string label, Figure numerator, Figure denominator, Goal goal, double limit,
                  std::optional<Figure> alsoNumerator = std::nullopt, std::string alsoLabel = {}) {
        ratios_.push_back({std::move(label), std::move(numerator), std::move(denominator), goal,
                           limit, std::move(alsoNumerator), std::move(alsoLabel)});
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) {
                continue;
            }
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) {
                name += "/" + run.run_name.args;
            }
            Figures& figures = runs_[name];
            figures.seconds = run.GetAdjustedRealTime();
            for (const auto& [counter, value] : run.counters) {
                figures.counters[counter] = value.value;
            }
        }
    }

    // Prints every ratio whose two figures were measured.
    void PrintRatios() const {
        std::printf("\n");
        for (const Ratio& ratio : ratios_) {
            const auto value = Divide(ratio.numerator, ratio.denominator);
            if (!value) {
                std::printf("ratio %-16s not measured\n", ratio.label.c_str());
                continue;
            }
            const bool met =
                ratio.goal == Goal::AtMost ? *value <= ratio.limit : *value >= ratio.limit;
            std::string also;
            if (ratio.alsoNumerator) {
                if (const auto other = Divide(*ratio.alsoNumerator, ratio.denominator)) {
                    char text[96];
                    std::snprintf(text, sizeof text, "; %s: %.2f", ratio.alsoLabel.c_str(), *other);
                    also = text;
                }
            }
            std::printf("ratio %-16s %6.2f  goal %s %.2f  %s  (%s / %s%s)\n", ratio.label.c_str(),
                        *value, ratio.goal == Goal::AtMost ? "<=" : ">=", ratio.limit,
                        met ? "met    " : "NOT MET", Name(ratio.numerator).c_str(),
                        Name(ratio.denominator).c_str(), also.c_str());
        }
    }

private:
    struct Figures {
        double seconds = 0;
        std::map<std::string, double> counters;
    };
    struct Ratio {
        std::string label;
        Figure numerator;
        Figure denominator;
        Goal goal;
        double limit;
        std::optional<Figure> alsoNumerator;
        std::string alsoLabel;
    };

    static std::string Name(const Figure& figure) {
        return figure.counter.empty() ? figure.benchmark : figure.benchmark + " " + figure.counter;
    }

    std::optional<double> Value(const Figure& figure) const {
        const auto found = runs_.find(figure.benchmark);
        if (found == runs_.end()) {
            return std::nullopt;
        }
        if (figure.counter.empty()) {
            return found->second.seconds;
        }
        const auto counter = found->second.counters.find(figure.counter);
        if (counter == found->second.counters.end()) {
            return std::nullopt;
        }
        return counter->second;
    }

    std::optional<double> Divide(const Figure& numerator, const Figure& denominator) const {
        const auto top = Value(numerator);
        const auto bottom = Value(denominator);
        if (!top || !bottom || *bottom <= 0) {
            return std::nullopt;
        }
        return *top / *bottom;
    }

    std::map<std::string, Figures> runs_;
    std::vector<Ratio> ratios_;
};

// Passes of one comparison, run in turn once each benchmark iteration (a
// round). A pass times what it measures itself and adds its figures, in
// milliseconds, by name; it throws std::runtime_error when it fails. Each
// figure's median over the rounds becomes a counter of the benchmark.
class SideBySide {
public:
    using Figures = std::map<std::string, std::vector<double>>;
    using Pass = std::function<void(Figures& figures)>;
    using Clock = std::chrono::steady_clock;

    static double Milliseconds(Clock::duration duration) {
        return std::chrono::duration<double, std::milli>(duration).count();
    }

    static void Run(benchmark::State& state, const std::vector<Pass>& passes) {
        Figures figures;
        try {
            for (auto _ : state) {
                for (const Pass& pass : passes) {
                    pass(figures);
                }
            }
        } catch (const std::runtime_error& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        for (auto& [name, values] : figures) {
            std::sort(values.begin(), values.end());
            const std::size_t n = values.size();
            state.counters[name] =
                n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        }
    }
};

// Runs the benchmarks that the command line selects, then prints the ratios.
inline int RunWithRatios(int argc, char** argv, RatioReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}

} // namespace qel::bench
