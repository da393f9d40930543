// Image decoding speed for a 1024 x 1024 picture: the TGA reader (raw and run-length) alone and
// through the texture decode to RGBA, the JPEG texture decode, and plain libjpeg decoding of
// the same JPEG file as the reference. Items are pixels, so items/s reads as pixels per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include <jpeglib.h>

#include "assets/texture.h"     // Required for: TextureImage, decodeTgaImage, decodeJpegImage
#include "common/tga/src/tga.h" // Required for: TgaFile, openTga, TgaImage, READ_PIXELS, ...

namespace {

constexpr int SIDE = 1024;
constexpr int PIXELS = SIDE * SIDE;

using Bytes = std::vector<unsigned char>;

// A picture with smooth areas, edges and some noise, like a texture of the production.
Bytes picture()
{
    Bytes rgb(size_t(PIXELS) * 3);
    unsigned seed = 1;
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            // Unsigned arithmetic wraps, so a start value of 1 gives the same picture in each run.
            seed = seed * 1664525u + 1013904223u;
            unsigned char* p = &rgb[(size_t(y) * SIDE + x) * 3];
            // Squares of 64 x 64, one in three of a single colour: long runs for the run-length
            // file, and hard edges where they meet the gradients.
            bool flat = ((x / 64) + (y / 64)) % 3 == 0;
            // The top three bits, 0 to 7. Near the right edge the cast may wrap: 255 + 7 = 262 is
            // stored as 6.
            int noise = int(seed >> 29);
            p[0] = flat ? 40 : (unsigned char)(x / 4 + noise);
            p[1] = flat ? 80 : (unsigned char)(y / 4 + noise);
            p[2] = flat ? 160 : (unsigned char)((x + y) / 8);
        }
    return rgb;
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

Bytes readFile(const std::string& path)
{
    Bytes out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return out;
    unsigned char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    std::fclose(file);
    return out;
}

Bytes tgaFile(const Bytes& rgb, bool runLength)
{
    // The 18-byte TGA header. Type 10 is run-length true colour and 2 is raw; the sizes go low
    // byte first, so 1024 is stored as 0, 4; then come 24 bits per pixel.
    Bytes out = {0,
                 0,
                 uint8_t(runLength ? 10 : 2),
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 uint8_t(SIDE & 255),
                 uint8_t(SIDE >> 8),
                 uint8_t(SIDE & 255),
                 uint8_t(SIDE >> 8),
                 24,
                 0};
    // TGA stores blue first.
    auto pixel = [&](size_t i) { return Bytes{rgb[i * 3 + 2], rgb[i * 3 + 1], rgb[i * 3]}; };
    if (!runLength) {
        for (size_t i = 0; i < size_t(PIXELS); ++i) {
            Bytes p = pixel(i);
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    }
    // Packets stop at the end of a row, so no run crosses into the next one.
    for (size_t row = 0; row < size_t(SIDE); ++row) {
        size_t i = row * SIDE, end = i + SIDE;
        while (i < end) {
            // A packet's count has seven bits and holds the length less one, hence the limit of
            // 128.
            size_t run = 1;
            while (i + run < end && run < 128 && pixel(i + run) == pixel(i))
                ++run;
            if (run >= 2) {
                // The high bit marks a run: 64 equal pixels give 191, which is 128 + 63, and then
                // the pixel once.
                out.push_back(uint8_t(127 + run));
                Bytes p = pixel(i);
                out.insert(out.end(), p.begin(), p.end());
                i += run;
                continue;
            }
            // Collects pixels until two equal neighbours begin a run. For A B C C the run at A is
            // 1, raw grows to 2 and stops at the first C; the packet is 1, A, B, and the next is
            // 129, C.
            size_t raw = 1;
            while (i + raw < end && raw < 128 && !(i + raw + 1 < end && pixel(i + raw) == pixel(i + raw + 1)))
                ++raw;
            out.push_back(uint8_t(raw - 1));
            for (size_t k = 0; k < raw; ++k) {
                Bytes p = pixel(i + k);
                out.insert(out.end(), p.begin(), p.end());
            }
            i += raw;
        }
    }
    return out;
}

Bytes jpegFile(const Bytes& rgb)
{
    jpeg_compress_struct encoder;
    jpeg_error_mgr errors;
    // Set before the encoder is created, as creation can already report errors. The standard
    // handler ends the process on a fatal one.
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    // With a null buffer libjpeg allocates its own and enlarges it as needed; it belongs to the
    // caller, hence the free below.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &out, &size);
    encoder.image_width = SIDE;
    encoder.image_height = SIDE;
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    // Needs the input colour space set first, and sets a quality of its own, so jpeg_set_quality
    // follows.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 90, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(encoder.next_scanline) * SIDE * 3]);
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    // Writes the last data and sets out and size, so the copy has to come after it.
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    Bytes file(out, out + size);
    std::free(out);
    return file;
}

// The files, written once into a scratch folder.
struct Files {
    std::string dir, raw, rle, jpeg;
    Files()
    {
        // mkdtemp writes the name into this array. If it fails, the files go to the current
        // folder.
        char folder[] = "/tmp/tanvelo-bench-XXXXXX";
        dir = mkdtemp(folder) ? folder : ".";
        raw = dir + "/raw.tga";
        rle = dir + "/rle.tga";
        jpeg = dir + "/picture.jpg";
        Bytes rgb = picture();
        writeFile(raw, tgaFile(rgb, false));
        writeFile(rle, tgaFile(rgb, true));
        writeFile(jpeg, jpegFile(rgb));
        std::fprintf(stderr, "bench files in %s: raw.tga, rle.tga, picture.jpg\n", dir.c_str());
    }
    // Runs at exit, as files() keeps its object static. The current folder is not removed, only
    // one made by mkdtemp.
    ~Files()
    {
        // TANVELO_BENCH_KEEP=1 keeps the files, to time other decoders (djpeg) on them.
        if (dir != "." && !std::getenv("TANVELO_BENCH_KEEP")) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }
};

const Files& files()
{
    // Built on the first call, which the benchmarks make before their timed loops.
    static Files f;
    return f;
}

void readerOnly(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        TgaFile* file = openTga(path.c_str());
        // The flags go both ways: they ask for the pixels, and READ_PIXELS still being set
        // afterwards means that they were read.
        TgaImage image = {};
        image.flags = READ_PIXELS | SWAP_RB;
        readTgaImage(file, &image);
        if (!(image.flags & READ_PIXELS))
            state.SkipWithError("TGA read failed");
        benchmark::DoNotOptimize(image.pixels);
        freeTgaImage(&image);
        closeTga(file);
    }
    state.SetItemsProcessed(state.iterations() * PIXELS);
}

void tgaToRgba(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        TextureImage image = {};
        if (!decodeTgaImage(path.c_str(), &image, 0, 1 << 16))
            state.SkipWithError("TGA decode failed");
        benchmark::DoNotOptimize(image.pixels);
        std::free(image.pixels);
    }
    state.SetItemsProcessed(state.iterations() * PIXELS);
}

