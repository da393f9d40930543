// The audio layer's mixer: one output (audio_output.h, SDL's or the null one) whose thread it
// fills from the one stream or song attached to it. Streams come from the music decoders and
// go through an SDL_AudioStream to the output format; modules render in chunks short enough
// that every pattern row is seen. The spectrum is taken on demand from a ring of the output.
#include "timeline/audio.h"

#include <SDL.h>
#include <kissfft/kiss_fftr.h>
#include <libopenmpt/libopenmpt.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "timeline/audio_output.h"
#include "timeline/music_decoder.h"

//----------------------------------------------------------------------------------
// Types and Global Variables
//----------------------------------------------------------------------------------

struct AudioStream {
    MusicDecoder* decoder;
    long rate;
    SDL_AudioStream* convert; // the decoder's format to the output format
    int64_t lengthFrames;     // at the decoder's rate
    int decoderDone;
    int finished;      // every decoded sample has gone out
    int baseMs;        // position of the last seek
    int64_t outFrames; // output frames played since then
};

// One Z effect in the pattern data, found when the module is loaded.
struct ZEffect {
    int row;
    int parameter;
};

struct AudioSong {
    MusicDecoder* decoder;
    openmpt_module* mod; // the decoder's, for its patterns and transport
    AudioZxxCallback callback;
    std::vector<ZEffect> zEffects; // by pattern, then row, then channel
    std::vector<int> patternStart; // index into zEffects per pattern, plus an end entry
    int lastOrder, lastPattern, lastRow;
    int finished;
};

constexpr int OUTPUT_CHANNELS = 2;
// Far below one tick (about 880 frames at the common tempo), so no row passes unseen.
constexpr int MODULE_CHUNK_FRAMES = 128;
// 32 KiB at the most: an output's thread (SDL's) may have a small stack.
constexpr int STREAM_BLOCK_FRAMES = 1024;
// Decoder calls per callback that may yield nothing before a stream counts as ended.
constexpr int MAX_EMPTY_DECODES = 64;
constexpr int PLAY_START_TIMEOUT_MS = 3000;

struct AudioMixer {
    const AudioOutputDriver* output = &SDL_AUDIO_OUTPUT;
    int outputOpen;
    int startCount;
    // Held by the audio thread for each callback and by the main thread for anything that
    // touches what is attached; recursive because the Zxx callback queries the song.
    std::recursive_mutex lock;
    AudioStream* stream;
    AudioSong* song;
    int paused;
    std::atomic<unsigned> playSerial;
    std::atomic<unsigned> begunSerial;
    std::atomic<int> openHandles;
    int spectrumActive;
    float ring[AUDIO_SPECTRUM_SIZE];
    int ringPos;
};

static AudioMixer mixer;

// Main thread only.
static kiss_fftr_cfg spectrumFft;
static float spectrumWindow[AUDIO_SPECTRUM_SIZE];
static float spectrumScale;
static float spectrumValues[AUDIO_SPECTRUM_BINS];

//----------------------------------------------------------------------------------
// Stream decoding (audio thread, or main thread under the lock)
//----------------------------------------------------------------------------------

// Feeds one block of decoded audio into the converter; 0 when the decoder has nothing more.
static int decodeStreamBlock(AudioStream* stream)
{
    const MusicFormat* format = musicDecoderFormat(stream->decoder);
    float block[STREAM_BLOCK_FRAMES * MUSIC_MAX_CHANNELS];
    long frames = readMusicFrames(stream->decoder, block, STREAM_BLOCK_FRAMES);
    if (frames <= 0)
        return 0;
    int sampleBytes = format->samples == MUSIC_SAMPLES_F32 ? (int)sizeof(float) : (int)sizeof(int16_t);
    return SDL_AudioStreamPut(stream->convert, block, (int)frames * format->channels * sampleBytes) == 0;
}

static int renderStream(AudioStream* stream, float* out, int frames)
{
    int wanted = frames * OUTPUT_CHANNELS * (int)sizeof(float);
    int emptyDecodes = 0;
    while (!stream->decoderDone && SDL_AudioStreamAvailable(stream->convert) < wanted) {
        int before = SDL_AudioStreamAvailable(stream->convert);
        if (!decodeStreamBlock(stream) ||
            (SDL_AudioStreamAvailable(stream->convert) == before && ++emptyDecodes > MAX_EMPTY_DECODES)) {
            stream->decoderDone = 1;
            SDL_AudioStreamFlush(stream->convert);
        }
    }
    int got = SDL_AudioStreamGet(stream->convert, out, wanted);
    int gotFrames = got > 0 ? got / (OUTPUT_CHANNELS * (int)sizeof(float)) : 0;
    if (gotFrames < frames && stream->decoderDone)
        stream->finished = 1;
    stream->outFrames += gotFrames;
    return gotFrames;
}

