// TGA image reader: opens a .tga file, parses its header, reads the colour map and the pixel
// data (raw or run-length decoded) in file order. It converts nothing but the optional
// blue-green-red to red-green-blue swap; errors go to stderr only, as "TGA:<source>:<line>: <text>".
#pragma once

#include <cstdint>
#include <cstdio>

//----------------------------------------------------------------------------------
// Request and result flags of TgaImage
//----------------------------------------------------------------------------------

constexpr int READ_ID = 1;
constexpr int READ_PIXELS = 4;
constexpr int HAS_COLOR_MAP = 8;
constexpr int SWAP_RB = 0x20;

//----------------------------------------------------------------------------------
// Error codes (texts in tgaErrorText)
//----------------------------------------------------------------------------------

constexpr int TGA_SUCCESS = 0;
constexpr int TGA_ERROR = 1;
constexpr int TGA_OUT_OF_MEMORY = 2;
constexpr int TGA_OPEN_FAILED = 3;
constexpr int TGA_SEEK_FAILED = 4;
constexpr int TGA_READ_FAILED = 5;
constexpr int TGA_WRITE_FAILED = 6;
constexpr int TGA_UNKNOWN_SUB_FORMAT = 7;

constexpr int TGA_HEADER_SIZE = 18;

//----------------------------------------------------------------------------------
// Records
//----------------------------------------------------------------------------------

struct TgaHeader {
    uint8_t idLength;
    uint8_t colorMapType;
    uint8_t imageType;         // 9, 10, 11 run-length encoded; lowered by 8 once decoded
    uint16_t colorMapIndex;    // first entry index
    uint16_t colorMapLength;   // entries
    uint8_t colorMapEntrySize; // bits
    uint16_t xOrigin;
    uint16_t yOrigin;
    uint16_t width;
    uint16_t height;
    uint8_t depth;       // 8, 15, 16, 24 or 32 bits
    uint8_t alphaBits;   // descriptor bits 0-3
    uint8_t rightToLeft; // descriptor bit 4
    uint8_t topToBottom; // descriptor bit 5
};

struct TgaFile {
    FILE* fd;
    long position; // kept after every seek and read, so a continuing read needs no seek
    int lastError;
    TgaHeader header;
    // Rows delivered since the start of the pixel data, so that a read in pieces goes on
    // where the last one stopped; and the run-length state carried from one scanline to the
    // next, since some writers let a packet cross the end of a scanline.
    int rowsRead;
    int runLeft;
    int rawLeft;
    uint8_t runPixel[4];
};

// Filled in by the caller (flags) and by the reader. The buffers are malloc'ed by the reader
// and belong to the caller after the read (freeTgaImage releases them).
struct TgaImage {
    int flags;
    uint8_t* id;       // idLength bytes, only with READ_ID
    uint8_t* colorMap; // colorMapLength x entry size / 8 bytes, with HAS_COLOR_MAP
    uint8_t* pixels;   // height rows of tgaScanlineSize bytes, in file order, with READ_PIXELS
};

//----------------------------------------------------------------------------------
// Opening (tga.cpp)
//----------------------------------------------------------------------------------

// Null on failure (reported). On success the last error is 0.
TgaFile* openTga(const char* path);
// Null is accepted.
void closeTga(TgaFile* file);
const char* tgaErrorText(int code);
// Frees the three buffers and nulls them; the flags stay.
void freeTgaImage(TgaImage* image);

// Bytes per pixel as stored: 15-bit pixels take two bytes in the file.
int tgaPixelSize(const TgaHeader& header);
// Bytes of one row of pixels.
size_t tgaScanlineSize(const TgaHeader& header);

//----------------------------------------------------------------------------------
// Reading (tgaread.cpp)
//----------------------------------------------------------------------------------

// Always 0: the outcome is in image->flags (READ_PIXELS cleared on failure, pixels null)
// and in file->lastError.
int readTgaImage(TgaFile* file, TgaImage* image);
// The error code, 0 on success.
int readTgaHeader(TgaFile* file);
// 1 on success, 0 on failure.
int readTgaColorMap(TgaFile* file, TgaImage* image, int flags);
// Number of scanlines delivered into buffer (count rows of tgaScanlineSize bytes).
int readTgaScanlines(TgaFile* file, uint8_t* buffer, int count, int flags);
// 0 when one scanline was decoded, 1 on end of file or a short read.
int decodeRleScanline(TgaFile* file, uint8_t* buffer);

//----------------------------------------------------------------------------------
// Shared by the two sources
//----------------------------------------------------------------------------------

// Every place that reports an error, each with a fixed source and line number, so that the
// printed lines do not move when the code is edited.
enum TgaReportSite {
    TGA_AT_OPEN_MEMORY,
    TGA_AT_OPEN_FILE,
    TGA_AT_HEADER_SEEK,
    TGA_AT_HEADER_READ,
    TGA_AT_HEADER_MAPPED_DEPTH,
    TGA_AT_HEADER_DEPTH,
    TGA_AT_ID_SEEK,
    TGA_AT_ID_READ,
    TGA_AT_ID_MEMORY,
    TGA_AT_IMAGE_COLOR_MAP,
    TGA_AT_IMAGE_SIZE,
    TGA_AT_IMAGE_MEMORY,
    TGA_AT_IMAGE_SCANLINES,
    TGA_AT_MAP_SIZE,
    TGA_AT_MAP_SEEK,
    TGA_AT_MAP_MEMORY,
    TGA_AT_MAP_READ,
    TGA_AT_SCANLINES_SEEK,
    TGA_AT_SCANLINES_READ,
    TGA_REPORT_SITE_COUNT
};

// Prints the error line for the site and stores code as the file's last error (file may be null).
void reportTgaError(TgaFile* file, TgaReportSite site, int code);
// Reports of the calling thread go to stderr unless it set this; the error codes are kept either way.
void setTgaReportsQuiet(int quiet);
