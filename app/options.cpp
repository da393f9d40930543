/*
 * Reads the command line into an Options struct and refuses combinations that make no sense.
 * parseOptions walks argv from left to right, looks each name up in OPTION_TABLE and lets the
 * row's handler check and store the value. Rules that involve several options wait for
 * finishOptions, so the order of arguments does not matter to them; it also fills in the capture
 * defaults. The first mistake ends the parse through optionError, which prints a message and the
 * usage text.
 */
#include "app/options.h"

#include <charconv>
#include <cmath>
#include <cstring>

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------

static const Options DEFAULT_OPTIONS = {0, 0, 0, 1};
Options options = DEFAULT_OPTIONS;

// Largest window side accepted from the command line.
constexpr int MAX_WINDOW_SIDE = 16384;

//----------------------------------------------------------------------------------
// Option handlers: 1 when the value was taken, 0 when it is malformed
//----------------------------------------------------------------------------------

// A whole number from 1 to most, the whole value.
static int parseCount(const char* first, const char* last, int most, int* count)
{
    int value = 0;
    auto [stop, error] = std::from_chars(first, last, value);
    // Comparing stop with last refuses trailing characters, as in 12x; an empty range already
    // fails in from_chars. The target is written only on success.
    if (error != std::errc() || stop != last || value < 1 || value > most)
        return 0;
    *count = value;
    return 1;
}

static int parseSide(const char* first, const char* last, int* side)
{
    // The range need not end in a null character, so optionSize can parse the part before the x in
    // place.
    return parseCount(first, last, MAX_WINDOW_SIDE, side);
}

static int optionSize(const char* value, Options* o)
{
    const char* end = value + std::strlen(value);
    const char* x = std::strchr(value, 'x');
    // For 1280x720 the width ends at the x and the height starts after it. In 1x2x3 the second x
    // stays in the height part and is refused there.
    if (!x || !parseSide(value, x, &o->width) || !parseSide(x + 1, end, &o->height))
        return 0;
    o->skipDialog = 1;
    return 1;
}

static int optionWindowed(const char*, Options* o)
{
    // This and --fullscreen write the same field, so the later one on the command line wins.
    o->windowed = 1;
    o->skipDialog = 1;
    return 1;
}

static int optionFullscreen(const char*, Options* o)
{
    o->windowed = 0;
    o->skipDialog = 1;
    return 1;
}

// Seconds as a plain decimal number, from 0 up to MAX_OPTION_SECONDS.
static int parseSeconds(const char* value, double* seconds)
{
    const char* end = value + std::strlen(value);
    double parsed = 0.0;
    auto [stop, error] = std::from_chars(value, end, parsed);
    // from_chars also reads inf and nan. The finite check is needed because a NaN would pass both
    // range comparisons.
    if (error != std::errc() || stop != end || !std::isfinite(parsed) || parsed < 0.0 || parsed > MAX_OPTION_SECONDS)
        return 0;
    *seconds = parsed;
    return 1;
}

static int optionStart(const char* value, Options* o)
{
    return parseSeconds(value, &o->startSeconds);
}

static int optionFrom(const char* value, Options* o)
{
    // A flag of its own, because 0 is a valid time: --from 0 must still override --start.
    o->haveFrom = 1;
    return parseSeconds(value, &o->fromSeconds);
}

static int optionTo(const char* value, Options* o)
{
    // parseSeconds refuses negative times, so the default of -1 remains a clear sign that --to was
    // not given.
    return parseSeconds(value, &o->toSeconds);
}

static int optionFps(const char* value, Options* o)
{
    const char* end = value + std::strlen(value);
    int fps = 0;
    auto [stop, error] = std::from_chars(value, end, fps);
    // 0 is refused, which leaves it free to mean that no rate was given.
    if (error != std::errc() || stop != end || fps < 1 || fps > MAX_CAPTURE_FPS)
        return 0;
    o->fps = fps;
    return 1;
}

static int optionCapture(const char* value, Options* o)
{
    if (!*value)
        return 0;
    // Only the pointer is kept: the text stays in argv, which lasts as long as the program.
    o->captureDir = value;
    return 1;
}

static int optionVideo(const char* value, Options* o)
{
    if (!*value)
        return 0;
    o->videoFile = value;
    return 1;
}

