#include "SoundFileOpening.h"

#include <sndfile.h>

namespace sfxhost::audiofile {

SNDFILE* openSoundFileForReading(const std::string& path, SF_INFO& info)
{
    return sf_open(path.c_str(), SFM_READ, &info);
}

} // namespace sfxhost::audiofile
