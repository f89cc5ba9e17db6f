// Reads the fuzzer's input as an audio file the way sfxhost does (the host's
// reader over the library's virtual I/O, its checks for truncated and empty
// files), runs what it holds through the built module as sfxhost drives it,
// and writes the result with the host's writer into a memory file. Read
// errors and refusals are the expected answers to most inputs; sanitizers
// catch what goes wrong.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ChannelBuffers.h"
#include "EffectInstance.h"
#include "HostError.h"
#include "OutputFormat.h"
#include "PluginModule.h"
#include "SoundFileReader.h"
#include "SoundFileWriter.h"

using namespace sfxhost::common;
using namespace sfxhost::loader;
using namespace sfxhost::audiofile;
using namespace sfxhost::pipeline;

namespace {

// The input as a read-only file for the library.
struct MemoryFile {
    const uint8_t* data;
    sf_count_t size;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) { return static_cast<MemoryFile*>(user)->size; }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : file->size;
    const sf_count_t target = base + offset;
    if (target < 0) return -1;
    file->position = target;
    return target;
}

sf_count_t memoryRead(void* data, sf_count_t count, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t available = std::max<sf_count_t>(0, file->size - file->position);
    const sf_count_t taken = std::min(count, available);
    if (taken > 0) std::memcpy(data, file->data + file->position, static_cast<size_t>(taken));
    file->position += taken;
    return taken;
}

sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

SF_VIRTUAL_IO memoryIo = {memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};

// Bounds of one run, so that an input stays a test of the code and not of
// the machine's memory: sfxhost itself takes any rate and length, but a
// look-ahead ring grows with the rate.
constexpr int maxRate = 768000;
constexpr int64_t maxFrames = int64_t{1} << 20;
constexpr int32_t blockSize = 1024;

const PluginModule& module()
{
    static const PluginModule loaded(NOISEGATE_MODULE);
    return loaded;
}

void run(SoundFileReader& reader)
{
    const int channels = reader.channels();
    if (channels > 2 || reader.sampleRate() < 1 || reader.sampleRate() > maxRate) return;
    const int format = outputFormatFor("fuzz.wav", reader.format(), channels, reader.sampleRate(), "");

    const int fd = memfd_create("fuzz-output", 0);
    if (fd < 0) return;
    try {
        SoundFileWriter writer(fd, "fuzz output", format, channels, reader.sampleRate());
        EffectInstance effect(module(), StreamSettings{reader.sampleRate(), blockSize, channels});
        effect.resume();
        ChannelBuffers input(effect.descriptor().inputCount, blockSize),
            output(effect.descriptor().outputCount, blockSize);
        std::vector<float> interleaved(static_cast<size_t>(blockSize * channels));
        int64_t done = 0;
        while (done < maxFrames) {
            const auto frames = static_cast<int32_t>(reader.read(interleaved.data(), blockSize));
            if (frames == 0) break;
            input.clear(frames);
            for (int c = 0; c < channels; ++c)
                for (int32_t f = 0; f < frames; ++f)
                    input.channel(c)[f] = interleaved[static_cast<size_t>(f * channels + c)];
            output.clear(frames);
            effect.processOverwrite(input.pointers(), output.pointers(), frames);
            for (int c = 0; c < channels; ++c)
                for (int32_t f = 0; f < frames; ++f)
                    interleaved[static_cast<size_t>(f * channels + c)] = output.channel(c)[f];
            writer.write(interleaved.data(), frames);
            done += frames;
        }
        effect.suspend();
        writer.finish();
    } catch (const HostError&) {
    }
    close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryFile file{data, static_cast<sf_count_t>(size)};
    try {
        SoundFileReader reader(memoryIo, &file, "fuzz input");
        run(reader);
    } catch (const HostError&) {
    }
    return 0;
}
