// The extended dispatch: which operation each request reaches, with which
// arguments in which order, and what the host gets back, both from overrides
// and from the defaults.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "AudioEffectX.h"
#include "CaseName.h"
#include "EffectEditor.h"
#include "EffectFlags.h"

namespace {

// Log shared by the recording effect, the recording editor and the local classes that call record.
// It outlives a single test, so a test has to clear it before the dispatch it wants to look at.
std::string calls;

// The pointer every request of the tables carries.
char hostArgument[16];

// The overloads turn one argument into text, chosen by its type. A truth value therefore reads
// "true" rather than 1, and the expected text also pins the type an operation receives.
std::string describe(int32_t number) { return std::to_string(number); }
std::string describe(bool truth) { return truth ? "true" : "false"; }
std::string describe(float number)
{
    // %g drops trailing zeros, so 1.5f reads "1.5" as in the table, where std::to_string would
    // give "1.500000".
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(number));
    return text;
}
std::string describe(const void* pointer)
{
    // Addresses change from run to run, so a pointer is reduced to three words: null, the argument
    // the tables send, or anything else.
    if (!pointer) return "null";
    return pointer == hostArgument ? "p" : "other";
}

// Appends "name(a,b,...);" to the calls.
template <typename... Arguments> void record(const char* name, Arguments... arguments)
{
    // The fold runs from left to right and puts a comma before each argument but the first:
    // record("f", 11, true) appends "f(11,true);" and record("f") appends "f();".
    std::string list;
    ((list += (list.empty() ? "" : ",") + describe(arguments)), ...);
    // Appended rather than assigned, so an operation reached twice, or a second one reached by the
    // same request, makes the text differ from the expected one.
    calls += std::string(name) + "(" + list + ");";
}

// Answers each request with the number of its opcode, 59, 60 or 61. The test can then see that the
// dispatch passes the editor's own answer back instead of a fixed 1.
class RecordingEditor : public EffectEditor {
  public:
    int32_t keyPressed(EditorKey& key) override { return recordKey("keyPressed", key, 59); }
    int32_t keyReleased(EditorKey& key) override { return recordKey("keyReleased", key, 60); }
    int32_t selectKnobMode(int32_t mode) override
    {
        record("selectKnobMode", mode);
        return 61;
    }

  private:
    // The dispatch builds the key from the request: the index is the character code, the low byte
    // of the value is the virtual key and the truncated opt gives the modifiers. Index 97, value
    // 0x141 and opt 3.7 arrive as 97, 65 and 3; a value of -1 arrives as virtual key 255.
    static int32_t recordKey(const char* name, const EditorKey& key, int32_t answer)
    {
        record(name, key.characterCode, int32_t{key.virtualKey}, int32_t{key.modifiers});
        return answer;
    }
};

// What every integer override answers: negative, to show that the whole
// 32 bits come back. Every truth override answers true.
constexpr int32_t recorded = -123456;

// Overrides every operation that the extended dispatch reaches, and one that
// the core dispatch reaches (opcode 24), and records each call.
class RecordingEffect : public AudioEffectX {
  public:
    RecordingEffect() : AudioEffectX(nullptr, 1, 1) {}
    // Separate from the constructor, so that the same class serves the cases with and without an
    // editor. Without one, requests 59 to 61 record nothing and answer 0.
    void attachEditor() { editor = new RecordingEditor; }
    void process(float**, float**, int32_t) override {}

    // The size comes from the value and the flag from whether the index is nonzero, so index 11
    // reads as true. Reaching this through an extended effect shows that requests the extended
    // dispatch does not take go on to the core one.
    int32_t setStateBlock(void* b, int32_t n, bool p) override
    {
        record("setStateBlock", b, n, p);
        return recorded;
    }

