// The one-level `#include "NAME"` lines of the production's shader sources: the content
// generator puts the file NAME of content/ in place of each such line (a piece that does not
// end its last line gets a line feed), and the live reload maps a line of what the generator
// wrote back to the source and line it came from. Header only: the generator builds it too.
#pragma once

#include <string>

// 1 with NAME when the line (without its line feed) is such a directive, else 0.
inline int shaderIncludeName(const std::string& line, std::string* name)
{
    static const char DIRECTIVE[] = "#include \"";
    const size_t length = sizeof DIRECTIVE - 1;
    if (line.compare(0, length, DIRECTIVE) != 0 || line.size() <= length + 1 || line.back() != '"')
        return 0;
    *name = line.substr(length, line.size() - length - 1);
    return 1;
}

// Lines a piece takes in the expanded source.
inline int shaderPieceLines(const std::string& piece)
{
    int lines = 0;
    for (char c : piece)
        lines += c == '\n';
    return lines + (!piece.empty() && piece.back() != '\n' ? 1 : 0);
}
