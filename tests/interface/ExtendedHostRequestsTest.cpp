// The extended host requests: the six values each sends, what it makes of the
// host's answer, and what it answers without a host; then the two refresh
// requests, which keep what the host tells them.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "AudioEffectX.h"
#include "HostOpcode.h"
#include "TestHost.h"

namespace {

// Takes the callback as an argument, so the same class serves the tests with a host and those
// without one.
class PlainEffect : public AudioEffectX {
  public:
    explicit PlainEffect(HostCallback callback) : AudioEffectX(callback, 1, 1) {}
    void process(float**, float**, int32_t) override {}
};

// The table needs just an address that is not null: the recorded request must carry the same
// pointer the caller passed.
char buffer[16];
void* const p = buffer;

using X = AudioEffectX;

// One call, the six values it must send apart from the descriptor, and both answers. Truth rows
// use host answers such as -1, 2 and -2 to show that any nonzero answer becomes 1.
// queryOfflinePass and queryHostCapability do the same although no cast is needed on their result:
// 5 and 7 come back as 1.
struct RequestCase {
    const char* name;
    std::function<int32_t(X&)> call; // the result as an int32; 0 for requests that answer nothing
    // The order of the call need not be the order of the request: requestOfflineStart(p, 2, 3)
    // sends index 3 and value 2, and requestOfflineRead sends its truth argument as index.
    int32_t opcode, index, value;
    void* pointer;
    float opt;
    int32_t hostAnswer;
    int32_t result;
};

// Truth results come back as 1 or 0, answers unchanged.
const RequestCase requestCases[] = {
    {"requestEvents",
     [](X& e) {
         // The host answers 9 here, but the request has no result, so the lambda supplies the 0
         // that the table compares.
         e.requestEvents(5);
         return 0;
     },
     6, 0, 5, nullptr, 0.0f, 9, 0},
    {"queryHostTime", [](X& e) { return e.queryHostTime(3); }, 7, 0, 3, nullptr, 0.0f, 0x10000, 0x10000},
    {"queryTempo", [](X& e) { return e.queryTempo(44100); }, 10, 0, 44100, nullptr, 0.0f, 1200000, 1200000},
    {"queryAutomatableCount", [](X& e) { return e.queryAutomatableCount(); }, 11, 0, 0, nullptr, 0.0f, 4, 4},
    {"queryQuantization", [](X& e) { return e.queryQuantization(); }, 12, 0, 0, nullptr, 0.0f, -8, -8},
    {"announceIoChange negative", [](X& e) { return int32_t(e.announceIoChange()); }, 13, 0, 0, nullptr, 0.0f, -1, 1},
    {"announceIoChange zero", [](X& e) { return int32_t(e.announceIoChange()); }, 13, 0, 0, nullptr, 0.0f, 0, 0},
    {"requestIdle", [](X& e) { return int32_t(e.requestIdle()); }, 14, 0, 0, nullptr, 0.0f, 1, 1},
    {"requestWindowSize", [](X& e) { return int32_t(e.requestWindowSize(64, 48)); }, 15, 64, 48, nullptr, 0.0f, 2, 1},
    {"queryInputLatency", [](X& e) { return e.queryInputLatency(); }, 18, 0, 0, nullptr, 0.0f, 256, 256},
    {"queryOutputLatency", [](X& e) { return e.queryOutputLatency(); }, 19, 0, 0, nullptr, 0.0f, 512, 512},
    // The argument is not carried.
    {"queryPreviousEffect", [](X& e) { return e.queryPreviousEffect(3); }, 20, 0, 0, nullptr, 0.0f, 0x1000, 0x1000},
    {"queryNextEffect", [](X& e) { return e.queryNextEffect(3); }, 21, 0, 0, nullptr, 0.0f, -8, -8},
    {"queryOutputMode", [](X& e) { return e.queryOutputMode(); }, 22, 0, 0, nullptr, 0.0f, 1, 1},
    {"queryProcessLevel", [](X& e) { return e.queryProcessLevel(); }, 23, 0, 0, nullptr, 0.0f, 2, 2},
    {"queryAutomationState", [](X& e) { return e.queryAutomationState(); }, 24, 0, 0, nullptr, 0.0f, 3, 3},
    {"requestOfflineRead", [](X& e) { return int32_t(e.requestOfflineRead(p, 5, true)); }, 26, 1, 5, p, 0.0f, 1, 1},
    {"requestOfflineRead no", [](X& e) { return int32_t(e.requestOfflineRead(p, 5, false)); }, 26, 0, 5, p, 0.0f, 0, 0},
    {"requestOfflineWrite", [](X& e) { return int32_t(e.requestOfflineWrite(p, 6)); }, 27, 0, 6, p, 0.0f, -2, 1},
    {"requestOfflineStart", [](X& e) { return int32_t(e.requestOfflineStart(p, 2, 3)); }, 25, 3, 2, p, 0.0f, 1, 1},
    {"queryOfflinePass", [](X& e) { return e.queryOfflinePass(); }, 28, 0, 0, nullptr, 0.0f, 5, 1},
    {"queryOfflinePass zero", [](X& e) { return e.queryOfflinePass(); }, 28, 0, 0, nullptr, 0.0f, 0, 0},
    {"queryOfflineMetaPass", [](X& e) { return e.queryOfflineMetaPass(); }, 29, 0, 0, nullptr, 0.0f, -1, 1},
    {"announceOutputSampleRate",
     [](X& e) {
         // The rate travels in opt as a float, and the index and the value stay 0.
         e.announceOutputSampleRate(96000.0f);
         return 0;
     },
     30, 0, 0, nullptr, 96000.0f, 1, 0},
    {"queryHostInputLayout", [](X& e) { return e.queryHostInputLayout(); }, 49, 0, 0, nullptr, 0.0f, 0x2000, 0x2000},
    {"queryHostOutputLayout", [](X& e) { return e.queryHostOutputLayout(); }, 31, 0, 0, nullptr, 0.0f, 0x3000, 0x3000},
    {"queryHostVendorText", [](X& e) { return int32_t(e.queryHostVendorText(p)); }, 32, 0, 0, p, 0.0f, 1, 1},
    {"queryHostProductText", [](X& e) { return int32_t(e.queryHostProductText(p)); }, 33, 0, 0, p, 0.0f, 0, 0},
    {"queryHostVendorVersion", [](X& e) { return e.queryHostVendorVersion(); }, 34, 0, 0, nullptr, 0.0f, 1300, 1300},
    {"sendHostVendorRequest", [](X& e) { return e.sendHostVendorRequest(1, 2, p, 0.5f); }, 35, 1, 2, p, 0.5f, 77, 77},
    {"queryHostCapability", [](X& e) { return e.queryHostCapability(p); }, 37, 0, 0, p, 0.0f, 7, 1},
    {"queryHostCapability zero", [](X& e) { return e.queryHostCapability(p); }, 37, 0, 0, p, 0.0f, 0, 0},
    {"queryHostLanguage", [](X& e) { return e.queryHostLanguage(); }, 38, 0, 0, nullptr, 0.0f, 2, 2},
    {"requestOpenWindow", [](X& e) { return e.requestOpenWindow(p); }, 39, 0, 0, p, 0.0f, 0x4000, 0x4000},
    {"requestCloseWindow", [](X& e) { return int32_t(e.requestCloseWindow(p)); }, 40, 0, 0, p, 0.0f, 1, 1},
    {"queryHostDirectory", [](X& e) { return e.queryHostDirectory(); }, 41, 0, 0, nullptr, 0.0f, 0x5000, 0x5000},
    {"requestDisplayUpdate", [](X& e) { return int32_t(e.requestDisplayUpdate()); }, 42, 0, 0, nullptr, 0.0f, 1, 1},
    {"beginParameterEdit", [](X& e) { return int32_t(e.beginParameterEdit(2)); }, 43, 2, 0, nullptr, 0.0f, 1, 1},
    {"endParameterEdit", [](X& e) { return int32_t(e.endParameterEdit(2)); }, 44, 2, 0, nullptr, 0.0f, 0, 0},
    {"requestFileSelector", [](X& e) { return int32_t(e.requestFileSelector(p)); }, 45, 0, 0, p, 0.0f, 3, 1},
};

// Shows the row's name in a failure message in place of the raw bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class ExtendedHostRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(ExtendedHostRequest, SendsItsArgumentsAndConvertsTheAnswer)
{
    const RequestCase& c = GetParam();
    TestHost host;
    // The answer is tied to the opcode, so a request sent with another opcode would not get it.
    host.answer(c.opcode, c.hostAnswer);
    PlainEffect effect(TestHost::callback);

    EXPECT_EQ(c.call(effect), c.result);
    const HostRequest expected{effect.getDescriptor(), c.opcode, c.index, c.value, c.pointer, c.opt};
    // One call must send one request. Stopping here also keeps the next line from reading an empty
    // list.
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0], expected);
}