    int32_t receiveEvents(void* e) override
    {
        record("receiveEvents", e);
        return recorded;
    }
    // For a truth operation the dispatch turns true into the answer 1; needsKeyboard is the one
    // that comes back inverted.
    bool isParameterAutomatable(int32_t i) override
    {
        record("isParameterAutomatable", i);
        return true;
    }
    bool parameterFromText(int32_t i, void* t) override
    {
        record("parameterFromText", i, t);
        return true;
    }
    int32_t getCategoryCount() override
    {
        record("getCategoryCount");
        return recorded;
    }
    // The category comes first here but travels in the value, while the program index travels in
    // the index. With index 11 and value 22 the recorded order is therefore 22, 11.
    bool getProgramNameByIndex(int32_t c, int32_t i, void* t) override
    {
        record("getProgramNameByIndex", c, i, t);
        return true;
    }
    bool copyCurrentProgramTo(int32_t i) override
    {
        record("copyCurrentProgramTo", i);
        return true;
    }
    // Returns nothing, so the answer 1 for this request comes from the dispatch itself. Any
    // nonzero value counts as connected: 5 and -1 both arrive as true.
    void inputConnectionChanged(int32_t i, bool c) override { record("inputConnectionChanged", i, c); }
    void outputConnectionChanged(int32_t i, bool c) override { record("outputConnectionChanged", i, c); }
    bool getInputDescription(int32_t i, void* d) override
    {
        record("getInputDescription", i, d);
        return true;
    }
    bool getOutputDescription(int32_t i, void* d) override
    {
        record("getOutputDescription", i, d);
        return true;
    }
    int32_t getEffectCategory() override
    {
        record("getEffectCategory");
        return recorded;
    }
    int32_t getProcessPosition() override
    {
        record("getProcessPosition");
        return recorded;
    }
    int32_t getOutputBufferAddress() override
    {
        record("getOutputBufferAddress");
        return recorded;
    }
    // The arguments arrive in the order pointer, value, index, with the index reduced to a truth
    // value: 7 gives true and 0 gives false.
    bool notifyOfflineFiles(void* f, int32_t n, bool s) override
    {
        record("notifyOfflineFiles", f, n, s);
        return true;
    }
    bool prepareOfflineTask(void* t, int32_t n) override
    {
        record("prepareOfflineTask", t, n);
        return true;
    }
    bool runOfflineTask(void* t, int32_t n) override
    {
        record("runOfflineTask", t, n);
        return true;
    }
    bool processVariableBlock(void* b) override
    {
        record("processVariableBlock", b);
        return true;
    }
    // The first argument is the request's value, an address squeezed into 32 bits, and the second
    // is its pointer. The index is not passed on.
    bool setSpeakerLayouts(int32_t i, void* o) override
    {
        record("setSpeakerLayouts", i, o);
        return true;
    }
    // The first address is made from the request's value, so a value of 0 is recorded as null. The
    // second is the request's pointer.
    bool getSpeakerLayouts(SpeakerLayout** i, SpeakerLayout** o) override
    {
        record("getSpeakerLayouts", static_cast<void*>(i), static_cast<void*>(o));
        return true;
    }
    // Takes the size from the value and the rate from opt. As it returns nothing, the dispatch
    // supplies the answer 1.
    void applyBlockSizeAndSampleRate(int32_t s, float r) override { record("applyBlockSizeAndSampleRate", s, r); }
    bool setBypassed(bool b) override
    {
        record("setBypassed", b);
        return true;
    }
    bool getEffectNameText(void* t) override
    {
        record("getEffectNameText", t);
        return true;
    }
    bool getErrorMessage(void* t) override
    {
        record("getErrorMessage", t);
        return true;
    }
    bool getVendorText(void* t) override
    {
        record("getVendorText", t);
        return true;
    }
    bool getProductText(void* t) override
    {
        record("getProductText", t);
        return true;
    }
    int32_t getVendorVersionNumber() override
    {
        record("getVendorVersionNumber");
        return recorded;
    }
    // Receives all four arguments of the request unchanged, and its answer goes back as it is.
    int32_t handleVendorRequest(int32_t i, int32_t v, void* p, float o) override
    {
        record("handleVendorRequest", i, v, p, o);
        return recorded;
    }
    int32_t queryCapability(void* t) override
    {
        record("queryCapability", t);
        return recorded;
    }
    int32_t getIconHandle() override
    {
        record("getIconHandle");
        return recorded;
    }
    bool setViewOrigin(int32_t x, int32_t y) override
    {
        record("setViewOrigin", x, y);
        return true;
    }
    int32_t getTailLength() override
    {
        record("getTailLength");
        return recorded;
    }
    int32_t idleTick() override
    {
        record("idleTick");
        return recorded;
    }
    bool describeParameter(int32_t i, void* p) override
    {
        record("describeParameter", i, p);
        return true;
    }
    // The dispatch answers the opposite of this result: true here gives the host 0, and an effect
    // that does not override it gives 1.
    bool needsKeyboard() override
    {
        record("needsKeyboard");
        return true;
    }
    int32_t getInterfaceVersion() override
    {
        record("getInterfaceVersion");
        return recorded;
    }
    int32_t getMidiProgramDescription(int32_t c, void* d) override
    {
        record("getMidiProgramDescription", c, d);
        return recorded;
    }
    // The one MIDI operation whose default is not 0: without an override the host gets -1.
    int32_t getActiveMidiProgram(int32_t c, void* d) override
    {
        record("getActiveMidiProgram", c, d);
        return recorded;
    }
    int32_t getMidiCategoryDescription(int32_t c, void* d) override
    {
        record("getMidiCategoryDescription", c, d);
        return recorded;
    }
    bool midiProgramListChanged(int32_t c) override
    {
        record("midiProgramListChanged", c);
        return true;
    }
    bool getMidiKeyDescription(int32_t c, void* d) override
    {
        record("getMidiKeyDescription", c, d);
        return true;
    }
    bool programChangeBegins() override
    {
        record("programChangeBegins");
        return true;
    }
    bool programChangeEnds() override
    {
        record("programChangeEnds");
        return true;
    }
    // The default hands the count straight back, so the answer recorded here can only come from
    // the override.
    int32_t setTotalSampleCount(int32_t n) override
    {
        record("setTotalSampleCount", n);
        return recorded;
    }
    int32_t getNextShellEntry(void* n) override
    {
        record("getNextShellEntry", n);
        return recorded;
    }
    int32_t processingStarts() override
    {
        record("processingStarts");
        return recorded;
    }
    int32_t processingStops() override
    {
        record("processingStops");
        return recorded;
    }
    // The law is the request's value and the gain its opt; the index and the pointer are not
    // passed on.
    bool setPanningLaw(int32_t l, float g) override
    {
        record("setPanningLaw", l, g);
        return true;
    }
    int32_t bankLoadBegins(void* b) override
    {
        record("bankLoadBegins", b);
        return recorded;
    }
    int32_t programLoadBegins(void* p) override
    {
        record("programLoadBegins", p);
        return recorded;
    }
};

