/*
 * Looks up a sample's width by the sample type alone, with container and byte order masked off:
 * 24-bit PCM gives 3 in every container.
 */
#include "SampleWidth.h"

#include <sndfile.h>

namespace sfxhost::audiofile {

int bytesPerSample(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
    }
}

} // namespace sfxhost::audiofile
