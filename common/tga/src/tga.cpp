/*
 * Opens and closes TGA files, turns error codes into a line on stderr, frees image buffers and
 * works out the pixel and row sizes that the reading code builds on. An error goes through
 * reportTgaError, which looks up the fixed source and number of the call site in a table, prints
 * them unless the calling thread is quiet, and leaves the code in the file object. A TgaFile
 * starts zeroed and carries the stream, its position and the decoding state until closeTga
 * releases it.
 */
#include "common/tga/src/tga.h"

#include <cstdlib>

//----------------------------------------------------------------------------------
// Error texts and report sites
//----------------------------------------------------------------------------------

static const char* const TGA_ERROR_TEXTS[] = {
    "Success",     "Error",       "Out of memory", "Failed to open file",
    "Seek failed", "Read failed", "Write failed",  "Unknown sub-format",
};
// The texts are indexed by the TGA_ codes 0 to 7, so a new code needs its text at the matching
// place.
constexpr int TGA_ERROR_TEXT_COUNT = sizeof(TGA_ERROR_TEXTS) / sizeof(TGA_ERROR_TEXTS[0]);

static const char TGA_SOURCE_OPEN[] = "common/tga/src/tga";
static const char TGA_SOURCE_READ[] = "common/tga/src/tgaread";

struct TgaSiteInfo {
    const char* source;
    int line;
};

// Indexed by TgaReportSite; keep the two in step. The numbers are fixed on purpose: they
// identify a report in a user's log and must not shift with edits.
static const TgaSiteInfo TGA_SITES[TGA_REPORT_SITE_COUNT] = {
    {TGA_SOURCE_OPEN, 76},  // TGA_AT_OPEN_MEMORY
    {TGA_SOURCE_OPEN, 81},  // TGA_AT_OPEN_FILE
    {TGA_SOURCE_READ, 78},  // TGA_AT_HEADER_SEEK
    {TGA_SOURCE_READ, 83},  // TGA_AT_HEADER_READ
    {TGA_SOURCE_READ, 104}, // TGA_AT_HEADER_MAPPED_DEPTH
    {TGA_SOURCE_READ, 111}, // TGA_AT_HEADER_DEPTH
    {TGA_SOURCE_READ, 147}, // TGA_AT_ID_SEEK
    {TGA_SOURCE_READ, 151}, // TGA_AT_ID_READ
    {TGA_SOURCE_READ, 149}, // TGA_AT_ID_MEMORY
    {TGA_SOURCE_READ, 165}, // TGA_AT_IMAGE_COLOR_MAP
    {TGA_SOURCE_READ, 176}, // TGA_AT_IMAGE_SIZE
    {TGA_SOURCE_READ, 183}, // TGA_AT_IMAGE_MEMORY
    {TGA_SOURCE_READ, 190}, // TGA_AT_IMAGE_SCANLINES
    {TGA_SOURCE_READ, 213}, // TGA_AT_MAP_SIZE
    {TGA_SOURCE_READ, 217}, // TGA_AT_MAP_SEEK
    {TGA_SOURCE_READ, 223}, // TGA_AT_MAP_MEMORY
    {TGA_SOURCE_READ, 227}, // TGA_AT_MAP_READ
    {TGA_SOURCE_READ, 256}, // TGA_AT_SCANLINES_SEEK
    {TGA_SOURCE_READ, 281}, // TGA_AT_SCANLINES_READ
};

// A code outside the table, such as -1 or 8, gives the text "Error", so the result can be printed
// without a check.
const char* tgaErrorText(int code)
{
    if (code < 0 || code >= TGA_ERROR_TEXT_COUNT)
        return TGA_ERROR_TEXTS[TGA_ERROR];
    return TGA_ERROR_TEXTS[code];
}

// One value per thread: a thread that silences its own reports leaves those of the others alone.
static thread_local int reportsQuiet = 0;

void setTgaReportsQuiet(int quiet)
{
    reportsQuiet = quiet;
}

void reportTgaError(TgaFile* file, TgaReportSite site, int code)
{
    const TgaSiteInfo& info = TGA_SITES[site];
    if (!reportsQuiet)
        std::fprintf(stderr, "TGA:%s:%d: %s\n", info.source, info.line, tgaErrorText(code));
    if (file)
        file->lastError = code;
}

//----------------------------------------------------------------------------------
// Opening and closing
//----------------------------------------------------------------------------------

TgaFile* openTga(const char* path)
{
    // calloc also zeroes rowsRead, runLeft and rawLeft, so the first read starts at row 0 with no
    // packet open.
    TgaFile* file = static_cast<TgaFile*>(std::calloc(1, sizeof(TgaFile)));
    if (!file) {
        reportTgaError(nullptr, TGA_AT_OPEN_MEMORY, TGA_OUT_OF_MEMORY);
        return nullptr;
    }
    file->fd = std::fopen(path, "rb");
    if (!file->fd) {
        // The object is freed right after, so the printed line is the only trace of the reason;
        // the caller just gets null.
        reportTgaError(file, TGA_AT_OPEN_FILE, TGA_OPEN_FAILED);
        std::free(file);
        return nullptr;
    }
    file->position = 0;
    file->lastError = TGA_SUCCESS;
    return file;
}

void closeTga(TgaFile* file)
{
    if (!file)
        return;
    if (file->fd)
        std::fclose(file->fd);
    std::free(file);
}

void freeTgaImage(TgaImage* image)
{
    std::free(image->id);
    std::free(image->colorMap);
    std::free(image->pixels);
    // free accepts null, so a second call on the same image does nothing.
    image->id = nullptr;
    image->colorMap = nullptr;
    image->pixels = nullptr;
}

//----------------------------------------------------------------------------------
// Sizes
//----------------------------------------------------------------------------------

int tgaPixelSize(const TgaHeader& header)
{
    // Rounds up to whole bytes: 15 bits give 22 / 8 = 2, 24 bits give 31 / 8 = 3.
    return (header.depth + 7) / 8;
}

size_t tgaScanlineSize(const TgaHeader& header)
{
    // Rows are packed without padding: 640 pixels of 24 bits take 640 x 3 = 1920 bytes.
    return size_t(header.width) * size_t(tgaPixelSize(header));
}
