#include "AudioEffect.h"

// Placeholder bodies; the conversions land with the value-text work.
void AudioEffect::decibelsToText(float, char* text) { *text = 0; }
void AudioEffect::samplesToHertzText(float, char* text) { *text = 0; }
void AudioEffect::samplesToMillisecondsText(float, char* text) { *text = 0; }
void AudioEffect::floatToText(float, char* text) { *text = 0; }
void AudioEffect::integerToText(int32_t, char* text) { *text = 0; }
