// Music playback: the one music file of the demo, streamed (".mp3", ".ogg") or played as a
// tracker module whose Zxx effects reach the demo through a ten-entry queue, plus the spectrum
// and the transport offered to demo code. Built on the audio layer (audio.h).
#pragma once

#include <atomic>

#include "timeline/audio.h"
#include "timeline/music_decoder.h"

struct ZxxEvent {
    int parameter; // 0 to 255
    int time;      // module play time in milliseconds
    int order;
    int pattern;
    int row;
};

constexpr int ZXX_QUEUE_SIZE = 10;
constexpr int MUSIC_MIX_RATE = 44100;
constexpr int MUSIC_SOFTWARE_CHANNELS = 32;
constexpr unsigned MUSIC_OUTPUT_FLAGS = 0x80;
constexpr unsigned MUSIC_STREAM_MODE = AUDIO_LOOP_OFF | AUDIO_MPEG_ACCURATE; // 0x20001
constexpr int MUSIC_STEP_MS = 1000;
constexpr int SPECTRUM_HZ_PER_BIN = 43;

struct MusicPlayer {
    int soundStarted;
    AudioSong* song; // at most one of song and stream is held
    AudioStream* stream;
    float rowRate; // rows per millisecond, copied at each start
    // Single producer (the audio thread, in onZxxEffect), single consumer (the main thread):
    // each index belongs to one side, the count hands slots over.
    ZxxEvent queue[ZXX_QUEUE_SIZE];
    int writeIndex;
    int readIndex;
    std::atomic<int> count;
};

extern MusicPlayer musicPlayer;

// Brings the sound system up ahead while start-up goes on, for startMusic to find it ready.
void prepareMusicOutput();
// 1 once the music plays (the first samples have gone out), 0 on any failure with nothing held.
int startMusic(const char* path);
// The same, with playback starting at this position of the music (a demo started part-way).
int startMusicAt(const char* path, int milliseconds);
// Frees the song or closes the stream, whichever is held. Returns 1.
int releaseMusic();

// The module player's Zxx callback (audio thread).
void onZxxEffect(AudioSong* module, int parameter);
// 1 when queued, 0 when the queue was full (the event is dropped).
int pushZxxEvent(const ZxxEvent& event);
// The oldest queued event, or null. The pointer is to a copy that stays valid until the next pop.
const ZxxEvent* popZxxEvent();

// Mean spectrum magnitude over the bins lowHz / 43 up to (not including) highHz / 43.
float spectrumBand(int lowHz, int highHz);

// Offered to demo code, not used by this production. Positions are orders for a module and
// rows for a stream (converted with the stored row rate).
int pauseMusic(int paused); // 1 pauses, 0 resumes; 1 when music is held
int isMusicPlaying();       // 1 while playing, 0 when paused, ended or nothing is held
int seekMusic(int position);
int musicPosition(); // -1 when nothing is held
int stepMusicBack();
int stepMusicForward();
int musicRowsToMilliseconds(int rows); // rows / row rate, truncated; 0 without a row rate
// Play time in milliseconds, for a stream and a module alike; -1 when nothing is held.
int musicTime();
// Jumps to a play time in milliseconds (clamped to the music), paused or not; 1 on success.
int seekMusicTime(int milliseconds);
int musicMillisecondsToRows(int milliseconds);

// Releases the music and closes the output, so the next start opens it afresh. The demo
// leaves this to the process end; tests and tools call it.
void shutdownMusic();
