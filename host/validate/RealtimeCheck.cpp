// The audio path's real-time safety: nothing that can block or allocate
// while the processing and set-parameter entries run.

#include <cstdlib>
#include <limits>

#include "ProbeRendering.h"
#include "RealtimeWatch.h"
#include "ValidationCheck.h"

namespace sfxhost::validate {

using realtime::AudioEntryScope;
using realtime::RealtimeViolations;
using realtime::RealtimeWatchMode;
namespace RealtimeWatch = realtime::RealtimeWatch;

namespace {

std::string counted(int64_t count, const char* what) { return count == 0 ? "" : std::to_string(count) + " " + what; }

// The watch is only worth its word if it sees an allocation made right here.
void requireTheWatchWorks()
{
    RealtimeWatch::reset();
    {
        AudioEntryScope audio(true);
        void* volatile block = std::malloc(16);
        std::free(block);
    }
    const int64_t seen = RealtimeWatch::counted().allocations;
    RealtimeWatch::reset();
    if (seen != 2)
        throw CheckFailure("the watch does not see allocations in this program (saw " + std::to_string(seen) +
                           " of 2)");
}

void audioPathIsRealtimeSafe(const CheckContext& context)
{
    const bool counting = RealtimeWatch::mode() == RealtimeWatchMode::counting;
    if (counting) requireTheWatchWorks();

    const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
    for (const float rate : {48000.0f, 1234.5678f}) {
        ProbedEffect effect = context.make(rate);
        effect.resume();
        effect.watchRealtime(true);
        // Parameters change at every block of the smaller sizes; between
        // the renderings, also to values no host should send.
        for (const bool inPlace : {false, true}) {
            ProbeSignal signal(context.seed, rate);
            render(effect, signal, static_cast<int64_t>(rate) * 2,
                   BlockSizes::random({0, 1, 17, 512, 2027, 16384}, context.seed),
                   RenderOptions{inPlace, {512, context.seed}});
            for (int32_t index = 0; index < effect.parameters(); ++index)
                for (const float value : {nan, infinity, -infinity, 2.0f, -1.0f})
                    effect.setParameter(index, value);
            for (int32_t program = 0; program < effect.programs(); ++program) {
                effect.watchRealtime(false);
                effect.setProgram(program);
                effect.watchRealtime(true);
                ProbeSignal more(context.seed + static_cast<uint32_t>(program), rate);
                render(effect, more, 512, BlockSizes::fixed(256));
            }
        }
        // The accumulating entry, where the effect has one.
        std::vector<std::vector<float>> buffers(static_cast<size_t>(std::max(effect.inputs(), effect.outputs())),
                                                std::vector<float>(512, 0.125f));
        std::vector<float*> pointers;
        for (auto& buffer : buffers)
            pointers.push_back(buffer.data());
        effect.process(pointers.data(), pointers.data(), 512);
        effect.watchRealtime(false);
    }

    if (!counting) return; // the sanitizer has stopped the program at the first violation
    const RealtimeViolations violations = RealtimeWatch::counted();
    if (violations.total() == 0) return;
    std::string found;
    for (const std::string& part :
         {counted(violations.allocations, "allocations or releases"), counted(violations.locks, "locks"),
          counted(violations.sleeps, "sleeps"), counted(violations.fileAccesses, "file accesses")})
        if (!part.empty()) found += (found.empty() ? "" : ", ") + part;
    throw CheckFailure(found + " inside the processing and set-parameter entries");
}

const char* realtimeWatchUnavailable() { return RealtimeWatch::unavailableReason(); }

} // namespace

void addRealtimeChecks(std::vector<ValidationCheck>& checks)
{
    checks.push_back(
        {"realtime-safety",
         "processing and set-parameter entries allocate nothing, lock nothing, sleep not and touch no file",
         audioPathIsRealtimeSafe, realtimeWatchUnavailable});
}

} // namespace sfxhost::validate
