#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <lilv/lilv.h>

// A small LV2 host on lilv, for the tests: a world that has loaded the build's
// bundle, and instances of its plug-ins with their ports connected to buffers
// of the host's own.
class LilvTestWorld {
  public:
    explicit LilvTestWorld(const std::string& bundleFolder);
    ~LilvTestWorld();
    LilvTestWorld(const LilvTestWorld&) = delete;
    LilvTestWorld& operator=(const LilvTestWorld&) = delete;

    // The plug-in with this URI; throws when the world does not know it.
    const LilvPlugin* plugin(const std::string& uri) const;
    LilvWorld* world() const { return world_; }

  private:
    LilvWorld* world_;
};

// The four controls as a user sets them.
struct GateControls {
    float threshold = -48.1647987f;
    float releaseTime = 100.0f;
    float releaseSensitivity = 10.0f;
    float attackSensitivity = 50.0f;
};

// One instance. Audio ports are connected per block (in place or not);
// controls live in the instance and reach the plug-in at the next run.
class LilvTestInstance {
  public:
    // Answers an instance that holds no plug-in when instantiate refused.
    LilvTestInstance(const LilvTestWorld& testWorld, const std::string& uri, double sampleRate);
    ~LilvTestInstance();
    LilvTestInstance(const LilvTestInstance&) = delete;
    LilvTestInstance& operator=(const LilvTestInstance&) = delete;

    bool valid() const { return instance != nullptr; }
    int32_t channels() const { return channelCount; }

    void activate();
    void deactivate();

    void setControls(const GateControls& controls);
    // Runs one block: channel c from inputs[c] to outputs[c] (the same
    // buffer for in place).
    void run(const std::vector<float*>& inputs, const std::vector<float*>& outputs, uint32_t frames);

    float latency() const { return latencyValue; }
    float gain() const { return gainValue; }

  private:
    uint32_t portIndex(const char* symbol) const;

    LilvWorld* world;
    const LilvPlugin* plugin;
    LilvInstance* instance = nullptr;
    int32_t channelCount = 0;
    std::vector<uint32_t> inputPorts, outputPorts;
    std::array<float, 4> controlValues{};
    float latencyValue = -1.0f;
    float gainValue = 1.0f;
    bool active = false;
};
