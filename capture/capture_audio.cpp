#include "capture/capture_audio.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/log.h"               // Required for: logMessage
#include "timeline/music_decoder.h" // Required for: MusicDecoder, openMusicFile, MUSIC_SAMPLES_S16, musicDecoderFormat, ...

static_assert(std::endian::native == std::endian::little, "WAV samples are written as they lie in memory");

// Without music the span is silence in this format.
constexpr int SILENCE_RATE = 44100;
constexpr int SILENCE_CHANNELS = 2;
constexpr int BLOCK_FRAMES = 4096;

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
    MusicDecoder* decoder = musicPath ? openMusicFile(musicPath, MUSIC_SAMPLES_S16) : nullptr;
    if (musicPath && !decoder)
        logMessage("Could not decode %s, %s gets silence\n", musicPath, wavPath);
    int rate = decoder ? musicDecoderFormat(decoder)->rate : SILENCE_RATE;
    int channels = decoder ? musicDecoderFormat(decoder)->channels : SILENCE_CHANNELS;

    // Frame numbers from the span's ends, so that spans that meet share their boundary frame.
    int64_t first = (int64_t)std::llround(fromSeconds * rate);
    int64_t count = -1;
    if (seconds >= 0.0)
        count = (int64_t)std::llround((fromSeconds + seconds) * rate) - first;
    if (decoder && !seekMusicFrames(decoder, first)) {
        // Past the end of the music: nothing but silence is left.
        closeMusicDecoder(decoder);
        decoder = nullptr;
    }
    if (!decoder && count < 0)
        count = 0;

    FILE* file = std::fopen(wavPath, "wb");
    if (!file) {
        logMessage("ERROR: could not write %s\n", wavPath);
        closeMusicDecoder(decoder);
        return 0;
    }
    // The size fields are written again at the end, when the length is known.
    int ok = writeWavHeader(file, rate, channels, 0);
    int64_t written = 0;
    int16_t block[BLOCK_FRAMES * MUSIC_MAX_CHANNELS];
    while (ok && decoder && (count < 0 || written < count)) {
        long want = BLOCK_FRAMES;
        if (count >= 0 && count - written < want)
            want = (long)(count - written);
        long got = readMusicFrames(decoder, block, want);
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
    closeMusicDecoder(decoder);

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
