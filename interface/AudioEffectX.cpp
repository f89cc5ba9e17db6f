/*
 * Extends the base class's request switch with the higher request numbers and adds calls that
 * refresh the stream settings from the host. The descriptor's dispatch entry reaches this dispatch
 * through the virtual call; it unpacks the raw arguments, calls one operation and turns a bool
 * answer into 1 or 0. Requests without a case here go on to AudioEffect::dispatch, so both
 * switches together form the effect's full set. The refresh methods write the same sampleRate and
 * blockSize fields that the base class's setters do.
 */
#include "AudioEffectX.h"

#include <cstdint>

#include "EditorKey.h"
#include "EffectEditor.h"
#include "EffectOpcode.h"

namespace {

// A truth value as the host receives it.
constexpr int32_t truth(bool answer) { return answer ? 1 : 0; }

// The modifiers of a key request: opt truncated toward zero, low 8 bits. NaN,
// or a truncation outside the int32 range, gives 0 instead of an undefined
// conversion.
uint8_t modifiersFrom(float opt)
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    // Within range, 3.9 gives 3, 260 keeps its low byte 4, and -1 gives 255.
    const double widened = static_cast<double>(opt);
    if (!(widened > -2147483649.0 && widened < 2147483648.0)) return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(widened));
}

EditorKey editorKey(int32_t index, int32_t value, float opt)
{
    // The index is kept whole, but value is cut to its low 8 bits: 300 becomes 44.
    return {index, static_cast<uint8_t>(value), modifiersFrom(opt)};
}

// Request 69 carries its first address in the int32 value. That holds an
// address only where pointers are 32 bits; on wider builds no int32 can hold
// one, so the operation gets null there rather than a truncated pointer that
// it might write through.
SpeakerLayout** addressFromValue(int32_t value)
{
    // An address in the upper half of a 32-bit space arrives as a negative value; going through
    // uint32_t keeps its bits, so -2147483648 becomes 0x80000000.
    if constexpr (sizeof(void*) == sizeof(int32_t))
        return reinterpret_cast<SpeakerLayout**>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
    else
        return nullptr;
}

} // namespace

