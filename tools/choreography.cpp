/*
 * Turns the choreography text into one sorted key list per track and writes each list as a binary
 * file. Every line is split into words and dispatched by parseLine, which gathers keys and shots
 * in a Parser along with their line numbers. Nothing is merged until finish runs after the last
 * line: it expands the shots into camera keys, sorts them in with the written keys and checks the
 * result. The first error prints its line and makes the parse return 0.
 */
#include "tools/choreography.h"
#include "tools/content_files.h"
#include "tools/content_sources.h"
#include "tools/text_words.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// By SyncInterpolation.
const char* const INTERPOLATION_NAMES[] = {"hold", "linear", "smooth", "quadratic"};

constexpr double DEGREES = 57.29577951308232;

struct SourcedKey {
    ChoreographyKey key;
    int line; // where the key came from, for messages
    int shot; // made by a shot: a key line on the same row replaces it
};

// One value of a shot, given as "NAME v... [to v...]".
struct ShotValue {
    double from[3] = {};
    double to[3] = {};
    int set = 0;
};

enum ShotKind { SHOT_LINE, SHOT_ORBIT };
enum Ease { EASE_NONE, EASE_IN, EASE_OUT, EASE_BOTH };

// The order must match SHOT_FIELDS and the columns of NEEDED in parseShot, which are indexed by
// these values.
enum ShotField { F_FROM, F_LOOK, F_FOV, F_AROUND, F_RADIUS, F_HEIGHT, F_ANGLE, F_PUNCH, F_FIELD_COUNT };

struct ShotFieldInfo {
    const char* name;
    int count; // numbers per value
};

const ShotFieldInfo SHOT_FIELDS[F_FIELD_COUNT] = {
    {"from", 3}, {"look", 3}, {"fov", 1}, {"around", 3}, {"radius", 1}, {"height", 1}, {"angle", 1}, {"punch", 1},
};

// Rows over which a punch of the field of view closes.
constexpr double PUNCH_ROWS = 1.5;

struct Shot {
    int kind;
    int row0, row1;
    int flow; // continues the shot before it without a cut
    int ease;
    int line;
    ShotValue v[F_FIELD_COUNT];
};

struct Parser {
    const char* fileName;
    int line = 0;
    int track = -1; // track whose key lines are being read
    Choreography* out;
    std::vector<SourcedKey> keys[TRACK_COUNT];
    std::vector<Shot> shots;
};

int fail(const Parser& p, int line, const std::string& message)
{
    std::fprintf(stderr, "%s:%d: %s\n", p.fileName, line, message.c_str());
    return 0;
}

// The whole word must be a number: 1.5x is refused because from_chars stops before the x, and inf
// and nan parse but fail the finite test.
bool parseDouble(const std::string& s, double& out)
{
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, out);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(out);
}

// 12.5 is refused because parsing stops at the point, and a number too large for int because
// from_chars reports it as out of range.
bool parseInt(const std::string& s, int& out)
{
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, out);
    return r.ec == std::errc() && r.ptr == end;
}

int findTrack(const std::string& name)
{
    for (int i = 0; i < TRACK_COUNT; ++i)
        if (name == TRACK_NAMES[i])
            return i;
    return -1;
}

int parseKey(Parser& p, const std::vector<std::string>& w)
{
    if (p.track < 0)
        return fail(p, p.line, "key outside a track: " + w[0]);
    if (w.size() != 3)
        return fail(p, p.line, "expected: ROW VALUE INTERPOLATION");
    int row;
    double value;
    if (!parseInt(w[0], row))
        return fail(p, p.line, "bad row " + w[0]);
    if (!parseDouble(w[1], value))
        return fail(p, p.line, "bad value " + w[1]);
    int interpolation = -1;
    for (int i = Hold; i <= Quadratic; ++i)
        if (w[2] == INTERPOLATION_NAMES[i])
            interpolation = i;
    if (interpolation < 0)
        return fail(p, p.line, "unknown interpolation " + w[2] + " (hold, linear, smooth, quadratic)");
    p.keys[p.track].push_back(SourcedKey{{row, float(value), SyncInterpolation(interpolation)}, p.line, 0});
    return 1;
}

