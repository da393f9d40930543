/*
 * Reads a TGA file in its stored order: header, optional id bytes, colour map, then pixel rows,
 * raw or run-length encoded. readTgaImage runs these steps and, for a regular file, compares the
 * announced size with the file's length before it allocates the pixels. The colour map and row
 * readers depend on the header already being in the TgaFile. That object is the state shared by
 * all steps: its position lets needless seeks be skipped, and its row count and packet remainders
 * let rows be fetched over several calls.
 */
#include "common/tga/src/tga.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

//----------------------------------------------------------------------------------
// File access: every seek and read goes through these, so that file->position always
// says where the stream is.
//----------------------------------------------------------------------------------

static bool seekTo(TgaFile* file, long offset)
{
    // A file read straight through, from header to map to pixels, is already at the right place
    // each time and needs no fseek.
    if (file->position == offset)
        return true;
    if (std::fseek(file->fd, offset, SEEK_SET) != 0) {
        // After a failed seek the stream itself is asked where it stands, so that the comparison
        // above does not later rest on an outdated number.
        file->position = std::ftell(file->fd);
        return false;
    }
    file->position = std::ftell(file->fd);
    return file->position == offset;
}

// Advances position by what arrived, not by what was asked for, so it stays true after a short
// read. Callers detect that case by comparing the result with size.
static size_t readBytes(TgaFile* file, void* buffer, size_t size)
{
    size_t got = fread_unlocked(buffer, 1, size, file->fd); // one caller at a time: no locking
    file->position += long(got);
    return got;
}