// Every kind of result falls back to 0, false or nothing.
TEST_P(ExtendedHostRequest, WithoutACallbackSendsNothingAndAnswersZero)
{
    PlainEffect effect(nullptr);
    // One expected value does for the whole table, so a row needs no fallback of its own, unlike
    // the core requests, where some fall back to 1.
    EXPECT_EQ(GetParam().call(effect), 0);
}

// Names may contain only letters, digits and underscores: "announceIoChange zero" becomes
// "announceIoChange_zero". Two rows must therefore not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Table, ExtendedHostRequest, testing::ValuesIn(requestCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(ExtendedHostRequest, FileSelectorWithoutASelectorDoesNotAsk)
{
    TestHost host;
    // The host is ready to answer 1, so a false result must come from the null check and not from
    // the host.
    host.answer(HostOpcode::fileSelector, 1);
    PlainEffect effect(TestHost::callback);
    EXPECT_FALSE(effect.requestFileSelector(nullptr));
    EXPECT_TRUE(host.requests.empty());
}

// An effect whose setters must not run: the refresh requests write the fields.
class RefreshingEffect : public PlainEffect {
  public:
    using PlainEffect::PlainEffect;
    // Counts without calling the base class, so a refresh that went through the setters would
    // raise the count and leave the fields unchanged.
    void setSampleRate(float) override { ++setterCalls; }
    void setBlockSize(int32_t) override { ++setterCalls; }
    int setterCalls = 0;
};

