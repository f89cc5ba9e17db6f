/*
 * Runs a list of checks against one plugin module and prints a verdict for each. validateModule
 * walks the list that validationChecks builds and hands each check not skipped to runIsolated as a
 * piece of work. That work loads the module itself, so a crash while loading counts against the
 * one check. Nothing the work changes in memory comes back; the verdict arrives only as an
 * IsolatedOutcome.
 */
#include "ModuleValidator.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "IsolatedRun.h"
#include "PrintedText.h"
#include "ValidationCheck.h"

namespace sfxhost::validate {

// Dereferences module, so it is only for checks that set needsModule; the others get a null one.
ProbedEffect CheckContext::make(float sampleRate) const
{
    return ProbedEffect(*module, ProbeStream{sampleRate, 16384});
}

const std::vector<ValidationCheck>& validationChecks()
{
    // Built on the first call and kept. The order here is the order in which checks run and print.
    static const std::vector<ValidationCheck> checks = [] {
        std::vector<ValidationCheck> all;
        addInterfaceChecks(all);
        addProcessingChecks(all);
        addRealtimeChecks(all);
        return all;
    }();
    return checks;
}

// Folds the clock's upper half into the lower and mixes in the process id, so that runs started at
// the same tick can still differ. A result of 0 becomes 1.
uint32_t freshSeed()
{
    const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto seed = static_cast<uint32_t>(now ^ (now >> 32) ^ (static_cast<uint64_t>(getpid()) << 16));
    return seed != 0 ? seed : 1;
}

namespace {

// What a failing check wrote, indented under its line, so that a
// sanitizer's report or the module's own words are not lost.
void printErrors(const std::string& errors)
{
    // Prints at most 40 lines, then "..." if text remains. A final newline adds no empty line:
    // "a\nb\n" prints two.
    int lines = 0;
    size_t start = 0;
    while (start < errors.size() && lines < 40) {
        size_t end = errors.find('\n', start);
        if (end == std::string::npos) end = errors.size();
        std::printf("      | %s\n", common::printedText(std::string_view(errors).substr(start, end - start)).c_str());
        start = end + 1;
        ++lines;
    }
    if (start < errors.size()) std::printf("      | ...\n");
}

} // namespace

int validateModule(const ValidateOptions& options)
{
    std::printf("validating %s with seed %u (replay with --seed %u)%s\n",
                common::printedText(options.modulePath).c_str(), options.seed, options.seed,
                options.strict ? ", strict" : "");
    std::fflush(stdout);
    int passed = 0, failed = 0;
    for (const ValidationCheck& check : validationChecks()) {
        // A null function or an empty reason means that the check runs.
        if (check.skipped && *check.skipped() != '\0') {
            std::printf("SKIP  %s: %s\n", check.name, check.skipped());
            std::fflush(stdout);
            continue;
        }
        const IsolatedOutcome outcome = runIsolated(
            check.name,
            [&] {
                if (!check.needsModule) {
                    check.run(CheckContext{nullptr, options.modulePath, options.seed, options.strict});
                    return;
                }
                const loader::PluginModule module(options.modulePath);
                // Throwing inside the work makes the check fail with the loader's error.
                if (!module.valid()) throw CheckFailure(module.error());
                check.run(CheckContext{&module, options.modulePath, options.seed, options.strict});
            },
            options.timeoutSeconds);
        if (outcome.ending == IsolatedOutcome::Ending::passed) {
            ++passed;
            std::printf("PASS  %s: %s\n", check.name, check.description);
        } else {
            // Crashes and timeouts count here too; skipped checks are in neither total.
            ++failed;
            std::printf("FAIL  %s: %s\n", check.name, common::printedText(outcome.message).c_str());
            printErrors(outcome.errors);
        }
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed;
}

} // namespace sfxhost::validate
