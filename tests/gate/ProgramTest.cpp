// The program record: defaults, names that fill the field, copies.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TNoiseGateProgram.h"

namespace {

// Pins down a plain value record by exact comparison. The numbers used are all exactly
// representable as floats (0.00390625 is 1/256), so no check needs a tolerance. Each test builds
// its own records and depends on no other test.
TEST(Program, Defaults)
{
    const TNoiseGateProgram program;
    EXPECT_EQ(program.threshold, 0.00390625f);
    EXPECT_EQ(program.releaseTime, 100.0f);
    EXPECT_EQ(program.releaseSensitivity, 10.0f);
    EXPECT_EQ(program.attackSensitivity, 50.0f);
    EXPECT_STREQ(program.name, "Init");
}

TEST(Program, NamesKeepAtMost31Characters)
{
    // The longest name kept whole: the "b" appended below makes 32 characters and must be dropped.
    const std::string exactlyFull(31, 'a');
    struct {
        std::string given;
        std::string kept;
    } const cases[] = {
        {"", ""},
        {"Vocals", "Vocals"},
        {exactlyFull, exactlyFull},
        {exactlyFull + "b", exactlyFull},
        {std::string(300, 'c'), std::string(31, 'c')},
    };
    for (const auto& c : cases) {
        // On the heap, so that the sanitizers see a write past the record.
        auto program = std::make_unique<TNoiseGateProgram>();
        program->setName(c.given.c_str());
        // Compared as a C string, so a missing terminator shows up too.
        EXPECT_EQ(program->name, c.kept) << c.given.size() << " characters";
    }
}

TEST(Program, AssignmentCopiesValuesAndName)
{
    TNoiseGateProgram source;
    source.threshold = 0.125f;
    source.releaseTime = 7.0f;
    source.releaseSensitivity = 1.0f;
    source.attackSensitivity = 100.0f;
    source.setName("Drums");

    TNoiseGateProgram target;
    // Longer than "Drums", so that leftover characters would show if the terminator were not
    // copied.
    target.setName("A much longer name than Drums");
    target = source;
    EXPECT_EQ(target.threshold, 0.125f);
    EXPECT_EQ(target.releaseTime, 7.0f);
    EXPECT_EQ(target.releaseSensitivity, 1.0f);
    EXPECT_EQ(target.attackSensitivity, 100.0f);
    EXPECT_STREQ(target.name, "Drums");
}

} // namespace
