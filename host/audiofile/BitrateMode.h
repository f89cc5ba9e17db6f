#pragma once

namespace sfxhost::audiofile {

// How a lossy coding spends its bits (SoundFileWriter::setEncoding).
enum class BitrateMode {
    Default, // the coding's own choice
    Constant,
    Average,
    Variable,
};

} // namespace sfxhost::audiofile
