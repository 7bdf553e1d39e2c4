#include "ratios.h"

#include <cstdio>

namespace quorvel_bench {
namespace {

// Keeps each benchmark's time per iteration while the console shows the run.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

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
        const auto baseline =
            reporter.seconds.find(baseline_elsewhere ? ratio.baseline : ratio.name + "/" + ratio.baseline);
        if (subject == reporter.seconds.end() || baseline == reporter.seconds.end())
            continue;
        if (ratio.subject_is_faster)
            std::printf("  %-28s %s is %8.1fx faster than %s   (goal: %s)\n", ratio.name.c_str(),
                        ratio.subject.c_str(), baseline->second / subject->second, ratio.baseline.c_str(),
                        ratio.target.c_str());
        else
            std::printf("  %-28s %s takes %6.2fx the time of %s   (goal: %s)\n", ratio.name.c_str(),
                        ratio.subject.c_str(), subject->second / baseline->second, ratio.baseline.c_str(),
                        ratio.target.c_str());
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace quorvel_bench
