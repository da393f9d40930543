/*
 * Turns score text into a flat, time-sorted list of notes plus ramps in one pass over the lines.
 * parseScore splits each line into words for parseLine, while a Parser carries the open pattern,
 * the current section and the definitions so far, so instruments, chords and patterns must come
 * before the lines that use them. Step lines collect in a pattern; play and once lines then copy
 * its steps into the score at song positions worked out from the section's bars. The parse steps
 * return 1 on success and 0 after printing a message, and the first error ends the parse.
 */
#include "tools/score.h"
#include "tools/content_files.h"
#include "tools/text_words.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>

const char* const SCORE_VOICE_NAMES[] = {"kick", "snare", "hat", "riser", "bass", "pad", "lead", "pluck"};
// Derived from the table, so a new name is counted automatically; its position becomes the stored
// voice index.
const int SCORE_VOICE_COUNT = int(sizeof(SCORE_VOICE_NAMES) / sizeof(SCORE_VOICE_NAMES[0]));

namespace {

enum StepKind { STEP_REST, STEP_HOLD, STEP_NOTE };

// One sixteenth of a bar. A pitchCount of 0 marks a rest, a hold or a drum hit.
struct Step {
    int kind;
    int pitchCount;
    int pitches[SCORE_MAX_PITCHES];
    float velocity;
};

struct Chord {
    std::string name;
    int pitchCount;
    int pitches[SCORE_MAX_PITCHES];
};

struct Pattern {
    std::string name;
    int instrument;
    std::vector<Step> steps;
    int line; // where it was defined
};

struct Parser {
    const char* fileName;
    int line = 0;
    Score* score;
    std::vector<Chord> chords;
    std::vector<Pattern> patterns;
    // An index stays valid when the vector reallocates, which a pointer would not.
    int openPattern = -1;  // index of the pattern whose "|" lines are being read
    int sectionStart = -1; // bar where the open section starts, -1 before any
    int sectionBars = 0;
    int nextBar = 0;
};

// Returns 0 so that callers can report and give up in a single return statement.
int failAt(Parser& p, int line, const std::string& message)
{
    std::fprintf(stderr, "%s:%d: %s\n", p.fileName, line, message.c_str());
    return 0;
}

int fail(Parser& p, const std::string& message)
{
    return failAt(p, p.line, message);
}

// Succeeds only if the whole string is a number: "1.5x", an empty string and a leading "+" all
// fail. The decimal point does not depend on the locale.
bool parseFloat(const std::string& s, float& out)
{
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, out);
    return r.ec == std::errc() && r.ptr == end;
}

bool parseInt(const std::string& s, int& out)
{
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, out);
    return r.ec == std::errc() && r.ptr == end;
}

int findInstrument(const Score& s, const std::string& name)
{
    for (size_t i = 0; i < s.instruments.size(); ++i)
        if (s.instruments[i].name == name)
            return int(i);
    return -1;
}

Pattern* findPattern(Parser& p, const std::string& name)
{
    for (Pattern& pat : p.patterns)
        if (pat.name == name)
            return &pat;
    return nullptr;
}