//----------------------------------------------------------------------------------
// Module rendering (audio thread)
//----------------------------------------------------------------------------------

static void reportRowEffects(AudioSong* song)
{
    int order = openmpt_module_get_current_order(song->mod);
    int pattern = openmpt_module_get_current_pattern(song->mod);
    int row = openmpt_module_get_current_row(song->mod);
    if (order == song->lastOrder && pattern == song->lastPattern && row == song->lastRow)
        return;
    song->lastOrder = order;
    song->lastPattern = pattern;
    song->lastRow = row;
    if (!song->callback || pattern < 0 || pattern + 1 >= (int)song->patternStart.size())
        return;
    for (int i = song->patternStart[pattern]; i < song->patternStart[pattern + 1]; ++i)
        if (song->zEffects[i].row == row)
            song->callback(song, song->zEffects[i].parameter);
}

static int renderSong(AudioSong* song, float* out, int frames)
{
    int done = 0;
    while (done < frames && !song->finished) {
        int chunk = frames - done < MODULE_CHUNK_FRAMES ? frames - done : MODULE_CHUNK_FRAMES;
        long got = readMusicFrames(song->decoder, out + done * OUTPUT_CHANNELS, chunk);
        if (got <= 0) {
            song->finished = 1;
            break;
        }
        done += (int)got;
        reportRowEffects(song);
    }
    return done;
}

//----------------------------------------------------------------------------------
// Mixer (audio thread)
//----------------------------------------------------------------------------------

static void mixAudio(float* out, int frames)
{
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    int done = 0;
    if (!mixer.paused) {
        if (mixer.stream && !mixer.stream->finished)
            done = renderStream(mixer.stream, out, frames);
        else if (mixer.song && !mixer.song->finished)
            done = renderSong(mixer.song, out, frames);
    }
    std::memset(out + done * OUTPUT_CHANNELS, 0, sizeof(float) * OUTPUT_CHANNELS * (frames - done));
    if (mixer.stream || mixer.song)
        mixer.begunSerial.store(mixer.playSerial.load());

    if (mixer.spectrumActive) {
        for (int i = 0; i < frames; ++i) {
            mixer.ring[mixer.ringPos] = 0.5f * (out[i * 2] + out[i * 2 + 1]);
            mixer.ringPos = (mixer.ringPos + 1) % AUDIO_SPECTRUM_SIZE;
        }
    }
}

//----------------------------------------------------------------------------------
// Output
//----------------------------------------------------------------------------------

void audioUseOutput(const AudioOutputDriver* output)
{
    mixer.output = output ? output : &SDL_AUDIO_OUTPUT;
}

void audioOutputPrepare()
{
    if (!mixer.outputOpen)
        mixer.output->prepare();
}

int audioOutputStart(int mixRate, int channels, unsigned flags)
{
    if (mixer.outputOpen)
        return 1;
    {
        std::lock_guard<std::recursive_mutex> hold(mixer.lock);
        std::memset(mixer.ring, 0, sizeof mixer.ring);
        mixer.ringPos = 0;
    }
    // Until outputOpen is set nothing can be attached: the first blocks are silence.
    if (!mixer.output->open(mixRate, mixAudio))
        return 0;
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    mixer.outputOpen = 1;
    ++mixer.startCount;
    return 1;
}

void audioOutputStop()
{
    {
        std::lock_guard<std::recursive_mutex> hold(mixer.lock);
        mixer.outputOpen = 0;
        mixer.stream = nullptr;
        mixer.song = nullptr;
    }
    mixer.output->close();
}

int audioOutputStartCount()
{
    return mixer.startCount;
}

int audioOpenHandles()
{
    return mixer.openHandles.load();
}

void audioSetSpectrumActive(int active)
{
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    mixer.spectrumActive = active != 0;
}