// After the two rows, option words and fields may come in any order, each field with its numbers
// and possibly an end value: fov 60 to 40 starts at 60 and heads for 40. A field given twice keeps
// the later values.
int parseShot(Parser& p, const std::vector<std::string>& w)
{
    Shot s{};
    s.kind = w[0] == "orbit" ? SHOT_ORBIT : SHOT_LINE;
    s.line = p.line;
    // ROW1 must come after ROW0, because expandShots divides by their difference.
    if (w.size() < 3 || !parseInt(w[1], s.row0) || !parseInt(w[2], s.row1) || s.row1 <= s.row0)
        return fail(p, p.line, "expected: " + w[0] + " ROW0 ROW1 ... with ROW1 after ROW0");
    for (size_t i = 3; i < w.size();) {
        const std::string& word = w[i++];
        if (word == "flow") {
            s.flow = 1;
            continue;
        }
        if (word == "ease") {
            s.ease = EASE_BOTH;
            continue;
        }
        if (word == "easein") {
            s.ease = EASE_IN;
            continue;
        }
        if (word == "easeout") {
            s.ease = EASE_OUT;
            continue;
        }
        int field = -1;
        for (int f = 0; f < F_FIELD_COUNT; ++f)
            if (word == SHOT_FIELDS[f].name)
                field = f;
        if (field < 0)
            return fail(p, p.line, "unknown shot word " + word);
        ShotValue& v = s.v[field];
        int count = SHOT_FIELDS[field].count;
        std::string expected = "expected " + std::to_string(count) + " numbers after " + word;
        for (int c = 0; c < count; ++c, ++i)
            if (i >= w.size() || !parseDouble(w[i], v.from[c]))
                return fail(p, p.line, expected);
        // Without an end value the field holds its start value, so lerp needs no special case.
        std::copy(v.from, v.from + 3, v.to);
        if (i < w.size() && w[i] == "to") {
            ++i;
            for (int c = 0; c < count; ++c, ++i)
                if (i >= w.size() || !parseDouble(w[i], v.to[c]))
                    return fail(p, p.line, expected + " to");
        }
        v.set = 1;
    }
    static const int NEEDED[2][F_FIELD_COUNT] = {
        {1, 1, 1, 0, 0, 0, 0, 2}, // shot: from, look, fov
        {0, 0, 1, 1, 1, 1, 1, 2}, // orbit: fov, around, radius, height, angle
    };                            // 2: may be given
    for (int f = 0; f < F_FIELD_COUNT; ++f) {
        if (NEEDED[s.kind][f] == 1 && !s.v[f].set)
            return fail(p, p.line, w[0] + " needs " + SHOT_FIELDS[f].name);
        if (!NEEDED[s.kind][f] && s.v[f].set)
            return fail(p, p.line, w[0] + " takes no " + SHOT_FIELDS[f].name);
    }
    p.shots.push_back(s);
    return 1;
}

int parseLine(Parser& p, const std::vector<std::string>& w)
{
    if (w[0] == "length") {
        if (w.size() != 2 || !parseInt(w[1], p.out->length) || p.out->length <= 0)
            return fail(p, p.line, "expected: length ROWS");
        return 1;
    }
    if (w[0] == "track") {
        if (w.size() != 2)
            return fail(p, p.line, "expected: track NAME");
        p.track = findTrack(w[1]);
        if (p.track < 0)
            return fail(p, p.line, "unknown track " + w[1]);
        return 1;
    }
    if (w[0] == "shot" || w[0] == "orbit") {
        // A shot closes the open track: key lines after it need a new track line.
        p.track = -1;
        return parseShot(p, w);
    }
    return parseKey(p, w);
}

double lerp(const ShotValue& v, int c, double t)
{
    return v.from[c] + (v.to[c] - v.from[c]) * t;
}

// Maps 0 to 0 and 1 to 1 in every mode. At t = 0.25 easing in gives 0.0625, easing out 0.4375,
// both 0.15625 and none 0.25.
double ease(int mode, double t)
{
    switch (mode) {
    case EASE_IN:
        return t * t;
    case EASE_OUT:
        return 1.0 - (1.0 - t) * (1.0 - t);
    case EASE_BOTH:
        return t * t * (3.0 - 2.0 * t);
    default:
        return t;
    }
}

