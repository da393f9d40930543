// The score of the production's music: reads content/score.txt (instruments, chords, patterns,
// sections) and lays it out as a list of timed notes and setting ramps for the synthesiser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int SCORE_STEPS_PER_BAR = 16;
constexpr int SCORE_MAX_PITCHES = 6;

enum ScoreParam { PARAM_GAIN = 0, PARAM_CUTOFF = 1 };

struct ScoreInstrument {
    std::string name;
    int voice = 0; // index into the synthesiser's voice table
    float gain = 1.0f;
    float pan = 0.0f;
    float cutoff = 2000.0f;
    float reso = 0.0f;
    float attack = 0.005f;
    float decay = 0.2f;
    float sustain = 1.0f;
    float release = 0.1f;
    float detune = 0.0f;
    float envAmount = 0.0f;
    float duck = 0.0f;
    float reverb = 0.0f;
    float delay = 0.0f;
};

struct ScoreNote {
    int instrument;
    int startStep;                  // from the start of the song
    int lengthSteps;                // gate length
    int pitchCount;                 // 0 for drums
    int pitches[SCORE_MAX_PITCHES]; // MIDI note numbers
    float velocity;
};

struct ScoreRamp {
    int instrument;
    int param; // ScoreParam
    int startStep, endStep;
    float from, to;
};

struct Score {
    float tempo = 120.0f;
    int totalSteps = 0;
    std::vector<ScoreInstrument> instruments;
    std::vector<ScoreNote> notes; // sorted by start step
    std::vector<ScoreRamp> ramps;
};

// The voice names the score may use, in the order of the synthesiser's voice table.
extern const char* const SCORE_VOICE_NAMES[];
extern const int SCORE_VOICE_COUNT;

// Parses score text; on failure writes "<fileName>:<line>: <message>" to stderr and returns 0.
int parseScore(const std::string& text, const char* fileName, Score& score);

// Reads and parses a score file; 0 on failure (with a message naming the file).
int readScoreFile(const char* path, Score& score);

// Note name ("A4", "C#5", "Bb3") to a MIDI number; -1 when it is not one.
int parseNoteName(const std::string& token);