// One request and what must come of it. The pointer has no field, because every row sends
// hostArgument.
struct DispatchCase {
    int32_t opcode;
    int32_t index;
    int32_t value;
    float opt;
    // Matters to requests 59 to 61, which go to the editor. The unknown opcodes set it too, to
    // show that an attached editor does not receive them.
    bool withEditor;
    // The exact text that record leaves behind, including the closing semicolon; empty when no
    // operation may be reached.
    const char* reached;
    // The integer operations return the recorded constant unchanged, while truth and void
    // operations appear here as 1 or 0.
    int32_t answer;
};

// GoogleTest uses this to show the parameter when a case fails, instead of dumping the bytes of
// the struct.
void PrintTo(const DispatchCase& c, std::ostream* os)
{
    *os << "opcode " << c.opcode << " index " << c.index << " value " << c.value
        << (c.withEditor ? " with editor" : "");
}

// Index 11, value 22 and opt 1.5 tell the arguments apart; the pointer is p.
const DispatchCase dispatchCases[] = {
    // opcode index value opt  editor reached                                  answer
    {24, 11, 22, 1.5f, false, "setStateBlock(p,22,true);", recorded}, // still the core dispatch
    {25, 11, 22, 1.5f, false, "receiveEvents(p);", recorded},
    {26, 11, 22, 1.5f, false, "isParameterAutomatable(11);", 1},
    {27, 11, 22, 1.5f, false, "parameterFromText(11,p);", 1},
    {28, 11, 22, 1.5f, false, "getCategoryCount();", recorded},
    {29, 11, 22, 1.5f, false, "getProgramNameByIndex(22,11,p);", 1}, // value first
    {30, 11, 22, 1.5f, false, "copyCurrentProgramTo(11);", 1},
    {31, 11, 5, 1.5f, false, "inputConnectionChanged(11,true);", 1},
    {31, 11, 0, 1.5f, false, "inputConnectionChanged(11,false);", 1},
    {32, 11, -1, 1.5f, false, "outputConnectionChanged(11,true);", 1},
    {32, 11, 0, 1.5f, false, "outputConnectionChanged(11,false);", 1},
    {33, 11, 22, 1.5f, false, "getInputDescription(11,p);", 1},
    {34, 11, 22, 1.5f, false, "getOutputDescription(11,p);", 1},
    {35, 11, 22, 1.5f, false, "getEffectCategory();", recorded},
    {36, 11, 22, 1.5f, false, "getProcessPosition();", recorded},
    {37, 11, 22, 1.5f, false, "getOutputBufferAddress();", recorded},
    {38, 7, 22, 1.5f, false, "notifyOfflineFiles(p,22,true);", 1}, // pointer, value, index != 0
    {38, 0, 22, 1.5f, false, "notifyOfflineFiles(p,22,false);", 1},
    {39, 11, 22, 1.5f, false, "prepareOfflineTask(p,22);", 1},
    {40, 11, 22, 1.5f, false, "runOfflineTask(p,22);", 1},
    {41, 11, 22, 1.5f, false, "processVariableBlock(p);", 1},
    {42, 11, 22, 1.5f, false, "setSpeakerLayouts(22,p);", 1},
    {43, 11, 22, 1.5f, false, "applyBlockSizeAndSampleRate(22,1.5);", 1},
    {44, 11, 5, 1.5f, false, "setBypassed(true);", 1},
    {44, 11, 0, 1.5f, false, "setBypassed(false);", 1},
    {45, 11, 22, 1.5f, false, "getEffectNameText(p);", 1},
    {46, 11, 22, 1.5f, false, "getErrorMessage(p);", 1},
    {47, 11, 22, 1.5f, false, "getVendorText(p);", 1},
    {48, 11, 22, 1.5f, false, "getProductText(p);", 1},
    {49, 11, 22, 1.5f, false, "getVendorVersionNumber();", recorded},
    {50, 11, 22, 1.5f, false, "handleVendorRequest(11,22,p,1.5);", recorded},
    {51, 11, 22, 1.5f, false, "queryCapability(p);", recorded},
    {52, 11, 22, 1.5f, false, "getTailLength();", recorded},
    {53, 11, 22, 1.5f, false, "idleTick();", recorded},
    {54, 11, 22, 1.5f, false, "getIconHandle();", recorded},
    {55, 11, 22, 1.5f, false, "setViewOrigin(11,22);", 1},
    {56, 11, 22, 1.5f, false, "describeParameter(11,p);", 1},
    {57, 11, 22, 1.5f, false, "needsKeyboard();", 0}, // inverted
    {58, 11, 22, 1.5f, false, "getInterfaceVersion();", recorded},
    {59, 97, 0x141, 3.7f, false, "", 0}, // no editor
    {59, 97, 0x141, 3.7f, true, "keyPressed(97,65,3);", 59},
    {60, 97, 0x141, 3.7f, false, "", 0},
    {60, -5, -1, 2.9f, true, "keyReleased(-5,255,2);", 60},
    {61, 11, 22, 1.5f, false, "", 0},
    {61, 11, 22, 1.5f, true, "selectKnobMode(22);", 61},
    {62, 11, 22, 1.5f, false, "getMidiProgramDescription(11,p);", recorded},
    {63, 11, 22, 1.5f, false, "getActiveMidiProgram(11,p);", recorded},
    {64, 11, 22, 1.5f, false, "getMidiCategoryDescription(11,p);", recorded},
    {65, 11, 22, 1.5f, false, "midiProgramListChanged(11);", 1},
    {66, 11, 22, 1.5f, false, "getMidiKeyDescription(11,p);", 1},
    {67, 11, 22, 1.5f, false, "programChangeBegins();", 1},
    {68, 11, 22, 1.5f, false, "programChangeEnds();", 1},
    {69, 11, 0, 1.5f, false, "getSpeakerLayouts(null,p);", 1}, // value as an address, then pointer
    {70, 11, 22, 1.5f, false, "getNextShellEntry(p);", recorded},
    {71, 11, 22, 1.5f, false, "processingStarts();", recorded},
    {72, 11, 22, 1.5f, false, "processingStops();", recorded},
    {73, 11, 22, 1.5f, false, "setTotalSampleCount(22);", recorded},
    {74, 11, 22, 1.5f, false, "setPanningLaw(22,1.5);", 1},
    {75, 11, 22, 1.5f, false, "bankLoadBegins(p);", recorded},
    {76, 11, 22, 1.5f, false, "programLoadBegins(p);", recorded},
    {77, 11, 22, 1.5f, true, "", 0}, // base dispatch: unknown
    {-1, 11, 22, 1.5f, true, "", 0},
    {INT32_MAX, 11, 22, 1.5f, true, "", 0},
};

