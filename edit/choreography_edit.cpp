/*
 * Edits the choreography as text: it is split into lines, changed line by line and joined again,
 * so that comments and untouched lines survive. recordChoreographyKeys takes the keys one at a
 * time and has describeLines classify the lines afresh for each, because the key before may have
 * added some. keyValueText writes the numbers, and keyValueAsRead gives the float that such text
 * parses to. Nothing is kept between calls.
 */
#include "edit/choreography_edit.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
// The compiler's words for the interpolations, by SyncInterpolation.
static const char* const INTERPOLATION_WORDS[] = {"hold", "linear", "smooth", "quadratic"};

constexpr int VALUE_DECIMALS = 4;

//----------------------------------------------------------------------------------
// Module Functions Definition: values
//----------------------------------------------------------------------------------
std::string keyValueText(float value)
{
    // Room for the longest float in this notation: a sign, 39 digits, the point and four decimals
    // make 45 characters.
    char text[64];
    auto [end, error] =
        std::to_chars(text, text + sizeof text, (double)value, std::chars_format::fixed, VALUE_DECIMALS);
    if (error != std::errc())
        return "0";
    std::string s(text, end);
    // 1.5000 becomes 1.5 and 2.0000 becomes 2. Text without a point, such as inf, is left alone.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    // -0.00001 rounds to -0.0000, which the trimming turns into -0.
    if (s == "-0")
        s = "0";
    return s;
}

// For example, 1.23456 is written as 1.2346 and comes back as the float nearest to that.
float keyValueAsRead(float value)
{
    std::string text = keyValueText(value);
    double parsed = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), parsed);
    return (float)parsed;
}

//----------------------------------------------------------------------------------
// Module Functions Definition: lines
//----------------------------------------------------------------------------------
namespace {

struct Word {
    size_t begin, end; // within the line
};

// A line's words before its comment.
std::vector<Word> lineWordSpans(const std::string& line)
{
    std::vector<Word> words;
    // A # starts the comment even in the middle of a word.
    size_t end = line.find('#');
    if (end == std::string::npos)
        end = line.size();
    size_t i = 0;
    while (i < end) {
        // The carriage return counts as a blank, so the last word of a CRLF line does not carry
        // it. strchr also matches its terminator, so a zero byte separates words too.
        while (i < end && std::strchr(" \t\r\v\f", line[i]))
            ++i;
        size_t begin = i;
        while (i < end && !std::strchr(" \t\r\v\f", line[i]))
            ++i;
        if (i > begin)
            words.push_back({begin, i});
    }
    return words;
}

std::string wordText(const std::string& line, const Word& w)
{
    return line.substr(w.begin, w.end - w.begin);
}

int parseRow(const std::string& word, int* row)
{
    // from_chars stops at the first character that does not fit, so the end check is what rejects
    // 12.5 or 12a. A minus sign is accepted, a plus sign is not.
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *row);
    return error == std::errc() && end == word.data() + word.size();
}

// What the compiler makes of a line: the start of a track's key lines, a key line of the
// current track, or anything else (a shot ends the key lines before it).
enum LineKind { LINE_OTHER, LINE_TRACK, LINE_KEY, LINE_SHOT };

struct LineInfo {
    LineKind kind;
    std::string track; // the track it belongs to (LINE_TRACK, LINE_KEY)
    int row;           // LINE_KEY
    Word value;        // LINE_KEY, when it has a value word
    // When 0, value is an empty span and must not be used.
    int hasValue;
};

