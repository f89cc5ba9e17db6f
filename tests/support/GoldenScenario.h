#pragma once

#include <vector>

#include "PluginModule.h"

// A fixed host session with a noise-gate module, the same on every target, so
// that the outputs of builds for different targets can be compared bit for bit.
// The host keeps the order a host must: probe, open, block size, parameters
// and programs set, resume with two channels at 48000 Hz, blocks of varying size
// (empty ones too) through the overwrite entry with parameter and program
// changes between them, suspend; then resume with one channel (the second input
// unconnected) at 44100 Hz, more blocks, suspend, close. The input is speech-like
// bursts over a noise floor with stretches of digital silence, made by integer
// arithmetic only.
//
// Answers every output sample in the order processed: per block, channel 0's
// frames, then in the two-channel part channel 1's. Throws std::runtime_error
// when the module offers no effect or not two inputs and two outputs.
// Runs one session at a time: a host callback carries no user data.
std::vector<float> runGoldenScenario(sfxhost::loader::PluginEntry entry);
