// The audio layer: sound output and the players the music needs, namely compressed streams
// (".mp3", ".ogg"), tracker modules that report their Z effects, and a magnitude spectrum of
// what was played. audio.cpp mixes on SDL2's converter and kissfft, decoding through
// music_decoder.h; the sound device is behind audio_output.h (SDL's, or a null one for tests).
#pragma once

struct AudioStream;
struct AudioSong;

// Called on the audio thread, once for each Z effect on a pattern row that playback reaches.
typedef void (*AudioZxxCallback)(AudioSong* song, int parameter);

constexpr int AUDIO_MIX_RATE = 44100;
constexpr int AUDIO_SPECTRUM_SIZE = 1024;                    // samples per analysis
constexpr int AUDIO_SPECTRUM_BINS = AUDIO_SPECTRUM_SIZE / 2; // 44100 / 1024 Hz each

// Stream open modes; a stream never loops.
constexpr unsigned AUDIO_LOOP_OFF = 0x00001;
constexpr unsigned AUDIO_MPEG_ACCURATE = 0x20000;

//----------------------------------------------------------------------------------
// Output
//----------------------------------------------------------------------------------

// Opens the output device (stereo at mixRate; channel count and flags are accepted and ignored).
// Nonzero when the output is ready; 0 when there is no device.
int audioOutputStart(int mixRate, int channels, unsigned flags);
// Starts bringing the sound system up on a thread of its own; audioOutputStart then waits for
// that instead of doing it, and opens the device.
void audioOutputPrepare();
// Closes the device and stops what plays. The demo never calls it; tests and tools do.
void audioOutputStop();
// How many times the output was opened in this process.
int audioOutputStartCount();
// Streams and songs open right now.
int audioOpenHandles();

// Spectrum analysis of the output runs while active.
void audioSetSpectrumActive(int active);
// AUDIO_SPECTRUM_BINS magnitudes of the last AUDIO_SPECTRUM_SIZE samples played (mono, Hann
// window); a full-scale sine reads about 1.0 in its bin. All zero while inactive.
const float* audioSpectrum();

// Pause holds what plays (silence out, position kept); a new play starts unpaused.
void audioSetPaused(int paused);
int audioIsPaused();
// 1 while a stream or song is attached, not paused and not played to its end.
int audioIsPlaying();

//----------------------------------------------------------------------------------
// Streams
//----------------------------------------------------------------------------------

// Ogg Vorbis or MPEG audio, told apart by content. The stream plays once (mode, offset and
// length are accepted and ignored). Null when the file cannot be opened or decoded.
AudioStream* audioStreamOpen(const char* path, unsigned mode, int offset, int length);
// Plays from the current position on the output; returns once the first samples went out.
// 0 when the output is not started or playback did not begin.
int audioStreamPlay(int channel, AudioStream* stream);
// Stops the stream if it plays and frees it.
void audioStreamClose(AudioStream* stream);
// Play position and length in milliseconds; seek clamps to the stream. 1 on success.
int audioStreamTime(AudioStream* stream);
int audioStreamLength(AudioStream* stream);
int audioStreamSeek(AudioStream* stream, int milliseconds);

//----------------------------------------------------------------------------------
// Tracker modules
//----------------------------------------------------------------------------------

// Any format libopenmpt plays. Null when the file cannot be read or is not a module.
AudioSong* audioModuleLoad(const char* path);
// Nonzero when installed.
int audioModuleSetZxxCallback(AudioSong* song, AudioZxxCallback callback);
// Plays the module once; returns once the first samples went out. Nonzero on success.
int audioModulePlay(AudioSong* song);
// Stops the song if it plays and frees it.
void audioModuleFree(AudioSong* song);
// Where playback is: time in milliseconds, order, pattern, row (-1 without a song).
int audioModuleTime(AudioSong* song);
int audioModuleOrder(AudioSong* song);
int audioModulePattern(AudioSong* song);
int audioModuleRow(AudioSong* song);
int audioModuleOrderCount(AudioSong* song);
// Jumps to a play time in milliseconds (clamped to the song); 1 on success.
int audioModuleSeek(AudioSong* song, int milliseconds);
// Jumps to the start of an order; 1 on success.
int audioModuleSetOrder(AudioSong* song, int order);