const float* audioSpectrum()
{
    float samples[AUDIO_SPECTRUM_SIZE];
    int active;
    {
        std::lock_guard<std::recursive_mutex> hold(mixer.lock);
        active = mixer.spectrumActive;
        for (int i = 0; i < AUDIO_SPECTRUM_SIZE; ++i)
            samples[i] = mixer.ring[(mixer.ringPos + i) % AUDIO_SPECTRUM_SIZE];
    }
    if (!spectrumFft) {
        spectrumFft = kiss_fftr_alloc(AUDIO_SPECTRUM_SIZE, 0, nullptr, nullptr);
        double sum = 0.0;
        for (int i = 0; i < AUDIO_SPECTRUM_SIZE; ++i) {
            spectrumWindow[i] = (float)(0.5 - 0.5 * std::cos(2.0 * M_PI * i / AUDIO_SPECTRUM_SIZE));
            sum += spectrumWindow[i];
        }
        // A full-scale sine centred on a bin then reads 1.0 there.
        spectrumScale = (float)(2.0 / sum);
    }
    if (!active || !spectrumFft) {
        std::memset(spectrumValues, 0, sizeof spectrumValues);
        return spectrumValues;
    }
    kiss_fft_cpx bins[AUDIO_SPECTRUM_BINS + 1];
    for (int i = 0; i < AUDIO_SPECTRUM_SIZE; ++i)
        samples[i] *= spectrumWindow[i];
    kiss_fftr(spectrumFft, samples, bins);
    for (int i = 0; i < AUDIO_SPECTRUM_BINS; ++i)
        spectrumValues[i] = std::sqrt(bins[i].r * bins[i].r + bins[i].i * bins[i].i) * spectrumScale;
    return spectrumValues;
}

void audioSetPaused(int paused)
{
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    mixer.paused = paused != 0;
}

int audioIsPaused()
{
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    return mixer.paused;
}

int audioIsPlaying()
{
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    if (mixer.paused || !mixer.outputOpen)
        return 0;
    if (mixer.stream)
        return !mixer.stream->finished;
    if (mixer.song)
        return !mixer.song->finished;
    return 0;
}

// Attaches one stream or song to the output and waits until the audio thread has taken
// its first samples, so the caller's clock starts with the music.
static int attachAndWait(AudioStream* stream, AudioSong* song)
{
    unsigned serial;
    {
        std::lock_guard<std::recursive_mutex> hold(mixer.lock);
        if (!mixer.outputOpen)
            return 0;
        mixer.stream = stream;
        mixer.song = song;
        mixer.paused = 0;
        serial = ++mixer.playSerial;
    }
    for (int waited = 0; waited < PLAY_START_TIMEOUT_MS; ++waited) {
        if ((int)(mixer.begunSerial.load() - serial) >= 0)
            return 1;
        SDL_Delay(1);
    }
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    if (mixer.stream == stream && mixer.song == song) {
        mixer.stream = nullptr;
        mixer.song = nullptr;
    }
    return 0;
}

// Takes the handle off the output if it is attached; afterwards the audio thread no longer sees it.
static void detach(AudioStream* stream, AudioSong* song)
{
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    if (stream && mixer.stream == stream)
        mixer.stream = nullptr;
    if (song && mixer.song == song)
        mixer.song = nullptr;
}

//----------------------------------------------------------------------------------
// Streams
//----------------------------------------------------------------------------------

AudioStream* audioStreamOpen(const char* path, unsigned mode, int offset, int length)
{
    MusicDecoder* decoder = openMusicStream(path, MUSIC_SAMPLES_F32);
    if (!decoder)
        return nullptr;
    const MusicFormat* format = musicDecoderFormat(decoder);
    SDL_AudioFormat from = format->samples == MUSIC_SAMPLES_F32 ? AUDIO_F32SYS : AUDIO_S16SYS;
    SDL_AudioStream* convert =
        SDL_NewAudioStream(from, (Uint8)format->channels, format->rate, AUDIO_F32SYS, OUTPUT_CHANNELS, AUDIO_MIX_RATE);
    if (!convert) {
        closeMusicDecoder(decoder);
        return nullptr;
    }
    AudioStream* stream = new AudioStream{};
    stream->decoder = decoder;
    stream->rate = format->rate;
    stream->lengthFrames = format->lengthFrames;
    stream->convert = convert;
    ++mixer.openHandles;
    return stream;
}

int audioStreamPlay(int channel, AudioStream* stream)
{
    if (!stream)
        return 0;
    return attachAndWait(stream, nullptr);
}

void audioStreamClose(AudioStream* stream)
{
    if (!stream)
        return;
    detach(stream, nullptr);
    SDL_FreeAudioStream(stream->convert);
    closeMusicDecoder(stream->decoder);
    delete stream;
    --mixer.openHandles;
}

static int streamLengthMs(const AudioStream* stream)
{
    return (int)(stream->lengthFrames * 1000 / stream->rate);
}

int audioStreamTime(AudioStream* stream)
{
    if (!stream)
        return 0;
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    int64_t ms = stream->baseMs + stream->outFrames * 1000 / AUDIO_MIX_RATE;
    int length = streamLengthMs(stream);
    return (int)(ms < length ? ms : length);
}

int audioStreamLength(AudioStream* stream)
{
    return stream ? streamLengthMs(stream) : 0;
}