int32_t AudioEffectX::dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float opt)
{
    switch (opcode) {
    case EffectOpcode::receiveEvents: return receiveEvents(pointer);
    case EffectOpcode::isParameterAutomatable: return truth(isParameterAutomatable(index));
    case EffectOpcode::parameterFromText: return truth(parameterFromText(index, pointer));
    case EffectOpcode::getCategoryCount: return getCategoryCount();
    // The operation takes value first and index second, the reverse of the request's own order.
    case EffectOpcode::getProgramNameByIndex: return truth(getProgramNameByIndex(value, index, pointer));
    case EffectOpcode::copyCurrentProgramTo: return truth(copyCurrentProgramTo(index));
    // The operation returns nothing, so the answer is a fixed 1, unlike the base switch, where
    // such requests answer 0.
    case EffectOpcode::inputConnectionChanged: inputConnectionChanged(index, value != 0); return 1;
    case EffectOpcode::outputConnectionChanged: outputConnectionChanged(index, value != 0); return 1;
    case EffectOpcode::getInputDescription: return truth(getInputDescription(index, pointer));
    case EffectOpcode::getOutputDescription: return truth(getOutputDescription(index, pointer));
    case EffectOpcode::getEffectCategory: return getEffectCategory();
    case EffectOpcode::getProcessPosition: return getProcessPosition();
    case EffectOpcode::getOutputBufferAddress: return getOutputBufferAddress();
    case EffectOpcode::notifyOfflineFiles: return truth(notifyOfflineFiles(pointer, value, index != 0));
    case EffectOpcode::prepareOfflineTask: return truth(prepareOfflineTask(pointer, value));
    case EffectOpcode::runOfflineTask: return truth(runOfflineTask(pointer, value));
    case EffectOpcode::processVariableBlock: return truth(processVariableBlock(pointer));
    case EffectOpcode::setSpeakerLayouts: return truth(setSpeakerLayouts(value, pointer));
    case EffectOpcode::applyBlockSizeAndSampleRate: applyBlockSizeAndSampleRate(value, opt); return 1;
    case EffectOpcode::setBypassed: return truth(setBypassed(value != 0));
    case EffectOpcode::getEffectNameText: return truth(getEffectNameText(pointer));
    case EffectOpcode::getErrorMessage: return truth(getErrorMessage(pointer));
    case EffectOpcode::getVendorText: return truth(getVendorText(pointer));
    case EffectOpcode::getProductText: return truth(getProductText(pointer));
    // Operations called without truth() hand their own number to the host unchanged, so these
    // answers are not limited to 0 and 1.
    case EffectOpcode::getVendorVersionNumber: return getVendorVersionNumber();
    case EffectOpcode::handleVendorRequest: return handleVendorRequest(index, value, pointer, opt);
    case EffectOpcode::queryCapability: return queryCapability(pointer);
    case EffectOpcode::getTailLength: return getTailLength();
    case EffectOpcode::idleTick: return idleTick();
    case EffectOpcode::getIconHandle: return getIconHandle();
    case EffectOpcode::setViewOrigin: return truth(setViewOrigin(index, value));
    case EffectOpcode::describeParameter: return truth(describeParameter(index, pointer));
    // The one inverted answer in this switch: an effect that needs the keyboard answers 0, one
    // that does not answers 1.
    case EffectOpcode::needsKeyboard: return truth(!needsKeyboard());
    case EffectOpcode::getInterfaceVersion: return getInterfaceVersion();
    // The braces are required: without them the later case labels would jump past the
    // initialization of key, which C++ forbids.
    case EffectOpcode::editorKeyPressed: {
        if (!editor) return 0;
        EditorKey key = editorKey(index, value, opt);
        return editor->keyPressed(key);
    }
    case EffectOpcode::editorKeyReleased: {
        if (!editor) return 0;
        EditorKey key = editorKey(index, value, opt);
        return editor->keyReleased(key);
    }
    case EffectOpcode::editorSelectKnobMode: return editor ? editor->selectKnobMode(value) : 0;
    case EffectOpcode::getMidiProgramDescription: return getMidiProgramDescription(index, pointer);
    case EffectOpcode::getActiveMidiProgram: return getActiveMidiProgram(index, pointer);
    case EffectOpcode::getMidiCategoryDescription: return getMidiCategoryDescription(index, pointer);
    case EffectOpcode::midiProgramListChanged: return truth(midiProgramListChanged(index));
    case EffectOpcode::getMidiKeyDescription: return truth(getMidiKeyDescription(index, pointer));
    case EffectOpcode::programChangeBegins: return truth(programChangeBegins());
    case EffectOpcode::programChangeEnds: return truth(programChangeEnds());
    case EffectOpcode::getSpeakerLayouts:
        // The input address travels in value and the output address in pointer. On 64-bit builds
        // the first argument is therefore null, and an override must check it before writing.
        return truth(getSpeakerLayouts(addressFromValue(value), static_cast<SpeakerLayout**>(pointer)));
    case EffectOpcode::getNextShellEntry: return getNextShellEntry(pointer);
    case EffectOpcode::processingStarts: return processingStarts();
    case EffectOpcode::processingStops: return processingStops();
    case EffectOpcode::setTotalSampleCount: return setTotalSampleCount(value);
    case EffectOpcode::setPanningLaw: return truth(setPanningLaw(value, opt));
    case EffectOpcode::bankLoadBegins: return bankLoadBegins(pointer);
    case EffectOpcode::programLoadBegins: return programLoadBegins(pointer);
    // Close also takes this route: the base switch calls close(), and the dispatch entry deletes
    // the object once this returns.
    default: return AudioEffect::dispatch(opcode, index, value, pointer, opt); // below 25 or above 76
    }
}

float AudioEffectX::refreshSampleRate()
{
    if (hostCallback) {
        const int32_t rate = sendToHost(HostOpcode::sampleRate, 0, 0, nullptr, 0.0f);
        // An answer of 0 or less keeps the stored rate, so a host that does not supply one leaves
        // 44100 in a new effect. The field is written directly, so an override of setSampleRate
        // does not run.
        if (rate > 0) sampleRate = static_cast<float>(rate);
    }
    return sampleRate;
}

int32_t AudioEffectX::refreshBlockSize()
{
    if (hostCallback) {
        const int32_t size = sendToHost(HostOpcode::blockSize, 0, 0, nullptr, 0.0f);
        // The same rule as for the rate: only a positive size replaces the stored one, and
        // setBlockSize is bypassed.
        if (size > 0) blockSize = size;
    }
    return blockSize;
}

bool AudioEffectX::getSpeakerLayouts(SpeakerLayout** input, SpeakerLayout** output)
{
    // Both results are cleared before the false answer, so a caller that ignores the answer finds
    // null rather than a stale pointer. Each address is tested separately because either may be
    // null.
    if (input) *input = nullptr;
    if (output) *output = nullptr;
    return false;
}