// Holds no state: each case builds its own effect, so an editor attached for one row cannot reach
// the next.
class ExtendedDispatch : public testing::TestWithParam<DispatchCase> {};

TEST_P(ExtendedDispatch, ReachesItsOperationWithItsArgumentsAndAnswers)
{
    const DispatchCase& c = GetParam();
    RecordingEffect effect;
    if (c.withEditor) effect.attachEditor();
    // Cleared after the setup, so that neither an earlier test nor the construction of this effect
    // leaves text in the log.
    calls.clear();

    EXPECT_EQ(effect.dispatch(c.opcode, c.index, c.value, hostArgument, c.opt), c.answer);
    // Comparing the whole log catches a wrong operation, wrong arguments and additional calls
    // alike. For a row with empty text it shows that nothing was reached.
    EXPECT_EQ(calls, c.reached);
}

// Named after the opcode and the operation it reaches ("none" for none), then
// what tells the cases of one opcode apart: the editor, the value, the index.
INSTANTIATE_TEST_SUITE_P(Table, ExtendedDispatch, testing::ValuesIn(dispatchCases), [](const auto& info) {
    // GoogleTest requires unique names within a suite. Opcode 31 appears with values 5 and 0,
    // opcode 38 with indexes 7 and 0, and opcode 59 with and without an editor, so the opcode
    // alone would not do. A new row must differ in one of these parts.
    const DispatchCase& c = info.param;
    const std::string reached = caseText(c.reached);
    return "opcode" + caseNumber(c.opcode) + "_" + (reached.empty() ? "none" : reached) +
           (c.withEditor ? "_withEditor" : "") + "_value" + caseNumber(c.value) + "_index" + caseNumber(c.index);
});

