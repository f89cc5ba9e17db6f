#!/usr/bin/env bash
# Makes the material of the tests that gate speech over noise floors, into the
# folder given (default: the current one): synthetic speech in four phrases
# with pauses of 0.8 s to 1.2 s of digital silence between them, and one noise
# floor of each common kind, as long as the speech. All mono at 48000 Hz, raw
# little-endian 32-bit floats, which every target's tests read without a
# library:
#   speech.f32  peaks at -3 dBFS; digital silence outside the phrases
#   white.f32 pink.f32 brown.f32  noise from sox (a fixed seed)
#   hum.f32     mains hum: 50 Hz with its second and third harmonics
# The noises come at no particular level: the tests scale them.
set -euo pipefail
out=${1:-.}
mkdir -p "$out"
rate=48000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
raw=(-t raw -e floating-point -b 32 --endian little)

phrases=(
  "A noise gate listens for the voice."
  "In the pauses it closes."
  "The hiss is gone, and the hum as well."
  "Then it opens again, right on time."
)
# The quiet after each phrase, in seconds; 0.5 s before the first.
pauses=(0.8 1.0 1.2 1.0)
parts=()
for index in "${!phrases[@]}"; do
  espeak-ng -v en -s 165 -w "$work/phrase$index.wav" "${phrases[$index]}"
  # The synthesiser's own leading and trailing quiet cut off, so that every
  # pause is exactly as long as asked and digitally silent.
  before=0; [ "$index" -eq 0 ] && before=0.5
  sox -G "$work/phrase$index.wav" -c 1 -b 32 -e floating-point "$work/part$index.wav" rate "$rate" \
    silence 1 0.01 0.3% reverse silence 1 0.01 0.3% reverse pad "$before" "${pauses[$index]}"
  parts+=("$work/part$index.wav")
done
sox "${parts[@]}" -b 32 -e floating-point "$work/speech.wav" norm -3
sox "$work/speech.wav" "${raw[@]}" "$out/speech.f32"

samples=$(soxi -s "$work/speech.wav")
for kind in white pink brown; do
  sox -R -n -r "$rate" -c 1 "${raw[@]}" "$out/$kind.f32" synth "${samples}s" "${kind}noise" vol 0.5
done
sox -R -n -r "$rate" -c 3 -b 32 -e floating-point "$work/hum.wav" synth "${samples}s" sine 50 sine 100 sine 150
sox "$work/hum.wav" "${raw[@]}" "$out/hum.f32" remix 1v0.6,2v0.15,3v0.25
