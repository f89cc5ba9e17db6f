#pragma once

#include <cstdint>

#include "AudioEffect.h"
#include "EffectFlags.h"
#include "HostOpcode.h"
#include "SpeakerLayout.h"

// The extended effect class: answers EffectOpcode 25 to 76 itself and hands
// every other number to AudioEffect::dispatch. Adds no fields.
//
// It continues AudioEffect's slot order with 99 operations. Most are hooks
// with a fixed default that a derived effect overrides to give the host a real
// answer; the defaults ignore their arguments and touch nothing unless noted.
// The host requests send one HostOpcode each and, without a callback, send
// nothing and answer 0, false or nothing. Pointer arguments, and host answers
// that are addresses, pass through untouched: nothing here reads what they
// address.
class AudioEffectX : public AudioEffect {
  public:
    using AudioEffect::AudioEffect;
    ~AudioEffectX() override = default;

    // EffectOpcode 25 to 76; every other number goes to AudioEffect::dispatch.
    int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float opt) override;

    // ---- Editor and events -----------------------------------------------------------------
    virtual EffectEditor* getEditorObject() { return editor; }
    virtual void requestEvents(int32_t value) { askHost(HostOpcode::events, 0, value); }
    virtual int32_t queryHostTime(int32_t value) { return askHost(HostOpcode::hostTime, 0, value); }
    virtual int32_t queryTempo(int32_t value) { return askHost(HostOpcode::tempo, 0, value); }
    virtual int32_t receiveEvents(void* /*events*/) { return 0; } // EffectOpcode 25

    // ---- Parameters and programs ------------------------------------------------------------
    virtual int32_t queryAutomatableCount() { return askHost(HostOpcode::automatableCount); }
    virtual int32_t queryQuantization() { return askHost(HostOpcode::quantization); }
    virtual bool isParameterAutomatable(int32_t /*index*/) { return true; }             // EffectOpcode 26
    virtual bool parameterFromText(int32_t /*index*/, void* /*text*/) { return false; } // EffectOpcode 27
    virtual float readChannelParameter(int32_t /*channel*/, int32_t /*index*/) { return 0.0f; }
    virtual int32_t getCategoryCount() { return 1; } // EffectOpcode 28
    // EffectOpcode 29: the request's value is the category, its index the program.
    virtual bool getProgramNameByIndex(int32_t /*category*/, int32_t /*program*/, void* /*text*/) { return false; }
    virtual bool copyCurrentProgramTo(int32_t /*program*/) { return false; } // EffectOpcode 30

    // ---- Host requests: changes, idle, window ------------------------------------------------
    virtual bool announceIoChange() { return askHost(HostOpcode::ioChange) != 0; }
    virtual bool requestIdle() { return askHost(HostOpcode::idleRequest) != 0; }
    virtual bool requestWindowSize(int32_t width, int32_t height)
    {
        return askHost(HostOpcode::windowSize, width, height) != 0;
    }

    // ---- Sample rate and block size from the host ------------------------------------------
    // Asks the host for its sample rate (HostOpcode 16) and keeps a positive
    // answer; answers sampleRate either way. Writes the field directly.
    virtual float refreshSampleRate();
    // Asks the host for its block size (HostOpcode 17) and keeps a positive
    // answer; answers blockSize either way. Writes the field directly.
    virtual int32_t refreshBlockSize();

    // ---- Host requests: latencies and neighbours --------------------------------------------
    virtual int32_t queryInputLatency() { return askHost(HostOpcode::inputLatency); }
    virtual int32_t queryOutputLatency() { return askHost(HostOpcode::outputLatency); }
    // The argument is accepted and not sent.
    virtual int32_t queryPreviousEffect(int32_t /*unused*/) { return askHost(HostOpcode::previousEffect); }
    virtual int32_t queryNextEffect(int32_t /*unused*/) { return askHost(HostOpcode::nextEffect); }

    // ---- Connections and category ---------------------------------------------------------
    virtual void inputConnectionChanged(int32_t /*index*/, bool /*connected*/) {}                 // EffectOpcode 31
    virtual void outputConnectionChanged(int32_t /*index*/, bool /*connected*/) {}                // EffectOpcode 32
    virtual bool getInputDescription(int32_t /*index*/, void* /*description*/) { return false; }  // EffectOpcode 33
    virtual bool getOutputDescription(int32_t /*index*/, void* /*description*/) { return false; } // 34
    // EffectOpcode 35: 2 when the effect is flagged as an instrument, else 0.
    virtual int32_t getEffectCategory() { return (descriptor.flags & EffectFlags::isInstrument) ? 2 : 0; }

    // ---- Host requests: modes --------------------------------------------------------------
    virtual int32_t queryOutputMode() { return askHost(HostOpcode::outputMode); }
    virtual int32_t queryProcessLevel() { return askHost(HostOpcode::processLevel); }
    virtual int32_t queryAutomationState() { return askHost(HostOpcode::automationState); }

    // ---- Processing flags and position -------------------------------------------------------
    virtual void setAsynchronous(bool state) { setFlag(EffectFlags::asynchronous, state); }
    virtual void setHasOwnBuffer(bool state) { setFlag(EffectFlags::hasOwnBuffer, state); }
    virtual int32_t getProcessPosition() { return 0; }     // EffectOpcode 36
    virtual int32_t getOutputBufferAddress() { return 0; } // EffectOpcode 37

    // ---- Offline processing -----------------------------------------------------------------
    // The requests carry the arguments as named; the flag goes as 1 or 0.
    virtual bool requestOfflineRead(void* pointer, int32_t value, bool index)
    {
        return askHost(HostOpcode::offlineRead, index ? 1 : 0, value, pointer) != 0;
    }
    virtual bool requestOfflineWrite(void* pointer, int32_t value)
    {
        return askHost(HostOpcode::offlineWrite, 0, value, pointer) != 0;
    }
    virtual bool requestOfflineStart(void* pointer, int32_t value, int32_t index)
    {
        return askHost(HostOpcode::offlineStart, index, value, pointer) != 0;
    }
    virtual int32_t queryOfflinePass() { return askHost(HostOpcode::offlinePass) != 0 ? 1 : 0; }
    virtual int32_t queryOfflineMetaPass() { return askHost(HostOpcode::offlineMetaPass) != 0 ? 1 : 0; }
    // EffectOpcode 38: the request's pointer, value, and index as a truth value.
    virtual bool notifyOfflineFiles(void* /*files*/, int32_t /*count*/, bool /*start*/) { return false; }
    // EffectOpcode 39 and 40: the request's pointer, then its value.
    virtual bool prepareOfflineTask(void* /*tasks*/, int32_t /*count*/) { return false; }
    virtual bool runOfflineTask(void* /*tasks*/, int32_t /*count*/) { return false; }
    virtual int32_t getOfflinePassCount() { return 0; }
    virtual int32_t getOfflineMetaPassCount() { return 0; }

    // ---- Host requests: output rate, layouts, vendor -----------------------------------------
    virtual void announceOutputSampleRate(float rate) { askHost(HostOpcode::outputSampleRate, 0, 0, nullptr, rate); }
    virtual int32_t queryHostInputLayout() { return askHost(HostOpcode::hostInputLayout); }
    virtual int32_t queryHostOutputLayout() { return askHost(HostOpcode::hostOutputLayout); }
    virtual bool queryHostVendorText(void* text) { return askHost(HostOpcode::hostVendorText, 0, 0, text) != 0; }
    virtual bool queryHostProductText(void* text) { return askHost(HostOpcode::hostProductText, 0, 0, text) != 0; }
    virtual int32_t queryHostVendorVersion() { return askHost(HostOpcode::hostVendorVersion); }
    virtual int32_t sendHostVendorRequest(int32_t index, int32_t value, void* pointer, float opt)
    {
        return askHost(HostOpcode::hostVendorRequest, index, value, pointer, opt);
    }
    virtual int32_t queryHostCapability(void* text)
    {
        return askHost(HostOpcode::hostCapability, 0, 0, text) != 0 ? 1 : 0;
    }

    // ---- Flags: kind of effect ------------------------------------------------------------
    virtual void setIsInstrument(bool state) { setFlag(EffectFlags::isInstrument, state); }
    virtual void setSilentWhenStopped(bool state) { setFlag(EffectFlags::silentWhenStopped, state); }

    // ---- Host requests: language, windows, directory, display ---------------------------------
    virtual int32_t queryHostLanguage() { return askHost(HostOpcode::hostLanguage); }
    virtual int32_t requestOpenWindow(void* window) { return askHost(HostOpcode::openWindow, 0, 0, window); }
    virtual bool requestCloseWindow(void* window) { return askHost(HostOpcode::closeWindow, 0, 0, window) != 0; }
    virtual int32_t queryHostDirectory() { return askHost(HostOpcode::hostDirectory); }
    virtual bool requestDisplayUpdate() { return askHost(HostOpcode::displayUpdate) != 0; }

    // ---- Processing and speaker layouts ------------------------------------------------------
    virtual bool processVariableBlock(void* /*block*/) { return false; } // EffectOpcode 41
    // EffectOpcode 42: the request's value, then its pointer.
    virtual bool setSpeakerLayouts(int32_t /*input*/, void* /*output*/) { return false; }
    // EffectOpcode 69. Stores null through each address that is not null; answers false.
    virtual bool getSpeakerLayouts(SpeakerLayout** input, SpeakerLayout** output);
    // EffectOpcode 43. Writes the fields directly: overrides of setBlockSize
    // and setSampleRate do not run.
    virtual void applyBlockSizeAndSampleRate(int32_t size, float rate)
    {
        blockSize = size;
        sampleRate = rate;
    }

    // ---- Bypass, texts and capabilities ------------------------------------------------------
    virtual bool setBypassed(bool /*bypassed*/) { return false; }    // EffectOpcode 44
    virtual bool getEffectNameText(void* /*text*/) { return false; } // EffectOpcode 45
    virtual bool getErrorMessage(void* /*text*/) { return false; }   // EffectOpcode 46
    virtual bool getVendorText(void* /*text*/) { return false; }     // EffectOpcode 47
    virtual bool getProductText(void* /*text*/) { return false; }    // EffectOpcode 48
    virtual int32_t getVendorVersionNumber() { return 0; }           // EffectOpcode 49
    virtual int32_t handleVendorRequest(int32_t /*index*/, int32_t /*value*/, void* /*pointer*/, float /*opt*/)
    {
        return 0; // EffectOpcode 50
    }
    virtual int32_t queryCapability(void* /*text*/) { return 0; }                             // EffectOpcode 51
    virtual int32_t getIconHandle() { return 0; }                                             // EffectOpcode 54
    virtual bool setViewOrigin(int32_t /*x*/, int32_t /*y*/) { return false; }                // EffectOpcode 55
    virtual int32_t getTailLength() { return 0; }                                             // EffectOpcode 52
    virtual int32_t idleTick() { return 0; }                                                  // EffectOpcode 53
    virtual bool describeParameter(int32_t /*index*/, void* /*properties*/) { return false; } // EffectOpcode 56
    // EffectOpcode 57 answers the inverse: 1 when the effect does not need the keyboard.
    virtual bool needsKeyboard() { return false; }
    virtual int32_t getInterfaceVersion() { return 2300; } // EffectOpcode 58

    // ---- MIDI programs (EffectOpcode 62 to 68, in this order) ---------------------------------
    virtual int32_t getMidiProgramDescription(int32_t /*channel*/, void* /*description*/) { return 0; }
    virtual int32_t getActiveMidiProgram(int32_t /*channel*/, void* /*description*/) { return -1; }
    virtual int32_t getMidiCategoryDescription(int32_t /*channel*/, void* /*description*/) { return 0; }
    virtual bool midiProgramListChanged(int32_t /*channel*/) { return false; }
    virtual bool getMidiKeyDescription(int32_t /*channel*/, void* /*description*/) { return false; }
    virtual bool programChangeBegins() { return false; }
    virtual bool programChangeEnds() { return false; }

    // ---- Host requests: parameter edits and file selection ------------------------------------
    virtual bool beginParameterEdit(int32_t index) { return askHost(HostOpcode::beginParameterEdit, index) != 0; }
    virtual bool endParameterEdit(int32_t index) { return askHost(HostOpcode::endParameterEdit, index) != 0; }
    // False without asking when there is no selector record to hand over.
    virtual bool requestFileSelector(void* selector)
    {
        return selector && askHost(HostOpcode::fileSelector, 0, 0, selector) != 0;
    }

    // ---- Offline length, shells, processing span, panning, loading ------------------------------
    virtual int32_t setTotalSampleCount(int32_t count) { return count; }          // EffectOpcode 73
    virtual int32_t getNextShellEntry(void* /*name*/) { return 0; }               // EffectOpcode 70
    virtual int32_t processingStarts() { return 0; }                              // EffectOpcode 71
    virtual int32_t processingStops() { return 0; }                               // EffectOpcode 72
    virtual bool setPanningLaw(int32_t /*law*/, float /*gain*/) { return false; } // EffectOpcode 74
    virtual int32_t bankLoadBegins(void* /*bank*/) { return 0; }                  // EffectOpcode 75
    virtual int32_t programLoadBegins(void* /*program*/) { return 0; }            // EffectOpcode 76

    // ---- Speaker layouts ---------------------------------------------------------------------
    // A place is a SpeakerLayout pointer that holds a layout made by
    // createSpeakerLayout, or null; its own address must not be null. None of
    // these reads or writes the effect's fields.

    // Frees what the place holds, then makes a zeroed layout of count speakers
    // there. False, with the place null, when count is negative, its size does
    // not fit in a size_t, or the allocation fails.
    virtual bool createSpeakerLayout(SpeakerLayout** place, int32_t count);
    // Frees what the place holds and leaves it null. Always true.
    virtual bool releaseSpeakerLayout(SpeakerLayout** place);
    // Copies the name up to and including its terminator (the destination's
    // bytes after it keep their contents), the type, the values and the extra
    // words. False, copying nothing, when either is null or the source name has
    // no terminator within its 64 bytes.
    virtual bool copySpeakerEntry(SpeakerEntry* destination, const SpeakerEntry* source);
    // Makes the place hold a new layout equal to source, through the three
    // operations above. Stops at the first that answers false and answers
    // false, keeping what it built so far. False, touching nothing, when source
    // is null or is the layout the place holds.
    virtual bool cloneSpeakerLayout(SpeakerLayout** place, const SpeakerLayout* source);

  private:
    // Sends a request when there is a callback; answers 0 without one, which
    // each kind of result (answer, truth, one-or-zero, none) turns into its
    // fallback.
    int32_t askHost(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float opt = 0.0f)
    {
        return hostCallback ? sendToHost(opcode, index, value, pointer, opt) : 0;
    }
};
