#!/usr/bin/env bash
# Writes the fuzz targets' seed corpora into tests/fuzz/corpus/ (committed;
# rerun only to change them):
#  - plugin_state: the plug-in's own saved states and damaged copies of them,
#    from quibjov_fuzz_seeds, built here in build-fuzz/ (run scripts/fuzz.sh
#    once first); vst3_state and lv2_state: those states as a VST3 or LV2
#    host hands them over (make-host-seeds.py);
#  - state_file: state files written by quibjov-render with the VST3 bundle
#    from a normal build in build/ (scripts/build.sh);
#  - audio_file: short WAV, W64, AIFF/AIFC, CAF, FLAC, Ogg Vorbis, Ogg Opus
#    and MP3 files made with sox, opusenc and lame, some with extra chunks of
#    the kinds WAV and AIFF readers parse.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
corpus="$root/tests/fuzz/corpus"
seeds_tool="$root/build-fuzz/tests/fuzz/quibjov_fuzz_seeds"
render="$root/build/bin/quibjov-render"
bundle="$root/build/Quibjov_artefacts/Release/VST3/QUIBJOV.vst3"
cmake --build "$root/build-fuzz" --target quibjov_fuzz_seeds > /dev/null
for needed in "$seeds_tool" "$render" "$bundle"; do
  [ -e "$needed" ] || { echo "make-seeds: $needed is missing; build it first" >&2; exit 1; }
done
for tool in sox opusenc lame; do
  command -v "$tool" >/dev/null 2>&1 || { echo "make-seeds: needs $tool (scripts/setup-deps.sh installs it)" >&2; exit 1; }
done

rm -rf "$corpus"
mkdir -p "$corpus/plugin_state" "$corpus/state_file" "$corpus/audio_file"

# ---- plug-in states --------------------------------------------------------------
"$seeds_tool" --make-seeds "$corpus/plugin_state"
# vst3_state and lv2_state: the same states as hosts hand them over.
python3 "$root/tests/fuzz/make-host-seeds.py"

# ---- state files -----------------------------------------------------------------
state() { "$render" --plugin "$bundle" "$@" > /dev/null; }
out="$corpus/state_file"
state --save-state "$out/default.state"
state --set tune=On --set key=C --set scale=Custom --set cust1=On --set cust4=On --set glide=250 \
      --set "detune=33.3 ct" --set tone=800 --set reso=7.5 --set output=-12 --set match=Off \
      --save-state "$out/changed.state"
state --load-state "$out/changed.state" --set scale=Blues --set mix=50 --save-state "$out/reloaded.state"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
sox -n -r 8000 -c 1 -b 16 "$tmp/in.wav" synth 0.05 sine 220
state --in "$tmp/in.wav" --out "$tmp/out.wav" --set tune=On --set synth=90 --save-state "$out/after-render.state"

# ---- audio files -----------------------------------------------------------------
out="$corpus/audio_file"
tone() { sox -n "$@" synth 0.02 sine 440 sine 660; }
tone -r 8000 -c 1 -b 16 -t wavpcm "$out/mono16.wav"
tone -r 8000 -c 2 -b 16 -t wavpcm "$out/stereo16.wav"
tone -r 8000 -c 2 -b 24 -t wavpcm "$out/stereo24.wav"
tone -r 8000 -c 1 -b 24 "$out/mono24-extensible.wav"
tone -r 8000 -c 2 -b 32 -e floating-point "$out/stereo-float.wav"
tone -r 11025 -c 1 -b 8 -e unsigned-integer -t wavpcm "$out/mono8.wav"
tone -r 8000 -c 1 -b 32 -e signed-integer "$out/mono32-extensible.wav"
tone -r 8000 -c 3 -b 16 "$out/three-channels.wav"
tone -r 8000 -c 2 -b 16 "$out/stereo16.aif"
tone -r 8000 -c 1 -b 24 "$out/mono24.aif"
tone -r 8000 -c 1 -b 32 -e floating-point -t aifc "$out/mono-float.aifc"
tone -r 8000 -c 1 -b 16 "$out/mono16.flac"
tone -r 8000 -c 2 -b 24 "$out/stereo24.flac"
tone -r 8000 -c 1 -C 0 "$out/mono.ogg"
tone -r 8000 -c 2 -b 16 -t w64 "$out/stereo16.w64"
tone -r 8000 -c 1 -b 16 -t caf "$out/mono16.caf"
tone -r 8000 -c 1 -b 16 -t aifc "$out/mono16.aifc"
tone -r 8000 -c 1 -b 16 "$tmp/tone8k.wav"
tone -r 48000 -c 2 -b 16 "$tmp/tone48k.wav"
opusenc --quiet --bitrate 16 "$tmp/tone48k.wav" "$out/stereo.opus"
lame --quiet -b 8 "$tmp/tone8k.wav" "$out/mono.mp3"
lame --quiet -b 8 --add-id3v2 --tt seed "$tmp/tone8k.wav" "$out/mono-id3.mp3"
mv "$out/mono-float.aifc" "$out/mono-float-aifc.aif"