// The raw and run-length files hold the same picture, so their times differ by the unpacking; the
// reader and RGBA times differ by what decodeTgaImage adds.
void BM_TgaReaderRaw(benchmark::State& state)
{
    readerOnly(state, files().raw);
}
void BM_TgaReaderRle(benchmark::State& state)
{
    readerOnly(state, files().rle);
}
void BM_TgaToRgbaRaw(benchmark::State& state)
{
    tgaToRgba(state, files().raw);
}
void BM_TgaToRgbaRle(benchmark::State& state)
{
    tgaToRgba(state, files().rle);
}

void BM_JpegToRgba(benchmark::State& state)
{
    const std::string& path = files().jpeg;
    for (auto _ : state) {
        TextureImage image = {};
        if (!decodeJpegImage(path.c_str(), &image, 1 << 16))
            state.SkipWithError("JPEG decode failed");
        benchmark::DoNotOptimize(image.pixels);
        std::free(image.pixels);
    }
    state.SetItemsProcessed(state.iterations() * PIXELS);
}

// Reference: read the file and let libjpeg decode it into one RGB buffer, nothing else.
void BM_JpegPlainLibjpeg(benchmark::State& state)
{
    const std::string& path = files().jpeg;
    Bytes pixels(size_t(PIXELS) * 3);
    for (auto _ : state) {
        // Read within the loop, so that file access counts as it does for decodeJpegImage, which
        // gets a path. The bytes must outlive the decoder, as jpeg_mem_src keeps only a pointer to
        // them.
        Bytes data = readFile(path);
        jpeg_decompress_struct decoder;
        jpeg_error_mgr errors;
        decoder.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&decoder);
        jpeg_mem_src(&decoder, data.data(), static_cast<unsigned long>(data.size()));
        jpeg_read_header(&decoder, TRUE);
        jpeg_start_decompress(&decoder);
        while (decoder.output_scanline < decoder.output_height) {
            // Rows go straight into place. The buffer fits only a picture of SIDE x SIDE with
            // three components, as jpegFile writes it.
            JSAMPROW row = &pixels[size_t(decoder.output_scanline) * SIDE * 3];
            jpeg_read_scanlines(&decoder, &row, 1);
        }
        jpeg_finish_decompress(&decoder);
        jpeg_destroy_decompress(&decoder);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * PIXELS);
}

BENCHMARK(BM_TgaReaderRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaReaderRle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaToRgbaRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaToRgbaRle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegToRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegPlainLibjpeg)->Unit(benchmark::kMillisecond);

} // namespace