// Length of the file in bytes, or -1 when it cannot be told (then no size check is made).
static long long fileLength(TgaFile* file)
{
    struct stat info;
    // Only a regular file has a length that means anything here; a pipe, for instance, gives -1.
    if (fstat(fileno(file->fd), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<long long>(info.st_size);
}

// Low byte first, whatever the byte order of the machine: 0x80 0x02 gives 0x0280, which is 640.
static uint16_t little16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

static bool isRunLengthType(uint8_t imageType)
{
    return imageType == 9 || imageType == 10 || imageType == 11;
}

// Entry bits are rounded up to whole bytes: 256 entries take 768 bytes at 24 bits and 512 at 15
// bits.
static size_t colorMapBytes(const TgaHeader& header)
{
    return size_t(header.colorMapLength) * size_t((header.colorMapEntrySize + 7) / 8);
}

// The pixels follow the header, the id and the map: without an id and with 256 map entries of 24
// bits they start at 18 + 0 + 768 = 786.
static long pixelDataOffset(const TgaHeader& header)
{
    return long(TGA_HEADER_SIZE + header.idLength + colorMapBytes(header));
}

// Exchanges the first and third byte of count items that lie stride bytes apart. The stride must
// be at least 3; with 4, the fourth byte of each item is left as it is.
static void swapRedBlue(uint8_t* bytes, size_t count, int stride)
{
    for (size_t i = 0; i < count; ++i, bytes += stride) {
        uint8_t blue = bytes[0];
        bytes[0] = bytes[2];
        bytes[2] = blue;
    }
}

//----------------------------------------------------------------------------------
// Header
//----------------------------------------------------------------------------------

static const uint8_t TGA_DEPTHS[] = {8, 15, 16, 24, 32};

// Takes the 18 bytes apart one field at a time, so the layout of TgaHeader need not match the
// file. On success the stream stands right behind the header. Calling it again also restores the
// stored imageType, which a complete run-length decode lowers, and so allows the same file to be
// decoded once more.
int readTgaHeader(TgaFile* file)
{
    if (!seekTo(file, 0)) {
        reportTgaError(file, TGA_AT_HEADER_SEEK, TGA_SEEK_FAILED);
        return TGA_SEEK_FAILED;
    }
    uint8_t bytes[TGA_HEADER_SIZE];
    if (readBytes(file, bytes, sizeof(bytes)) != sizeof(bytes)) {
        reportTgaError(file, TGA_AT_HEADER_READ, TGA_READ_FAILED);
        return TGA_READ_FAILED;
    }
    TgaHeader& header = file->header;
    // Rows count from the top again; otherwise the next pixel read would go on from where an
    // earlier one stopped.
    file->rowsRead = 0;
    header.idLength = bytes[0];
    header.colorMapType = bytes[1];
    header.imageType = bytes[2];
    header.colorMapIndex = little16(bytes + 3);
    header.colorMapLength = little16(bytes + 5);
    header.colorMapEntrySize = bytes[7];
    header.xOrigin = little16(bytes + 8);
    header.yOrigin = little16(bytes + 10);
    header.width = little16(bytes + 12);
    header.height = little16(bytes + 14);
    header.depth = bytes[16];
    // One byte holds three fields: 0x28 gives alphaBits 8, rightToLeft 0 and topToBottom 1.
    header.alphaBits = bytes[17] & 0x0F;
    header.rightToLeft = (bytes[17] >> 4) & 1;
    header.topToBottom = (bytes[17] >> 5) & 1;

    // The pixels of a mapped image are indices into the map, and only indices of one byte are
    // accepted.
    if (header.colorMapType != 0 && header.depth != 8) {
        reportTgaError(file, TGA_AT_HEADER_MAPPED_DEPTH, TGA_UNKNOWN_SUB_FORMAT);
        return TGA_UNKNOWN_SUB_FORMAT;
    }
    bool knownDepth = false;
    for (uint8_t depth : TGA_DEPTHS)
        knownDepth = knownDepth || header.depth == depth;
    if (!knownDepth) {
        reportTgaError(file, TGA_AT_HEADER_DEPTH, TGA_UNKNOWN_SUB_FORMAT);
        return TGA_UNKNOWN_SUB_FORMAT;
    }
    file->lastError = TGA_SUCCESS;
    return TGA_SUCCESS;
}

//----------------------------------------------------------------------------------
// Whole image
//----------------------------------------------------------------------------------

// Largest number of pixels that `available` bytes of pixel data can describe: raw data one
// pixel per pixelSize bytes, run-length data at best 128 pixels per run packet.
static unsigned long long maxPixelsIn(long long available, const TgaHeader& header)
{
    // Never zero here, since readTgaHeader has let through only depths from 8 bits up; both
    // divisions below rely on that.
    unsigned long long pixelSize = unsigned(tgaPixelSize(header));
    unsigned long long bytes = available > 0 ? (unsigned long long)available : 0;
    // Divides before multiplying, so an incomplete packet counts for nothing: 22 bytes at 24 bits
    // allow 22 / 4 * 128 = 640 encoded pixels, but only 22 / 3 = 7 raw ones.
    if (isRunLengthType(header.imageType))
        return bytes / (1 + pixelSize) * 128;
    return bytes / pixelSize;
}

// Flags go in as requests and come out as results: a part that was not delivered has its request
// cleared. The three pointers are overwritten without being freed, so an image that still holds
// buffers must go through freeTgaImage first.
int readTgaImage(TgaFile* file, TgaImage* image)
{
    image->id = nullptr;
    image->colorMap = nullptr;
    image->pixels = nullptr;
    if (readTgaHeader(file) != TGA_SUCCESS) {
        image->flags &= ~READ_PIXELS;
        return 0;
    }
    const TgaHeader& header = file->header;

    if ((image->flags & READ_ID) && header.idLength != 0) {
        // Cleared first and set again only when all bytes have arrived, so each failing branch
        // leaves it off. A missing id does not end the read: the pixels are still tried.
        image->flags &= ~READ_ID;
        if (!seekTo(file, TGA_HEADER_SIZE)) {
            reportTgaError(file, TGA_AT_ID_SEEK, TGA_SEEK_FAILED);
        } else if (!(image->id = static_cast<uint8_t*>(std::malloc(header.idLength)))) {
            reportTgaError(file, TGA_AT_ID_MEMORY, TGA_OUT_OF_MEMORY);
        } else if (readBytes(file, image->id, header.idLength) != header.idLength) {
            reportTgaError(file, TGA_AT_ID_READ, TGA_READ_FAILED);
            std::free(image->id);
            image->id = nullptr;
        } else {
            image->flags |= READ_ID;
        }
    } else {
        image->flags &= ~READ_ID;
    }

    if (image->flags & READ_PIXELS) {
        if (header.colorMapType == 1) {
            if (!readTgaColorMap(file, image, image->flags)) {
                image->flags &= ~(HAS_COLOR_MAP | READ_PIXELS);
                // A second line for the same failure, with the code that readTgaColorMap left
                // behind. An empty map is printed only here, as readTgaColorMap just sets the code
                // for it.
                reportTgaError(file, TGA_AT_IMAGE_COLOR_MAP, file->lastError);
                return 0;
            }
            image->flags |= HAS_COLOR_MAP;
        }
        // Refuse before allocating what the file cannot hold: a 40-byte file may announce
        // 65535 x 65535 pixels.
        unsigned long long pixelCount = (unsigned long long)header.width * header.height;
        long long length = fileLength(file);
        if (length >= 0 && pixelCount > maxPixelsIn(length - pixelDataOffset(header), header)) {
            // A colour map read above stays in the image although the pixels failed, so the caller
            // has buffers to free in this case too.
            image->flags &= ~READ_PIXELS;
            reportTgaError(file, TGA_AT_IMAGE_SIZE, TGA_READ_FAILED);
            return 0;
        }
        size_t size = tgaScanlineSize(header) * header.height;
        // malloc(0) may return null, which would pass for lack of memory; an image of zero width
        // or height gets one byte instead.
        image->pixels = static_cast<uint8_t*>(std::malloc(size ? size : 1));
        if (!image->pixels) {
            image->flags &= ~READ_PIXELS;
            reportTgaError(file, TGA_AT_IMAGE_MEMORY, TGA_OUT_OF_MEMORY);
            return 0;
        }
        // rowsRead is 0 after the header, so this call covers the whole picture. Fewer rows than
        // the height count as failure, and the partial picture is dropped.
        if (readTgaScanlines(file, image->pixels, header.height, image->flags) < header.height) {
            std::free(image->pixels);
            image->pixels = nullptr;
            image->flags &= ~READ_PIXELS;
            reportTgaError(file, TGA_AT_IMAGE_SCANLINES, file->lastError);
            return 0;
        }
    }
    file->lastError = TGA_SUCCESS;
    return 0;
}

//----------------------------------------------------------------------------------
// Colour map
//----------------------------------------------------------------------------------

int readTgaColorMap(TgaFile* file, TgaImage* image, int flags)
{
    const TgaHeader& header = file->header;
    size_t size = colorMapBytes(header);
    if (size == 0) {
        file->lastError = TGA_UNKNOWN_SUB_FORMAT;
        return 0;
    }
    long offset = TGA_HEADER_SIZE + header.idLength;
    long long length = fileLength(file);
    // The right side is negative when the file ends inside the id, hence the signed comparison.
    if (length >= 0 && (long long)size > length - offset) {
        reportTgaError(file, TGA_AT_MAP_SIZE, TGA_READ_FAILED);
        return 0;
    }
    if (!seekTo(file, offset)) {
        reportTgaError(file, TGA_AT_MAP_SEEK, TGA_SEEK_FAILED);
        return 0;
    }
    // Releases the map of an earlier call, so the pointer must be null or come from malloc.
    std::free(image->colorMap);
    image->colorMap = static_cast<uint8_t*>(std::malloc(size));
    if (!image->colorMap) {
        reportTgaError(file, TGA_AT_MAP_MEMORY, TGA_OUT_OF_MEMORY);
        return 0;
    }
    if (readBytes(file, image->colorMap, size) != size) {
        reportTgaError(file, TGA_AT_MAP_READ, TGA_READ_FAILED);
        std::free(image->colorMap);
        image->colorMap = nullptr;
        return 0;
    }
    // Only entries of 24 and 32 bits keep each colour in a byte of its own; the packed 15 and 16
    // bit ones stay as stored.
    if ((flags & SWAP_RB) && (header.colorMapEntrySize == 24 || header.colorMapEntrySize == 32))
        swapRedBlue(image->colorMap, header.colorMapLength, header.colorMapEntrySize / 8);
    file->lastError = TGA_SUCCESS;
    return 1;
}

//----------------------------------------------------------------------------------
// Pixel data
//----------------------------------------------------------------------------------

int readTgaScanlines(TgaFile* file, uint8_t* buffer, int count, int flags)
{
    TgaHeader& header = file->header;
    size_t lineSize = tgaScanlineSize(header);
    const bool encoded = isRunLengthType(header.imageType);
    if (file->rowsRead >= header.height)
        file->rowsRead = 0;
    // Raw rows are found by offset; encoded ones only by decoding from the start, so a read
    // in pieces continues from where the stream stands.
    long start = pixelDataOffset(header);
    // With 300 bytes per row, no id, no map and 10 rows already read, the next row is at 18 + 300
    // x 10 = 3018.
    if (!encoded)
        start += long(lineSize) * file->rowsRead;
    bool continuing = encoded && file->rowsRead > 0;
    if (!continuing && !seekTo(file, start)) {
        reportTgaError(file, TGA_AT_SCANLINES_SEEK, TGA_SEEK_FAILED);
        return 0;
    }
    if (count < 0)
        count = 0;

    int delivered = 0;
    if (encoded) {
        if (!continuing) {
            // A remainder left by an abandoned decode would otherwise spill into the first row.
            file->runLeft = 0;
            file->rawLeft = 0;
        }
        // Stops at the first row that cannot be completed; that row may be partly written but is
        // not counted.
        while (delivered < count && decodeRleScanline(file, buffer + delivered * lineSize) == 0)
            ++delivered;
    } else if (lineSize == 0) {
        // Rows of zero width have no bytes to read, and the division below would be by zero.
        delivered = count;
    } else {
        // The division drops an incomplete last row: 1000 bytes at 300 per row count as 3 rows.
        delivered = int(readBytes(file, buffer, lineSize * size_t(count)) / lineSize);
    }
    file->rowsRead += delivered;
    // Once every row is decoded the data in memory are raw: 9 becomes 1, 10 becomes 2, 11 becomes 3.
    if (encoded && file->rowsRead >= header.height)
        header.imageType = uint8_t(header.imageType - 8);

    if (delivered < count) {
        reportTgaError(file, TGA_AT_SCANLINES_READ, TGA_READ_FAILED);
        return delivered;
    }
    // Covers just the rows of this call, so a picture fetched in pieces has each row swapped once.
    if ((flags & SWAP_RB) && (header.depth == 24 || header.depth == 32))
        swapRedBlue(buffer, size_t(header.width) * size_t(count), header.depth / 8);
    file->lastError = TGA_SUCCESS;
    return count;
}

// count copies of one pixel; sizes known here so that no copy becomes a library call.
static void fillRun(uint8_t* out, const uint8_t* pixel, int count, int pixelSize)
{
    if (pixelSize == 3) {
        for (int i = 0; i < count; ++i, out += 3) {
            out[0] = pixel[0];
            out[1] = pixel[1];
            out[2] = pixel[2];
        }
    } else if (pixelSize == 4) {
        for (int i = 0; i < count; ++i, out += 4)
            std::memcpy(out, pixel, 4);
    } else {
        // Handles pixels of one or two bytes by cycling through them: bytes A B with count 3 give
        // A B A B A B.
        for (int i = 0; i < count * pixelSize; ++i)
            out[i] = pixel[i % pixelSize];
    }
}

// Each turn of the loop does one of three things: uses up an open run, uses up an open raw packet,
// or reads the next packet byte. That byte is read only when both remainders are 0, so at most one
// packet is open at a time. What does not fit in the row stays in the TgaFile: at width 100 a run
// of 128 fills the row and leaves 28 pixels for the next.
int decodeRleScanline(TgaFile* file, uint8_t* buffer)
{
    const int pixelSize = tgaPixelSize(file->header);
    const int width = file->header.width;
    int x = 0;
    while (x < width) {
        uint8_t* out = buffer + size_t(x) * pixelSize;
        if (file->runLeft > 0) {
            // Takes the smaller of what the packet still holds and what the row still needs, so
            // nothing is written past the end of the row.
            int n = file->runLeft < width - x ? file->runLeft : width - x;
            fillRun(out, file->runPixel, n, pixelSize);
            file->runLeft -= n;
            x += n;
        } else if (file->rawLeft > 0) {
            int n = file->rawLeft < width - x ? file->rawLeft : width - x;
            size_t bytes = size_t(n) * pixelSize;
            if (readBytes(file, out, bytes) != bytes)
                return 1;
            file->rawLeft -= n;
            x += n;
        } else {
            int packet = getc_unlocked(file->fd);
            if (packet == EOF)
                return 1;
            // getc_unlocked bypasses readBytes, so the position has to be advanced by hand.
            file->position += 1;
            if (packet >= 128) {
                // runPixel has room for 4 bytes, the largest pixel size among the depths that
                // readTgaHeader accepts.
                if (readBytes(file, file->runPixel, pixelSize) != size_t(pixelSize))
                    return 1;
                // Packet byte 128 means 1 copy and 255 means 128; a run is never empty.
                file->runLeft = packet - 127;
            } else {
                // Packet byte 0 means 1 pixel and 127 means 128. The pixels themselves are read by
                // the branch above, straight into the row.
                file->rawLeft = packet + 1;
            }
        }
    }
    return 0;
}
