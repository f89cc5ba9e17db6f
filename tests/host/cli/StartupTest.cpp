// sfxhost loads the libraries of a subcommand when it runs it: Cairo (and
// the X11, fontconfig, freetype and png libraries under it) for a picture,
// JACK for live, TagLib for a file with tags, none of them for the other
// runs, whose start-up they would only slow down.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "HostTestFiles.h"

namespace {

// What the dynamic linker loaded, as it reports with LD_DEBUG=files.
RunResult runTracingLibraries(const std::vector<std::string>& arguments, const ScratchFolder& folder)
{
    setenv("LD_DEBUG", "files", 1);
    RunResult result = runSfxhost(arguments, RunOptions{folder.path()});
    unsetenv("LD_DEBUG");
    return result;
}

bool loaded(const RunResult& result, const std::string& library)
{
    return result.err.find("file=" + library) != std::string::npos;
}

TEST(Startup, LoadsCairoOnlyForAPictureJackOnlyForLiveAndTagLibOnlyForTags)
{
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 4000);

    const RunResult plain = runTracingLibraries({"process", NOISEGATE_MODULE, "in.wav", "out.wav"}, folder);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_TRUE(loaded(plain, "libsndfile.so")) << "the linker's trace is not there to read:\n" << plain.err;
    EXPECT_FALSE(loaded(plain, "libcairo.so")) << plain.err;
    EXPECT_FALSE(loaded(plain, "libX11.so")) << plain.err;
    EXPECT_FALSE(loaded(plain, "libjack.so")) << plain.err;
    EXPECT_FALSE(loaded(plain, "libtag.so")) << plain.err;

    const RunResult drawn =
        runTracingLibraries({"process", NOISEGATE_MODULE, "in.wav", "drawn.wav", "--plot", "drawn.png"}, folder);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_TRUE(loaded(drawn, "libcairo.so")) << drawn.err;
    EXPECT_FALSE(loaded(drawn, "libjack.so")) << drawn.err;

    const RunResult validate = runTracingLibraries({"info", NOISEGATE_MODULE}, folder);
    ASSERT_EQ(validate.status, 0) << validate.err;
    EXPECT_FALSE(loaded(validate, "libcairo.so")) << validate.err;
    EXPECT_FALSE(loaded(validate, "libjack.so")) << validate.err;
    EXPECT_FALSE(loaded(validate, "libtag.so")) << validate.err;

    // A FLAC's comments are read with TagLib.
    const RunResult flac = runTracingLibraries({"process", NOISEGATE_MODULE, "in.wav", "out.flac"}, folder);
    ASSERT_EQ(flac.status, 0) << flac.err;
    const RunResult tagged = runTracingLibraries({"process", NOISEGATE_MODULE, "out.flac", "again.flac"}, folder);
    ASSERT_EQ(tagged.status, 0) << tagged.err;
    EXPECT_TRUE(loaded(tagged, "libtag.so")) << tagged.err;

    // A W64 or an AU has no place for tags: TagLib is not asked about it.
    for (const char* name : {"in.w64", "in.au"}) {
        const RunResult tagless = runTracingLibraries({"process", NOISEGATE_MODULE, "out.wav", name}, folder);
        ASSERT_EQ(tagless.status, 0) << tagless.err;
        const RunResult back =
            runTracingLibraries({"process", NOISEGATE_MODULE, name, std::string("back-") + name + ".wav"}, folder);
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_FALSE(loaded(back, "libtag.so")) << name << "\n" << back.err;
    }
}

} // namespace