static int optionJobs(const char* value, Options* o)
{
    if (std::strcmp(value, "auto") == 0) {
        // The constant is -1, which parseCount cannot produce, so it never collides with a real
        // count. main turns it into a number.
        o->jobs = CAPTURE_JOBS_AUTO;
        return 1;
    }
    return parseCount(value, value + std::strlen(value), MAX_CAPTURE_JOBS, &o->jobs);
}

static int optionPiece(const char* value, Options* o)
{
    const char* end = value + std::strlen(value);
    const char* slash = std::strchr(value, '/');
    if (!slash || !parseCount(value, slash, MAX_CAPTURE_PIECES, &o->pieceIndex) ||
        !parseCount(slash + 1, end, MAX_CAPTURE_PIECES, &o->pieceCount))
        return 0;
    // 3/8 is taken as index 3 of 8. 8/3 passes both counts and is refused only here.
    return o->pieceIndex <= o->pieceCount;
}

static int optionJoin(const char* value, Options* o)
{
    return parseCount(value, value + std::strlen(value), MAX_CAPTURE_PIECES, &o->joinCount);
}

static int optionEdit(const char*, Options* o)
{
    o->edit = 1;
    return 1;
}

// One option: findOption matches the name, parseOptions calls apply, and printUsage prints the
// name, valueName and help. valueName also decides whether the next argument is consumed.
struct OptionRow {
    const char* name;
    const char* valueName; // null: the option takes no value
    int (*apply)(const char* value, Options* options);
    const char* help;
    const char* badValue; // message for a malformed value, "%s" is the value
};

// --help is handled before the table is consulted.
static const OptionRow OPTION_TABLE[] = {
    {"--size", "WxH", optionSize, "window size in pixels (default: the desktop size)",
     "bad window size '%s' (expected WxH, e.g. 1280x720)"},
    {"--windowed", nullptr, optionWindowed, "run in a window (the default)", nullptr},
    {"--fullscreen", nullptr, optionFullscreen, "run fullscreen on the primary monitor", nullptr},
    {"--start", "SECONDS", optionStart, "begin at this demo time, picture and music together",
     "bad time '%s' for --start (expected seconds, e.g. 42.5)"},
    {"--capture", "DIR", optionCapture, "render offline: DIR/frame_000000.png ... and DIR/audio.wav",
     "bad folder name '%s' for --capture"},
    {"--video", "FILE", optionVideo, "render offline into a video with the music (needs ffmpeg)",
     "bad file name '%s' for --video"},
    {"--fps", "N", optionFps, "frames per second of a capture (default 30)",
     "bad frame rate '%s' (expected a whole number from 1 to 1000)"},
    {"--from", "SECONDS", optionFrom, "demo time of the first captured frame (default: --start or 0)",
     "bad time '%s' for --from (expected seconds, e.g. 42.5)"},
    {"--to", "SECONDS", optionTo, "end the capture at this demo time (default: the end of the demo)",
     "bad time '%s' for --to (expected seconds, e.g. 42.5)"},
    {"--jobs", "N|auto", optionJobs, "render a capture in N processes at once (auto: by the number of cores)",
     "bad job count '%s' (expected auto or a whole number from 1 to 64)"},
    {"--piece", "K/N", optionPiece, "render only the K-th of N pieces of the capture (for a render farm)",
     "bad piece '%s' (expected K/N with 1 <= K <= N <= 4096)"},
    {"--join", "N", optionJoin, "put together the N pieces rendered with --piece, with the music",
     "bad piece count '%s' for --join (expected a whole number from 1 to 4096)"},
    {"--edit", nullptr, optionEdit, "authoring mode: transport keys, on-screen state (H), live reload", nullptr},
};

//----------------------------------------------------------------------------------
// Module Functions Definition
//----------------------------------------------------------------------------------

void printUsage(FILE* stream)
{
    std::fprintf(stream,
                 "usage: tanvelo [options]\n"
                 "Without --size, --windowed or --fullscreen the setup dialog asks for them.\n"
                 "A capture (--capture, --video) runs in a window of --size (default 1280x720), silently.\n");
    for (const OptionRow& row : OPTION_TABLE) {
        char left[64];
        // Name and value are joined first so that the pair is padded as one column: --jobs N|auto
        // has 13 characters and gets 9 spaces.
        std::snprintf(left, sizeof left, "%s%s%s", row.name, row.valueName ? " " : "",
                      row.valueName ? row.valueName : "");
        std::fprintf(stream, "  %-22s %s\n", left, row.help);
    }
    std::fprintf(stream, "  %-22s %s\n", "--help", "print this text and exit");
}