// An effect that overrides nothing of the extended class, like the noise gate.
class PlainEffect : public AudioEffectX {
  public:
    PlainEffect() : AudioEffectX(nullptr, 1, 1) {}
    void process(float**, float**, int32_t) override {}
};

// The value has a default, so most rows give just the opcode and the answer.
struct DefaultCase {
    int32_t opcode;
    int32_t answer;
    int32_t value = 48000; // request 73 answers it; request 69 takes it as an address
};

void PrintTo(const DefaultCase& c, std::ostream* os) { *os << "opcode " << c.opcode; }

// Most defaults answer 0. Requests 31, 32 and 43 answer 1 because their operations return nothing,
// and 57 answers 1 because its false is inverted. Request 73 echoes the 48000 it is sent. Request
// 69 overrides the value with 0, since a 32-bit build would take 48000 as an address to write to.
const DefaultCase defaultCases[] = {
    {24, 0}, {25, 0},    {26, 1}, {27, 0}, {28, 1}, {29, 0},     {30, 0},  {31, 1}, {32, 1}, {33, 0}, {34, 0},
    {35, 0}, {36, 0},    {37, 0}, {38, 0}, {39, 0}, {40, 0},     {41, 0},  {42, 0}, {43, 1}, {44, 0}, {45, 0},
    {46, 0}, {47, 0},    {48, 0}, {49, 0}, {50, 0}, {51, 0},     {52, 0},  {53, 0}, {54, 0}, {55, 0}, {56, 0},
    {57, 1}, {58, 2300}, {59, 0}, {60, 0}, {61, 0}, {62, 0},     {63, -1}, {64, 0}, {65, 0}, {66, 0}, {67, 0},
    {68, 0}, {69, 0, 0}, {70, 0}, {71, 0}, {72, 0}, {73, 48000}, {74, 0},  {75, 0}, {76, 0}, {77, 0}, {-1, 0},
};

// The plain tests below use the same suite name. They do not clash, because the parameterized ones
// are registered with the prefix "Table/".
class ExtendedDefaults : public testing::TestWithParam<DefaultCase> {};

TEST_P(ExtendedDefaults, AnswerWhatTheHostGetsFromAnEffectThatOverridesNothing)
{
    PlainEffect effect;
    // Request 69's default writes null through the pointer, so it points at a layout pointer.
    SpeakerLayout* layouts = nullptr;
    const DefaultCase& c = GetParam();
    // One set of arguments serves every opcode: request 43, for example, reads the value as a
    // block size of 48000 and opt as a rate of 44100.
    EXPECT_EQ(effect.dispatch(c.opcode, 3, c.value, &layouts, 44100.0f), c.answer);
}

// The opcode is enough for a unique name, as each one appears once in the table.
INSTANTIATE_TEST_SUITE_P(Table, ExtendedDefaults, testing::ValuesIn(defaultCases),
                         [](const auto& info) { return "opcode" + caseNumber(info.param.opcode); });