// One pitch set: a chord name, or notes joined by "+".
bool parsePitches(Parser& p, const std::string& token, Step& step)
{
    // Chord names are tried first and must match the whole token, so a chord cannot be joined to
    // further notes with "+".
    for (const Chord& c : p.chords) {
        if (c.name == token) {
            step.pitchCount = c.pitchCount;
            std::copy(c.pitches, c.pitches + c.pitchCount, step.pitches);
            return true;
        }
    }
    step.pitchCount = 0;
    size_t start = 0;
    // The bound includes the end of the token so that a trailing "+" yields an empty part, which
    // parseNoteName rejects: "A4+" fails instead of passing as "A4".
    while (start <= token.size()) {
        size_t plus = token.find('+', start);
        std::string part = token.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        int midi = parseNoteName(part);
        if (midi < 0 || step.pitchCount == SCORE_MAX_PITCHES)
            return false;
        step.pitches[step.pitchCount++] = midi;
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    return step.pitchCount > 0;
}

// Ties a setting's name to a float member, so one loop in parseInstrument can store them all. A
// new float setting needs just a row in the table below.
struct InstrumentKey {
    const char* key;
    float ScoreInstrument::*field;
};

const InstrumentKey INSTRUMENT_KEYS[] = {
    {"gain", &ScoreInstrument::gain},       {"pan", &ScoreInstrument::pan},
    {"cutoff", &ScoreInstrument::cutoff},   {"reso", &ScoreInstrument::reso},
    {"attack", &ScoreInstrument::attack},   {"decay", &ScoreInstrument::decay},
    {"sustain", &ScoreInstrument::sustain}, {"release", &ScoreInstrument::release},
    {"detune", &ScoreInstrument::detune},   {"env", &ScoreInstrument::envAmount},
    {"duck", &ScoreInstrument::duck},       {"reverb", &ScoreInstrument::reverb},
    {"delay", &ScoreInstrument::delay},
};

int parseInstrument(Parser& p, const std::vector<std::string>& w)
{
    if (w.size() < 3)
        return fail(p, "instrument needs a name and a voice");
    if (findInstrument(*p.score, w[1]) >= 0)
        return fail(p, "instrument " + w[1] + " defined twice");
    // Settings not given on the line keep the defaults from the struct. The instrument joins the
    // score only once the whole line has parsed.
    ScoreInstrument in;
    in.name = w[1];
    in.voice = -1;
    for (int v = 0; v < SCORE_VOICE_COUNT; ++v)
        if (w[2] == SCORE_VOICE_NAMES[v])
            in.voice = v;
    if (in.voice < 0)
        return fail(p, "unknown voice " + w[2]);
    for (size_t i = 3; i < w.size(); ++i) {
        size_t eq = w[i].find('=');
        if (eq == std::string::npos)
            return fail(p, "expected key=value, got " + w[i]);
        std::string key = w[i].substr(0, eq);
        float value;
        if (!parseFloat(w[i].substr(eq + 1), value))
            return fail(p, "bad number in " + w[i]);
        bool known = false;
        for (const InstrumentKey& k : INSTRUMENT_KEYS) {
            if (key == k.key) {
                in.*k.field = value;
                known = true;
            }
        }
        if (!known)
            return fail(p, "unknown setting " + key);
    }
    p.score->instruments.push_back(in);
    return 1;
}

int parseChord(Parser& p, const std::vector<std::string>& w)
{
    if (w.size() != 3)
        return fail(p, "chord needs a name and its notes");
    // parsePitches looks at chords before notes, so a chord called "A4" would hide the note of
    // that name.
    if (parseNoteName(w[1]) >= 0)
        return fail(p, "chord name " + w[1] + " is a note name");
    // A Step serves as scratch space, which lets chords share the pitch parser with step lines. An
    // earlier chord's name is therefore accepted as the notes too.
    Step step{};
    if (!parsePitches(p, w[2], step))
        return fail(p, "bad chord notes " + w[2]);
    Chord c;
    c.name = w[1];
    c.pitchCount = step.pitchCount;
    std::copy(step.pitches, step.pitches + step.pitchCount, c.pitches);
    p.chords.push_back(c);
    return 1;
}

// Appends to the open pattern, so consecutive "|" lines continue one another.
int parseSteps(Parser& p, const std::vector<std::string>& w)
{
    if (p.openPattern < 0)
        return fail(p, "step line outside a pattern");
    Pattern& pat = p.patterns[size_t(p.openPattern)];
    for (size_t i = 1; i < w.size(); ++i) {
        std::string token = w[i];
        int repeat = 1;
        // The suffix repeats the step itself: "C4*4" is four separate notes, while "C4 -*3" is one
        // note four steps long.
        size_t star = token.find('*');
        if (star != std::string::npos) {
            if (!parseInt(token.substr(star + 1), repeat) || repeat < 1 || repeat > 4096)
                return fail(p, "bad repeat in " + token);
            token = token.substr(0, star);
        }
        Step step{};
        step.velocity = 1.0f;
        if (token == ".") {
            step.kind = STEP_REST;
        } else if (token == "-") {
            step.kind = STEP_HOLD;
        } else if (token == "x" || token == "X" || token == "o") {
            step.kind = STEP_NOTE;
            // Drum hits keep pitchCount 0 and differ only in loudness: "X" is full, "x" medium and
            // "o" soft. Pitched steps keep the 1.0 set above.
            step.velocity = token == "X" ? 1.0f : token == "x" ? 0.78f : 0.45f;
        } else {
            step.kind = STEP_NOTE;
            if (!parsePitches(p, token, step))
                return fail(p, "not a note, chord or step: " + token);
        }
        for (int r = 0; r < repeat; ++r)
            pat.steps.push_back(step);
    }
    return 1;
}

// Checks a pattern once its step lines are over. With none open it succeeds, so it can be called
// before every other kind of line.
int closePattern(Parser& p)
{
    if (p.openPattern < 0)
        return 1;
    const Pattern& pat = p.patterns[size_t(p.openPattern)];
    p.openPattern = -1;
    // The empty case needs its own test because 0 is a multiple of 16. It also protects the
    // steps[0] access below and ensures that the play loop moves forward.
    if (pat.steps.empty() || pat.steps.size() % SCORE_STEPS_PER_BAR != 0)
        return failAt(p, pat.line,
                      "pattern " + pat.name + " is not a whole number of bars (" + std::to_string(pat.steps.size()) +
                          " steps)");
    // placePattern starts each copy with no open note, so a leading hold would have nothing to
    // extend.
    if (pat.steps[0].kind == STEP_HOLD)
        return failAt(p, pat.line, "pattern " + pat.name + " starts with a hold");
    return 1;
}

// Lays the pattern's notes from song step `start`, cut off at song step `limit`.
void placePattern(Parser& p, const Pattern& pat, int start, int limit)
{
    int open = -1; // index in score->notes of the note that holds may extend
    for (size_t i = 0; i < pat.steps.size(); ++i) {
        int at = start + int(i);
        // Notes that would start at the limit or later are dropped, and holds stop there too, so
        // no gate runs past it.
        if (at >= limit)
            break;
        const Step& s = pat.steps[i];
        if (s.kind == STEP_NOTE) {
            ScoreNote n{};
            n.instrument = pat.instrument;
            n.startStep = at;
            n.lengthSteps = 1;
            n.pitchCount = s.pitchCount;
            std::copy(s.pitches, s.pitches + s.pitchCount, n.pitches);
            n.velocity = s.velocity;
            p.score->notes.push_back(n);
            open = int(p.score->notes.size()) - 1;
        } else if (s.kind == STEP_HOLD && open >= 0) {
            // "C4 - - ." becomes one note of length 3.
            p.score->notes[size_t(open)].lengthSteps++;
        } else {
            // A rest ends the note, so holds after it stay silent until a new note starts.
            open = -1;
        }
    }
}

// Moves nextBar past the open section: one starting at bar 8 with 4 bars leaves it at 12. Calling
// it with no section open changes nothing.
int closeSection(Parser& p)
{
    if (p.sectionStart >= 0)
        p.nextBar = p.sectionStart + p.sectionBars;
    p.sectionStart = -1;
    return 1;
}

int parseSectionLine(Parser& p, const std::vector<std::string>& w)
{
    if (p.sectionStart < 0)
        return fail(p, "unknown line: " + w[0]);
    // The section covers steps from sectionStep up to but not including sectionEnd: 4 bars from
    // bar 8 are steps 128 to 191.
    int sectionStep = p.sectionStart * SCORE_STEPS_PER_BAR;
    int sectionEnd = (p.sectionStart + p.sectionBars) * SCORE_STEPS_PER_BAR;
    if (w[0] == "play") {
        size_t names = w.size();
        int limit = sectionEnd;
        // The bar after "until" counts from the section's start and is exclusive, so "until 2"
        // fills the first two bars. "play until 2" is left without a pattern and fails the next
        // check.
        if (names >= 3 && w[names - 2] == "until") {
            int bar;
            if (!parseInt(w[names - 1], bar) || bar < 1 || bar > p.sectionBars)
                return fail(p, "bad bar after until: " + w[names - 1]);
            limit = sectionStep + bar * SCORE_STEPS_PER_BAR;
            names -= 2;
        }
        if (names < 2)
            return fail(p, "play needs at least one pattern");
        // Pointers into p.patterns are fine here because no pattern is added while this line is
        // handled.
        std::vector<const Pattern*> list;
        for (size_t i = 1; i < names; ++i) {
            const Pattern* pat = findPattern(p, w[i]);
            if (!pat)
                return fail(p, "unknown pattern " + w[i]);
            list.push_back(pat);
        }
        int at = sectionStep;
        // Cycles through the list until the limit. In a 4-bar section, a 1-bar A and a 2-bar B
        // start at steps 0 (A), 16 (B) and 48 (A again).
        for (size_t k = 0; at < limit; k = (k + 1) % list.size()) {
            placePattern(p, *list[k], at, limit);
            at += int(list[k]->steps.size());
        }
        return 1;
    }
    if (w[0] == "once") {
        int bar;
        if (w.size() != 4 || w[2] != "at")
            return fail(p, "expected: once PATTERN at BAR");
        const Pattern* pat = findPattern(p, w[1]);
        if (!pat)
            return fail(p, "unknown pattern " + w[1]);
        // Bars count from 0 here, so the last one allowed is sectionBars - 1.
        if (!parseInt(w[3], bar) || bar < 0 || bar >= p.sectionBars)
            return fail(p, "bad bar " + w[3]);
        // The section's end is the limit, so a long pattern started late does not spill into the
        // next section.
        placePattern(p, *pat, sectionStep + bar * SCORE_STEPS_PER_BAR, sectionEnd);
        return 1;
    }
    if (w[0] == "ramp") {
        if (w.size() != 5)
            return fail(p, "expected: ramp INSTRUMENT gain|cutoff FROM TO");
        ScoreRamp r{};
        r.instrument = findInstrument(*p.score, w[1]);
        if (r.instrument < 0)
            return fail(p, "unknown instrument " + w[1]);
        if (w[2] == "gain")
            r.param = PARAM_GAIN;
        else if (w[2] == "cutoff")
            r.param = PARAM_CUTOFF;
        else
            return fail(p, "unknown ramp setting " + w[2]);
        if (!parseFloat(w[3], r.from) || !parseFloat(w[4], r.to))
            return fail(p, "bad ramp value");
        if (r.param == PARAM_CUTOFF && (r.from <= 0.0f || r.to <= 0.0f))
            return fail(p, "cutoff must be positive");
        // A ramp spans the whole section it is written in.
        r.startStep = sectionStep;
        r.endStep = sectionEnd;
        p.score->ramps.push_back(r);
        return 1;
    }
    return fail(p, "unknown line: " + w[0]);
}

int parseLine(Parser& p, const std::vector<std::string>& w)
{
    if (w[0] == "|")
        return parseSteps(p, w);
    // Any line other than a step line ends the open pattern, so its length is checked before a
    // play or once line can use it.
    if (!closePattern(p))
        return 0;
    if (w[0] == "tempo") {
        // Written as a negated comparison so that "nan", which parses as a float, is refused as
        // well.
        if (w.size() != 2 || !parseFloat(w[1], p.score->tempo) || !(p.score->tempo > 0.0f))
            return fail(p, "expected: tempo BPM");
        return 1;
    }
    if (w[0] == "instrument")
        return parseInstrument(p, w);
    if (w[0] == "chord")
        return parseChord(p, w);
    if (w[0] == "pattern") {
        if (w.size() != 3)
            return fail(p, "expected: pattern NAME INSTRUMENT");
        if (findPattern(p, w[1]))
            return fail(p, "pattern " + w[1] + " defined twice");
        int in = findInstrument(*p.score, w[2]);
        if (in < 0)
            return fail(p, "unknown instrument " + w[2]);
        // The line number is kept because a wrong length shows up only later, when the pattern
        // closes.
        p.patterns.push_back(Pattern{w[1], in, {}, p.line});
        p.openPattern = int(p.patterns.size()) - 1;
        return 1;
    }
    if (w[0] == "section") {
        // Must come before nextBar is read, or the new section would start on top of the previous
        // one.
        closeSection(p);
        int bars;
        if (w.size() != 3 || !parseInt(w[2], bars) || bars < 1 || bars > 1000)
            return fail(p, "expected: section NAME BARS");
        p.sectionStart = p.nextBar;
        p.sectionBars = bars;
        return 1;
    }
    return parseSectionLine(p, w);
}

} // namespace

