// Small audio files made by the tests themselves: sine tones encoded to MP3 (LAME) and
// Ogg Vorbis (libvorbisenc), and a hand-written Scream Tracker 3 module with Z effects.
#pragma once

#include <lame/lame.h>
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Binary mode keeps every byte as it is. A file that cannot be opened is passed over silently and
// shows later, when the test fails to read it.
inline void writeBytes(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Returns interleaved samples with the same value in each channel of a frame. The length is cut to
// whole frames, so 1 s at 22050 Hz gives 22050.
inline std::vector<float> sineTone(int rate, int channels, double hz, double seconds, float amplitude)
{
    int frames = (int)(rate * seconds);
    std::vector<float> pcm((size_t)frames * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[(size_t)i * channels + c] = amplitude * (float)std::sin(2.0 * M_PI * hz * i / rate);
    return pcm;
}

// Returns a complete MP3 file in memory, at the input's own sample rate and 128 kbit/s.
inline std::string encodeMp3(int rate, int channels, double hz, double seconds, float amplitude = 0.5f)
{
    std::vector<float> pcm = sineTone(rate, channels, hz, seconds, amplitude);
    int frames = (int)(pcm.size() / channels);
    std::vector<float> left(frames), right(frames);
    for (int i = 0; i < frames; ++i) {
        left[i] = pcm[(size_t)i * channels];
        // For mono this is index 0, the left sample again; for stereo it is the second one. So
        // both buffers are filled in either case.
        right[i] = pcm[(size_t)i * channels + channels - 1];
    }
    lame_t lame = lame_init();
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, 128);
    lame_set_quality(lame, 5);
    lame_set_bWriteVbrTag(lame, 1); // the tag gives the decoder the exact length
    lame_init_params(lame);
    // LAME's advice for the worst case is 1.25 bytes a sample plus 7200; the fixed part is four
    // times that, which leaves room for the flush.
    std::vector<unsigned char> out((size_t)frames * 5 / 4 + 7200 * 4);
    int size = lame_encode_buffer_ieee_float(lame, left.data(), right.data(), frames, out.data(), (int)out.size());
    // The encoder holds back its last samples. Flushing adds them behind what is already in the
    // buffer.
    size += lame_encode_flush(lame, out.data() + size, (int)out.size() - size);
    unsigned char tag[2880];
    // The tag can be complete only after the flush, when the length is known, and must be fetched
    // before lame_close. It replaces the placeholder frame LAME put at the start.
    size_t tagSize = lame_get_lametag_frame(lame, tag, sizeof tag);
    if (tagSize > 0 && tagSize <= (size_t)size)
        std::memcpy(out.data(), tag, tagSize);
    lame_close(lame);
    return std::string((const char*)out.data(), (size_t)size);
}

// Returns a complete Ogg Vorbis file in memory. Samples pass through analysis, blocks, packets and
// pages, and each stage is drained before more samples go in.
inline std::string encodeOgg(int rate, int channels, double hz, double seconds, float amplitude = 0.5f)
{
    std::vector<float> pcm = sineTone(rate, channels, hz, seconds, amplitude);
    int frames = (int)(pcm.size() / channels);
    std::string out;
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, channels, rate, 0.5f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state ogg;
    ogg_stream_init(&ogg, 1);
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    // A decoder needs the three headers in this order before any audio.
    ogg_stream_packetin(&ogg, &header);
    ogg_stream_packetin(&ogg, &headerComment);
    ogg_stream_packetin(&ogg, &headerCode);
    ogg_page page;
    // Flushing writes pages even when they are not full, so that the audio starts on a fresh page
    // as Vorbis requires.
    while (ogg_stream_flush(&ogg, &page)) {
        out.append((const char*)page.header, page.header_len);
        out.append((const char*)page.body, page.body_len);
    }
    const int blockFrames = 1024;
    // No condition here: after the last samples one more pass is needed to report the end. For
    // 44100 frames that is 43 blocks of 1024, one of 68 and one of 0.
    for (int start = 0;; start += blockFrames) {
        int count = frames - start < blockFrames ? frames - start : blockFrames;
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, count);
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = pcm[(size_t)(start + i) * channels + c];
        }
        vorbis_analysis_wrote(&dsp, count > 0 ? count : 0); // 0 marks the end
        // Written samples and finished blocks do not match one to one, so everything that is ready
        // is taken out each time.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&ogg, &packet);
                while (ogg_stream_pageout(&ogg, &page)) {
                    out.append((const char*)page.header, page.header_len);
                    out.append((const char*)page.body, page.body_len);
                }
            }
        }
        if (count <= 0)
            break;
    }
    // Whatever is left on an unfinished page would otherwise be missing from the file.
    while (ogg_stream_flush(&ogg, &page)) {
        out.append((const char*)page.header, page.header_len);
        out.append((const char*)page.body, page.body_len);
    }
    // Torn down in reverse order of setup, with info last because the analysis state refers to it.
    ogg_stream_clear(&ogg);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// Places one Z effect. Entries with a pattern or row outside the module are left out without a
