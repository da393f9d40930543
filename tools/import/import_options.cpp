// The importer's command line.
#include "import_options.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// The ranges and defaults in this text repeat what parseImportOptions and ImportOptions hold, so a
// change there has to be made here too.
const char USAGE[] =
    "usage: tanvelo-import MODEL OUTDIR [options]\n"
    "Reads a glTF 2.0 model (.gltf or .glb) and writes the engine's files into OUTDIR:\n"
    "one mesh per material (STEM.bof, or STEM.baf when animated, with STEM_<material> when\n"
    "there are several) and its textures STEM_col.tga, STEM_nrm.tga, STEM_gma.tga.\n"
    "\n"
    "  --name STEM            stem of the file names (default: the model's file name)\n"
    "  --scene NAME|INDEX     scene to import (default: the file's default scene)\n"
    "  --node NAME|INDEX      only this node and its children\n"
    "  --scale FACTOR         multiplies every position (default 1)\n"
    "  --animation NAME|INDEX animation to sample (default: the first one; 'none': the\n"
    "                         model at rest, written as a static mesh)\n"
    "  --fps N                frames per second of animation, 1 to 1000 (default 30)\n"
    "  --from SECONDS         first sampled time (default: the animation's start)\n"
    "  --to SECONDS           end of the sampled span, not itself a frame, since the engine\n"
    "                         loops back to the first frame (default: the animation's end)\n"
    "  --help                 this text\n"
    "\n"
    "Exit code 0 when every file was written, 1 when the model cannot be imported (nothing\n"
    "is written then), 2 for a bad command line.\n";

// Accepts the text only when the number uses all of it, so "1.5x" and an empty string fail.
// from_chars ignores the locale, takes no leading space or '+', and can parse "inf" and "nan",
// which is why the value is tested for being finite.
bool parseDouble(const char* text, double& value)
{
    const char* end = text + std::strlen(text);
    auto [next, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && next == end && std::isfinite(value);
}

// Decimal whole numbers only: "30.0" stops at the dot and is refused, and a number too large for
// int sets an error code instead of wrapping.
bool parseInt(const char* text, int& value)
{
    const char* end = text + std::strlen(text);
    auto [next, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && next == end;
}

// Letters are compared by range, not with isalpha, so the locale cannot widen the set. With no
// slash allowed and no leading dot, the stem cannot point to another folder or make a hidden file.
bool validStem(const std::string& stem)
{
    if (stem.empty() || stem.size() > (size_t)IMPORT_MAX_STEM)
        return false;
    for (char c : stem) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || c == '.';
        if (!plain)
            return false;
    }
    return stem[0] != '.';
}

}

// Works byte by byte and keeps the length, so a UTF-8 letter of two bytes turns into two
// underscores. Different names can become the same one: "a b" and "a.b" both give "a_b". Unlike
// validStem it also replaces dots.
std::string cleanName(const std::string& name)
{
    std::string out;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        out += plain ? c : '_';
    }
    return out;
}

const char* importUsage()
{
    return USAGE;
}

// Goes through the arguments once, in any order of options and positionals. A repeated option
// overwrites the earlier value, and options may be partly filled when 0 is returned.
int parseImportOptions(int argc, char** argv, ImportOptions& options, std::string& error)
{
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Help ends the parsing at once, so it works without a model or folder and whatever
        // follows it is not checked.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options.help = true;
            return 1;
        }
        // Only a double dash marks an option; an argument such as "-x" counts as a positional one.
        if (std::strncmp(arg, "--", 2) != 0) {
            if (positional == 0)
                options.model = arg;
            else if (positional == 1)
                options.outDir = arg;
            else {
                error = std::string("unexpected argument ") + arg;
                return 0;
            }
            ++positional;
            continue;
        }
        // Each option left at this point takes a value, so a missing one is reported before the
        // name is looked up.
        if (i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return 0;
        }
        // The value is taken as it stands, even when it begins with a dash, which lets "--from
        // -0.5" and a negative scale through. The increment keeps the loop from seeing it again.
        const char* value = argv[++i];
        std::string option = arg;
        if (option == "--name") {
            options.name = value;
            if (!validStem(options.name)) {
                error = "--name takes 1 to 50 letters, digits, '_', '-' or '.', not starting with '.'";
                return 0;
            }
        } else if (option == "--scene") {
            options.scene = value;
        } else if (option == "--node") {
            options.node = value;
        } else if (option == "--animation") {
            options.animation = value;
        } else if (option == "--scale") {
            // Zero would collapse every position into one point. Negative factors are accepted
            // here.
            if (!parseDouble(value, options.scale) || options.scale == 0.0) {
                error = std::string("--scale takes a finite number other than 0, not ") + value;
                return 0;
            }
        } else if (option == "--fps") {
            if (!parseInt(value, options.fps) || options.fps < 1 || options.fps > 1000) {
                error = std::string("--fps takes a whole number from 1 to 1000, not ") + value;
                return 0;
            }
        } else if (option == "--from" || option == "--to") {
            // Read into a local so that the flag and the time are set together, and only for a
            // valid number. The flags are needed because 0 is itself a valid time.
            double seconds;
            if (!parseDouble(value, seconds)) {
                error = option + " takes a time in seconds, not " + value;
                return 0;
            }
            if (option == "--from") {
                options.from = seconds;
                options.hasFrom = true;
            } else {
                options.to = seconds;
                options.hasTo = true;
            }
        } else {
            error = "unknown option " + option;
            return 0;
        }
    }
    if (positional < 2) {
        error = "a model file and an output folder are needed";
        return 0;
    }
    // Can be checked only after the loop, as the two may come in either order. Equal times pass,
    // and with just one of them given there is nothing to compare yet.
    if (options.hasFrom && options.hasTo && options.to < options.from) {
        error = "--to comes before --from";
        return 0;
    }
    return 1;
}
