#include "app/options.h"

#include <charconv>
#include <cstring>

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------

Options options = {0, 0, 0, 1};

// Largest window side accepted from the command line.
constexpr int MAX_WINDOW_SIDE = 16384;

//----------------------------------------------------------------------------------
// Option handlers: 1 when the value was taken, 0 when it is malformed
//----------------------------------------------------------------------------------

static int parseSide(const char* first, const char* last, int* side)
{
    int value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || value < 1 || value > MAX_WINDOW_SIDE)
        return 0;
    *side = value;
    return 1;
}

static int optionSize(const char* value, Options* o)
{
    const char* end = value + std::strlen(value);
    const char* x = std::strchr(value, 'x');
    if (!x || !parseSide(value, x, &o->width) || !parseSide(x + 1, end, &o->height))
        return 0;
    o->skipDialog = 1;
    return 1;
}

static int optionWindowed(const char*, Options* o)
{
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
};

//----------------------------------------------------------------------------------
// Module Functions Definition
//----------------------------------------------------------------------------------

void printUsage(FILE* stream)
{
    std::fprintf(stream, "usage: tanvelo [options]\n"
                         "Without --size, --windowed or --fullscreen the setup dialog asks for them.\n");
    for (const OptionRow& row : OPTION_TABLE) {
        char left[64];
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
    std::fprintf(stderr, format, argument);
    std::fprintf(stderr, "\n");
    printUsage(stderr);
    return OPTIONS_ERROR;
}

OptionsResult parseOptions(int argc, char** argv, Options* o)
{
    *o = Options{0, 0, 0, 1};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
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
            value = argv[++i];
        }
        if (!row->apply(value, o))
            return optionError(row->badValue ? row->badValue : "bad value '%s'", value ? value : "");
    }
    return OPTIONS_RUN;
}