// word, and effects on the same row are written in list order.
struct ModuleEffect {
    int pattern;
    int row;
    int channel;
    int parameter;
};

// A Scream Tracker 3 module without samples: two channels, 64-row patterns, the given order
// list, and a Z effect (command 26) wherever asked. Speed and tempo set the row length:
// speed × 2.5 / tempo seconds.
inline std::string buildS3m(const std::vector<int>& orders, int patterns, const std::vector<ModuleEffect>& effects,
                            int speed = 1, int tempo = 255)
{
    // 64 bytes of song header followed by 32 channel settings.
    std::string header(96, '\0');
    std::memcpy(&header[0], "zxx test", 8);
    header[28] = 0x1A;
    header[29] = 16;
    // The format stores 16-bit values low byte first.
    auto put16 = [](std::string& s, size_t at, int v) {
        s[at] = (char)(v & 0xFF);
        s[at + 1] = (char)((v >> 8) & 0xFF);
    };
    int orderCount = (int)orders.size() + 1;
    // Three orders and one marker make 4; four orders make 5, rounded up to 6.
    orderCount += orderCount & 1; // even, padded with end markers
    put16(header, 32, orderCount);
    put16(header, 34, 0);
    put16(header, 36, patterns);
    put16(header, 40, 0x1320);
    put16(header, 42, 2);
    std::memcpy(&header[44], "SCRM", 4);
    header[48] = 64;
    header[49] = (char)speed;
    header[50] = (char)tempo;
    header[51] = (char)0xB0;
    // Channel 0 goes to the left, channel 1 to the right, and 255 turns the other 30 off.
    for (int c = 0; c < 32; ++c)
        header[64 + c] = (char)(c == 0 ? 0 : c == 1 ? 8 : 255);

    std::string file = header;
    for (int order : orders)
        file += (char)order;
    while ((int)(file.size() - 96) < orderCount)
        file += (char)255;
    // The table is reserved now and filled in below, as each pattern's place becomes known.
    size_t pointers = file.size();
    file.append((size_t)patterns * 2, '\0');
    for (int p = 0; p < patterns; ++p) {
        // Pointers count in units of 16 bytes, so a pattern must start on such a boundary. With 3
        // orders and 2 patterns the tables end at 104, the first pattern starts at 112 and its
        // pointer is 7.
        while (file.size() % 16)
            file += '\0';
        put16(file, pointers + p * 2, (int)(file.size() / 16));
        // Room for the packed length, which counts these two bytes too and is known only at the
        // end.
        std::string packed(2, '\0');
        for (int row = 0; row < 64; ++row) {
            for (const ModuleEffect& e : effects) {
                if (e.pattern == p && e.row == row) {
                    // The low bits name the channel, and 0x80 says that a command and its
                    // parameter follow.
                    packed += (char)(0x80 | e.channel);
                    packed += (char)26;
                    packed += (char)e.parameter;
                }
            }
            // A zero byte ends each row, so an empty pattern is 2 + 64 = 66 bytes long.
            packed += '\0';
        }
        put16(packed, 0, (int)packed.size());
        file += packed;
    }
    return file;
}
