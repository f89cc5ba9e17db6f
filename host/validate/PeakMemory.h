#pragma once

namespace sfxhost::validate {

// The most memory this process has held in RAM at once so far, in kB.
long peakResidentKilobytes();

} // namespace sfxhost::validate
