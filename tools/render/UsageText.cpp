// The text --help prints: every option, what the tool refuses, exit statuses.

#include "render/CommandLine.h"

namespace quibrender
{
namespace
{
const char* const kUsage =
    R"(Usage:
  quibjov-render --plugin BUNDLE --info [--load-state FILE] [--preset NAME] [--set ID=TEXT]...
  quibjov-render --plugin BUNDLE --in INPUT [--downmix] --out OUTPUT [--format F] [--bits B | --quality Q]
                 [--block N] [--tail SECONDS] [--load-state FILE] [--preset NAME] [--set ID=TEXT]...
                 [--save-state FILE] [--pitch-csv FILE] [--pitch-plot FILE.png]
  quibjov-render --plugin BUNDLE --in INPUT|FOLDER [--in ...]... --out-dir DIR [--jobs N] [--format F]
                 [--bits B | --quality Q] [--downmix] [--block N] [--tail SECONDS] [--load-state FILE]
                 [--preset NAME] [--set ID=TEXT]...
  quibjov-render --plugin BUNDLE [--load-state FILE] [--preset NAME] [--set ID=TEXT]... --save-state FILE
  quibjov-render --suggest-key --in INPUT [--downmix]
  quibjov-render --generate-demo OUTPUT.wav [--seconds S] [--rate R]
  quibjov-render --list-presets
  quibjov-render --version
  quibjov-render [--export-vst3-presets DIR] [--complete-lv2-bundle LV2_BUNDLE]
  quibjov-render --help

Every option that takes a value takes it as --option VALUE or --option=VALUE.
--quiet (-q) leaves out warnings, the progress bar and (with --out-dir) the
lines of the files that went well; errors still show.

Loads a VST3 bundle as a host does and:
  --info             prints the plug-in description as "key: value" lines, the
                     factory classes and one tab-separated line per host parameter:
                     param, index, ID, name, default text, current text, VST3 id,
                     and what it takes ("range 200 … 12000 Hz, step 1 Hz" or
                     "choices A|B|...")
  --in/--out         renders INPUT into OUTPUT at the input's rate and channel
                     count (mono or stereo), in blocks of N samples (default
                     512), with SECONDS of silence appended to let the effect
                     ring out (default 0). INPUT may be WAV (any sample format,
                     extensible, BWF), RF64, W64, AIFF/AIFC, CAF, FLAC, Ogg
                     Vorbis, Ogg Opus or MP3, at 8000 to 384000 Hz, and is read
                     to its real end whatever its header states; one that holds
                     no audio is an error
  -                  as INPUT reads audio in any of those formats from standard
                     input (copied to a temporary file first); as OUTPUT
                     (or as the file of --save-state, --pitch-csv, --pitch-plot
                     or --generate-demo, one of them) writes to standard output,
                     WAV only, once the whole file is done
  --out-dir DIR      renders every INPUT, and every audio file directly in each
                     FOLDER given as --in, into DIR (made if missing), each under
                     its input's name with the format's extension (WAV unless
                     --format says otherwise); N files at once (--jobs, default
                     one per core), each in a process of its own, with the same
                     settings; a line per file as it finishes (on stderr), then a
                     summary (on stdout): files, seconds of audio, real-time
                     factor. A file that fails leaves the others to complete,
                     and the exit status is then 1
  --downmix          takes an INPUT of up to 64 channels, mixed down to stereo
                     (the first two channels are left and right; every further
                     one goes to both sides; each side is the mean)
  --format F         wav, flac, aiff, mp3 or opus; by default the output's
                     extension decides (.wav, .flac, .aif, .aiff, .mp3, .opus),
                     and any other is refused
  --bits B           WAV, FLAC and AIFF: 16, 24 or 32 (integer PCM; FLAC up to
                     24) or float (WAV only); defaults: float for WAV, 24 for
                     FLAC and AIFF. Output of 16 or 24 bits is dithered (TPDF,
                     one least significant bit)
  --quality Q        MP3 and Opus: 0 (smallest file) to 10 (best), libsndfile's
                     compression level 1 - Q/10; default 6 for MP3 (LAME's VBR,
                     about 280 kbit/s for a stereo voice render) and 3 for Opus
                     (about 165 kbit/s for stereo). MP3 takes the MPEG rates
                     (8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100,
                     48000 Hz), Opus 8000, 12000, 16000, 24000 or 48000 Hz; an
                     input at another rate is refused
  --pitch-csv FILE   writes what the tuner heard and did, one line per analysis
                     hop: time_s, detected_hz, detected_note, snapped_hz,
                     snapped_note, confidence, voiced, input_db (the plug-in's own
                     engine run in process on INPUT with the plug-in's key, scale,
                     glide and tune); with --in, with or without --out. With
                     --out also output_hz, output_note, output_confidence: the
                     rendered output's pitch, heard by the same detector
  --pitch-plot FILE.png
                     draws the same as a 1600 x 900 picture: notes against time
                     with the scale's notes shaded and labelled, the detected pitch
                     thin (opacity: confidence), the snapped and glided target bold,
                     the output's pitch (with --out) in a third colour, a legend,
                     and the input level in a strip underneath; the title names
                     the suggestion when key=auto or scale=auto chose it
  --suggest-key      listens to INPUT with the plug-in's own pitch detector (no
                     plug-in needed) and prints the keys and scales that fit the
                     notes held in it best: how much of the voiced time each
                     fits, the sung notes outside it, and the scales that share
                     its notes (they snap alike); "Custom" with the degrees sung
                     when no fixed scale fits well. With fewer than three notes
                     held, or no voice, it says so and the exit status is 1
  --set ID=TEXT      sets a parameter from its display text (e.g. tune=On, key=C,
                     "output=-3 dB", "tone=2.5 kHz"): a choice's name, On/Off, or
                     a number with the parameter's unit or none; other text is an
                     error, a value out of range is clamped with a warning;
                     applied after --load-state and --preset. key=auto and
                     scale=auto take the suggestion of --suggest-key for INPUT
                     (each file its own with --out-dir; a key for the scale set,
                     or a scale for the key set, when only one is auto) and say
                     on stderr what they chose; a take they cannot tell is an
                     error
  --preset NAME      loads a factory preset (see --list-presets), as a VST3 preset
                     file; applied after --load-state
  --load-state FILE  restores a state written by --save-state before anything else,
                     with a warning when the plug-in does not take the values the
                     file holds
  --save-state FILE  writes the plug-in state after rendering (or after the settings)
  --generate-demo    writes a 3 s mono 44.1 kHz sung phrase (no plug-in needed), looped
                     for longer --seconds
  --list-presets     prints each factory preset's name and what it is for
  --export-vst3-presets DIR
                     writes every factory preset as DIR/<name>.vstpreset
  --complete-lv2-bundle LV2_BUNDLE
                     adds to the plug-in's LV2 bundle the factory presets
                     (presets.ttl) and what its generated description lacks
                     (quibjov.ttl: the parameters' units), and mends the
                     generated statements the LV2 schemas reject

Outputs are written to a temporary file beside them and renamed into place only
on success; an existing output keeps its permissions. The tool refuses:
  - an output (--out, --save-state, --generate-demo) that exists and is not a
    regular file (a directory, FIFO or device), or that is the input or the
    loaded state file under any name (another spelling, a symbolic or hard link);
  - a state file larger than 1 MiB, not well-formed XML, nested too deeply, or
    whose parts state a size their data cannot hold.
An input whose header claims more audio than the file holds is rendered only up
to the file's real end, with a warning. An input of more than two channels
without --downmix, or of more than 64, is refused, and so is one on which
libsndfile does not finish a call in time (3 s, and the time to read the
whole file at 32 MiB/s): it loops on some damaged files. SIGINT or SIGTERM
stops a run and removes its temporary file; a run still going 2 s later, or at
a second signal, removes its temporary files and exits by itself.

Exit status:
  0    success
  1    an error: unreadable or refused file, plug-in that fails to load, ...
  2    a mistake on the command line
  130  interrupted by SIGINT
  143  terminated by SIGTERM
)";

} // namespace

const char* usageText()
{
    return kUsage;
}
} // namespace quibrender
