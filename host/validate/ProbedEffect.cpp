#include "ProbedEffect.h"

#include <cstdio>
#include <cstring>

#include "EffectOpcode.h"
#include "HostOpcode.h"
#include "RealtimeWatch.h"

namespace sfxhost::validate {

using realtime::AudioEntryScope;

namespace {

// What a guarded text buffer holds before the request: a byte no text of this
// interface contains, over far more room than a text may take.
constexpr unsigned char textSentinel = 0xA5;
constexpr size_t textBufferSize = 1024;

} // namespace

ProbedEffect::ProbedEffect(const loader::PluginModule& module, const ProbeStream& stream)
try : stream_(stream), driver_(module, *this) {
} catch (const loader::EffectRefused& refused) {
    throw CheckFailure(refused.what());
}

GuardedText ProbedEffect::text(int32_t opcode, int32_t index)
{
    unsigned char buffer[textBufferSize];
    std::memset(buffer, textSentinel, sizeof buffer);
    dispatch(opcode, index, 0, buffer);

    GuardedText answer;
    for (size_t i = 0; i < sizeof buffer; ++i)
        if (buffer[i] != textSentinel) answer.reach = i + 1;
    answer.written = answer.reach > 0;
    const void* terminator = std::memchr(buffer, 0, GuardedText::limit);
    answer.terminated = terminator != nullptr;
    const size_t length =
        terminator ? static_cast<size_t>(static_cast<const unsigned char*>(terminator) - buffer) : GuardedText::limit;
    answer.text.assign(reinterpret_cast<const char*>(buffer), length);
    return answer;
}

void ProbedEffect::setParameter(int32_t index, float value)
{
    AudioEntryScope audio(watchRealtime_);
    driver_.setParameter(index, value);
}

void ProbedEffect::announce(const ProbeStream& stream)
{
    stream_ = stream;
    driver_.setSampleRate(stream_.sampleRate);
    driver_.setBlockSize(stream_.blockSize);
}

void ProbedEffect::resume()
{
    if (!descriptor().processOverwriteEntry) throw CheckFailure("the descriptor has no overwrite-process entry");
    announce(stream_);
    driver_.resume();
    // The checks wait the latency out, with buffers of its size: one that
    // no stream can have is named here rather than met as an endless wait
    // or a buffer too large to make.
    const int32_t delay = latency();
    if (delay < 0 || delay > maxLatencySeconds * static_cast<double>(stream_.sampleRate)) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%g", static_cast<double>(stream_.sampleRate));
        throw CheckFailure("at " + std::string(rate) + " Hz it reports a latency of " + std::to_string(delay) +
                           " samples (0 to " + std::to_string(maxLatencySeconds) + " s are possible)");
    }
}

void ProbedEffect::processOverwrite(float** inputs, float** outputs, int32_t frames)
{
    AudioEntryScope audio(watchRealtime_);
    driver_.processOverwrite(inputs, outputs, frames);
}

void ProbedEffect::process(float** inputs, float** outputs, int32_t frames)
{
    AudioEntryScope audio(watchRealtime_);
    driver_.process(inputs, outputs, frames);
}

int32_t ProbedEffect::answer(const EffectDescriptor* effect, int32_t opcode, int32_t index, int32_t value) const
{
    switch (opcode) {
    // Whole hertz, truncated: an odd rate reaches the effect exactly only
    // through the set-sample-rate request.
    case HostOpcode::sampleRate: return static_cast<int32_t>(stream_.sampleRate);
    case HostOpcode::blockSize: return stream_.blockSize;
    case HostOpcode::pinConnected: {
        if (!effect) return 0; // asked while SFXPluginMain runs: everything is connected
        const int32_t count = value == 0 ? effect->inputCount : effect->outputCount;
        return index >= 0 && index < count ? 0 : 1;
    }
    default: return 0;
    }
}

} // namespace sfxhost::validate
