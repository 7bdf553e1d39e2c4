/*
 * Runs the registered benchmarks through a console reporter that also records their times, then
 * divides the recorded times pair by pair and prints the ratios. Records are keyed by function
 * name, "case/routine", so a ratio's name and subject must spell a registered name. First-call
 * times arrive separately: a benchmark body measures one with FirstCall and stores it in a
 * counter, which the reporter picks up.
 */
#include "ratios.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace quorvel_bench {
namespace {

// Keeps each benchmark's time per iteration while the console shows the
// run: with repetitions, the best one's, so that a burst of load on a shared
// machine during one of them does not count.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With repetitions the library also reports aggregates such as the mean; these and failed
        // runs stay out of the maps.
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const auto [kept, first_time] =
                    seconds.emplace(run.run_name.function_name, run.GetAdjustedRealTime());
                if (!first_time)
                    kept->second = std::min(kept->second, run.GetAdjustedRealTime());
                const auto first = run.counters.find(first_call_counter);
                if (first != run.counters.end())
                    first_seconds[run.run_name.function_name] = first->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    // Held in each benchmark's own time unit, milliseconds under kMillisecond, so both sides of a
    // ratio must use the same unit.
    std::map<std::string, double> seconds;
    std::map<std::string, double> first_seconds;
};

// " (first call: 1.23x)" where both sides timed their first call.
std::string first_call_ratio(const std::map<std::string, double> &first, const std::string &subject,
                             const std::string &baseline, bool subject_is_faster)
{
    const auto s = first.find(subject), b = first.find(baseline);
    // A zero time would make the division meaningless, so the note is dropped.
    if (s == first.end() || b == first.end() || s->second <= 0.0 || b->second <= 0.0)
        return "";
    char text[48];
    std::snprintf(text, sizeof text, "   (first call: %.2fx)",
                  subject_is_faster ? b->second / s->second : s->second / b->second);
    return text;
}

} // namespace

double FirstCall::seconds_of(const std::function<void()> &call)
{
    // Negative means not yet timed, which a steady clock's difference can't produce. Later calls
    // still run, untimed, because callers rely on the effect, such as filling the arrays they
    // keep.
    if (seconds_ < 0.0) {
        const auto start = std::chrono::steady_clock::now();
        call();
        seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } else {
        call();
    }
    return seconds_;
}

int run_with_ratios(int argc, char **argv, const std::vector<Ratio> &ratios)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nRatios, measured in this run on the same data:\n");
    for (const Ratio &ratio : ratios) {
        const auto subject = reporter.seconds.find(ratio.name + "/" + ratio.subject);
        const bool baseline_elsewhere = ratio.baseline.find('/') != std::string::npos;
        const std::string baseline_name = baseline_elsewhere ? ratio.baseline : ratio.name + "/" + ratio.baseline;
        const auto baseline = reporter.seconds.find(baseline_name);
        // A benchmark filtered out on the command line has no record, so its ratio is skipped.
        if (subject == reporter.seconds.end() || baseline == reporter.seconds.end())
            continue;
        const std::string first = first_call_ratio(reporter.first_seconds, subject->first, baseline_name,
                                                   ratio.subject_is_faster);
        // With the subject at 2 and the baseline at 10, this prints 5.0x faster; the other form
        // prints 0.20x the time.
        if (ratio.subject_is_faster)
            std::printf("  %-28s %s is %8.1fx faster than %s   (goal: %s)%s\n", ratio.name.c_str(),
                        ratio.subject.c_str(), baseline->second / subject->second, ratio.baseline.c_str(),
                        ratio.target.c_str(), first.c_str());
        else
            std::printf("  %-28s %s takes %6.2fx the time of %s   (goal: %s)%s\n", ratio.name.c_str(),
                        ratio.subject.c_str(), subject->second / baseline->second, ratio.baseline.c_str(),
                        ratio.target.c_str(), first.c_str());
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace quorvel_bench
