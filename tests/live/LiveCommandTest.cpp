// The commands typed while `sfxhost live` runs, and its status line.

#include <gtest/gtest.h>

#include "HostError.h"
#include "LiveCommand.h"
#include "StatusLine.h"

namespace {

using namespace std::string_literals;

using sfxhost::common::ExitStatus;
using sfxhost::common::HostError;
using sfxhost::live::LiveCommand;
using sfxhost::live::LiveReading;
using sfxhost::live::statusLine;

TEST(LiveCommand, ReadsEachCommand)
{
    struct Case {
        const char* line;
        LiveCommand::Kind kind;
        const char* name;
        const char* value;
        int32_t program;
        bool bypass;
    };
    // Fields that a command does not use stay empty, 0 or false. For set, the last word is the
    // value and everything between "set" and it is the name, so "Rel. Time" keeps its inner space;
    // a name of "0" stays text and is not turned into an index here.
    const Case cases[] = {
        {"", LiveCommand::Kind::none, "", "", 0, false},
        {"   ", LiveCommand::Kind::none, "", "", 0, false},
        {"quit", LiveCommand::Kind::quit, "", "", 0, false},
        {"set Threshold -12", LiveCommand::Kind::set, "Threshold", "-12", 0, false},
        {"  set   Rel. Time   @0.5 ", LiveCommand::Kind::set, "Rel. Time", "@0.5", 0, false},
        {"set 0 -40", LiveCommand::Kind::set, "0", "-40", 0, false},
        {"program 15", LiveCommand::Kind::program, "", "", 15, false},
        {"bypass on", LiveCommand::Kind::bypass, "", "", 0, true},
        {"bypass off", LiveCommand::Kind::bypass, "", "", 0, false},
        {"auto", LiveCommand::Kind::automatic, "", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const LiveCommand command = LiveCommand::parse(c.line);
        EXPECT_EQ(command.kind, c.kind);
        EXPECT_EQ(command.name, c.name);
        EXPECT_EQ(command.value, c.value);
        EXPECT_EQ(command.program, c.program);
        EXPECT_EQ(command.bypass, c.bypass);
    }
}

TEST(LiveCommand, RefusesWhatItDoesNotKnow)
{
    // Besides unknown words, these cover missing arguments, words too many, a negative number, a
    // digit string with a tail, and 99999999999, which exceeds the int32 limit of 2147483647.
    for (const char* line : {"set Threshold", "program", "program -1", "program 3x", "program 99999999999", "bypass",
                             "bypass maybe", "quit now", "stop"}) {
        SCOPED_TRACE(line);
        try {
            LiveCommand::parse(line);
            // Reached only when parse did not throw. The failure is not fatal, so the remaining
            // lines are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const HostError& error) {
            EXPECT_EQ(error.status(), ExitStatus::usage);
        }
    }
}

// A NUL or another control byte is refused, though C functions would read
// "program 1" in "program 1\0x" or the name before it; the message shows the
// line's first bytes, anything that is not printable ASCII as \xNN, so that
// garbage on standard input reaches no terminal as control sequences.
TEST(LiveCommand, ControlBytesAreRefusedAndShownEscapedAndCut)
{
    struct Case {
        // A std::string, since a const char* would lose everything from the NUL on; the s suffix
        // on the literals keeps it, so "program 1\0"s has 10 bytes.
        std::string line;
        const char* message;
    };
    const Case cases[] = {
        {"program 1\0"s, "\"program 1\\x00\": a command holds no control bytes"},
        {"set Threshold\0 -30"s, "\"set Threshold\\x00 -30\": a command holds no control bytes"},
        {"quit\0"s, "\"quit\\x00\": a command holds no control bytes"},
        {"\x1b]0;title\x07", "\"\\x1B]0;title\\x07\": a command holds no control bytes"},
        {"stop \xC2\x9B\\", "\"stop \\xC2\\x9B\\x5C\": the commands are"},
        {std::string(100, 'x'),
         "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx... (100 bytes)\": the commands are"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            LiveCommand::parse(c.line);
            ADD_FAILURE() << "accepted";
        } catch (const HostError& error) {
            EXPECT_EQ(error.status(), ExitStatus::usage);
            // rfind from position 0 is a test for a prefix, so the list of commands that follows
            // in the message can change without breaking this.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
        }
    }
    // A tab is a control byte too, but it is accepted as a blank between words.
    EXPECT_EQ(LiveCommand::parse("set\tThreshold\t-30").value, "-30");
}

TEST(StatusLine, ShowsLevelsGateXrunsAndLatency)
{
    // Peaks are shown as 20 log10: 0.5 gives -6.0 dB, 0.25 gives -12.0 and 0 gives -inf. Latency
    // is in frames: 5999 at 48000 Hz is 124.98 ms, shown as 125.0. No gate state is set, only the
    // peaks: input with silent output is expected to read closed, input with output open, and
    // silence on both sides "-".
    LiveReading reading;
    reading.inputPeak = {0.5f, 0.0f};
    reading.outputPeak = {0.0f, 0.0f};
    reading.latency = 5999;
    EXPECT_EQ(statusLine(reading, 2, 2, 3, 48000.0),
              "in   -6.0   -inf dB  out   -inf   -inf dB  gate closed    xruns 3  latency 125.0 ms");
    reading.outputPeak = {0.25f, 0.0f};
    EXPECT_EQ(statusLine(reading, 1, 1, 0, 48000.0),
              "in   -6.0 dB  out  -12.0 dB  gate open      xruns 0  latency 125.0 ms");
    reading = {};
    EXPECT_EQ(statusLine(reading, 1, 1, 0, 44100.0),
              "in   -inf dB  out   -inf dB  gate -         xruns 0  latency 0.0 ms");
    // Both peaks are at full level, which would otherwise read as an open gate, so this shows that
    // bypassed takes precedence.
    reading.bypassed = true;
    reading.inputPeak = {1.0f, 1.0f};
    reading.outputPeak = {1.0f, 1.0f};
    EXPECT_EQ(statusLine(reading, 2, 2, 0, 48000.0),
              "in    0.0    0.0 dB  out    0.0    0.0 dB  gate bypassed  xruns 0  latency 0.0 ms");
}

} // namespace
