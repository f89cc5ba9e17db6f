/*
 * Routes each request from the static callback to the live host, which logs it before choosing an
 * answer; a second host or a request without one aborts the process.
 */
#include "TestHost.h"

#include <cstdio>
#include <cstdlib>

#include "HostOpcode.h"

TestHost* TestHost::current = nullptr;

TestHost::TestHost()
{
    if (current) {
        std::fprintf(stderr, "TestHost: only one may be live at a time\n");
        std::abort();
    }
    current = this;
    answers[HostOpcode::hostVersion] = 1;
}

// Frees the slot for the next test's host; an effect that still sends a request before then aborts
// in callback.
TestHost::~TestHost() { current = nullptr; }

int32_t SFX_CALLBACK TestHost::callback(EffectDescriptor* effect, int32_t opcode, int32_t index, int32_t value,
                                        void* pointer, float opt)
{
    if (!current) {
        std::fprintf(stderr, "TestHost: request %d with no live host\n", opcode);
        std::abort();
    }
    return current->respond({effect, opcode, index, value, pointer, opt});
}

int32_t TestHost::respond(const HostRequest& request)
{
    // Logged before answering, so the answer function already finds this request last in requests.
    requests.push_back(request);
    // A fixed answer of 0 counts as found too, and keeps answerFunction from being called.
    if (auto found = answers.find(request.opcode); found != answers.end()) return found->second;
    return answerFunction ? answerFunction(request) : 0;
}

std::vector<HostRequest> TestHost::requestsWith(int32_t opcode) const
{
    std::vector<HostRequest> matching;
    for (const HostRequest& request : requests)
        if (request.opcode == opcode) matching.push_back(request);
    return matching;
}