// Camera position, heading, pitch (degrees) and field of view of a shot at parameter t.
void shotPose(const Shot& s, double t, double pose[6])
{
    double pos[3], target[3];
    if (s.kind == SHOT_LINE) {
        for (int c = 0; c < 3; ++c) {
            pos[c] = lerp(s.v[F_FROM], c, t);
            target[c] = lerp(s.v[F_LOOK], c, t);
        }
    } else {
        for (int c = 0; c < 3; ++c)
            target[c] = lerp(s.v[F_AROUND], c, t);
        // Angle 0 puts the camera on the +x side of the centre and 90 on the +z side. The height
        // is a world height, not an offset from the centre.
        double radius = lerp(s.v[F_RADIUS], 0, t), angle = lerp(s.v[F_ANGLE], 0, t) / DEGREES;
        pos[0] = target[0] + radius * std::cos(angle);
        pos[1] = lerp(s.v[F_HEIGHT], 0, t);
        pos[2] = target[2] + radius * std::sin(angle);
    }
    // The camera looks along +z at heading 0 and turns left with a positive heading; positive
    // pitch looks up.
    double dx = target[0] - pos[0], dy = target[1] - pos[1], dz = target[2] - pos[2];
    pose[0] = pos[0];
    pose[1] = pos[1];
    pose[2] = pos[2];
    // A target towards +x gives heading -90. The result lies within -180 to 180; expandShots
    // removes the jumps between rows.
    pose[3] = std::atan2(-dx, dz) * DEGREES;
    pose[4] = std::atan2(dy, std::sqrt(dx * dx + dz * dz)) * DEGREES;
    pose[5] = lerp(s.v[F_FOV], 0, t);
}

// Writes one key per row on each of the six camera tracks, from row0 up to but excluding row1: a
// shot over rows 0 to 64 fills 0 to 63 and leaves row 64 to the next shot. Gaps between shots are
// allowed and get no keys.
int expandShots(Parser& p)
{
    // Shots may stand in the text in any order; once sorted, comparing each with the one before it
    // is enough to find an overlap.
    std::stable_sort(p.shots.begin(), p.shots.end(), [](const Shot& a, const Shot& b) { return a.row0 < b.row0; });
    static const int SLOTS[6] = {TRACK_CAM_X, TRACK_CAM_Y, TRACK_CAM_Z, TRACK_CAM_H, TRACK_CAM_P, TRACK_CAM_FOV};
    double lastHeading = 0.0;
    int haveHeading = 0;
    for (size_t i = 0; i < p.shots.size(); ++i) {
        const Shot& s = p.shots[i];
        if (i > 0 && s.row0 < p.shots[i - 1].row1)
            return fail(p, s.line, "shot overlaps the shot of line " + std::to_string(p.shots[i - 1].line));
        if (s.flow && (i == 0 || p.shots[i - 1].row1 != s.row0))
            return fail(p, s.line, "flow needs a shot ending where this one starts");
        // Every shot keeps moving up to the cut: through its last row the camera goes on from
        // the shot's last key into the pose where the next one starts.
        int span = s.row1 - s.row0;
        for (int row = s.row0; row < s.row1; ++row) {
            double t = ease(s.ease, std::min(1.0, double(row - s.row0) / span));
            double pose[6];
            shotPose(s, t, pose);
            // The punch is strongest on the shot's first row and decays from there: a punch of 10
            // adds 10, then about 5.1, 2.6 and 1.4 on the next rows.
            if (s.v[F_PUNCH].set)
                pose[5] += s.v[F_PUNCH].from[0] * std::exp(-double(row - s.row0) / PUNCH_ROWS);
            // Shifts the heading by whole turns to the value nearest the previous key, also across
            // shots. After 170, a heading of -170 becomes 190; otherwise linear interpolation
            // between the two keys would swing 340 degrees the wrong way round.
            if (haveHeading)
                pose[3] += 360.0 * std::round((lastHeading - pose[3]) / 360.0);
            lastHeading = pose[3];
            haveHeading = 1;
            for (int k = 0; k < 6; ++k)
                p.keys[SLOTS[k]].push_back(SourcedKey{{row, float(pose[k]), Linear}, s.line, 1});
        }
    }
    return 1;
}