TEST(RefreshRequests, KeepPositiveAnswersOnly)
{
    // The steps run on one effect, and each builds on the one before. After 48000, the answers -1
    // and 0 leave 48000 in place; after 512, INT32_MIN leaves 512. INT32_MAX is accepted, but a
    // float has 24 significant bits, so as a sample rate it is rounded up to 2147483648.
    // Reordering the steps changes the expected numbers.
    struct Step {
        int32_t hostAnswer;
        float sampleRate;
        int32_t blockSize;
    } const steps[] = {
        {48000, 48000.0f, 48000}, {-1, 48000.0f, 48000},    {0, 48000.0f, 48000},
        {512, 512.0f, 512},       {INT32_MIN, 512.0f, 512}, {INT32_MAX, 2147483648.0f, INT32_MAX}, // the nearest float
    };
    TestHost host;
    RefreshingEffect effect(TestHost::callback);
    for (const Step& step : steps) {
        // Both opcodes get the same answer in every step, replacing the one from the step before.
        host.answer(HostOpcode::sampleRate, step.hostAnswer);
        host.answer(HostOpcode::blockSize, step.hostAnswer);
        // A refresh returns the value now kept, not the raw answer: for -1 it returns the earlier
        // 48000. The getter below confirms that the field agrees.
        EXPECT_EQ(effect.refreshSampleRate(), step.sampleRate) << "host answer " << step.hostAnswer;
        EXPECT_EQ(effect.getSampleRate(), step.sampleRate);
        EXPECT_EQ(effect.refreshBlockSize(), step.blockSize) << "host answer " << step.hostAnswer;
        EXPECT_EQ(effect.getBlockSize(), step.blockSize);
    }
    EXPECT_EQ(effect.setterCalls, 0);
    // Refused answers cost a request too: six steps with two refreshes each make 12.
    ASSERT_EQ(host.requests.size(), 2 * std::size(steps));
    // The sample rate is refreshed first in each step, so request 0 is opcode 16 and request 1 is
    // opcode 17.
    EXPECT_EQ(host.requests[0], (HostRequest{effect.getDescriptor(), 16, 0, 0, nullptr, 0.0f}));
    EXPECT_EQ(host.requests[1], (HostRequest{effect.getDescriptor(), 17, 0, 0, nullptr, 0.0f}));
}

TEST(RefreshRequests, WithoutACallbackAnswerTheConstructorsValues)
{
    // With no host to ask, both refreshes return the fields as the base constructor set them.
    RefreshingEffect effect(nullptr);
    EXPECT_EQ(effect.refreshSampleRate(), 44100.0f);
    EXPECT_EQ(effect.refreshBlockSize(), 1024);
}

} // namespace
