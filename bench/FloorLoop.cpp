// The floor for any file-to-file host: read, scale and write a file in
// 4096-frame blocks with libsndfile, nothing else. The comparison script
// times sfxhost against it.

#include <sndfile.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor-loop INPUT OUTPUT\n");
        return 2;
    }
    SF_INFO info{};
    SNDFILE* in = sf_open(argv[1], SFM_READ, &info);
    if (!in) {
        std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    SNDFILE* out = sf_open(argv[2], SFM_WRITE, &info);
    if (!out) {
        std::fprintf(stderr, "%s: %s\n", argv[2], sf_strerror(nullptr));
        sf_close(in);
        return 1;
    }

    constexpr sf_count_t blockFrames = 4096;
    std::vector<float> block(static_cast<size_t>(blockFrames * info.channels));
    sf_count_t frames;
    while ((frames = sf_readf_float(in, block.data(), blockFrames)) > 0) {
        const size_t samples = static_cast<size_t>(frames * info.channels);
        for (size_t i = 0; i < samples; ++i)
            block[i] *= 0.5f;
        if (sf_writef_float(out, block.data(), frames) != frames) {
            std::fprintf(stderr, "%s: %s\n", argv[2], sf_strerror(out));
            return 1;
        }
    }
    sf_close(in);
    return sf_close(out) == 0 ? 0 : 1;
}
