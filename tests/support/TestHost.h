#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "EffectDescriptor.h"

// One request an effect sent to the host.
struct HostRequest {
    EffectDescriptor* effect;
    int32_t opcode;
    int32_t index;
    int32_t value;
    void* pointer;
    float opt;

    bool operator==(const HostRequest&) const = default;
};

// A host for tests: records every request sent through its callback and
// answers as the test configures it. A HostCallback carries no user data, so
// the one live TestHost is found through a static; tests create one at a time.
class TestHost {
  public:
    TestHost();
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The function to hand to an effect or to SFXPluginMain.
    static int32_t SFX_CALLBACK callback(EffectDescriptor* effect, int32_t opcode, int32_t index, int32_t value,
                                         void* pointer, float opt);

    // Answers: a per-opcode fixed answer, else the answer function, else 0.
    // The host-version request answers 1 unless set otherwise.
    void answer(int32_t opcode, int32_t result) { answers[opcode] = result; }
    std::map<int32_t, int32_t> answers;
    std::function<int32_t(const HostRequest&)> answerFunction;

    std::vector<HostRequest> requests;

    // The requests with the given opcode, in order.
    std::vector<HostRequest> requestsWith(int32_t opcode) const;

  private:
    int32_t respond(const HostRequest& request);
    static TestHost* current;
};
