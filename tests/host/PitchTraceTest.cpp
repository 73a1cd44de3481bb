// quibjov-render --pitch-csv: what the tuner heard and did, hop by hop.

#include <gtest/gtest.h>

#include "host/PitchFiles.h"
#include "host/RenderTool.h"
#include "support/TempDir.h"
#include "support/Wav.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace hosttest;

namespace
{
// Two seconds of 228 Hz at 0.4 with a 50 ms fade-in, 44.1 kHz mono. It lies
// between A3 (220 Hz) and A#3 (233 Hz), 0.62 of a semitone above A3.
testsupport::Wav tone228()
{
    testsupport::Wav tone;
    for (int i = 0; i < 2 * 44100; ++i)
        tone.samples.push_back (
            (float) (0.4 * std::min (1.0, i / 2205.0) * std::sin (2.0 * M_PI * 228.0 * i / 44100.0)));
    return tone;
}

} // namespace

TEST (PitchTrace, A228HzToneInAMinorSnapsToA3)
{
    // 228 Hz lies between A3 (220 Hz) and A#3 (233 Hz); A natural minor has
    // no A#, so the tuner hears A#3 as the nearest note and pulls to A3.
    testsupport::TempDir dir;
    ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), tone228()));

    const auto result = renderWithPlugin ({ "--in", dir.file ("in.wav"), "--pitch-csv", dir.file ("pitch.csv"), "--set",
                                            "tune=On", "--set", "key=A", "--set", "scale=Natural Minor" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto rows = readCsv (dir.file ("pitch.csv"));
    ASSERT_GT (rows.size(), 150u);
    EXPECT_EQ (rows[0], (std::vector<std::string> { "time_s", "detected_hz", "detected_note", "snapped_hz",
                                                    "snapped_note", "confidence", "voiced", "input_db" }));
    EXPECT_EQ (rows[1][1], "") << "nothing heard in the first hop";
    EXPECT_EQ (rows[1][6], "0");

    int checked = 0;
    for (size_t r = 1; r < rows.size(); ++r)
    {
        ASSERT_EQ (rows[r].size(), 8u) << r;
        const double t = std::stod (rows[r][0]);
        EXPECT_NEAR (t, (double) r * 512.0 / 44100.0, 1e-3) << "one row per 512-sample hop";
        if (t < 0.5)
            continue;
        EXPECT_EQ (rows[r][6], "1") << t;
        EXPECT_NEAR (std::stod (rows[r][1]), 228.0, 1.0) << t;
        EXPECT_EQ (rows[r][2], "A#3") << t;
        EXPECT_EQ (rows[r][3], "220.00") << t;
        EXPECT_EQ (rows[r][4], "A3") << t;
        EXPECT_GT (std::stod (rows[r][5]), 0.9) << t;
        EXPECT_NEAR (std::stod (rows[r][7]), 20.0 * std::log10 (0.4 / std::sqrt (2.0)), 0.5) << t;
        ++checked;
    }
    EXPECT_GT (checked, 100);
    EXPECT_FALSE (std::filesystem::exists (dir.file ("out.wav")));

    // With --info, or without an input, it is a usage error.
    EXPECT_EQ (renderWithPlugin ({ "--info", "--pitch-csv", dir.file ("p2.csv") }).exitCode, 2);
    EXPECT_EQ (renderWithPlugin ({ "--pitch-csv", dir.file ("p3.csv") }).exitCode, 2);
}

TEST (PitchTrace, AfterARenderTheInputIsReadAgainFromItsStart)
{
    // The trace reads the input a second time after the render: an MP3 (which
    // the library must seek back in) gives the same rows with --out as without.
    testsupport::TempDir dir;
    ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), tone228()));
    ASSERT_EQ (testsupport::run ({ "/usr/bin/lame", "--quiet", dir.file ("in.wav"), dir.file ("in.mp3") }).exitCode, 0);
    ASSERT_EQ (renderWithPlugin ({ "--in", dir.file ("in.mp3"), "--pitch-csv", dir.file ("alone.csv") }).exitCode, 0);
    const auto result = renderWithPlugin (
        { "--in", dir.file ("in.mp3"), "--out", dir.file ("out.wav"), "--pitch-csv", dir.file ("after.csv") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_GT (readCsv (dir.file ("alone.csv")).size(), 150u);
    auto after = readCsv (dir.file ("after.csv")); // with the output's three columns besides
    for (auto& row : after)
        row.resize (std::min<size_t> (row.size(), 8));
    EXPECT_EQ (after, readCsv (dir.file ("alone.csv")));
}

TEST (PitchTrace, PlotShowsTheTargetBelowTheDetectedPitch)
{
    // The same 228 Hz tone: in the picture's column at 1.5 s the bold target
    // line (A3) lies a little below the thin detected line (228 Hz, 0.62 of
    // a semitone higher), and the level strip shows the input.
    testsupport::TempDir dir;
    ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), tone228()));
    const auto result = renderWithPlugin ({ "--in", dir.file ("in.wav"), "--pitch-plot", dir.file ("pitch.png"),
                                            "--pitch-csv", dir.file ("pitch.csv"), "--set", "tune=On", "--set", "key=A",
                                            "--set", "scale=Natural Minor" });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto picture = readPng (dir.file ("pitch.png"));
    ASSERT_EQ (picture.width, 1600);
    ASSERT_EQ (picture.height, 900);

    const auto rows = readCsv (dir.file ("pitch.csv"));
    const double lastSecond = std::stod (rows.back()[0]);
    const int x = 90 + (int) std::lround (1.5 / lastSecond * 1480.0);
    int targetTop = -1, targetBottom = -1, detectedY = -1, levelPixels = 0;
    for (int y = 60; y < picture.height; ++y) // below the title bar and its legend
    {
        if (picture.near (x, y, 0xe53935))
        {
            targetTop = targetTop < 0 ? y : targetTop;
            targetBottom = y;
        }
        if (picture.near (x, y, 0x4fc3f7) && detectedY < 0)
            detectedY = y;
        if (y >= 760 && picture.near (x, y, 0x8bc34a))
            ++levelPixels;
    }
    ASSERT_GE (targetTop, 0) << "a target line in the column";
    ASSERT_GE (detectedY, 0) << "a detected line in the column";
    EXPECT_LE (targetBottom - targetTop, 8) << "one bold line";
    const int gap = (targetTop + targetBottom) / 2 - detectedY;
    EXPECT_GT (gap, 10) << "the detected pitch is drawn above its target";
    EXPECT_LT (gap, 660 / 12) << "by less than a semitone's row";
    EXPECT_GT (levelPixels, 60) << "the input level, about -20 dBFS of the strip's 60 dB";
}
