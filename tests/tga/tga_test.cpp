/*
 * Writes small TGA files with known bytes, reads them back and compares pixels, flags, header
 * fields and the error lines on stderr. Most expected pixels come from the same arrays the files
 * are built from, with red and blue exchanged where SWAP_RB is asked for, so a failure points at
 * the reader or the fixture helpers. Further tests read one row at a time, which needs packet
 * state kept between calls, and compare decoded images with ImageMagick's own decoding. The files
 * go into the current directory, where some names are used by one test only and others, such as
 * header.tga, are rewritten on each pass of a loop.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "common/tga/src/tga.h"
#include "tga/tga_fixture.h"

// The case table leaves trailing fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

//----------------------------------------------------------------------------------
// One file, one readTgaImage, the outcome compared
//----------------------------------------------------------------------------------

struct ReaderCase {
    std::string name;
    Bytes file;
    // Used twice: it is the request handed to readTgaImage, and READ_PIXELS in it must be cleared
    // by the reader when no pixels could be delivered.
    int flags = READ_PIXELS | SWAP_RB;
    // Whether READ_PIXELS is still set after the call. False also demands that result.pixels is
    // null.
    bool pixelsRead = true;
    Bytes pixels; // expected when read
    // Compared with file->lastError. The failing cases use 5 and 7, which the ErrorTexts test maps
    // to "Read failed" and "Unknown sub-format".
    int lastError = 0;
    int typeAfter = -1;    // header image type afterwards; -1 unchecked
    std::string errorText; // expected on stderr as "TGA:...tgaread:<n>: <text>"; empty: nothing
    Bytes map;             // expected colour map, when there is one
};

// Fills in only what most cases need and leaves id and colour map at the fixture's defaults, to be
// set on the returned object. The data is not checked against the announced size, which is what
// lets cases promise more pixels than the file has.
TgaFixture image(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, Bytes data, uint8_t descriptor = 0)
{
    TgaFixture f;
    f.imageType = type;
    f.width = width;
    f.height = height;
    f.depth = depth;
    f.descriptor = descriptor;
    f.data = std::move(data);
    return f;
}

// Builds what a run packet should decode to: the one stored pixel, count times over.
Bytes repeatPixel(const Bytes& pixel, int count)
{
    Bytes out;
    for (int i = 0; i < count; ++i)
        out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

// Packets crossing rows: the first 8 pixels equal (a run over the end of row 0), pixels 8
// to 19 all different (a raw packet over the ends of rows 1 and 2).
Bytes crossingPixels()
{
    // 20 pixels of 3 bytes. The two loops below overwrite all of them, so only the size of this
    // pattern matters.
    Bytes pixels = patternPixels(5, 4, 3);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k)
            pixels[i * 3 + k] = uint8_t(200 + k);
    // Pixel 8 becomes 88, 89, 90 and pixel 19 becomes 209, 210, 211: neighbours differ by 11 in
    // each byte and nothing wraps past 255.
    for (int i = 8; i < 20; ++i)
        for (int k = 0; k < 3; ++k)
            pixels[i * 3 + k] = uint8_t(i * 11 + k);
    return pixels;
}

// Each entry follows the field order of ReaderCase: name, file, flags, pixelsRead, pixels,
// lastError, typeAfter, errorText, map. A new field in the middle of the struct would shift the
// values of every case.
std::vector<ReaderCase> readerCases()
{
    std::vector<ReaderCase> cases;
    const Bytes raw24 = patternPixels(3, 2, 3);
    const Bytes raw32 = patternPixels(9, 4, 4, 1);

    // The file stores blue first, so with SWAP_RB the expected bytes are the file's pixels with
    // bytes 0 and 2 of each exchanged.
    cases.push_back({"raw 24-bit, swapped to RGB", tgaFileBytes(image(2, 3, 2, 24, raw24)), READ_PIXELS | SWAP_RB, true,
                     swapRedBlue(raw24, 3), 0, 2});
    cases.push_back({"raw 24-bit, file order without SWAP_RB", tgaFileBytes(image(2, 3, 2, 24, raw24)), READ_PIXELS,
                     true, raw24, 0, 2});
    // Descriptor 0x20 marks the top row as first, yet the expected bytes equal those of the first
    // case: the reader never flips rows, and a caller must look at topToBottom itself.
    cases.push_back({"raw 24-bit top-left origin stays in file order", tgaFileBytes(image(2, 3, 2, 24, raw24, 0x20)),
                     READ_PIXELS | SWAP_RB, true, swapRedBlue(raw24, 3), 0, 2});
    // Descriptor 8 announces eight alpha bits. Only bytes 0 and 2 change places; the fourth stays
    // where it is.
    cases.push_back({"raw 32-bit keeps alpha last", tgaFileBytes(image(2, 9, 4, 32, raw32, 8)), READ_PIXELS | SWAP_RB,
                     true, swapRedBlue(raw32, 4), 0, 2});
    // Type 10 is the run-length form of type 2. After decoding the header must say 2, so that it
    // describes the pixels now in memory.
    cases.push_back({"RLE 32-bit within rows equals its raw twin",
                     tgaFileBytes(image(10, 9, 4, 32, rleEncode(raw32, 4, 9, false), 8)), READ_PIXELS | SWAP_RB, true,
                     swapRedBlue(raw32, 4), 0, 2});
    const Bytes crossing = crossingPixels();
    // The last argument of rleEncode lets packets run on past the end of a row, where the case
    // above keeps them inside.
    cases.push_back({"RLE 24-bit packets across rows",
                     tgaFileBytes(image(10, 5, 4, 24, rleEncode(crossing, 3, 5, true))), READ_PIXELS | SWAP_RB, true,
                     swapRedBlue(crossing, 3), 0, 2});
    {
        // Row 0: run header 255, one pixel for 128. Row 1: raw header 127, 128 pixels.
        Bytes rawRow = patternPixels(128, 1, 3, 3);
        // 255 has the top bit set and 127 below it, so it is a run of 127 + 1 = 128 pixels; 127
        // has the top bit clear, so 128 separate pixels follow. These are the longest packets of
        // each kind.
        Bytes data = {255, 10, 20, 30, 127};
        data.insert(data.end(), rawRow.begin(), rawRow.end());
        // The run's pixel is stored as 10, 20, 30 with blue first, so it comes out as 30, 20, 10.
        Bytes expected = repeatPixel({30, 20, 10}, 128);
        Bytes swappedRow = swapRedBlue(rawRow, 3);
        expected.insert(expected.end(), swappedRow.begin(), swappedRow.end());
        cases.push_back({"run header 255 and raw header 127", tgaFileBytes(image(10, 128, 2, 24, data)),
                         READ_PIXELS | SWAP_RB, true, expected, 0, 2});
    }
    {
        // One byte a pixel leaves nothing to exchange, so SWAP_RB must have no effect on these.
        const Bytes grey = patternPixels(6, 3, 1);
        cases.push_back({"greyscale RLE becomes type 3", tgaFileBytes(image(11, 6, 3, 8, rleEncode(grey, 1, 6, false))),
                         READ_PIXELS | SWAP_RB, true, grey, 0, 3});
    }
    {
        // Eight indices for 4 x 2 pixels, each from 0 to 3 and so inside the four-entry map.
        const Bytes indices = {0, 1, 2, 3, 3, 3, 2, 1};
        TgaFixture mapped = image(1, 4, 2, 8, indices);
        mapped.mapType = 1;
        mapped.mapLength = 4;
        mapped.mapEntryBits = 24;
        mapped.map = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // SWAP_RB acts on the map's entries, four of 3 bytes each, while the indices themselves
        // stay as they are.
        const Bytes swappedMap = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
        cases.push_back({"colour-mapped indices with the map in RGB", tgaFileBytes(mapped), READ_PIXELS | SWAP_RB, true,
                         indices, 0, 1, "", swappedMap});
        // The raw case already holds its own bytes, so the fixture can be turned into the
        // run-length twin: type 9 in place of 1, with the same map.
        mapped.imageType = 9;
        mapped.data = rleEncode(indices, 1, 4, false);
        cases.push_back({"colour-mapped RLE becomes type 1", tgaFileBytes(mapped), READ_PIXELS | SWAP_RB, true, indices,
                         0, 1, "", swappedMap});
    }
    {
        const Bytes pixels16 = patternPixels(3, 2, 2);
        // Red and blue share bytes in a 16-bit pixel, so SWAP_RB must leave these 12 bytes alone.
        cases.push_back({"16-bit pixels stay packed", tgaFileBytes(image(2, 3, 2, 16, pixels16, 1)),
                         READ_PIXELS | SWAP_RB, true, pixels16, 0, 2});
        // 15 bits round up to two bytes: a row of 3 pixels takes 6 bytes and the image 12, the
        // same data as at 16 bits.
        cases.push_back({"15-bit pixels take two bytes", tgaFileBytes(image(2, 3, 2, 15, pixels16)),
                         READ_PIXELS | SWAP_RB, true, pixels16, 0, 2});
    }
    {
        TgaFixture withId = image(2, 3, 2, 24, raw24);
        // If the id were not skipped, these 0xEE bytes would turn up as the first pixels.
        withId.id = Bytes(10, 0xEE);
        cases.push_back({"10-byte id field, pixels from offset 28", tgaFileBytes(withId), READ_PIXELS | SWAP_RB, true,
                         swapRedBlue(raw24, 3), 0, 2});
    }
    {
        Bytes shortFile = tgaFileBytes(image(2, 3, 2, 24, raw24));
        // 35 bytes are left of 18 for the header and 18 for the pixels. One missing byte fails the
        // whole image; no partial pixels are handed out.
        shortFile.pop_back();
        cases.push_back({"raw file one byte short", shortFile, READ_PIXELS | SWAP_RB, false, {}, 5, -1, "Read failed"});
        Bytes rle = tgaFileBytes(image(10, 9, 4, 32, rleEncode(raw32, 4, 9, false), 8));
        // Seven bytes are more than one 4-byte pixel, so the data ends before the last pixels can
        // be decoded.
        rle.resize(rle.size() - 7);
        cases.push_back(
            {"RLE file cut inside its packets", rle, READ_PIXELS | SWAP_RB, false, {}, 5, -1, "Read failed"});
        Bytes header = tgaFileBytes(image(2, 3, 2, 24, raw24));
        // Ten of the header's 18 bytes, so the failure comes before any field can be relied on.
        header.resize(10);
        cases.push_back({"header cut short", header, READ_PIXELS | SWAP_RB, false, {}, 5, -1, "Read failed"});
    }
    // The 18 data bytes would be enough for six pixels even at two bytes each, so it is the depth
    // that is refused and not a short file.
    cases.push_back({"depth 12",
                     tgaFileBytes(image(2, 3, 2, 12, raw24)),
                     READ_PIXELS | SWAP_RB,
                     false,
                     {},
                     7,
                     -1,
                     "Unknown sub-format"});
    {
        // Six pixels of two bytes and two map entries of three bytes are all present, which leaves
        // the 16-bit index as the only fault.
        TgaFixture mapped16 = image(1, 3, 2, 16, Bytes(12, 0));
        mapped16.mapType = 1;
        mapped16.mapLength = 2;
        mapped16.mapEntryBits = 24;
        mapped16.map = Bytes(6, 1);
        cases.push_back({"colour-mapped with 16-bit pixels",
                         tgaFileBytes(mapped16),
                         READ_PIXELS | SWAP_RB,
                         false,
                         {},
                         7,
                         -1,
                         "Unknown sub-format"});
        // The map announces 65535 entries of 4 bytes, 262140 in all, while the file has 8 bytes of
        // map and 4 of pixels.
        TgaFixture hugeMap = image(1, 2, 2, 8, Bytes(4, 0));
        hugeMap.mapType = 1;
        hugeMap.mapLength = 65535;
        hugeMap.mapEntryBits = 32;
        hugeMap.map = Bytes(8, 1);
        cases.push_back({"colour map longer than the file",
                         tgaFileBytes(hugeMap),
                         READ_PIXELS | SWAP_RB,
                         false,
                         {},
                         5,
                         -1,
                         "Read failed"});
        // A map is announced but mapLength is not set. The expected code is 7, a format that is
        // refused, and not 5 for a failed read.
        TgaFixture noEntries = image(1, 2, 2, 8, Bytes(4, 0));
        noEntries.mapType = 1;
        noEntries.mapEntryBits = 24;
        cases.push_back({"colour map of no entries",
                         tgaFileBytes(noEntries),
                         READ_PIXELS | SWAP_RB,
                         false,
                         {},
                         7,
                         -1,
                         "Unknown sub-format"});
    }
    // 65535 x 65535 x 4 is about 17 billion bytes, more than 32 bits can count. The expected
    // result is "Read failed", not "Out of memory", and a product that wrapped would go wrong
    // here.
    cases.push_back({"65535 x 65535 x 32 announced in a few bytes",
                     tgaFileBytes(image(2, 65535, 65535, 32, Bytes(22, 0))),
                     READ_PIXELS | SWAP_RB,
                     false,
                     {},
                     5,
                     -1,
                     "Read failed"});
    // 100 bytes hold 20 packets of a header and a 4-byte pixel, at most 20 x 128 = 2560 pixels,
    // against more than four billion announced.
    cases.push_back({"RLE announcing more than its bytes can hold",
                     tgaFileBytes(image(10, 65535, 65535, 32, Bytes(100, 0xFF))),
                     READ_PIXELS | SWAP_RB,
                     false,
                     {},
                     5,
                     -1,
                     "Read failed"});
    // The run promises 128 pixels and the image has room for 2. The surplus is dropped without an
    // error, and nothing may be written past the second pixel.
    cases.push_back({"RLE run longer than the whole image",
                     tgaFileBytes(image(10, 2, 1, 24, {255, 1, 2, 3})),
                     READ_PIXELS | SWAP_RB,
                     true,
                     {3, 2, 1, 3, 2, 1},
                     0,
                     2});
    // The packet promises 128 pixels and the file has 3. That is enough, because the image needs
    // only 2: success depends on the pixels wanted, not on a complete packet.
    cases.push_back({"RLE raw packet longer than the whole image",
                     tgaFileBytes(image(10, 2, 1, 24, {127, 1, 2, 3, 4, 5, 6, 7, 8, 9})),
                     READ_PIXELS | SWAP_RB,
                     true,
                     {3, 2, 1, 6, 5, 4},
                     0,
                     2});
    // With no flags the header is still read, so the type can be checked, while pixels stay null
    // and no error is set.
    cases.push_back({"no pixels asked for", tgaFileBytes(image(2, 3, 2, 24, raw24)), 0, false, {}, 0, 2});
    return cases;
}

// Runs the table through one open, read and close each. SCOPED_TRACE puts the case name into every
// failure message, which is the only way to tell the cases apart.
TEST(TgaReader, ReadsEachCaseAsExpected)
{
    int index = 0;
    for (const ReaderCase& c : readerCases()) {
        SCOPED_TRACE(c.name);
        std::string path = "case" + std::to_string(index++) + ".tga";
        writeBytes(path, c.file);
        TgaFile* file = openTga(path.c_str());
        ASSERT_NE(file, nullptr);
        // Starts with null pointers, so the null check for cases without pixels is about what the
        // reader left there and not about stray memory.
        TgaImage result = {};
        result.flags = c.flags;
        // Capture starts after openTga, so the text holds only what reading the image printed.
        testing::internal::CaptureStderr();
        // The call returns 0 for the failing cases as well. Success has to be read from the flags
        // and lastError.
        EXPECT_EQ(readTgaImage(file, &result), 0);
        std::string errors = testing::internal::GetCapturedStderr();

        EXPECT_EQ((result.flags & READ_PIXELS) != 0, c.pixelsRead);
        EXPECT_EQ(file->lastError, c.lastError);
        if (c.pixelsRead) {
            // An ASSERT and not an EXPECT, because the next line reads through this pointer.
            ASSERT_NE(result.pixels, nullptr);
            EXPECT_EQ(Bytes(result.pixels, result.pixels + c.pixels.size()), c.pixels);
            // The comparison above covers only as many bytes as were expected; this ties that
            // count to the row size and height in the header.
            EXPECT_EQ(tgaScanlineSize(file->header) * file->header.height, c.pixels.size());
        } else {
            EXPECT_EQ(result.pixels, nullptr);
        }
        if (c.typeAfter >= 0) {
            EXPECT_EQ(file->header.imageType, c.typeAfter);
        }
        if (!c.map.empty()) {
            ASSERT_TRUE(result.flags & HAS_COLOR_MAP);
            EXPECT_EQ(Bytes(result.colorMap, result.colorMap + c.map.size()), c.map);
        }
        if (c.errorText.empty()) {
            EXPECT_EQ(errors, "");
        } else {
            // Every line printed must have this form, with the source named without its extension
            // and a line number. More than one line is allowed.
            std::regex line("(TGA:common/tga/src/tgaread:[0-9]+: [A-Za-z -]+\n)+");
            EXPECT_TRUE(std::regex_match(errors, line)) << errors;
            // The leading ": " and the closing newline make this match a whole message and not a
            // part of a longer one.
            EXPECT_NE(errors.find(": " + c.errorText + "\n"), std::string::npos) << errors;
        }
        freeTgaImage(&result);
        closeTga(file);
    }
}

//----------------------------------------------------------------------------------
// Header fields
//----------------------------------------------------------------------------------

TEST(TgaReader, SplitsTheDescriptorAndKeepsTheFields)
{
    struct Case {
        // The low four bits count the alpha bits, 0x10 is right to left and 0x20 is top to bottom.
        // So 0x28 gives 8 alpha bits and the top row first.
        uint8_t descriptor;
        int alphaBits, rightToLeft, topToBottom;
    } cases[] = {
        {0x00, 0, 0, 0}, {0x08, 8, 0, 0}, {0x20, 0, 0, 1}, {0x28, 8, 0, 1}, {0x10, 0, 1, 0}, {0x01, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.descriptor));
        // The two bytes of 0x0102 differ, so a reader that took them in the wrong order would
        // report 0x0201. No pixel data is needed, as only the header is read.
        TgaFixture f = image(2, 0x0102, 0x0304, 32, {}, c.descriptor);
        f.mapIndex = 0x0506;
        Bytes bytes = tgaFileBytes(f);
        // Sets the low bytes of the two 16-bit origins directly in the finished file.
        bytes[8] = 0x07;  // x origin 7
        bytes[10] = 0x09; // y origin 9
        writeBytes("header.tga", bytes);
        TgaFile* file = openTga("header.tga");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(readTgaHeader(file), 0);
        const TgaHeader& h = file->header;
        EXPECT_EQ(h.alphaBits, c.alphaBits);
        EXPECT_EQ(h.rightToLeft, c.rightToLeft);
        EXPECT_EQ(h.topToBottom, c.topToBottom);
        EXPECT_EQ(h.width, 0x0102);
        EXPECT_EQ(h.height, 0x0304);
        EXPECT_EQ(h.colorMapIndex, 0x0506);
        EXPECT_EQ(h.xOrigin, 7);
        EXPECT_EQ(h.yOrigin, 9);
        EXPECT_EQ(h.depth, 32);
        // Just behind the 18-byte header, where the next part of the file is read from.
        EXPECT_EQ(file->position, 18);
        closeTga(file);
    }
}

TEST(TgaReader, ReadsTheIdFieldOnlyWhenAsked)
{
    TgaFixture f = image(2, 1, 1, 24, {1, 2, 3});
    f.id = {'h', 'e', 'l', 'l', 'o', ' ', 't', 'g', 'a', '!'};
    writeBytes("id.tga", tgaFileBytes(f));
    // The same file is read with and without READ_ID. In the second pass the ten id bytes must
    // still be stepped over, which the pixel check below shows.
    for (int flags : {READ_ID | READ_PIXELS, READ_PIXELS}) {
        SCOPED_TRACE(flags);
        TgaFile* file = openTga("id.tga");
        ASSERT_NE(file, nullptr);
        TgaImage result = {};
        result.flags = flags;
        readTgaImage(file, &result);
        if (flags & READ_ID) {
            // Guards the next line, which reads ten bytes from result.id.
            ASSERT_TRUE(result.flags & READ_ID);
            EXPECT_EQ(Bytes(result.id, result.id + 10), f.id);
        } else {
            EXPECT_FALSE(result.flags & READ_ID);
            EXPECT_EQ(result.id, nullptr);
        }
        // Without SWAP_RB the pixel comes out in file order.
        EXPECT_EQ(Bytes(result.pixels, result.pixels + 3), Bytes({1, 2, 3}));
        freeTgaImage(&result);
        closeTga(file);
    }
    // No id field: the request is cleared.
    writeBytes("noid.tga", tgaFileBytes(image(2, 1, 1, 24, {1, 2, 3})));
    TgaFile* file = openTga("noid.tga");
    TgaImage result = {};
    result.flags = READ_ID | READ_PIXELS;
    readTgaImage(file, &result);
    // The cleared bit is how a caller learns that the file has no id, even though it asked for
    // one.
    EXPECT_EQ(result.flags & READ_ID, 0);
    freeTgaImage(&result);
    closeTga(file);
}

//----------------------------------------------------------------------------------
// Reading in pieces, errors
//----------------------------------------------------------------------------------

TEST(TgaReader, CarriesPacketsOverWhenReadRowByRow)
{
    // With rows of 5 pixels, the run over pixels 0 to 7 has three left when the first call
    // returns. The reader must keep them for the next row.
    const Bytes pixels = crossingPixels();
    writeBytes("rows.tga", tgaFileBytes(image(10, 5, 4, 24, rleEncode(pixels, 3, 5, true))));
    TgaFile* file = openTga("rows.tga");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(readTgaHeader(file), 0);
    Bytes rows(pixels.size());
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(file->header.imageType, 10) << "still encoded before row " << y;
        // One row is 5 x 3 = 15 bytes. The call returns the number of rows it delivered.
        ASSERT_EQ(readTgaScanlines(file, rows.data() + y * 15, 1, 0), 1);
    }
    EXPECT_EQ(rows, pixels);
    // The type changes to its raw form only once the last row has been decoded. An earlier change
    // would make the next call take packets for plain pixels.
    EXPECT_EQ(file->header.imageType, 2);
    closeTga(file);
}

// A failed open returns null and prints exactly one line, here under the name tga and not tgaread.
// The closing call passes null on to closeTga, as a caller that closes whatever it was given
// would.
TEST(TgaReader, MissingFileGivesOneOpeningErrorLine)
{
    testing::internal::CaptureStderr();
    TgaFile* file = openTga("no-such-file.tga");
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(file, nullptr);
    EXPECT_TRUE(std::regex_match(errors, std::regex("TGA:common/tga/src/tga:[0-9]+: Failed to open file\n"))) << errors;
    closeTga(nullptr);
}

TEST(TgaReader, ErrorLinesKeepTheirNumbers)
{
    // The same fault reported twice prints the same line.
    writeBytes("depth.tga", tgaFileBytes(image(2, 1, 1, 12, {0, 0})));
    // The whole lines are compared, numbers included, so a number that changed from one report to
    // the next would show.
    std::string first, second;
    for (std::string* out : {&first, &second}) {
        TgaFile* file = openTga("depth.tga");
        testing::internal::CaptureStderr();
        readTgaHeader(file);
        *out = testing::internal::GetCapturedStderr();
        closeTga(file);
    }
    EXPECT_EQ(first, second);
    // Without this, two empty captures would count as equal.
    EXPECT_FALSE(first.empty());
}

TEST(TgaReader, ErrorTexts)
{
    // The index is the error code, so the order of these texts matters.
    const char* texts[] = {"Success",     "Error",       "Out of memory", "Failed to open file",
                           "Seek failed", "Read failed", "Write failed",  "Unknown sub-format"};
    for (int code = 0; code < 8; ++code)
        EXPECT_STREQ(tgaErrorText(code), texts[code]);
    // Codes beyond either end of the table fall back to the text of code 1.
    EXPECT_STREQ(tgaErrorText(8), "Error");
    EXPECT_STREQ(tgaErrorText(-1), "Error");
}

//----------------------------------------------------------------------------------
// Files written by another program
//----------------------------------------------------------------------------------

// ImageMagick's convert itself, not whatever else is first on PATH.
const char* const IMAGEMAGICK = "/usr/bin/convert";

// Hands the command to the shell and is true only when it exits with 0. Its error output is thrown
// away, so a failure shows only in the result.
bool runCommand(const std::string& command)
{
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

TEST(TgaReader, ReadsWhatImageMagickWrites)
{
    if (!runCommand(std::string(IMAGEMAGICK) + " -version >/dev/null"))
        GTEST_SKIP() << "ImageMagick (Debian imagemagick) is not installed";
    // Flat areas, a gradient and noise, so both packet kinds occur, with alpha everywhere.
    const int width = 61, height = 37;
    Bytes source;
    // A fixed seed gives the same noise in each run; the unsigned arithmetic below is meant to
    // wrap.
    unsigned seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The left 20 columns and the rows below 30 have one colour, which gives runs when
            // alpha is off. Elsewhere the blue noise breaks them up.
            bool flat = x < 20 || y > 30;
            source.push_back(flat ? 40 : uint8_t(x * 4));
            source.push_back(flat ? 90 : uint8_t(y * 6));
            source.push_back(flat ? 200 : uint8_t(seed >> 16));
            source.push_back(uint8_t(x + y * 3));
        }
    // Plain bytes without a header, so the command below has to state size and depth.
    writeBytes("source.rgba", source);

    struct Case {
        const char* name;
        const char* options;
        int depth;
        // Goes only into the file name. The header read later says 2 in all four cases, since the
        // run-length types are changed on decoding.
        int imageType;
    } cases[] = {
        {"raw 24", "-alpha off -compress None", 24, 2},
        {"RLE 24", "-alpha off -compress RLE", 24, 10},
        {"raw 32", "-compress None", 32, 2},
        {"RLE 32", "-compress RLE", 32, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tga = std::string("magick-") + std::to_string(c.depth) + "-" + std::to_string(c.imageType) + ".tga";
        ASSERT_TRUE(runCommand(std::string(IMAGEMAGICK) + " -size " + std::to_string(width) + "x" +
                               std::to_string(height) + " -depth 8 rgba:source.rgba " + c.options + " " + tga));
        ASSERT_TRUE(runCommand(std::string(IMAGEMAGICK) + " " + tga + " -auto-orient -depth 8 rgba:decoded.rgba"));
        // ImageMagick keeps the file's row order unless told to orient: then the top row comes first.
        Bytes decoded = readBytes("decoded.rgba");
        // 61 x 37 x 4 = 9028 bytes. A shorter file would make the comparison below read past its
        // end.
        ASSERT_EQ(decoded.size(), size_t(width * height * 4));

        TgaFile* file = openTga(tga.c_str());
        ASSERT_NE(file, nullptr);
        TgaImage result = {};
        result.flags = READ_PIXELS | SWAP_RB;
        readTgaImage(file, &result);
        ASSERT_TRUE(result.flags & READ_PIXELS);
        const TgaHeader& h = file->header;
        EXPECT_EQ(h.width, width);
        EXPECT_EQ(h.height, height);
        EXPECT_EQ(h.depth, c.depth);
        EXPECT_EQ(h.imageType, 2);
        EXPECT_EQ(h.alphaBits, c.depth == 32 ? 8 : 0);
        // 3 or 4 bytes for the image under test, while decoded has 4 in every case. That is why
        // the two indices below use different factors.
        const int pixelSize = c.depth / 8;
        // Counted instead of checked byte by byte, so a wrong image gives one failure and not
        // thousands.
        int mismatches = 0;
        for (int row = 0; row < height; ++row) {
            // File order: with the bottom-left origin the first row read is the picture's bottom.
            int pictureRow = h.topToBottom ? row : height - 1 - row;
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < pixelSize; ++k)
                    mismatches +=
                        result.pixels[(row * width + x) * pixelSize + k] != decoded[(pictureRow * width + x) * 4 + k];
        }
        EXPECT_EQ(mismatches, 0);
        freeTgaImage(&result);
        closeTga(file);
    }
}

} // namespace
