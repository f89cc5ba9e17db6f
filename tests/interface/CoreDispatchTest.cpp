// The core dispatch: which operation each request reaches, with which
// arguments, and what the host gets back.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "AudioEffect.h"
#include "CaseName.h"
#include "EffectEditor.h"
#include "FourCharCode.h"

namespace {

// Effect and editor append to this one string, so it shows their calls in order. It outlives the
// tests, and a test has to clear it before the calls it wants to see.
std::string log;

// Logs its calls and gives answers that differ from each other and from 0, so a test can tell that
// the dispatch passed the editor's own result back.
class RecordingEditor : public EffectEditor {
  public:
    ~RecordingEditor() override { log += "~editor;"; }
    int32_t getRectangle(void* pointer) override
    {
        log += "getRectangle(" + tag(pointer) + ");";
        return 41;
    }
    int32_t open(void* pointer) override
    {
        log += "editor.open(" + tag(pointer) + ");";
        return 42;
    }
    void close() override { log += "editor.close;"; }
    void idle() override { log += "editor.idle;"; }
    // An address changes from run to run, so the log says only whether a pointer arrived.
    static std::string tag(void* pointer) { return pointer ? "p" : "null"; }
};

// Overrides every operation that the core dispatch reaches and logs the call.
class RecordingEffect : public AudioEffect {
  public:
    // Five programs: the table below expects 4 to pass and 5 to be ignored.
    RecordingEffect() : AudioEffect(nullptr, 5, 3) {}
    // Kept out of the constructor because many cases need an effect without an editor. The base
    // destroys the editor, as the last test checks.
    void attachEditor() { editor = new RecordingEditor; }
    int32_t storedProgram() const { return currentProgram; }

    // Stays at 0 in the table's cases, so opcode 9 answers 0 there; the scaling has a test of its
    // own.
    float meterLevel = 0.0f;

