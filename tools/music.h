// The production's music: synthesises content/score.txt (drums, bass, chords, lead, reverb and
// delay, mixed, widened and mastered to a loudness) and encodes it as toune.mp3 with LAME. Same bytes on every run.
#pragma once

#include <vector>

struct Score;

constexpr int MUSIC_SAMPLE_RATE = 44100;

// Renders the score to interleaved stereo samples in -1 .. 1; returns 0 on failure. The mix is
// mastered to a fixed integrated loudness under a true-peak ceiling; mixPeak (may be null)
// receives the peak before that.
int renderScore(const Score& score, std::vector<float>& interleaved, float* mixPeak);

// Encodes interleaved stereo samples to an MP3 file; returns 0 on failure (message on stderr).
int encodeMp3(const std::vector<float>& interleaved, const char* path);

// Reads the score, renders it and writes <dataDir>/toune.mp3; 1 on success, 0 on failure.
int writeMusic(const char* dataDir);
