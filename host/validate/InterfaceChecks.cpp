// The checks of the module file and of the interface's requests: what the
// module exports, its life cycle, requests it does not know, its texts,
// parameters and programs.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

#include "EffectOpcode.h"
#include "ElfExports.h"
#include "ProbeRendering.h"
#include "ValidationCheck.h"

namespace sfxhost::validate {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Nine significant digits tell any two floats apart, so a value just outside a limit does not
// print as the limit itself: 0.1f shows as 0.100000001.
std::string number(double value)
{
    std::ostringstream text;
    text.precision(9);
    text << value;
    return text.str();
}

// ---- exports ------------------------------------------------------------------------------

void onlyTheEntryIsExported(const CheckContext& context)
{
#if defined(__linux__) || defined(_WIN32)
    std::vector<std::string> symbols;
    // A file that cannot be read as a module counts as a failed check. The reason follows on from
    // "the file", as in "the file is not an ELF file".
    try {
        symbols = exportedSymbols(context.modulePath);
    } catch (const std::runtime_error& error) {
        throw CheckFailure(std::string("the file ") + error.what());
    }
    // The other names are all gathered before anything is judged, so one message lists them
    // together. A missing entry point is reported ahead of them.
    std::string others;
    bool entry = false;
    for (const std::string& name : symbols) {
        if (name == "SFXPluginMain")
            entry = true;
        else
            others += (others.empty() ? "" : ", ") + name;
    }
    if (!entry) throw CheckFailure("SFXPluginMain is not among its exports");
    if (!others.empty()) throw CheckFailure("it also exports " + others);
#else
    (void)context;
#endif
}

// Empty where onlyTheEntryIsExported has code to run, and elsewhere the reason why it has not. The
// condition must stay the same as in that function, or the check would pass without having looked
// at anything.
const char* exportsNotReadable()
{
#if defined(__linux__) || defined(_WIN32)
    return "";
#else
    return "reads ELF and PE files, on Linux and Windows only";
#endif
}

// ---- create-close ---------------------------------------------------------------------------

// Loading, making, using and closing, over and over: whatever the module
// keeps between effects or between loads must survive it.
void createAndCloseRepeatedly(const CheckContext& context)
{
    // Even cycles close the effect straight after making it and odd ones run a block first, ten of
    // each.
    for (int cycle = 0; cycle < 20; ++cycle) {
        const loader::PluginModule module(context.modulePath);
        if (!module.valid()) throw CheckFailure("load " + std::to_string(cycle + 1) + ": " + module.error());
        // Declared after the module, so it is destroyed before it, also when a failure is thrown:
        // the effect's code must still be loaded when it closes.
        ProbedEffect effect(module, ProbeStream{});
        if (cycle % 2 == 0) continue; // closed without ever being resumed
        effect.resume();
        // Room after the channels, so that an effect that writes past them
        // is caught below rather than by the memory beyond.
        constexpr size_t spare = 16384;
        // Inputs and outputs share the same memory, channel c of both starting at c * 64, so the
        // effect processes in place. The larger count decides the size: 2 inputs and 4 outputs
        // need 4 * 64 = 256 samples, with the spare ones after them.
        const auto channels = static_cast<size_t>(std::max(effect.inputs(), effect.outputs()));
        std::vector<float> samples(64 * channels + spare, 0.25f);
        std::vector<float*> in, out;
        for (int32_t c = 0; c < effect.inputs(); ++c)
            in.push_back(samples.data() + c * 64);
        for (int32_t c = 0; c < effect.outputs(); ++c)
            out.push_back(samples.data() + c * 64);
        effect.processOverwrite(in.data(), out.data(), 64);
        // The spare samples were filled with 0.25 like the rest and belong to no channel, so a
        // different value there was written by the effect.
        if (std::any_of(samples.begin() + static_cast<std::ptrdiff_t>(64 * channels), samples.end(),
                        [](float sample) { return sample != 0.25f; }))
            throw CheckFailure("given a block of 64 frames, it wrote past the end of its last channel");
        effect.suspend();
    }
    // Many effects alive at once, closed in another order than made.
    std::vector<std::unique_ptr<ProbedEffect>> effects;
    for (int i = 0; i < 8; ++i)
        effects.push_back(std::make_unique<ProbedEffect>(*context.module, ProbeStream{}));
    // Closes effects 0, 2, 4 and 6 first; the clear below then closes the odd ones.
    for (size_t i = 0; i < effects.size(); i += 2)
        effects[i].reset();
    effects.clear();
}

// ---- unknown-requests -----------------------------------------------------------------------

constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();

// The two indexes just past the end, two negative ones and both extremes. A count of 4 gives 4, 5,
// -1, -2 and the limits; with a count of 0, index 0 itself is out of range.
std::vector<int32_t> outOfRange(int32_t count) { return {count, count + 1, -1, -2, int32Min, int32Max}; }

// A snapshot in index order. Two of them compared show whether a request in between changed a
// parameter.
std::vector<float> everyParameter(ProbedEffect& effect)
{
    std::vector<float> values;
    for (int32_t index = 0; index < effect.parameters(); ++index)
        values.push_back(effect.getParameter(index));
    return values;
}

// Tries unknown opcodes, then parameters and then programs that do not exist, all on one effect. A
// write into the opcode buffer, a changed parameter or a changed current program fails in either
// mode. A non-zero answer to an unknown opcode, or a non-zero value read from a parameter that
// does not exist, fails in strict mode only.
void unknownRequestsTouchNothing(const CheckContext& context)
{
    ProbedEffect effect = context.make();
    std::vector<int32_t> opcodes = {-1, -2, -100, int32Min, int32Max, 1000, 4096};
    // Adds the numbers from just after the last opcode of the extended range up to 127. The bound
    // follows lastExtended, so an opcode added to the interface drops out of this list by itself.
    for (int32_t opcode = EffectOpcode::lastExtended + 1; opcode < 128; ++opcode)
        opcodes.push_back(opcode);
    std::string nonZero;
    for (const int32_t opcode : opcodes) {
        unsigned char buffer[1024];
        // A known pattern in the whole buffer, so that a byte that differs after the request shows
        // a write.
        std::memset(buffer, 0xA5, sizeof buffer);
        const int32_t answer = effect.dispatch(opcode, 3, 7, buffer, 0.5f);
        for (const unsigned char byte : buffer)
            if (byte != 0xA5) throw CheckFailure("request " + std::to_string(opcode) + " wrote into the host's buffer");
        // Gathered instead of thrown at once: the strict message then lists them all, and a write
        // by a later opcode is still found and reported first.
        if (answer != 0)
            nonZero += (nonZero.empty() ? "" : ", ") + std::to_string(opcode) + " answers " + std::to_string(answer);
    }
    if (context.strict && !nonZero.empty()) throw CheckFailure("unknown requests answer something: " + nonZero);

    // Taken after the unknown opcodes, as the state that both the parameter and the program part
    // below must leave unchanged.
    const std::vector<float> before = everyParameter(effect);
    for (const int32_t index : outOfRange(effect.parameters())) {
        for (const int32_t opcode :
             {EffectOpcode::getParameterName, EffectOpcode::getParameterUnit, EffectOpcode::getParameterText}) {
            const GuardedText text = effect.text(opcode, index);
            // The interface's base classes answer an empty text for any
            // index; only the strict mode holds that against an effect.
            const bool emptyText = text.reach == 1 && text.terminated;
            // A text with content fails in either mode, one that is only a terminator in strict
            // mode, and an untouched buffer in neither.
            if (text.written && (context.strict || !emptyText))
                throw CheckFailure("text request " + std::to_string(opcode) + " for parameter " +
                                   std::to_string(index) + ", which does not exist, wrote into the host's buffer");
        }
        effect.setParameter(index, 0.5f);
        const float value = effect.getParameter(index);
        if (context.strict && value != 0.0f)
            throw CheckFailure("parameter " + std::to_string(index) + ", which does not exist, reads " + number(value));
    }
    // One comparison after the loop covers all the indexes tried, so the message cannot say which
    // of them did it.
    if (everyParameter(effect) != before)
        throw CheckFailure("setting a parameter that does not exist changed one that does");

    const int32_t current = effect.getProgram();
    for (const int32_t program : outOfRange(effect.programs())) {
        effect.setProgram(program);
        // Asked after each selection, so that the message can name the program number that caused
        // the change.
        if (effect.getProgram() != current)
            throw CheckFailure("selecting program " + std::to_string(program) + ", which does not exist, made " +
                               std::to_string(effect.getProgram()) + " the current one");
        if (effect.text(EffectOpcode::getProgramNameByIndex, program).written && context.strict)
            throw CheckFailure("the name request for program " + std::to_string(program) +
                               ", which does not exist, wrote a text");
    }
    // Compares with the snapshot from before the parameter part. This finds an effect that loads
    // other values although getProgram still answers the old number.
    if (everyParameter(effect) != before)
        throw CheckFailure("selecting a program that does not exist changed a parameter");
}

// ---- texts ----------------------------------------------------------------------------------

void requireText(const GuardedText& text, const std::string& what)
{
    // Tested before the termination, so a text that is too long is reported with its byte count.
    // An effect that writes nothing at all is not failed here; a caller that needs a text must ask
    // for it separately.
    if (text.reach > GuardedText::limit)
        throw CheckFailure(what + " runs past " + std::to_string(GuardedText::limit) + " bytes (" +
                           std::to_string(text.reach) + " bytes written)");
    if (text.written && !text.terminated)
        throw CheckFailure(what + " is not terminated within " + std::to_string(GuardedText::limit) + " bytes");
}

// The value text is tried at five positions because its length can change with the value, as from
// "0" to "-12.5". The names and units are asked for once for each parameter.
void everyTextFits(const CheckContext& context)
{
    ProbedEffect effect = context.make();
    const float values[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int32_t index = 0; index < effect.parameters(); ++index) {
        const std::string which = "parameter " + std::to_string(index) + "'s ";
        requireText(effect.text(EffectOpcode::getParameterName, index), which + "name");
        requireText(effect.text(EffectOpcode::getParameterUnit, index), which + "unit");
        const float original = effect.getParameter(index);
        for (const float value : values) {
            effect.setParameter(index, value);
            requireText(effect.text(EffectOpcode::getParameterText, index), which + "value text at " + number(value));
        }
        // Put back so that the next parameter is tried with the others at their starting values.
        effect.setParameter(index, original);
    }
    for (int32_t program = 0; program < effect.programs(); ++program) {
        // getProgramName answers for the current program, so each one is selected first. The
        // request by index gets the number itself.
        effect.setProgram(program);
        requireText(effect.text(EffectOpcode::getProgramName, 0), "program " + std::to_string(program) + "'s name");
        requireText(effect.text(EffectOpcode::getProgramNameByIndex, program),
                    "program " + std::to_string(program) + "'s name by index");
    }
    const std::pair<int32_t, const char*> effectTexts[] = {{EffectOpcode::getEffectNameText, "the effect's name"},
                                                           {EffectOpcode::getErrorMessage, "the error message"},
                                                           {EffectOpcode::getVendorText, "the vendor's name"},
                                                           {EffectOpcode::getProductText, "the product's name"}};
    for (const auto& [opcode, what] : effectTexts)
        requireText(effect.text(opcode, 0), what);
}

// ---- defaults -------------------------------------------------------------------------------

void defaultsAreConsistent(const CheckContext& context)
{
    // A new effect on which nothing has been set, so what it reads are its own starting values.
    ProbedEffect effect = context.make();
    if (effect.outputs() < 1) throw CheckFailure("the descriptor announces no outputs");
    if (effect.latency() < 0)
        throw CheckFailure("the descriptor announces a latency of " + std::to_string(effect.latency()));
    for (int32_t index = 0; index < effect.parameters(); ++index) {
        const std::string which = "parameter " + std::to_string(index);
        const float value = effect.getParameter(index);
        // Written as a negated range so that NaN fails too: value < 0 || value > 1 would be false
        // for it and let it pass.
        if (!(value >= 0.0f && value <= 1.0f))
            throw CheckFailure(which + " starts at " + number(value) + ", outside 0 to 1");
        const GuardedText name = effect.text(EffectOpcode::getParameterName, index);
        requireText(name, which + "'s name");
        // requireText accepts an empty text, so the name and the value text are tested for content
        // here.
        if (name.text.empty()) throw CheckFailure(which + " has no name");
        const GuardedText text = effect.text(EffectOpcode::getParameterText, index);
        requireText(text, which + "'s value text");
        if (text.text.empty()) throw CheckFailure(which + " (" + quoted(name.text) + ") shows no value text");
    }
    // An effect without programs has no current one to ask about. With 4 programs, the answer must
    // be 0 to 3.
    if (effect.programs() > 0) {
        const int32_t program = effect.getProgram();
        if (program < 0 || program >= effect.programs())
            throw CheckFailure("the current program is " + std::to_string(program) + ", not one of 0 to " +
                               std::to_string(effect.programs() - 1));
        requireText(effect.text(EffectOpcode::getProgramName, 0), "the current program's name");
    }
}

// ---- parameter-round-trips ------------------------------------------------------------------

void parametersRoundTrip(const CheckContext& context)
{
    // Sets values within 0 to 1, then odd ones, one parameter at a time, and last processes sound
    // with the odd ones in all parameters at once. Unstable or out-of-range readings after a
    // normal value fail in either mode; those after an odd value are only collected, for the
    // strict mode.
    ProbedEffect effect = context.make();
    const float inRange[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f, 1.0e-30f};
    // -0.0f and the smallest denormal do lie within 0 to 1 when compared. They are in this list so
    // that the processing below meets them too.
    const float outside[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             -1.0f,
                             2.0f,
                             std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max(),
                             -0.0f,
                             std::numeric_limits<float>::denorm_min()};
    std::string strange;
    for (int32_t index = 0; index < effect.parameters(); ++index) {
        const std::string which = "parameter " + std::to_string(index);
        const float original = effect.getParameter(index);
        for (const float value : inRange) {
            effect.setParameter(index, value);
            const float read = effect.getParameter(index);
            // The value need not come back as it was set: a switch given 0.1 may read 0. It only
            // has to lie in the range, and NaN fails as well.
            if (!(read >= 0.0f && read <= 1.0f))
                throw CheckFailure(which + " set to " + number(value) + " reads back " + number(read));
            // What was read back is a value of the parameter's own: set again,
            // it reads back the same.
            effect.setParameter(index, read);
            const float again = effect.getParameter(index);
            // The tolerance leaves room for rounding in an effect that keeps the value in another
            // unit and converts it back. The negated form fails NaN too.
            if (!(std::fabs(again - read) <= 1.0e-6f))
                throw CheckFailure(which + " set to " + number(value) + " reads back " + number(read) +
                                   ", and set to that, " + number(again));
        }
        for (const float value : outside) {
            effect.setParameter(index, value);
            const float read = effect.getParameter(index);
            // A NaN is no normalized value, and the interface gives it no
            // meaning: an effect that stores what it is given reads it back
            // as NaN, which is fair. Any other value must read back within 0
            // to 1.
            if (std::isnan(value) && std::isnan(read)) continue;
            // A NaN that the effect turns into a number must lie in the range like the rest, and
            // an infinity that reads back as NaN is recorded here.
            if (!(read >= 0.0f && read <= 1.0f))
                strange +=
                    (strange.empty() ? "" : "; ") + which + " set to " + number(value) + " reads " + number(read);
        }
        // Put back so that no odd value is left in this parameter while the next one is tested.
        effect.setParameter(index, original);
    }
    // Those values must not break processing either.
    effect.resume();
    // Each pass gives all parameters the same odd value and renders 2048 frames in blocks of 512.
    // The effect is neither made anew nor suspended in between, so state that one value has spoilt
    // carries over into the next pass.
    for (const float value : outside) {
        for (int32_t index = 0; index < effect.parameters(); ++index)
            effect.setParameter(index, value);
        // Made anew in each pass from the same seed, so the passes differ in the parameter value
        // and not in the signal.
        ProbeSignal signal(context.seed, 44100.0f);
        BlockSizes plan = BlockSizes::fixed(512);
        render(effect, signal, 2048, plan);
    }
    // Judged last, so that a failure in the processing above is reported ahead of a strange
    // reading.
    if (context.strict && !strange.empty()) throw CheckFailure(strange);
}

// ---- programs -------------------------------------------------------------------------------

void everyProgramIsSelectable(const CheckContext& context)
{
    // The effect is resumed once and stays so, which means that the programs change while it runs,
    // with a block rendered after each change.
    ProbedEffect effect = context.make();
    effect.resume();
    // One signal for all programs, made outside the loop, while the block plan is made anew for
    // each.
    ProbeSignal signal(context.seed, 44100.0f);
    for (int32_t program = 0; program < effect.programs(); ++program) {
        effect.setProgram(program);
        // Asked straight after the selection, before any processing: the change must show at once.
        if (effect.getProgram() != program)
            throw CheckFailure("selecting program " + std::to_string(program) + " made " +
                               std::to_string(effect.getProgram()) + " the current one");
        requireText(effect.text(EffectOpcode::getProgramName, 0), "program " + std::to_string(program) + "'s name");
        for (int32_t index = 0; index < effect.parameters(); ++index) {
            const float value = effect.getParameter(index);
            // A program brings its own parameter values, so the range is tested again for each
            // one, and NaN fails here too.
            if (!(value >= 0.0f && value <= 1.0f))
                throw CheckFailure("in program " + std::to_string(program) + ", parameter " + std::to_string(index) +
                                   " reads " + number(value));
        }
        BlockSizes plan = BlockSizes::fixed(256);
        render(effect, signal, 256, plan);
    }
}

} // namespace

