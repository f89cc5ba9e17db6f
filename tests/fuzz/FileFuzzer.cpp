// Reads the fuzzer's input as an audio file the way sfxhost does (the host's
// reader over the library's virtual I/O, its checks for damaged and empty
// files), and runs it through sfxhost's file processing with the built
// module into a scratch file. Read errors and refusals are the expected
// answers to most inputs; sanitizers catch what goes wrong.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sndfile.h>

#include "FileProcessor.h"
#include "HostError.h"
#include "PluginModule.h"
#include "SoundFileReader.h"

using namespace sfxhost::common;
using namespace sfxhost::loader;
using namespace sfxhost::audiofile;
using namespace sfxhost::process;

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

const PluginModule& module()
{
    static const PluginModule loaded(NOISEGATE_MODULE);
    return loaded;
}

// A folder of this process's own for the outputs, removed at exit.
const std::string& outputPath()
{
    static const std::string path = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "fuzz-files.XXXXXX").string();
        if (!mkdtemp(folder.data())) std::abort();
        static const std::string kept = folder;
        std::atexit([] { std::filesystem::remove_all(kept); });
        return folder + "/out.wav";
    }();
    return path;
}

// The whole of processing as sfxhost does it (processFile's arithmetic of
// lengths, latency and blocks, a stream of unknown length read to its end),
// into a WAV file that each input replaces.
void run(SoundFileReader& reader)
{
    if (reader.channels() > 2 || reader.sampleRate() < 1 || reader.sampleRate() > maxRate) return;
    if (reader.lengthKnown() && reader.frames() > maxFrames) return;
    ProcessOptions options;
    options.blockSize = 1024;
    options.force = true;
    processFile(module(), reader, outputPath(), options);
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
