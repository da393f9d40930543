// The words of one line of the content's text files (score, choreography): white-space
// separated, with everything from a '#' on taken as a comment.
#pragma once

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> lineWords(std::string raw)
{
    size_t hash = raw.find('#');
    if (hash != std::string::npos)
        raw.resize(hash);
    std::vector<std::string> words;
    std::istringstream ws(raw);
    for (std::string w; ws >> w;)
        words.push_back(w);
    return words;
}