python3 - "$out" <<'PY'
import struct, sys, pathlib
out = pathlib.Path(sys.argv[1])

def chunk(tag, data):
    return tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")

def riff(body):
    return b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body

wav = (out / "mono16.wav").read_bytes()
fmt_and_data = wav[12:]
# Metadata chunks that JUCE's WAV reader parses, before and after the audio.
smpl = struct.pack("<9I", 0, 0, 125000, 60, 0, 0, 0, 1, 0) + struct.pack("<6I", 0, 0, 10, 100, 0, 0)
cue = struct.pack("<I", 1) + struct.pack("<II4sIII", 1, 0, b"data", 0, 0, 5)
info = b"INFO" + chunk(b"INAM", b"seed\0") + chunk(b"ICMT", b"fuzz\0")
adtl = b"adtl" + chunk(b"labl", struct.pack("<I", 1) + b"cue\0")
inst = bytes([60, 0, 0, 0, 127, 1, 127])
acid = struct.pack("<IHHfIHHf", 1, 60, 0x8000, 0.0, 1, 4, 4, 120.0)
bext = b"desc".ljust(256, b"\0") + b"orig".ljust(32, b"\0") + b"ref".ljust(32, b"\0") + b"2024-01-01" + b"00:00:00" \
       + struct.pack("<IIH", 0, 0, 1) + bytes(64 + 190)
ixml = b"<BWFXML><NOTE>fuzz</NOTE></BWFXML>"
body = chunk(b"bext", bext) + fmt_and_data + chunk(b"smpl", smpl) + chunk(b"cue ", cue) \
       + chunk(b"LIST", info) + chunk(b"LIST", adtl) + chunk(b"inst", inst) + chunk(b"acid", acid) + chunk(b"iXML", ixml)
(out / "mono16-metadata.wav").write_bytes(riff(body))

# RF64: sizes in a ds64 chunk, 0xffffffff in the RIFF and data headers.
fmt_end = fmt_and_data.index(b"data")
fmt, data = fmt_and_data[:fmt_end], fmt_and_data[fmt_end + 8:]
ds64 = chunk(b"ds64", struct.pack("<QQQI", 0, len(data), len(data) // 2, 0))
rf64 = b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + ds64 + fmt + b"data" + struct.pack("<I", 0xFFFFFFFF) + data
(out / "mono16.rf64.wav").write_bytes(rf64)

# A header that claims more audio than the file holds.
stereo = (out / "stereo16.wav").read_bytes()
(out / "stereo16-truncated.wav").write_bytes(stereo[: len(stereo) // 2])

# AIFF with a MARK, INST and COMT chunk after the sound data.
aif = (out / "stereo16.aif").read_bytes()
def bchunk(tag, data):
    return tag + struct.pack(">I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
mark = struct.pack(">HHI", 1, 1, 10) + bytes([4]) + b"loop" + b"\0"
inst_aif = bytes([60, 0, 0, 127, 1, 127]) + struct.pack(">h", 0) + struct.pack(">hhh", 1, 1, 1) * 2
comt = struct.pack(">HIhH", 1, 0, 0, 4) + b"fuzz"
extra = bchunk(b"MARK", mark) + bchunk(b"INST", inst_aif) + bchunk(b"COMT", comt)
body = aif[12:] + extra
(out / "stereo16-markers.aif").write_bytes(b"FORM" + struct.pack(">I", 4 + len(body)) + aif[8:12] + body)
PY
ls -l "$corpus"/*
