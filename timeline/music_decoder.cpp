/*
 * Reads Ogg Vorbis, MPEG audio and tracker modules as interleaved frames through one small set of
 * calls. An open function fills in the kind, the library handle and the format; from then on
 * reading, seeking and closing are dispatched through the KINDS table by that kind. The format is
 * fixed at opening, and a stream whose channel count changes part-way ends there. The read
 * position lives in the library handle, so a read continues where the last read or seek left off.
 * A decoder that was opened has to be given to closeMusicDecoder, which frees both the handle and
 * the struct.
 */
#include "timeline/music_decoder.h"

#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/file.h" // Required for: readWholeFile, FILE_READ_OK

//----------------------------------------------------------------------------------
// Types
//----------------------------------------------------------------------------------

// One table per kind of file; keep the three rows of KINDS in step with the enum.
enum DecoderKind { KIND_MP3, KIND_OGG, KIND_MODULE };

// The kind tells which of mpg, ogg and mod is in use; only that one may be handed to its library.
struct MusicDecoder {
    DecoderKind kind;
    MusicFormat format;
    mpg123_handle* mpg;
    OggVorbis_File ogg;
    openmpt_module* mod;
};

// The contract each row keeps: read returns frames, not bytes, and 0 at the end or on an error;
// seek returns nonzero on success; close releases the library handle but leaves the MusicDecoder
// itself to the caller.
struct KindCalls {
    long (*read)(MusicDecoder* d, void* out, long frames);
    int (*seek)(MusicDecoder* d, int64_t frame);
    void (*close)(MusicDecoder* d);
};

// Decoder calls that may yield nothing (a format notice, a frame that needs more input, a
// hole in an Ogg stream) before a read gives up.
constexpr int MAX_EMPTY_READS = 64;

//----------------------------------------------------------------------------------
// MPEG audio
//----------------------------------------------------------------------------------

static long readMp3(MusicDecoder* d, void* out, long frames)
{
    // mpg123 counts in bytes. A stereo frame takes 2 * 2 = 4, so 1024 frames ask for 4096 bytes,
    // and the byte count that comes back is divided by 4 again.
    size_t frameBytes = (size_t)d->format.channels * sizeof(int16_t);
    for (int attempt = 0; attempt < MAX_EMPTY_READS; ++attempt) {
        size_t done = 0;
        int result = mpg123_read(d->mpg, out, (size_t)frames * frameBytes, &done);
        if (result == MPG123_NEW_FORMAT) {
            // A change of rate or channels inside the file is not followed: the music ends there.
            long rate = 0;
            int channels = 0, encoding = 0;
            if (mpg123_getformat(d->mpg, &rate, &channels, &encoding) != MPG123_OK || rate != d->format.rate ||
                channels != d->format.channels)
                return 0;
        }
        // Looked at before the result code, because the last samples can arrive together with the
        // end-of-file code. They are delivered now and the next call reports the end.
        if (done > 0)
            return (long)(done / frameBytes);
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            return 0;
    }
    return 0;
}

static int seekMp3(MusicDecoder* d, int64_t frame)
{
    // mpg123_seek returns the offset reached, for which 0 is valid, or a negative error.
    return mpg123_seek(d->mpg, (off_t)frame, SEEK_SET) >= 0;
}

static void closeMp3(MusicDecoder* d)
{
    mpg123_close(d->mpg);
    mpg123_delete(d->mpg);
}

static int openMp3(MusicDecoder* d, const char* path)
{
    // Library set-up runs once per process, even when two threads open their first files together.
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });
    int error = 0;
    mpg123_handle* mpg = mpg123_new(nullptr, &error);
    if (!mpg)
        return 0;
    mpg123_param(mpg, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // 16-bit at the file's own rate and channel count.
    mpg123_format_none(mpg);
    const long* rates = nullptr;
    size_t rateCount = 0;
    // Each rate the library supports is allowed, but with 16-bit samples only, so the file decides
    // the rate and no other encoding can come out.
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mpg, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(mpg, path) != MPG123_OK) {
        mpg123_delete(mpg);
        return 0;
    }
    // Opening does not prove that the file holds MPEG audio. Asking for the format makes the
    // library find a first frame, so files of other kinds are turned down here.
    long rate = 0;
    int channels = 0, encoding = 0;
    // The scan makes seeking sample-accurate and gives the true length.
    if (mpg123_getformat(mpg, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels < 1 ||
        channels > MUSIC_MAX_CHANNELS || mpg123_scan(mpg) != MPG123_OK) {
        mpg123_close(mpg);
        mpg123_delete(mpg);
        return 0;
    }
    // Negative when the length cannot be determined, which the format records as 0.
    off_t length = mpg123_length(mpg);
    // The decoder is filled in only after the last check, so a failed open leaves nothing in it to
    // release.
    d->kind = KIND_MP3;
    d->mpg = mpg;
    d->format = MusicFormat{(int)rate, channels, MUSIC_SAMPLES_S16, length > 0 ? (int64_t)length : 0};
    return 1;
}

