#!/usr/bin/env bash
# Makes voice-with-noise.flac, the example that `sfxhost process MODULE` gates:
# a few seconds of synthetic speech in three phrases with pauses between them,
# over a steady noise floor about 60 dB below full scale. Deterministic: the
# same tools give the same file.
set -euo pipefail
cd "$(dirname "$0")"

rate=22050
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

phrases=(
  "A noise gate listens for the voice."
  "In the pauses it closes, and the hiss is gone."
  "Then it opens again, right on time."
)
parts=()
for index in "${!phrases[@]}"; do
  espeak-ng -v en -s 165 -w "$work/phrase$index.wav" "${phrases[$index]}"
  # The synthesiser's own leading and trailing silence cut off, then each
  # phrase followed by a pause of 0.7 seconds; the first after 0.4 of quiet.
  before=0; [ "$index" -eq 0 ] && before=0.4
  sox "$work/phrase$index.wav" -r "$rate" -c 1 -b 32 -e floating-point "$work/part$index.wav" \
    silence 1 0.01 0.3% reverse silence 1 0.01 0.3% reverse pad "$before" 0.7
  parts+=("$work/part$index.wav")
done
sox "${parts[@]}" "$work/speech.wav" norm -3

duration=$(soxi -D "$work/speech.wav")
sox -R -n -r "$rate" -c 1 -b 32 -e floating-point "$work/noise.wav" synth "$duration" pinknoise vol 0.0012
sox -R -D -m -v 1 "$work/speech.wav" -v 1 "$work/noise.wav" -b 16 voice-with-noise.flac