// Appends to the list in the order written here and leaves the entries already in it alone.
void addInterfaceChecks(std::vector<ValidationCheck>& checks)
{
    // The one entry that gives a function for the reason it cannot run, since reading the exports
    // depends on the platform. The entries below leave the last two fields at their defaults.
    checks.push_back({"exports", "the module file exports SFXPluginMain and nothing else", onlyTheEntryIsExported,
                      exportsNotReadable, false});
    checks.push_back({"create-close", "loads, makes, runs and closes effects over and over", createAndCloseRepeatedly});
    checks.push_back({"unknown-requests",
                      "unknown requests, parameters and programs leave the host's buffers and the effect alone",
                      unknownRequestsTouchNothing});
    // The 32 in this text is written out, while requireText tests against GuardedText::limit:
    // change the two together.
    checks.push_back({"texts", "every text is terminated within 32 bytes", everyTextFits});
    checks.push_back(
        {"defaults", "a new effect's parameters lie in 0 to 1 and have names and texts", defaultsAreConsistent});
    checks.push_back({"parameter-round-trips", "parameters read back what was set; NaN and infinities break nothing",
                      parametersRoundTrip});
    checks.push_back({"programs", "every program can be selected", everyProgramIsSelectable});
}

} // namespace sfxhost::validate
