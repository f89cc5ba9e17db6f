// The core host requests: what each sends, and what it makes of the answer,
// with a host and without one.

#include <gtest/gtest.h>

#include <functional>

#include "AudioEffect.h"
#include "TestHost.h"

namespace {

// Records its last setParameter call, so a test can tell that the override ran and with what. The
// base gets one program and two parameters.
class PlainEffect : public AudioEffect {
  public:
    explicit PlainEffect(HostCallback callback) : AudioEffect(callback, 1, 2) {}
    void process(float**, float**, int32_t) override {}
    void setParameter(int32_t index, float value) override
    {
        lastIndex = index;
        lastValue = value;
    }
    // Neither start value is one the tests pass in, so a call that did not arrive shows up in both
    // fields.
    int32_t lastIndex = -1;
    float lastValue = 0.0f;
};

struct RequestCase {
    const char* name;
    // Truth results are cast to int32_t inside the lambda, so one table can hold both kinds of
    // request.
    std::function<int32_t(AudioEffect&)> call;
    int32_t opcode, index, value;
    float opt;
    int32_t hostAnswer;
    int32_t result;            // with the host answering hostAnswer
    int32_t resultWithoutHost; // with no callback
};

// Opcode 4 counts an answer of 0 as connected and any of the others tried, 1 or -1, as not. Inputs
// and outputs share it and differ in the value, 0 or 1. A version answered as 0 becomes 1, which
// is also the fallback.
const RequestCase requestCases[] = {
    {"getHostVersion", [](AudioEffect& e) { return e.getHostVersion(); }, 1, 0, 0, 0.0f, 2, 2, 1},
    {"getHostVersion answered 0", [](AudioEffect& e) { return e.getHostVersion(); }, 1, 0, 0, 0.0f, 0, 1, 1},
    {"getHostCurrentId", [](AudioEffect& e) { return e.getHostCurrentId(); }, 2, 0, 0, 0.0f, 1234, 1234, 0},
    {"hostIdle", [](AudioEffect& e) { return e.hostIdle(); }, 3, 0, 0, 0.0f, -5, -5, 0},
    {"isInputConnected connected", [](AudioEffect& e) { return int32_t(e.isInputConnected(1)); }, 4, 1, 0, 0.0f, 0, 1,
     1},
    {"isInputConnected not", [](AudioEffect& e) { return int32_t(e.isInputConnected(0)); }, 4, 0, 0, 0.0f, 1, 0, 1},
    {"isOutputConnected connected", [](AudioEffect& e) { return int32_t(e.isOutputConnected(1)); }, 4, 1, 1, 0.0f, 0, 1,
     1},
    {"isOutputConnected not", [](AudioEffect& e) { return int32_t(e.isOutputConnected(1)); }, 4, 1, 1, 0.0f, 1, 0, 1},
    {"isOutputConnected negative", [](AudioEffect& e) { return int32_t(e.isOutputConnected(3)); }, 4, 3, 1, 0.0f, -1, 0,
     1},
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class CoreHostRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(CoreHostRequest, SendsItsArgumentsAndConvertsTheAnswer)
{
    const RequestCase& c = GetParam();
    TestHost host;
    // Set before the call, because the request is answered while the call runs.
    host.answer(c.opcode, c.hostAnswer);
    PlainEffect effect(TestHost::callback);

    EXPECT_EQ(c.call(effect), c.result);
    // The effect identifies itself by its descriptor; none of these requests carries a pointer.
    const HostRequest expected{effect.getDescriptor(), c.opcode, c.index, c.value, nullptr, c.opt};
    // ASSERT stops the test here, since requests[0] must not be read from an empty list. A count
    // of one also shows that constructing the effect sends nothing.
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0], expected);
}

TEST_P(CoreHostRequest, WithoutACallbackAnswersItsFallback)
{
    const RequestCase& c = GetParam();
    PlainEffect effect(nullptr);
    EXPECT_EQ(c.call(effect), c.resultWithoutHost);
}

// Test names may hold only letters, digits and underscores, so "hostIdle" stays and
// "getHostVersion answered 0" becomes "getHostVersion_answered_0".
INSTANTIATE_TEST_SUITE_P(Table, CoreHostRequest, testing::ValuesIn(requestCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(SetParameterAndNotify, StoresThroughTheOverrideThenTellsTheHost)
{
    TestHost host;
    PlainEffect effect(TestHost::callback);
    effect.setParameterAndNotify(2, 0.25f);
    EXPECT_EQ(effect.lastIndex, 2);
    EXPECT_EQ(effect.lastValue, 0.25f);
    ASSERT_EQ(host.requests.size(), 1u);
    // Opcode 0 carries the parameter index as index and the parameter value as opt; the integer
    // value stays 0.
    EXPECT_EQ(host.requests[0], (HostRequest{effect.getDescriptor(), 0, 2, 0, nullptr, 0.25f}));
}

TEST(SetParameterAndNotify, WithoutACallbackOnlyStores)
{
    PlainEffect effect(nullptr);
    effect.setParameterAndNotify(1, 0.5f);
    EXPECT_EQ(effect.lastIndex, 1);
    EXPECT_EQ(effect.lastValue, 0.5f);
}

} // namespace