//----------------------------------------------------------------------------------
// Ogg Vorbis
//----------------------------------------------------------------------------------

// A chained file whose later part changes the channel count ends where it does.
static int oggChannelsHold(MusicDecoder* d)
{
    // -1 asks for the section being decoded at the moment, so the answer belongs to the read just
    // made.
    vorbis_info* info = ov_info(&d->ogg, -1);
    return info && info->channels == d->format.channels;
}

static long readOgg(MusicDecoder* d, void* out, long frames)
{
    int channels = d->format.channels;
    for (int attempt = 0; attempt < MAX_EMPTY_READS; ++attempt) {
        int section = 0;
        long got;
        if (d->format.samples == MUSIC_SAMPLES_S16) {
            // ov_read counts in bytes: 512 stereo frames are 512 * 2 * 2 = 2048. The arguments 0,
            // 2 and 1 ask for little-endian, 16-bit, signed samples.
            long bytes = frames * channels * (long)sizeof(int16_t);
            got = ov_read(&d->ogg, (char*)out, (int)bytes, 0, 2, 1, &section);
            if (got > 0)
                got /= channels * (long)sizeof(int16_t);
        } else {
            float** planes = nullptr;
            got = ov_read_float(&d->ogg, &planes, (int)frames, &section);
            // Tested before the copy, since planes has one array per channel of the current
            // section; with fewer channels than the format says, the inner loop would read past
            // the last array.
            if (got > 0 && oggChannelsHold(d)) {
                // The library returns one array per channel and keeps ownership of them. In
                // stereo, channel 1 of frame 3 lands at 3 * 2 + 1 = 7.
                float* interleaved = (float*)out;
                for (long i = 0; i < got; ++i)
                    for (int c = 0; c < channels; ++c)
                        interleaved[i * channels + c] = planes[c][i];
            }
        }
        // OV_HOLE is negative, so it has to be picked out before the test that treats such results
        // as the end.
        if (got == OV_HOLE)
            continue;
        if (got <= 0 || !oggChannelsHold(d))
            return 0;
        return got;
    }
    return 0;
}

static int seekOgg(MusicDecoder* d, int64_t frame)
{
    return ov_pcm_seek(&d->ogg, frame) == 0;
}

static void closeOgg(MusicDecoder* d)
{
    ov_clear(&d->ogg);
}

static int openOgg(MusicDecoder* d, const char* path, MusicSamples samples)
{
    // When ov_fopen fails it has closed the file itself; after it succeeds, each way out of a
    // failed open needs ov_clear.
    if (ov_fopen(path, &d->ogg) != 0)
        return 0;
    vorbis_info* info = ov_info(&d->ogg, -1);
    if (!info || info->channels < 1 || info->channels > MUSIC_MAX_CHANNELS || info->rate <= 0) {
        ov_clear(&d->ogg);
        return 0;
    }
    // Negative for a file that cannot be seeked, which is stored as length 0.
    ogg_int64_t total = ov_pcm_total(&d->ogg, -1);
    d->kind = KIND_OGG;
    d->format = MusicFormat{(int)info->rate, info->channels, samples, total > 0 ? (int64_t)total : 0};
    return 1;
}

//----------------------------------------------------------------------------------
// Tracker modules
//----------------------------------------------------------------------------------

static long readModule(MusicDecoder* d, void* out, long frames)
{
    // libopenmpt renders at the rate it is given, so modules come out as 44100 Hz stereo whatever
    // they contain. It returns 0 frames once the module has played through.
    if (d->format.samples == MUSIC_SAMPLES_S16)
        return (long)openmpt_module_read_interleaved_stereo(d->mod, MUSIC_MODULE_RATE, (size_t)frames, (int16_t*)out);
    return (long)openmpt_module_read_interleaved_float_stereo(d->mod, MUSIC_MODULE_RATE, (size_t)frames, (float*)out);
}

