#include "capture/capture_audio.h"

#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/file.h"
#include "base/log.h"
#include "timeline/music.h"

static_assert(std::endian::native == std::endian::little, "WAV samples are written as they lie in memory");

//----------------------------------------------------------------------------------
// Decoders: one per kind of music file, behind the same three calls
//----------------------------------------------------------------------------------

constexpr int SILENCE_RATE = 44100;
constexpr int SILENCE_CHANNELS = 2;
constexpr int BLOCK_FRAMES = 4096;
constexpr int MAX_CHANNELS = 8;

struct SpanDecoder {
    int rate;
    int channels;
    mpg123_handle* mpg;
    OggVorbis_File ogg;
    int oggOpen;
    openmpt_module* mod;
    // Reads up to frames interleaved 16-bit frames; 0 at the end.
    long (*read)(SpanDecoder* decoder, int16_t* out, long frames);
    // Positions the decoder at this frame; 1 on success.
    int (*seek)(SpanDecoder* decoder, int64_t frame);
};

static long readMp3(SpanDecoder* d, int16_t* out, long frames)
{
    // A few calls may yield nothing (a format notice, a frame that needs more input).
    for (int attempt = 0; attempt < 64; ++attempt) {
        size_t done = 0;
        int result = mpg123_read(d->mpg, out, (size_t)frames * d->channels * sizeof(int16_t), &done);
        if (result == MPG123_NEW_FORMAT) {
            // A change of rate or channels inside the file is not followed: the music ends there.
            long rate = 0;
            int channels = 0, encoding = 0;
            if (mpg123_getformat(d->mpg, &rate, &channels, &encoding) != MPG123_OK || rate != d->rate ||
                channels != d->channels)
                return 0;
        }
        if (done > 0)
            return (long)(done / (d->channels * sizeof(int16_t)));
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            return 0;
    }
    return 0;
}

static int seekMp3(SpanDecoder* d, int64_t frame)
{
    return mpg123_seek(d->mpg, (off_t)frame, SEEK_SET) >= 0;
}

static long readOgg(SpanDecoder* d, int16_t* out, long frames)
{
    int section = 0;
    long bytes = (long)frames * d->channels * (long)sizeof(int16_t);
    for (;;) {
        long got = ov_read(&d->ogg, (char*)out, (int)bytes, 0, 2, 1, &section);
        if (got == OV_HOLE)
            continue;
        if (got <= 0)
            return 0;
        // A chained file whose later part changes the channel count ends here.
        vorbis_info* info = ov_info(&d->ogg, -1);
        if (!info || info->channels != d->channels)
            return 0;
        return got / (d->channels * (long)sizeof(int16_t));
    }
}

static int seekOgg(SpanDecoder* d, int64_t frame)
{
    return ov_pcm_seek(&d->ogg, frame) == 0;
}

static long readModule(SpanDecoder* d, int16_t* out, long frames)
{
    return (long)openmpt_module_read_interleaved_stereo(d->mod, SILENCE_RATE, (size_t)frames, out);
}

static int seekModule(SpanDecoder* d, int64_t frame)
{
    openmpt_module_set_position_seconds(d->mod, (double)frame / SILENCE_RATE);
    return 1;
}

static int openOgg(SpanDecoder* d, const char* path)
{
    if (ov_fopen(path, &d->ogg) != 0)
        return 0;
    d->oggOpen = 1;
    vorbis_info* info = ov_info(&d->ogg, -1);
    if (!info || info->channels < 1 || info->channels > MAX_CHANNELS || info->rate <= 0)
        return 0;
    d->rate = (int)info->rate;
    d->channels = info->channels;
    d->read = readOgg;
    d->seek = seekOgg;
    return 1;
}