// The shots are expanded before the loop over the tracks, so that their keys count when a track is
// tested for being empty.
int finish(Parser& p)
{
    if (p.out->length <= 0)
        return fail(p, p.line, "no length given");
    if (!expandShots(p))
        return 0;
    for (int t = 0; t < TRACK_COUNT; ++t) {
        std::vector<SourcedKey>& keys = p.keys[t];
        if (keys.empty())
            return fail(p, p.line, std::string("track ") + TRACK_NAMES[t] + " has no keys");
        // Must be stable: the key lines were appended before the shots were expanded, and the
        // merge below relies on them staying first on their row.
        std::stable_sort(keys.begin(), keys.end(),
                         [](const SourcedKey& a, const SourcedKey& b) { return a.key.row < b.key.row; });
        for (size_t k = 0; k < keys.size(); ++k) {
            if (keys[k].key.row < 0 || keys[k].key.row > p.out->length)
                return fail(p, keys[k].line, "row " + std::to_string(keys[k].key.row) + " outside 0 .. length");
            // Key lines sort before the shots' keys of their row and take their place.
            if (k > 0 && keys[k].key.row == keys[k - 1].key.row && keys[k].shot && !keys[k - 1].shot)
                continue;
            // What remains here are two key lines on one row, since shots cannot overlap.
            if (k > 0 && keys[k].key.row == keys[k - 1].key.row)
                return fail(p, keys[k].line,
                            std::string("two keys of ") + TRACK_NAMES[t] + " on row " +
                                std::to_string(keys[k].key.row) + " (see line " + std::to_string(keys[k - 1].line) +
                                ")");
            p.out->tracks[t].push_back(keys[k].key);
        }
    }
    // The demo ends when scene reads -1 and part exactly -1.
    for (int t : {TRACK_SCENE, TRACK_PART}) {
        const ChoreographyKey& last = p.out->tracks[t].back();
        if (last.row != p.out->length || last.value != -1.0f)
            return fail(p, p.line,
                        std::string("the ") + TRACK_NAMES[t] + " track must end with -1 on row " +
                            std::to_string(p.out->length));
    }
    return 1;
}

// The pointer must lead to a 4-byte value, as 4 bytes are read whatever the count. -1.0f, with
// bits 0xBF800000, is written as 00 00 80 BF.
void putBytes(std::string& out, const void* bytes, int count)
{
    // Little-endian on disk whatever the host.
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    for (int i = 0; i < count; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

} // namespace

// Lines count from 1 and include those without words, so messages match the text. On failure out
// has been reset and may be partly filled, so use it only after a 1.
int parseChoreography(const std::string& text, const char* fileName, Choreography& out)
{
    out = Choreography{};
    Parser p;
    p.fileName = fileName;
    p.out = &out;
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        p.line++;
        std::vector<std::string> words = lineWords(raw);
        if (!words.empty() && !parseLine(p, words))
            return 0;
    }
    return finish(p);
}

// Takes 4 bytes for the count and 9 per key, so three keys make 31 bytes. The keys are written in
// the order given, without sorting.
std::string encodeTrack(const std::vector<ChoreographyKey>& keys)
{
    std::string out;
    int32_t count = int32_t(keys.size());
    putBytes(out, &count, 4);
    for (const ChoreographyKey& k : keys) {
        putBytes(out, &k.row, 4);
        putBytes(out, &k.value, 4);
        out.push_back(char(int8_t(k.interpolation)));
    }
    return out;
}

// The text is parsed completely before the first file is opened, so an error in it leaves existing
// track files untouched. A write error stops the loop: files before it are already new, the ones
// after it are unchanged.
int writeTracks(const char* dataDir)
{
    std::string path = contentPath("choreography.txt");
    std::string text;
    if (!readTextFile(path, text))
        return 0;
    Choreography c;
    if (!parseChoreography(text, path.c_str(), c))
        return 0;
    for (int t = 0; t < TRACK_COUNT; ++t) {
        std::string name = std::string("sync_") + TRACK_NAMES[t] + ".track";
        std::string file = joinPath(dataDir, name.c_str());
        std::string bytes = encodeTrack(c.tracks[t]);
        FILE* out = std::fopen(file.c_str(), "wb");
        bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (out && std::fclose(out) != 0)
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "Can't write %s\n", file.c_str());
            return 0;
        }
    }
    return 1;
}
