/*
 * Loads a bundle into a lilv world and drives single plug-in instances from it. An instance finds
 * its ports by symbol, then connects the control, latency and gain ports once to members of its
 * own, while run connects the audio ports anew for its block. The world must outlive its
 * instances, which keep its pointers. A caller checks valid() first, then calls activate, run and
 * deactivate in that order.
 */
#include "LilvTestHost.h"

#include <stdexcept>

LilvTestWorld::LilvTestWorld(const std::string& bundleFolder) : world_(lilv_world_new())
{
    // An LV2 bundle URI ends in a slash, hence the one added to the folder.
    LilvNode* bundle = lilv_new_file_uri(world_, nullptr, (bundleFolder + "/").c_str());
    lilv_world_load_bundle(world_, bundle);
    lilv_node_free(bundle);
}

LilvTestWorld::~LilvTestWorld() { lilv_world_free(world_); }

const LilvPlugin* LilvTestWorld::plugin(const std::string& uri) const
{
    LilvNode* node = lilv_new_uri(world_, uri.c_str());
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    lilv_node_free(node);
    if (!found) throw std::runtime_error("no plug-in " + uri);
    return found;
}

LilvTestInstance::LilvTestInstance(const LilvTestWorld& testWorld, const std::string& uri, double sampleRate)
    : world(testWorld.world()), plugin(testWorld.plugin(uri))
{
    // Besides an input and an output per channel there are six ports: 2 * 1 + 6 = 8 means mono,
    // and the stereo plug-in has 10.
    channelCount = lilv_plugin_get_num_ports(plugin) == 8 ? 1 : 2;
    const char* inputs[] = {"in", "in_l", "in_r"};
    const char* outputs[] = {"out", "out_l", "out_r"};
    for (int32_t c = 0; c < channelCount; ++c) {
        inputPorts.push_back(portIndex(inputs[channelCount == 1 ? 0 : 1 + c]));
        outputPorts.push_back(portIndex(outputs[channelCount == 1 ? 0 : 1 + c]));
    }
    instance = lilv_plugin_instantiate(plugin, sampleRate, nullptr);
    // A refused rate leaves instance null, and connecting a port would dereference it.
    if (!instance) return;
    setControls(GateControls{});
    const char* controls[] = {"threshold", "release_time", "release_sensitivity", "attack_sensitivity"};
    // The plug-in keeps these addresses, so setControls only has to overwrite the values; with
    // copying deleted, the addresses hold for the instance's life.
    for (size_t i = 0; i < controlValues.size(); ++i)
        lilv_instance_connect_port(instance, portIndex(controls[i]), &controlValues[i]);
    lilv_instance_connect_port(instance, portIndex("latency"), &latencyValue);
    lilv_instance_connect_port(instance, portIndex("gain"), &gainValue);
}

LilvTestInstance::~LilvTestInstance()
{
    if (!instance) return;
    if (active) lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

uint32_t LilvTestInstance::portIndex(const char* symbol) const
{
    LilvNode* node = lilv_new_string(world, symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node);
    lilv_node_free(node);
    if (!port) throw std::runtime_error(std::string("no port ") + symbol);
    return lilv_port_get_index(plugin, port);
}

void LilvTestInstance::activate()
{
    lilv_instance_activate(instance);
    active = true;
}

void LilvTestInstance::deactivate()
{
    lilv_instance_deactivate(instance);
    active = false;
}

void LilvTestInstance::setControls(const GateControls& controls)
{
    controlValues = {controls.threshold, controls.releaseTime, controls.releaseSensitivity, controls.attackSensitivity};
}

void LilvTestInstance::run(const std::vector<float*>& inputs, const std::vector<float*>& outputs, uint32_t frames)
{
    for (int32_t c = 0; c < channelCount; ++c) {
        // A null pointer here leaves the port unconnected.
        lilv_instance_connect_port(instance, inputPorts[c], inputs[c]);
        lilv_instance_connect_port(instance, outputPorts[c], outputs[c]);
    }
    lilv_instance_run(instance, frames);
}
