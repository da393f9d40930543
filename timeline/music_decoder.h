// Music decoders: the three kinds of music file behind one set of calls, each read as
// interleaved frames. MPEG audio decodes with libmpg123 to 16-bit samples, Ogg Vorbis with
// libvorbisfile and tracker modules with libopenmpt (stereo at MUSIC_MODULE_RATE) to the
// sample format asked for. The live output and the captures' WAV writer both decode here.
#pragma once

#include <cstdint>

struct openmpt_module;

enum MusicSamples {
    MUSIC_SAMPLES_S16, // int16_t, native byte order
    MUSIC_SAMPLES_F32, // float, full scale at 1.0
};

constexpr int MUSIC_MODULE_RATE = 44100;
constexpr int MUSIC_MODULE_CHANNELS = 2;
constexpr int MUSIC_MAX_CHANNELS = 8;

struct MusicFormat {
    int rate;
    int channels;         // 1 to MUSIC_MAX_CHANNELS
    MusicSamples samples; // what readMusicFrames writes
    int64_t lengthFrames; // a stream's length at its rate; 0 for a module
};

struct MusicDecoder;

// Ogg Vorbis or MPEG audio, told apart by content. Null when the file cannot be opened or
// decoded; nothing is logged.
MusicDecoder* openMusicStream(const char* path, MusicSamples samples);
// Any format libopenmpt plays, played once. Null when the file cannot be read or is not one.
MusicDecoder* openMusicModule(const char* path, MusicSamples samples);
// A stream for the extensions isStreamFile names, else a module: the player's choice.
MusicDecoder* openMusicFile(const char* path, MusicSamples samples);
// Frees the decoder; null is ignored.
void closeMusicDecoder(MusicDecoder* decoder);

const MusicFormat* musicDecoderFormat(const MusicDecoder* decoder);
// Up to frames frames into out (room for frames * channels samples); 0 at the end of the
// music, on a decoding error, or where a stream changes its rate or channel count.
long readMusicFrames(MusicDecoder* decoder, void* out, long frames);
// Positions the decoder at this frame; 1 on success.
int seekMusicFrames(MusicDecoder* decoder, int64_t frame);
// The module a module decoder plays, for its pattern data and transport; null for a stream.
openmpt_module* musicDecoderModule(MusicDecoder* decoder);

// 1 for the extensions ".mp3", ".MP3", ".ogg", ".OGG" exactly.
int isStreamFile(const char* path);