    void process(float**, float**, int32_t) override { log += "process;"; }
    void open() override { log += "open;"; }
    void close() override { log += "close;"; }
    // A fixed answer, whatever setProgram was given: that override only logs and stores nothing.
    int32_t getProgram() override
    {
        log += "getProgram;";
        return 3;
    }
    void setProgram(int32_t program) override { log += "setProgram(" + std::to_string(program) + ");"; }
    void setProgramName(char* text) override { log += "setProgramName(" + std::string(text) + ");"; }
    // Like the three text operations below, it leaves the host's buffer alone, so the shared text
    // argument is unchanged from case to case.
    void getProgramName(char*) override { log += "getProgramName;"; }
    void getParameterUnit(int32_t index, char*) override { log += "getParameterUnit(" + std::to_string(index) + ");"; }
    void getParameterText(int32_t index, char*) override { log += "getParameterText(" + std::to_string(index) + ");"; }
    void getParameterName(int32_t index, char*) override { log += "getParameterName(" + std::to_string(index) + ");"; }
    float getMeterLevel() override
    {
        log += "getMeterLevel;";
        return meterLevel;
    }
    int32_t getStateBlock(void* block, bool isPreset) override
    {
        log += "getStateBlock(" + RecordingEditor::tag(block) + "," + (isPreset ? "true" : "false") + ");";
        return 77;
    }
    int32_t setStateBlock(void* block, int32_t length, bool isPreset) override
    {
        log += "setStateBlock(" + RecordingEditor::tag(block) + "," + std::to_string(length) + "," +
               (isPreset ? "true" : "false") + ");";
        return 78;
    }
    // The rate is cut to a whole number so that the log reads 48000 without the six decimals that
    // to_string gives a float.
    void setSampleRate(float rate) override { log += "setSampleRate(" + std::to_string(static_cast<int>(rate)) + ");"; }
    void setBlockSize(int32_t size) override { log += "setBlockSize(" + std::to_string(size) + ");"; }
    void suspend() override { log += "suspend;"; }
    void resume() override { log += "resume;"; }
};

// One request and what must come of it. The reached text is the exact log, so an empty one means
// that no operation may be called; pointer says whether the text argument or null is passed.
struct DispatchCase {
    int32_t opcode;
    int32_t index;
    int32_t value;
    bool pointer;
    float opt;
    bool withEditor;
    const char* reached;
    int32_t answer;
};

// An array and not a literal, since the dispatch takes a pointer to non-const data. Opcode 4 logs
// its contents, hence "setProgramName(name);" in the table.
char textArgument[32] = "name";

// Opcodes 16 to 18, 20 and 21 get an editor and non-zero arguments, to show that they reach
// nothing even then. In 23 and 24 an index other than 0, be it 7 or -1, means a preset.
const DispatchCase dispatchCases[] = {
    // opcode index value ptr   opt     editor reached                                answer
    {0, 0, 0, false, 0.0f, false, "open;", 0},
    {1, 0, 0, false, 0.0f, false, "close;", 0},
    {2, 0, 4, false, 0.0f, false, "setProgram(4);", 0}, // programCount - 1 passes
    {2, 0, 5, false, 0.0f, false, "", 0},               // programCount is ignored
    {2, 0, 900, false, 0.0f, false, "", 0},
    {2, 0, -2, false, 0.0f, false, "setProgram(-2);", 0}, // signed comparison: passes
    {3, 0, 0, false, 0.0f, false, "getProgram;", 3},
    {4, 0, 0, true, 0.0f, false, "setProgramName(name);", 0},
    {5, 0, 0, true, 0.0f, false, "getProgramName;", 0},
    {6, 9, 0, true, 0.0f, false, "getParameterUnit(9);", 0}, // the index is never checked
    {7, -1, 0, true, 0.0f, false, "getParameterText(-1);", 0},
    {8, 2, 0, true, 0.0f, false, "getParameterName(2);", 0},
    {9, 0, 0, false, 0.0f, false, "getMeterLevel;", 0},
    {10, 0, 0, false, 48000.0f, false, "setSampleRate(48000);", 0},
    {11, 0, 512, false, 0.0f, false, "setBlockSize(512);", 0},
    {12, 0, 0, false, 0.0f, false, "suspend;", 0},
    {12, 0, 1, false, 0.0f, false, "resume;", 0},
    {12, 0, -7, false, 0.0f, false, "resume;", 0},
    {13, 0, 0, true, 0.0f, false, "", 0},
    {13, 0, 0, true, 0.0f, true, "getRectangle(p);", 41},
    {14, 0, 0, true, 0.0f, false, "", 0},
    {14, 0, 0, true, 0.0f, true, "editor.open(p);", 42},
    {15, 0, 0, false, 0.0f, false, "", 0},
    {15, 0, 0, false, 0.0f, true, "editor.close;", 0},
    {16, 1, 1, true, 1.0f, true, "", 0},
    {17, 1, 1, true, 1.0f, true, "", 0},
    {18, 1, 1, true, 1.0f, true, "", 0},
    {19, 0, 0, false, 0.0f, false, "", 0},
    {19, 0, 0, false, 0.0f, true, "editor.idle;", 0},
    {20, 1, 1, true, 1.0f, true, "", 0},
    {21, 1, 1, true, 1.0f, true, "", 0},
    {22, 5, 6, true, 7.0f, false, "", fourCharCode("NvEf")},
    {23, 0, 0, true, 0.0f, false, "getStateBlock(p,false);", 77},
    {23, 7, 0, true, 0.0f, false, "getStateBlock(p,true);", 77},
    {24, 0, 300, true, 0.0f, false, "setStateBlock(p,300,false);", 78},
    {24, -1, 300, false, 0.0f, false, "setStateBlock(null,300,true);", 78},
    {25, 0, 0, false, 0.0f, false, "", 0}, // the extended range is not the base's
    {76, 0, 0, false, 0.0f, false, "", 0},
    {-1, 0, 0, false, 0.0f, false, "", 0},
    {INT32_MIN, 0, 0, false, 0.0f, false, "", 0},
};

void PrintTo(const DispatchCase& c, std::ostream* os)
{
    *os << "opcode " << c.opcode << " index " << c.index << " value " << c.value
        << (c.withEditor ? " with editor" : "");
}

class CoreDispatch : public testing::TestWithParam<DispatchCase> {};

TEST_P(CoreDispatch, ReachesItsOperationAndAnswers)
{
    const DispatchCase& c = GetParam();
    // A fresh effect for every case, so nothing carries over from one request to the next.
    RecordingEffect effect;
    if (c.withEditor) effect.attachEditor();
    // Cleared once the editor is in place, so the log holds what the dispatch itself caused. The
    // editor's destructor writes to it after the checks below have run.
    log.clear();

    const int32_t answer = effect.dispatch(c.opcode, c.index, c.value, c.pointer ? textArgument : nullptr, c.opt);

    // The whole log is compared, so an additional call fails like a missing one.
    EXPECT_EQ(log, c.reached);
    EXPECT_EQ(answer, c.answer);
}

// Named after the opcode and the operation it reaches ("none" for none), then
// what tells the cases of one opcode apart: the editor, the value, the index.
INSTANTIATE_TEST_SUITE_P(Table, CoreDispatch, testing::ValuesIn(dispatchCases), [](const auto& info) {
    // The test library wants unique names of letters, digits and underscores. The operation alone
    // would not do: the cases of opcode 2 that reach nothing differ in their value, 5 or 900.
    const DispatchCase& c = info.param;
    const std::string reached = caseText(c.reached);
    return "opcode" + caseNumber(c.opcode) + "_" + (reached.empty() ? "none" : reached) +
           (c.withEditor ? "_withEditor" : "") + "_value" + caseNumber(c.value) + "_index" + caseNumber(c.index);
});

TEST(CoreDispatch, MeterLevelScalesTo32767AndTruncates)
{
    // Truncation is towards zero on both sides: 0.5 times 32767 is 16383.5 and gives 16383, and
    // -0.5 gives -16383, not -16384.
    struct {
        float level;
        int32_t answer;
    } const cases[] = {
        {0.0f, 0},
        {0.5f, 16383},
        {1.0f, 32767},
        {-0.5f, -16383},
        // Out of the int32 range or not a number: saturated, 0 for NaN.
        {1.0e9f, INT32_MAX},
        {-1.0e9f, INT32_MIN},
        {INFINITY, INT32_MAX},
        {NAN, 0},
    };
    RecordingEffect effect;
    for (const auto& c : cases) {
        // The override returns this level, so the dispatch receives the number under test.
        effect.meterLevel = c.level;
        EXPECT_EQ(effect.dispatch(9, 0, 0, nullptr, 0.0f), c.answer) << "level " << c.level;
    }
}

TEST(CoreDispatch, SetProgramWithinCountIsStoredByTheBase)
{
    // Overrides process alone, so the base's own setProgram and getProgram do the work; the
    // recording effect would hide them.
    class Plain : public AudioEffect {
      public:
        Plain() : AudioEffect(nullptr, 4, 0) {}
        void process(float**, float**, int32_t) override {}
    } effect;
    effect.dispatch(2, 0, 3, nullptr, 0.0f);
    EXPECT_EQ(effect.dispatch(3, 0, 0, nullptr, 0.0f), 3);
    // Program 4 of four is out of range. The request is dropped, not clamped or reported, so the 3
    // stored before remains.
    effect.dispatch(2, 0, 4, nullptr, 0.0f);
    EXPECT_EQ(effect.getProgram(), 3);
}

TEST(CoreDispatch, BaseTextOperationsWriteEmptyStrings)
{
    class Plain : public AudioEffect {
      public:
        Plain() : AudioEffect(nullptr, 1, 1) {}
        void process(float**, float**, int32_t) override {}
    } effect;
    // Opcode 4 sets a name and yet is in the list: the base clears the text it is given there too.
    for (int32_t opcode : {4, 5, 6, 7, 8}) {
        // Filled beforehand, so that a write can be seen. After the call the bytes are a zero and
        // then "ull": the 'u' still in place shows that one byte was written.
        char text[8] = "full";
        effect.dispatch(opcode, 0, 0, text, 0.0f);
        EXPECT_STREQ(text, "") << "opcode " << opcode;
        EXPECT_EQ(text[1], 'u') << "opcode " << opcode << " wrote more than the terminator";
    }
}

TEST(CoreDispatch, DestructorDestroysTheEditor)
{
    // Entries from earlier tests would otherwise still be in the log.
    log.clear();
    {
        // The braces end the effect's life before the log is checked.
        RecordingEffect effect;
        effect.attachEditor();
    }
    // An exact match, so the editor must be destroyed once and not closed on the way.
    EXPECT_EQ(log, "~editor;");
}

} // namespace