int parseNoteName(const std::string& token)
{
    // Semitones above C, indexed from the letter A, because octave numbers change at C.
    static const int SEMITONES[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (token.size() < 2 || token[0] < 'A' || token[0] > 'G')
        return -1;
    int semitone = SEMITONES[token[0] - 'A'];
    size_t i = 1;
    // Index 1 exists because the token has at least two characters. A lower-case "b" can only mean
    // flat, as note letters are upper case.
    if (token[i] == '#') {
        semitone++;
        i++;
    } else if (token[i] == 'b') {
        semitone--;
        i++;
    }
    int octave;
    // "C#" passes the length test but has no digits left, so the end is checked again.
    if (i >= token.size() || !parseInt(token.substr(i), octave) || octave < 0 || octave > 9)
        return -1;
    // A4 is 12 * 5 + 9 = 69 and Bb3 is 12 * 4 + 10 = 58. The lowest result is Cb0 = 11, so -1
    // cannot be mistaken for a note.
    return 12 * (octave + 1) + semitone;
}

int parseScore(const std::string& text, const char* fileName, Score& score)
{
    // Clears what an earlier parse left. After a failure the score holds whatever was read before
    // the error.
    score = Score{};
    Parser p;
    p.fileName = fileName;
    p.score = &score;
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        // Blank lines are counted before being skipped, so messages give the line's real position
        // in the text.
        p.line++;
        std::vector<std::string> words = lineWords(raw);
        if (words.empty())
            continue;
        if (!parseLine(p, words))
            return 0;
    }
    // A pattern at the very end has no following line to close it.
    if (!closePattern(p))
        return 0;
    closeSection(p);
    // Every section has at least one bar, so 0 here means that none was given.
    if (p.nextBar == 0)
        return fail(p, "the score has no sections");
    score.totalSteps = p.nextBar * SCORE_STEPS_PER_BAR;
    // Each play line starts again at its section's beginning, so notes arrive out of time order.
    // The stable sort keeps notes on the same step in the order they were placed.
    std::stable_sort(score.notes.begin(), score.notes.end(),
                     [](const ScoreNote& a, const ScoreNote& b) { return a.startStep < b.startStep; });
    return 1;
}

// The path doubles as the name shown in parse messages.
int readScoreFile(const char* path, Score& score)
{
    std::string text;
    if (!readTextFile(path, text))
        return 0;
    return parseScore(text, path, score);
}