int audioStreamSeek(AudioStream* stream, int milliseconds)
{
    if (!stream)
        return 0;
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    int length = streamLengthMs(stream);
    int ms = milliseconds < 0 ? 0 : milliseconds > length ? length : milliseconds;
    int64_t frame = ms >= length ? stream->lengthFrames : (int64_t)ms * stream->rate / 1000;
    int ok = seekMusicFrames(stream->decoder, frame);
    SDL_AudioStreamClear(stream->convert);
    stream->baseMs = ms;
    stream->outFrames = 0;
    // At the very end (or when the decoder refuses) nothing more plays.
    stream->decoderDone = !ok || frame >= stream->lengthFrames;
    stream->finished = stream->decoderDone;
    return ok;
}

//----------------------------------------------------------------------------------
// Tracker modules
//----------------------------------------------------------------------------------

// The Z effects are found once here by their formatted letter, so the audio thread only
// looks them up.
static void collectZEffects(AudioSong* song)
{
    int patterns = openmpt_module_get_num_patterns(song->mod);
    int channels = openmpt_module_get_num_channels(song->mod);
    song->patternStart.assign(1, 0);
    for (int pattern = 0; pattern < patterns; ++pattern) {
        int rows = openmpt_module_get_pattern_num_rows(song->mod, pattern);
        for (int row = 0; row < rows; ++row) {
            for (int channel = 0; channel < channels; ++channel) {
                const char* letter = openmpt_module_format_pattern_row_channel_command(song->mod, pattern, row, channel,
                                                                                       OPENMPT_MODULE_COMMAND_EFFECT);
                bool isZ = letter && std::strcmp(letter, "Z") == 0;
                openmpt_free_string(letter);
                if (isZ) {
                    int parameter = openmpt_module_get_pattern_row_channel_command(song->mod, pattern, row, channel,
                                                                                   OPENMPT_MODULE_COMMAND_PARAMETER);
                    song->zEffects.push_back({row, parameter});
                }
            }
        }
        song->patternStart.push_back((int)song->zEffects.size());
    }
}

AudioSong* audioModuleLoad(const char* path)
{
    // Floats for the output; modules render at its rate already.
    static_assert(MUSIC_MODULE_RATE == AUDIO_MIX_RATE && MUSIC_MODULE_CHANNELS == OUTPUT_CHANNELS);
    MusicDecoder* decoder = openMusicModule(path, MUSIC_SAMPLES_F32);
    if (!decoder)
        return nullptr;
    openmpt_module* mod = musicDecoderModule(decoder);
    AudioSong* song = new AudioSong{};
    song->decoder = decoder;
    song->mod = mod;
    song->lastOrder = song->lastPattern = song->lastRow = -1;
    collectZEffects(song);
    ++mixer.openHandles;
    return song;
}

int audioModuleSetZxxCallback(AudioSong* song, AudioZxxCallback callback)
{
    if (!song)
        return 0;
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    song->callback = callback;
    return 1;
}

int audioModulePlay(AudioSong* song)
{
    if (!song)
        return 0;
    return attachAndWait(nullptr, song);
}

void audioModuleFree(AudioSong* song)
{
    if (!song)
        return;
    detach(nullptr, song);
    closeMusicDecoder(song->decoder);
    delete song;
    --mixer.openHandles;
}

int audioModuleTime(AudioSong* song)
{
    if (!song)
        return -1;
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    return (int)(openmpt_module_get_position_seconds(song->mod) * 1000.0);
}

int audioModuleOrder(AudioSong* song)
{
    if (!song)
        return -1;
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    return openmpt_module_get_current_order(song->mod);
}

int audioModulePattern(AudioSong* song)
{
    if (!song)
        return -1;
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    return openmpt_module_get_current_pattern(song->mod);
}

int audioModuleRow(AudioSong* song)
{
    if (!song)
        return -1;
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    return openmpt_module_get_current_row(song->mod);
}

int audioModuleOrderCount(AudioSong* song)
{
    if (!song)
        return 0;
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    return openmpt_module_get_num_orders(song->mod);
}

int audioModuleSetOrder(AudioSong* song, int order)
{
    if (!song)
        return 0;
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    if (order < 0 || order >= openmpt_module_get_num_orders(song->mod))
        return 0;
    openmpt_module_set_position_order_row(song->mod, order, 0);
    song->finished = 0;
    song->lastOrder = song->lastPattern = song->lastRow = -1;
    return 1;
}

int audioModuleSeek(AudioSong* song, int milliseconds)
{
    if (!song)
        return 0;
    std::lock_guard<std::recursive_mutex> hold(mixer.lock);
    openmpt_module_set_position_seconds(song->mod, milliseconds / 1000.0);
    song->finished = 0;
    song->lastOrder = song->lastPattern = song->lastRow = -1;
    return 1;
}
