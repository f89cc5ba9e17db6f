#pragma once

#include <cstdint>

// The plug-in's controls show the gate's parameters in the units a user reads
// (the threshold in dB, the others as whole numbers). The engine works on
// natural values, and the module reaches them only through the parameter
// scales, from a normalized value. These functions choose that normalized
// value for a control value and answer the natural value the scale makes of
// it, so that the plug-in and the module, given the same settings, hold the
// same natural values to the bit and so give the same samples.
//
// They allocate nothing and take no lock (the threshold costs about thirty
// evaluations of the scale): the audio path calls them when a control moves.

// The threshold for a level in dB. The normalized value is the edge, toward
// 0 dB, of those whose level is at most decibels: the highest level the
// scale reaches without exceeding it. For a whole number of dB this is the
// value that setting the parameter by its text (sfxhost's --set) chooses.
// Levels are clamped to -144 to -12 dB. The control's default,
// defaultThresholdDecibels, and a NaN stand for the default program's
// threshold, 2^-8, which the scale itself does not reach.
float thresholdFromDecibels(float decibels);

// Release time, release sensitivity or attack sensitivity (GateParameter
// indices 1 to 3) for a control value: rounded half away from zero to a whole
// number, as the scale rounds, and clamped to the parameter's range (1 to
// 5000, 1 to 100). A NaN stands for the default program's value.
float wholeValueFromControl(int32_t index, float value);

// The threshold control's default: the default program's threshold in dB as a
// 32-bit float, -48.1647987 (20 log10 2^-8), written so in the description.
float defaultThresholdDecibels();
