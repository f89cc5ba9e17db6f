#include "EffectInstance.h"

#include <array>

#include "EffectOpcode.h"
#include "HostError.h"
#include "HostOpcode.h"

namespace sfxhost::loader {

namespace {

// Buffers for the effect's texts: the effect writes without knowing the size,
// and the texts of this interface fit in 32 bytes; the rest is margin.
constexpr size_t textBufferSize = 256;

} // namespace

EffectInstance::EffectInstance(const PluginModule& module, const StreamSettings& settings)
try : module_(module), settings_(settings), driver_(module, *this) {
} catch (const EffectRefused& refused) {
    throw common::fileError(module.path(), refused.what());
}

std::string EffectInstance::textRequest(int32_t opcode, int32_t index)
{
    std::array<char, textBufferSize> text{};
    driver_.dispatch(opcode, index, 0, text.data());
    text.back() = '\0';
    return text.data();
}

std::string EffectInstance::parameterName(int32_t index) { return textRequest(EffectOpcode::getParameterName, index); }

std::string EffectInstance::parameterUnit(int32_t index) { return textRequest(EffectOpcode::getParameterUnit, index); }

std::string EffectInstance::parameterText(int32_t index) { return textRequest(EffectOpcode::getParameterText, index); }

std::string EffectInstance::programName(int32_t program)
{
    const int32_t current = getProgram();
    setProgram(program);
    std::string name = textRequest(EffectOpcode::getProgramName, 0);
    setProgram(current);
    return name;
}

void EffectInstance::resume()
{
    if (!descriptor().processOverwriteEntry)
        throw common::fileError(modulePath(),
                                "the effect cannot process: its descriptor has no overwrite-process entry");
    driver_.setSampleRate(static_cast<float>(settings_.sampleRate));
    driver_.setBlockSize(settings_.blockSize);
    driver_.resume();
}

int32_t EffectInstance::answer(const EffectDescriptor*, int32_t opcode, int32_t index, int32_t /*value*/) const
{
    switch (opcode) {
    case HostOpcode::sampleRate: return settings_.sampleRate;
    case HostOpcode::blockSize: return settings_.blockSize;
    // Inputs (value 0) and outputs (value 1) alike: a pin is connected when
    // the file has that channel. 0 means connected.
    case HostOpcode::pinConnected: return index >= 0 && index < settings_.channels ? 0 : 1;
    default: return 0;
    }
}

} // namespace sfxhost::loader