static int openMp3(SpanDecoder* d, const char* path)
{
    mpg123_init();
    int error = 0;
    d->mpg = mpg123_new(nullptr, &error);
    if (!d->mpg)
        return 0;
    mpg123_param(d->mpg, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // 16-bit at the file's own rate and channel count.
    mpg123_format_none(d->mpg);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(d->mpg, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(d->mpg, path) != MPG123_OK)
        return 0;
    // The scan makes seeking sample-accurate.
    if (mpg123_getformat(d->mpg, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels < 1 ||
        mpg123_scan(d->mpg) != MPG123_OK)
        return 0;
    d->rate = (int)rate;
    d->channels = channels;
    d->read = readMp3;
    d->seek = seekMp3;
    return 1;
}

static int openModule(SpanDecoder* d, const char* path)
{
    unsigned char* data = nullptr;
    size_t size = 0;
    if (readWholeFile(path, &data, &size) != FILE_READ_OK)
        return 0;
    d->mod = size ? openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr,
                                                       openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr)
                  : nullptr;
    std::free(data);
    if (!d->mod)
        return 0;
    openmpt_module_set_repeat_count(d->mod, 0);
    d->rate = SILENCE_RATE;
    d->channels = SILENCE_CHANNELS;
    d->read = readModule;
    d->seek = seekModule;
    return 1;
}

static void closeDecoder(SpanDecoder* d)
{
    if (d->mpg) {
        mpg123_close(d->mpg);
        mpg123_delete(d->mpg);
    }
    if (d->oggOpen)
        ov_clear(&d->ogg);
    if (d->mod)
        openmpt_module_destroy(d->mod);
    std::memset(d, 0, sizeof *d);
}

// The same choice as the player's: streams by extension, Ogg told from MPEG by content.
static int openDecoder(SpanDecoder* d, const char* path)
{
    std::memset(d, 0, sizeof *d);
    int opened;
    if (isStreamFile(path)) {
        opened = openOgg(d, path);
        if (!opened) {
            closeDecoder(d);
            opened = openMp3(d, path);
        }
    } else {
        opened = openModule(d, path);
    }
    if (!opened)
        closeDecoder(d);
    return opened;
}

//----------------------------------------------------------------------------------
// WAV output
//----------------------------------------------------------------------------------

static void putLe(unsigned char* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = (unsigned char)(value >> (8 * i));
}

static int writeWavHeader(FILE* file, int rate, int channels, uint32_t dataBytes)
{
    unsigned char header[44];
    std::memcpy(header, "RIFF", 4);
    putLe(header + 4, 36 + dataBytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLe(header + 16, 16, 4);
    putLe(header + 20, 1, 2); // PCM
    putLe(header + 22, (uint32_t)channels, 2);
    putLe(header + 24, (uint32_t)rate, 4);
    putLe(header + 28, (uint32_t)(rate * channels * 2), 4);
    putLe(header + 32, (uint32_t)(channels * 2), 2);
    putLe(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    putLe(header + 40, dataBytes, 4);
    return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

int writeMusicSpanWav(const char* musicPath, double fromSeconds, double seconds, const char* wavPath)
{
    SpanDecoder decoder;
    int haveMusic = musicPath && openDecoder(&decoder, musicPath);
    if (musicPath && !haveMusic)
        logMessage("Could not decode %s, %s gets silence\n", musicPath, wavPath);
    int rate = haveMusic ? decoder.rate : SILENCE_RATE;
    int channels = haveMusic ? decoder.channels : SILENCE_CHANNELS;

    // Frame numbers from the span's ends, so that spans that meet share their boundary frame.
    int64_t first = (int64_t)std::llround(fromSeconds * rate);
    int64_t count = -1;
    if (seconds >= 0.0)
        count = (int64_t)std::llround((fromSeconds + seconds) * rate) - first;
    if (haveMusic && !decoder.seek(&decoder, first)) {
        // Past the end of the music: nothing but silence is left.
        closeDecoder(&decoder);
        haveMusic = 0;
    }
    if (!haveMusic && count < 0)
        count = 0;

    FILE* file = std::fopen(wavPath, "wb");
    if (!file) {
        logMessage("ERROR: could not write %s\n", wavPath);
        if (haveMusic)
            closeDecoder(&decoder);
        return 0;
    }
    // The size fields are written again at the end, when the length is known.
    int ok = writeWavHeader(file, rate, channels, 0);
    int64_t written = 0;
    int16_t block[BLOCK_FRAMES * MAX_CHANNELS];
    while (ok && haveMusic && (count < 0 || written < count)) {
        long want = BLOCK_FRAMES;
        if (count >= 0 && count - written < want)
            want = (long)(count - written);
        long got = decoder.read(&decoder, block, want);
        if (got <= 0)
            break;
        ok = std::fwrite(block, sizeof(int16_t) * channels, (size_t)got, file) == (size_t)got;
        written += got;
    }
    std::memset(block, 0, sizeof block);
    while (ok && written < count) {
        long want = count - written < BLOCK_FRAMES ? (long)(count - written) : BLOCK_FRAMES;
        ok = std::fwrite(block, sizeof(int16_t) * channels, (size_t)want, file) == (size_t)want;
        written += want;
    }
    if (haveMusic)
        closeDecoder(&decoder);

    // RIFF sizes are 32-bit: a span beyond them (hours) keeps the largest length they can say.
    uint64_t dataBytes = (uint64_t)written * channels * 2;
    if (dataBytes > 0xFFFFFFFFull - 36)
        dataBytes = (0xFFFFFFFFull - 36) / (channels * 2) * (channels * 2);
    ok = ok && std::fseek(file, 0, SEEK_SET) == 0 && writeWavHeader(file, rate, channels, (uint32_t)dataBytes);
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        logMessage("ERROR: could not write %s\n", wavPath);
    return ok;
}