static const OptionRow* findOption(const char* name)
{
    for (const OptionRow& row : OPTION_TABLE)
        if (std::strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

static OptionsResult optionError(const char* format, const char* argument)
{
    std::fprintf(stderr, "tanvelo: ");
    // The format must hold exactly one %s, since argument is all that is passed; this applies to
    // each badValue in the table too.
    std::fprintf(stderr, format, argument);
    std::fprintf(stderr, "\n");
    printUsage(stderr);
    return OPTIONS_ERROR;
}

int isCaptureRun(const Options* o)
{
    return o->captureDir || o->videoFile;
}

// The rules between options, once all are read.
static OptionsResult finishOptions(Options* o)
{
    if (o->edit && isCaptureRun(o))
        return optionError("%s cannot be combined with --capture or --video", "--edit");
    // Each test below compares a field with its default. That is enough because the handlers
    // accept no value equal to the default.
    if (!isCaptureRun(o)) {
        if (o->fps)
            return optionError("%s needs --capture or --video", "--fps");
        if (o->haveFrom)
            return optionError("%s needs --capture or --video", "--from");
        if (o->toSeconds >= 0.0)
            return optionError("%s needs --capture or --video", "--to");
        if (o->jobs)
            return optionError("%s needs --capture or --video", "--jobs");
        if (o->pieceCount)
            return optionError("%s needs --capture or --video", "--piece");
        if (o->joinCount)
            return optionError("%s needs --capture or --video", "--join");
        return OPTIONS_RUN;
    }
    // windowed starts at 1, so 0 here means --fullscreen was the last of the two given.
    if (!o->windowed)
        return optionError("%s cannot be combined with --capture or --video", "--fullscreen");
    // This has to come before the --to check: with --start 10 and --to 5, the end is compared with
    // 10 and refused.
    if (!o->haveFrom)
        o->fromSeconds = o->startSeconds;
    if (o->toSeconds >= 0.0 && !(o->toSeconds > o->fromSeconds))
        return optionError("%s must be later than the first captured frame", "--to");
    if (!o->fps)
        o->fps = CAPTURE_DEFAULT_FPS;
    // Width and height are set together by --size, so testing one is enough.
    if (!o->width) {
        o->width = CAPTURE_DEFAULT_WIDTH;
        o->height = CAPTURE_DEFAULT_HEIGHT;
    }
    // The video's 4:2:0 colour planes need even sides.
    if (o->videoFile && (o->width % 2 || o->height % 2))
        return optionError("%s needs an even width and height for --video", "--size");
    // Each field is reduced to 0 or 1 before adding. The raw values would not do: --jobs auto is
    // -1 and would cancel a count of 1.
    if ((o->jobs != 0) + (o->pieceCount != 0) + (o->joinCount != 0) > 1)
        return optionError("%s", "only one of --jobs, --piece and --join can be given");
    o->skipDialog = 1;
    return OPTIONS_RUN;
}

OptionsResult parseOptions(int argc, char** argv, Options* o)
{
    *o = DEFAULT_OPTIONS;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Help ends the parse at once, so nothing after it is checked, but a mistake before it is
        // reported first.
        if (std::strcmp(arg, "--help") == 0) {
            printUsage(stdout);
            return OPTIONS_DONE;
        }
        const OptionRow* row = findOption(arg);
        if (!row)
            return optionError("unknown option '%s'", arg);
        const char* value = nullptr;
        if (row->valueName) {
            if (i + 1 >= argc)
                return optionError("%s needs a value", arg);
            // The next argument is taken whatever it looks like: --video --edit names a file
            // called --edit.
            value = argv[++i];
        }
        // value is null for options without a valueName; their handlers ignore it.
        if (!row->apply(value, o))
            return optionError(row->badValue ? row->badValue : "bad value '%s'", value ? value : "");
    }
    return finishOptions(o);
}
