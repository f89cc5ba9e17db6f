#pragma once

#include <cstdint>

#include "EffectDescriptor.h"

class EffectEditor;

// The root of every effect class. It embeds the descriptor handed to the host,
// turns the host's numbered requests into virtual calls, wraps the core host
// requests and offers setters for the descriptor's flags and numbers.
//
// Every operation has a default, except process. The virtual operations are
// declared in the order of their slots; derived classes keep that order.
// Unless noted, an operation runs on whatever thread the host calls from.
class AudioEffect {
  public:
    AudioEffect(HostCallback hostCallback, int32_t programCount, int32_t parameterCount);
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // ---- Lifetime -------------------------------------------------------------------
    // Destroys the editor, if any. Only the descriptor's dispatch entry (close) destroys an effect.
    virtual ~AudioEffect();

    // ---- Parameters (set-parameter and get-parameter entries) -------------------------
    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual float getParameter(int32_t /*index*/) { return 0.0f; }
    // Stores through setParameter, then tells the host (HostOpcode 0).
    virtual void setParameterAndNotify(int32_t index, float value);

    // ---- Processing (process and overwrite-process entries; the audio thread) ------------
    // Adds to the outputs. No default: every concrete effect provides one.
    virtual void process(float** inputs, float** outputs, int32_t frameCount) = 0;
    // Replaces the outputs.
    virtual void processOverwrite(float** /*inputs*/, float** /*outputs*/, int32_t /*frameCount*/) {}

    // ---- Requests (dispatch entry) -----------------------------------------------------
    // EffectOpcode 0 to 24; every other number answers 0.
    virtual int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float opt);

    virtual void open() {}                                                          // EffectOpcode 0
    virtual void close() {}                                                         // EffectOpcode 1
    virtual int32_t getProgram() { return currentProgram; }                         // EffectOpcode 3
    virtual void setProgram(int32_t program) { currentProgram = program; }          // EffectOpcode 2
    virtual void setProgramName(char* name) { *name = 0; }                          // EffectOpcode 4
    virtual void getProgramName(char* name) { *name = 0; }                          // EffectOpcode 5
    virtual void getParameterUnit(int32_t /*index*/, char* text) { *text = 0; }     // EffectOpcode 6
    virtual void getParameterText(int32_t /*index*/, char* text) { *text = 0; }     // EffectOpcode 7
    virtual void getParameterName(int32_t /*index*/, char* text) { *text = 0; }     // EffectOpcode 8
    virtual float getMeterLevel() { return 0.0f; }                                  // EffectOpcode 9
    virtual int32_t getStateBlock(void* /*block*/, bool /*isPreset*/) { return 0; } // EffectOpcode 23
    virtual int32_t setStateBlock(void* /*block*/, int32_t /*length*/, bool /*isPreset*/) { return 0; } // 24
    virtual void setSampleRate(float rate) { sampleRate = rate; } // EffectOpcode 10
    virtual void setBlockSize(int32_t size) { blockSize = size; } // EffectOpcode 11
    virtual void suspend() {}                                     // EffectOpcode 12, value 0
    virtual void resume() {}                                      // EffectOpcode 12, value not 0

    // ---- Descriptor setters (for derived classes) ----------------------------------------
    virtual void setEffectId(int32_t id) { descriptor.effectId = id; }
    virtual void setInputCount(int32_t count) { descriptor.inputCount = count; }
    virtual void setOutputCount(int32_t count) { descriptor.outputCount = count; }
    virtual void setHasMeter(bool state);
    virtual void setHasClipIndicator(bool state);
    virtual void setCanMono(bool state);
    virtual void setCanOverwrite(bool state);
    virtual void setProgramsAsBlocks(bool state);
    virtual void setRealtimeQuality(int32_t quality) { descriptor.realtimeQuality = quality; }
    virtual void setOfflineQuality(int32_t quality) { descriptor.offlineQuality = quality; }
    virtual void setLatency(int32_t samples) { descriptor.latency = samples; }

    // ---- Field readers ---------------------------------------------------------------------
    virtual float getSampleRate() { return sampleRate; }
    virtual int32_t getBlockSize() { return blockSize; }

    // ---- Core host requests (HostOpcode 1 to 4) -------------------------------------------
    virtual int32_t getHostVersion();               // 1 without a callback or when the host answers 0
    virtual int32_t getHostCurrentId();             // 0 without a callback
    virtual int32_t hostIdle();                     // 0 without a callback
    virtual bool isInputConnected(int32_t input);   // true without a callback; host answer 0 means connected
    virtual bool isOutputConnected(int32_t output); // likewise

    // ---- Value texts: at most 8 characters and the terminator --------------------------------
    virtual void decibelsToText(float value, char* text);
    virtual void samplesToHertzText(float samples, char* text);
    virtual void samplesToMillisecondsText(float samples, char* text);
    virtual void floatToText(float value, char* text);
    virtual void integerToText(int32_t value, char* text);

    // The record handed to the host; its address is what SFXPluginMain returns.
    EffectDescriptor* getDescriptor() { return &descriptor; }

  protected:
    void setFlag(uint32_t bit, bool state)
    {
        descriptor.flags = state ? (descriptor.flags | bit) : (descriptor.flags & ~bit);
    }
    int32_t sendToHost(int32_t opcode, int32_t index, int32_t value, void* pointer, float opt)
    {
        return hostCallback(&descriptor, opcode, index, value, pointer, opt);
    }

    float sampleRate;
    EffectEditor* editor;
    HostCallback hostCallback;
    int32_t programCount;
    int32_t parameterCount;
    int32_t currentProgram;
    int32_t blockSize;
    EffectDescriptor descriptor;
};

// The effect object that sits behind a descriptor.
inline AudioEffect* effectOf(EffectDescriptor* descriptor) { return static_cast<AudioEffect*>(descriptor->object); }