// The category is worked out from the flag at each request, so it turns to 2 when the flag is set
// and back to 0 when it is cleared.
TEST(ExtendedDefaults, CategoryFollowsTheInstrumentFlag)
{
    PlainEffect effect;
    EXPECT_EQ(effect.dispatch(35, 0, 0, nullptr, 0.0f), 0);
    effect.setIsInstrument(true);
    EXPECT_EQ(effect.dispatch(35, 0, 0, nullptr, 0.0f), 2);
    effect.setIsInstrument(false);
    EXPECT_EQ(effect.dispatch(35, 0, 0, nullptr, 0.0f), 0);
}

TEST(ExtendedDefaults, BlockSizeAndRateRequestWritesTheFieldsWithoutTheSetters)
{
    // These overrides record and do not call the base class. If the dispatch went through them,
    // the log would not be empty and the fields would keep their old values.
    class Effect : public PlainEffect {
      public:
        void setSampleRate(float rate) override { record("setSampleRate", rate); }
        void setBlockSize(int32_t size) override { record("setBlockSize", size); }
    } effect;
    calls.clear();
    EXPECT_EQ(effect.dispatch(43, 0, 512, nullptr, 48000.0f), 1);
    // Read through the getters, which shows that both fields were written although neither setter
    // ran.
    EXPECT_EQ(effect.getBlockSize(), 512);
    EXPECT_EQ(effect.getSampleRate(), 48000.0f);
    EXPECT_EQ(calls, "");
}

// Request 69 carries its first address in the int32 value: a real address on
// 32-bit builds, while wider builds must not write through what is left of a
// truncated one.
TEST(ExtendedDefaults, SpeakerLayoutRequestNullsTheAddressesItCanCarry)
{
    PlainEffect effect;
    // Both pointers start at a real object, so a null found in them afterwards must have been
    // written by the request.
    SpeakerLayout dummy{};
    SpeakerLayout* input = &dummy;
    SpeakerLayout* output = &dummy;
    // Keeps the low 32 bits of the address. With 32-bit pointers that is the whole address; with
    // 64-bit pointers the upper half is lost and the value no longer identifies the variable.
    const auto value = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&input)));

    // The answer is 0 even though the output pointer is written, so the answer does not tell the
    // host whether anything changed.
    EXPECT_EQ(effect.dispatch(69, 0, value, &output, 0.0f), 0);
    EXPECT_EQ(output, nullptr);
    // On a wider build the input must still point at the dummy, because its address could not be
    // carried.
    EXPECT_EQ(input, sizeof(void*) == 4 ? nullptr : &dummy);

    EXPECT_EQ(effect.dispatch(69, 0, 0, nullptr, 0.0f), 0); // null addresses are skipped
}

TEST(EditorKeyRequest, ModifiersAreTheLowBitsOfTheTruncatedOpt)
{
    // The fraction is cut off towards zero and the low eight bits remain: -1.0 becomes 0xFFFFFFFF
    // and gives 255, -0.9 becomes 0, and 256.5 becomes 256, whose low byte is 0. 2147483520 is
    // 0x7FFFFF80 and gives 0x80. It is the largest float below 2^31; the next one, 2147483648, no
    // longer fits an int32. C++ leaves the conversion of such floats undefined, so a bare cast
    // would not guarantee the 0 expected for them.
    struct {
        float opt;
        int32_t modifiers;
    } const cases[] = {
        {2.9f, 2},
        {3.7f, 3},
        {-1.0f, 255},
        {-0.9f, 0},
        {256.5f, 0},
        {2147483520.0f, 0x80},
        {-2147483520.0f, 0x80}, // the widest floats in range
        // NaN, or a truncation outside the int32 range: 0.
        {2147483648.0f, 0},
        {1.0e10f, 0},
        {-1.0e10f, 0},
        {INFINITY, 0},
        {-INFINITY, 0},
        {NAN, 0},
    };
    class KeyEditor : public EffectEditor {
      public:
        // Returns the modifiers as its answer, so the dispatch result shows them directly and no
        // log is needed.
        int32_t keyPressed(EditorKey& key) override { return key.modifiers; }
    };
    class Effect : public PlainEffect {
      public:
        Effect() { editor = new KeyEditor; }
    } effect;
    // All rows share one source line, so the opt is added to the message to tell which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(effect.dispatch(59, 0, 0, nullptr, c.opt), c.modifiers) << "opt " << c.opt;
}

} // namespace