static int seekModule(MusicDecoder* d, int64_t frame)
{
    // Module positions are in seconds: frame 22050 is 22050 / 44100 = 0.5. The library may settle
    // slightly beside the time asked for.
    openmpt_module_set_position_seconds(d->mod, (double)frame / MUSIC_MODULE_RATE);
    return 1;
}

static void closeModule(MusicDecoder* d)
{
    openmpt_module_destroy(d->mod);
}

//----------------------------------------------------------------------------------
// Module Functions Definition
//----------------------------------------------------------------------------------

static const KindCalls KINDS[] = {
    {readMp3, seekMp3, closeMp3},
    {readOgg, seekOgg, closeOgg},
    {readModule, seekModule, closeModule},
};

MusicDecoder* openMusicStream(const char* path, MusicSamples samples)
{
    if (!path)
        return nullptr;
    MusicDecoder* d = new MusicDecoder{};
    // Ogg announces itself reliably; everything else is tried as MPEG audio.
    if (!openOgg(d, path, samples) && !openMp3(d, path)) {
        // Both open functions release their own handles when they fail, so only the struct is
        // left.
        delete d;
        return nullptr;
    }
    return d;
}

MusicDecoder* openMusicModule(const char* path, MusicSamples samples)
{
    if (!path)
        return nullptr;
    unsigned char* data = nullptr;
    size_t size = 0;
    if (readWholeFile(path, &data, &size) != FILE_READ_OK)
        return nullptr;
    int error = 0;
    const char* message = nullptr;
    openmpt_module* mod =
        size ? openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr,
                                                  openmpt_error_func_ignore, nullptr, &error, &message, nullptr)
             : nullptr;
    // libopenmpt keeps no pointer into the file data after loading, so the buffer can go whether
    // or not a module was created.
    std::free(data);
    openmpt_free_string(message);
    if (!mod)
        return nullptr;
    // 0 means played once. With endless repeat, readModule would not come to an end.
    openmpt_module_set_repeat_count(mod, 0);
    MusicDecoder* d = new MusicDecoder{};
    d->kind = KIND_MODULE;
    d->mod = mod;
    d->format = MusicFormat{MUSIC_MODULE_RATE, MUSIC_MODULE_CHANNELS, samples, 0};
    return d;
}

MusicDecoder* openMusicFile(const char* path, MusicSamples samples)
{
    return isStreamFile(path) ? openMusicStream(path, samples) : openMusicModule(path, samples);
}

void closeMusicDecoder(MusicDecoder* decoder)
{
    if (!decoder)
        return;
    // Has to run before the delete, as it takes the library handle from the struct.
    KINDS[decoder->kind].close(decoder);
    delete decoder;
}

const MusicFormat* musicDecoderFormat(const MusicDecoder* decoder)
{
    return &decoder->format;
}

long readMusicFrames(MusicDecoder* decoder, void* out, long frames)
{
    // Also keeps negative counts from the readers, where the cast to size_t would make them huge.
    if (frames <= 0)
        return 0;
    return KINDS[decoder->kind].read(decoder, out, frames);
}

int seekMusicFrames(MusicDecoder* decoder, int64_t frame)
{
    return KINDS[decoder->kind].seek(decoder, frame);
}

openmpt_module* musicDecoderModule(MusicDecoder* decoder)
{
    return decoder->kind == KIND_MODULE ? decoder->mod : nullptr;
}

int isStreamFile(const char* path)
{
    if (!path)
        return 0;
    // The last dot counts, so "a.b.ogg" gives ".ogg". A path without a dot is compared whole and
    // cannot match unless it has one. Mixed case such as ".Ogg" is not in the list and makes the
    // file a module.
    const char* dot = std::strrchr(path, '.');
    const char* extension = dot ? dot : path;
    static const char* const STREAM_EXTENSIONS[] = {".mp3", ".MP3", ".ogg", ".OGG"};
    for (const char* candidate : STREAM_EXTENSIONS)
        if (std::strcmp(extension, candidate) == 0)
            return 1;
    return 0;
}
