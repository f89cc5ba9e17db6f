#pragma once

#include <cstdint>
#include <string>

namespace sfxhost::validate {

// What `sfxhost validate` is asked to do.
struct ValidateOptions {
    std::string modulePath;
    uint32_t seed = 0;           // chance in every check comes from it; printed, so a run can be replayed
    bool strict = false;         // also fail answers the interface leaves to the effect
    double timeoutSeconds = 120; // per check
};

// Runs the battery of checks (see ValidationCheck.h) on the module, each in a
// process of its own, and prints a line per check ("PASS  name", "FAIL  name:
// why", or "SKIP  name: why") and then "N passed, M failed". Answers the
// number of failed checks. A check that crashes or hangs fails; the others
// still run.
int validateModule(const ValidateOptions& options);

// A seed for a run that was given none.
uint32_t freshSeed();

} // namespace sfxhost::validate