// The current track carries over from line to line: a track line sets it, a shot or orbit clears
// it, and blank or unknown lines leave it. After "track A", the line "16 2.5 smooth" is a key of A
// on row 16 whose value word is 2.5; after a shot the same line is LINE_OTHER.
std::vector<LineInfo> describeLines(const std::vector<std::string>& lines)
{
    std::vector<LineInfo> info(lines.size());
    std::string track;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<Word> words = lineWordSpans(lines[i]);
        LineInfo& l = info[i];
        l = {LINE_OTHER, "", 0, {0, 0}, 0};
        if (words.empty())
            continue;
        std::string first = wordText(lines[i], words[0]);
        if (first == "track" && words.size() == 2) {
            track = wordText(lines[i], words[1]);
            l.kind = LINE_TRACK;
            l.track = track;
        } else if (first == "shot" || first == "orbit") {
            track.clear();
            l.kind = LINE_SHOT;
        } else if (!track.empty() && parseRow(first, &l.row)) {
            l.kind = LINE_KEY;
            l.track = track;
            l.hasValue = words.size() >= 2;
            if (l.hasValue)
                l.value = words[1];
        }
    }
    return info;
}

std::string keyLine(const RecordedKey& key)
{
    // Anything outside the word table becomes linear instead of indexing past it.
    int interpolation = key.interpolation >= 0 && key.interpolation <= 3 ? key.interpolation : 1;
    char row[16];
    std::snprintf(row, sizeof row, "%5d", key.row);
    return std::string(row) + "  " + keyValueText(key.value) + "  " + INTERPOLATION_WORDS[interpolation];
}

} // namespace

//----------------------------------------------------------------------------------
// Module Functions Definition: recording
//----------------------------------------------------------------------------------
std::string recordChoreographyKeys(const std::string& text, const RecordedKey* keys, int count)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // A final newline adds no empty line: "a\nb" and "a\nb\n" both give two lines, and both are
    // joined with a newline at the end.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }

    for (int k = 0; k < count; ++k) {
        const RecordedKey& key = keys[k];
        std::vector<LineInfo> info = describeLines(lines);

        // The track's key line on this row, wherever it is: its value changes, the rest stays.
        int replaced = 0;
        for (size_t i = 0; i < lines.size() && !replaced; ++i) {
            const LineInfo& l = info[i];
            if (l.kind == LINE_KEY && l.track == key.track && l.row == key.row && l.hasValue) {
                // The line keeps its own interpolation word; key.interpolation is not used on this
                // path.
                lines[i].replace(l.value.begin, l.value.end - l.value.begin, keyValueText(key.value));
                replaced = 1;
            }
        }
        if (replaced)
            continue;

        // lines.size() stands for no marker. The whole line must match, and the last match wins.
        size_t marker = lines.size();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == RECORDED_BLOCK_MARKER)
                marker = i;
        if (marker == lines.size()) {
            // Sets the block off with a blank line, unless the text is empty or already ends with
            // one.
            if (!lines.empty() && !lines.back().empty())
                lines.push_back("");
            lines.push_back(RECORDED_BLOCK_MARKER);
            marker = lines.size() - 1;
            // The search below indexes info up to the new line count, so it must cover the added
            // lines.
            info = describeLines(lines);
        }

        // The track's section in the block: before its first key of a later row, or after its
        // last key line.
        size_t insertAt = lines.size();
        int haveSection = 0;
        for (size_t i = marker + 1; i < lines.size(); ++i) {
            if (info[i].kind == LINE_TRACK && info[i].track == key.track) {
                haveSection = 1;
                insertAt = i + 1;
                // With keys on rows 10 and 40, a key for row 25 goes between them. The walk also
                // ends at the first line that is not a key line, a blank or a comment included.
                for (size_t j = i + 1; j < lines.size() && info[j].kind == LINE_KEY; ++j) {
                    if (info[j].row > key.row)
                        break;
                    insertAt = j + 1;
                }
                break;
            }
        }
        if (!haveSection) {
            // At the end of the text no key lines follow that the new track line could take over.
            lines.push_back("track " + std::string(key.track));
            insertAt = lines.size();
        }
        // Shifts the lines behind it, so info no longer matches them and is not used again for
        // this key.
        lines.insert(lines.begin() + (long)insertAt, keyLine(key));
    }

    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}
