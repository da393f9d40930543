// The command line: the input is split at zero bytes into the arguments after the program name.
#include <string>
#include <vector>

#include "app/options.h" // Required for: Options, OptionsResult, parseOptions, OPTIONS_RUN, ...
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    enterFuzzScratch();
    std::vector<std::string> words(1, "tanvelo");
    words.emplace_back();
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back().push_back(char(data[i]));
    }
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    Options parsed;
    OptionsResult result = parseOptions(int(words.size()), argv.data(), &parsed);
    FUZZ_CHECK(result == OPTIONS_RUN || result == OPTIONS_DONE || result == OPTIONS_ERROR);
    if (result == OPTIONS_RUN && parsed.width != 0)
        FUZZ_CHECK(parsed.width >= 1 && parsed.height >= 1);
    return 0;
}
