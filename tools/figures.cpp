// The figures: one humanoid body skinned to a seventeen-bone skeleton. Three looping dances are
// baked into the dancers' frames (Casual17_B/C/D); the big man is the same body, bulkier and
// holding a pose, cast in bronze; his cage is a box around every bone.
#include "content_parts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "content_files.h"
#include "mesh_builder.h"
#include "procedural.h"

namespace {

constexpr double PI = 3.14159265358979;
constexpr int DANCE_FRAMES = 32; // one loop: two steps, left and right

enum Bone {
    HIPS,
    SPINE,
    CHEST,
    NECK,
    HEAD,
    L_UPPER_ARM,
    L_FOREARM,
    L_HAND,
    R_UPPER_ARM,
    R_FOREARM,
    R_HAND,
    L_THIGH,
    L_SHIN,
    L_FOOT,
    R_THIGH,
    R_SHIN,
    R_FOOT,
    BONE_COUNT
};

struct BoneDef {
    int parent;
    V3 head; // joint position in the rest pose
    V3 tail;
};

// Rest pose, standing, facing -z; the figure's left is +x. Nine units tall.
const BoneDef SKELETON[BONE_COUNT] = {
    {-1, {0, 4.6f, 0}, {0, 5.4f, 0}},                // HIPS
    {HIPS, {0, 5.4f, 0}, {0, 6.5f, 0}},              // SPINE
    {SPINE, {0, 6.5f, 0}, {0, 7.55f, 0}},            // CHEST
    {CHEST, {0, 7.55f, 0}, {0, 7.95f, 0}},           // NECK
    {NECK, {0, 7.95f, 0}, {0, 8.95f, 0}},            // HEAD
    {CHEST, {1.05f, 7.25f, 0}, {1.2f, 5.8f, 0.05f}}, // L_UPPER_ARM
    {L_UPPER_ARM, {1.2f, 5.8f, 0.05f}, {1.28f, 4.6f, -0.1f}},
    {L_FOREARM, {1.28f, 4.6f, -0.1f}, {1.3f, 3.95f, -0.12f}},
    {CHEST, {-1.05f, 7.25f, 0}, {-1.2f, 5.8f, 0.05f}}, // R_UPPER_ARM
    {R_UPPER_ARM, {-1.2f, 5.8f, 0.05f}, {-1.28f, 4.6f, -0.1f}},
    {R_FOREARM, {-1.28f, 4.6f, -0.1f}, {-1.3f, 3.95f, -0.12f}},
    {HIPS, {0.5f, 4.45f, 0}, {0.52f, 2.5f, -0.05f}}, // L_THIGH
    {L_THIGH, {0.52f, 2.5f, -0.05f}, {0.54f, 0.45f, 0.05f}},
    {L_SHIN, {0.54f, 0.45f, 0.05f}, {0.54f, 0.1f, -0.75f}},
    {HIPS, {-0.5f, 4.45f, 0}, {-0.52f, 2.5f, -0.05f}}, // R_THIGH
    {R_THIGH, {-0.52f, 2.5f, -0.05f}, {-0.54f, 0.45f, 0.05f}},
    {R_SHIN, {-0.54f, 0.45f, 0.05f}, {-0.54f, 0.1f, -0.75f}},
};

// Body atlas (512 x 512 pixels), rectangles in pixels.
UvRect px(int x0, int y0, int x1, int y1)
{
    return UvRect{x0 / 512.0f, y0 / 512.0f, x1 / 512.0f, y1 / 512.0f};
}
const UvRect JACKET = px(0, 0, 256, 256);
const UvRect SLEEVE = px(256, 0, 384, 128);
const UvRect CUFF = px(384, 0, 512, 128);
const UvRect THIGH = px(0, 256, 128, 384);
const UvRect SHIN = px(128, 256, 256, 384);
const UvRect FACE = px(256, 128, 512, 320);
const UvRect HAND = px(256, 320, 384, 384);
const UvRect NECK_SKIN = px(384, 320, 512, 384);
const UvRect SHOE = px(0, 384, 256, 512);
const UvRect SHOULDER = px(256, 384, 384, 512);
const UvRect HIP = px(384, 384, 512, 512);

// Up to two bones per vertex.
struct Skin {
    int bone[2];
    float weight[2];
};

struct Body {
    MeshShape rest;
    std::vector<Skin> skin;
};

// Body proportions: 1 for the dancers, larger for the big man.
struct Build {
    float limb;  // limb radius factor
    float torso; // torso radius factor
};

// Adds a piece whose points are skinned by rule(point index within the piece).
template <typename Rule>
void addPiece(Body& body, const MeshShape& piece, Rule rule)
{
    uint32_t first = uint32_t(body.rest.points.size());
    appendShape(body.rest, piece);
    for (uint32_t i = first; i < body.rest.points.size(); ++i)
        body.skin.push_back(rule(body.rest.points[i].p));
}

// Tube along a bone: the ends share their joint half and half with the parent and the child.
void addLimb(Body& body, int bone, int child, float r0, float r1, int segments, UvRect uv, V3 side)
{
    const BoneDef& b = SKELETON[bone];
    MeshShape tube;
    addTube(tube, b.head, b.tail, side, r0, r1, 0.85f, segments, 6, uv, 0);
    V3 axis = b.tail - b.head;
    float length2 = dot(axis, axis);
    int parent = b.parent;
    addPiece(body, tube, [&](V3 p) {
        float t = dot(p - b.head, axis) / length2;
        if (t < 0.25f && parent >= 0) {
            float w = 0.5f + 2.0f * t; // 0.5 at the joint, 1 from a quarter on
            return Skin{{bone, parent}, {w, 1 - w}};
        }
        if (t > 0.75f && child >= 0) {
            float w = 0.5f + 2.0f * (1 - t);
            return Skin{{bone, child}, {w, 1 - w}};
        }
        return Skin{{bone, bone}, {1, 0}};
    });
}

void addBall(Body& body, V3 centre, V3 radii, int segments, UvRect uv, int boneA, int boneB, float weightA)
{
    MeshShape ball;
    addSphere(ball, centre, radii, segments, segments * 2 / 3, uv, 0);
    addPiece(body, ball, [&](V3) { return Skin{{boneA, boneB}, {weightA, 1 - weightA}}; });
}

Body buildBody(Build build)
{
    Body body;
    const float l = build.limb, t = build.torso;
    addLimb(body, HIPS, SPINE, 0.82f * t, 0.72f * t, 16, px(0, 192, 256, 256), v3(1, 0, 0));
    addLimb(body, SPINE, CHEST, 0.72f * t, 0.95f * t, 16, px(0, 96, 256, 192), v3(1, 0, 0));
    addLimb(body, CHEST, NECK, 0.95f * t, 0.55f * t, 16, px(0, 0, 256, 96), v3(1, 0, 0));
    addLimb(body, NECK, HEAD, 0.3f * l, 0.32f * l, 10, NECK_SKIN, v3(1, 0, 0));
    addBall(body, v3(0, 8.4f, -0.05f), v3(0.55f, 0.68f, 0.62f), 18, FACE, HEAD, HEAD, 1);
    for (int side = 0; side < 2; ++side) {
        int upper = side ? R_UPPER_ARM : L_UPPER_ARM, thigh = side ? R_THIGH : L_THIGH;
        addLimb(body, upper, upper + 1, 0.36f * l, 0.3f * l, 12, SLEEVE, v3(0, 0, 1));
        addLimb(body, upper + 1, upper + 2, 0.3f * l, 0.22f * l, 12, CUFF, v3(0, 0, 1));
        const BoneDef& hand = SKELETON[upper + 2];
        addBall(body, (hand.head + hand.tail) * 0.5f, v3(0.2f * l, 0.42f, 0.26f * l), 10, HAND, upper + 2, upper + 2,
                1);
        addBall(body, SKELETON[upper].head, v3(0.42f * l, 0.42f * l, 0.42f * l), 12, SHOULDER, upper, CHEST, 0.5f);
        addLimb(body, thigh, thigh + 1, 0.5f * l, 0.36f * l, 12, THIGH, v3(0, 0, 1));
        addLimb(body, thigh + 1, thigh + 2, 0.34f * l, 0.24f * l, 12, SHIN, v3(0, 0, 1));
        addBall(body, SKELETON[thigh].head, v3(0.5f * l, 0.5f * l, 0.5f * l), 12, HIP, thigh, HIPS, 0.5f);
        const BoneDef& foot = SKELETON[thigh + 2];
        MeshShape shoe;
        V3 c = v3(foot.head.x, 0.0f, -0.3f);
        addBox(shoe, v3(c.x - 0.26f * l, 0.0f, c.z - 0.62f), v3(c.x + 0.26f * l, 0.42f, c.z + 0.38f), SHOE);
        addPiece(body, shoe, [&](V3) { return Skin{{thigh + 2, thigh + 2}, {1, 0}}; });
    }
    return body;
}

// 3 x 3 rotation, rows.
struct Rot {
    float m[3][3];
};
Rot rotation(float x, float y, float z)
{ // applied as Ry * Rx * Rz
    float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z), sz = std::sin(z);
    Rot rx{{{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}}};
    Rot ry{{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
    Rot rz{{{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}}};
    auto mul = [](const Rot& a, const Rot& b) {
        Rot r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    r.m[i][j] += a.m[i][k] * b.m[k][j];
        return r;
    };
    return mul(ry, mul(rx, rz));
}
V3 apply(const Rot& r, V3 v)
{
    return v3(r.m[0][0] * v.x + r.m[0][1] * v.y + r.m[0][2] * v.z, r.m[1][0] * v.x + r.m[1][1] * v.y + r.m[1][2] * v.z,
              r.m[2][0] * v.x + r.m[2][1] * v.y + r.m[2][2] * v.z);
}

// A pose: local angles per bone (x forward swing, y twist, z sideways) and the hips' offset.
struct Pose {
    V3 angle[BONE_COUNT];
    V3 offset;
};

// Bone transforms as rotation + translation: world = rot * rest + move.
struct Transform {
    Rot rot;
    V3 move;
};

std::array<Transform, BONE_COUNT> solvePose(const Pose& pose)
{
    std::array<Transform, BONE_COUNT> out;
    for (int b = 0; b < BONE_COUNT; ++b) {
        const BoneDef& def = SKELETON[b];
        Rot local = rotation(pose.angle[b].x, pose.angle[b].y, pose.angle[b].z);
        Transform parent = def.parent < 0 ? Transform{rotation(0, 0, 0), pose.offset} : out[def.parent];
        // Rotate about the joint where the parent has put it.
        V3 joint = apply(parent.rot, def.head) + parent.move;
        Rot r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    r.m[i][j] += parent.rot.m[i][k] * local.m[k][j];
        out[b] = Transform{r, joint - apply(r, def.head)};
    }
    return out;
}

MeshShape posedShape(const Body& body, const Pose& pose)
{
    auto bones = solvePose(pose);
    MeshShape shape = body.rest;
    for (size_t i = 0; i < shape.points.size(); ++i) {
        const Skin& s = body.skin[i];
        V3 rest = body.rest.points[i].p, p{};
        for (int k = 0; k < 2; ++k) {
            const Transform& t = bones[s.bone[k]];
            p = p + (apply(t.rot, rest) + t.move) * s.weight[k];
        }
        shape.points[i].p = p;
    }
    return shape;
}

float rad(float degrees)
{
    return degrees * float(PI / 180);
}

// The three dances; phase 0..1 is one loop of two steps.
Pose bounceDance(float phase)
{
    Pose p{};
    float w = float(2 * PI * phase), beat = 0.5f - 0.5f * std::cos(2 * w); // down on every step
    p.offset = v3(0.15f * std::sin(w), -0.35f * beat, 0);
    p.angle[HIPS] = v3(0, rad(12) * std::sin(w), rad(4) * std::sin(w));
    p.angle[SPINE] = v3(rad(6) * beat, -rad(10) * std::sin(w), 0);
    p.angle[HEAD] = v3(rad(14) * beat - rad(4), 0, 0);
    p.angle[L_UPPER_ARM] = v3(rad(40) * std::sin(w), 0, rad(12));
    p.angle[R_UPPER_ARM] = v3(-rad(40) * std::sin(w), 0, -rad(12));
    p.angle[L_FOREARM] = v3(rad(50) + rad(30) * beat, 0, 0);
    p.angle[R_FOREARM] = v3(rad(50) + rad(30) * beat, 0, 0);
    p.angle[L_THIGH] = v3(rad(25) * beat, 0, rad(3));
    p.angle[R_THIGH] = v3(rad(25) * beat, 0, -rad(3));
    p.angle[L_SHIN] = v3(-rad(45) * beat, 0, 0);
    p.angle[R_SHIN] = v3(-rad(45) * beat, 0, 0);
    p.angle[L_FOOT] = v3(rad(20) * beat, 0, 0);
    p.angle[R_FOOT] = v3(rad(20) * beat, 0, 0);
    return p;
}

Pose discoDance(float phase)
{
    Pose p{};
    float w = float(2 * PI * phase), s = std::sin(w), beat = 0.5f - 0.5f * std::cos(2 * w);
    // Right arm points up across to the left, then down to the right hip; left hand on the hip.
    float up = 0.5f + 0.5f * s;
    p.offset = v3(0.35f * s, -0.15f * beat, 0);
    p.angle[HIPS] = v3(0, rad(8) * s, -rad(8) * s);
    p.angle[SPINE] = v3(0, 0, rad(10) * s);
    p.angle[CHEST] = v3(0, -rad(12) * s, 0);
    p.angle[HEAD] = v3(-rad(10) * up, rad(15) * s, 0);
    p.angle[R_UPPER_ARM] = v3(rad(15) * up, 0, -rad(20) - rad(130) * up);
    p.angle[R_FOREARM] = v3(rad(10), 0, 0);
    p.angle[L_UPPER_ARM] = v3(-rad(10), 0, rad(35));
    p.angle[L_FOREARM] = v3(rad(100), 0, -rad(20));
    // Step touch: the free leg bends while the weight sways over the other.
    float leftLift = std::max(0.0f, -s), rightLift = std::max(0.0f, s);
    p.angle[L_THIGH] = v3(rad(35) * leftLift, 0, rad(8) * s);
    p.angle[L_SHIN] = v3(-rad(60) * leftLift, 0, 0);
    p.angle[R_THIGH] = v3(rad(35) * rightLift, 0, rad(8) * s);
    p.angle[R_SHIN] = v3(-rad(60) * rightLift, 0, 0);
    p.angle[L_FOOT] = v3(rad(25) * leftLift, 0, 0);
    p.angle[R_FOOT] = v3(rad(25) * rightLift, 0, 0);
    return p;
}

Pose runningManDance(float phase)
{
    Pose p{};
    // A quarter loop late, so that the hips are lowest, the feet together, on the beat.
    float w = float(2 * PI * (phase - 0.25f)), s = std::sin(w), c = std::cos(w);
    float beat = 0.5f - 0.5f * std::cos(2 * w);
    float left = std::max(0.0f, s), right = std::max(0.0f, -s);
    p.offset = v3(0, 0.25f * beat - 0.2f, 0.1f * c);
    p.angle[HIPS] = v3(rad(8), rad(6) * s, 0);
    p.angle[SPINE] = v3(rad(10), -rad(8) * s, 0);
    p.angle[HEAD] = v3(-rad(12) + rad(10) * beat, 0, 0);
    // Knees up in turn, the other leg sliding back.
    p.angle[L_THIGH] = v3(rad(75) * left - rad(20) * right, 0, rad(4));
    p.angle[L_SHIN] = v3(-rad(95) * left - rad(15) * right, 0, 0);
    p.angle[R_THIGH] = v3(rad(75) * right - rad(20) * left, 0, -rad(4));
    p.angle[R_SHIN] = v3(-rad(95) * right - rad(15) * left, 0, 0);
    p.angle[L_FOOT] = v3(-rad(20) * left, 0, 0);
    p.angle[R_FOOT] = v3(-rad(20) * right, 0, 0);
    // Arms pump at right angles, against the legs.
    p.angle[L_UPPER_ARM] = v3(rad(50) * -s + rad(10), 0, rad(10));
    p.angle[R_UPPER_ARM] = v3(rad(50) * s + rad(10), 0, -rad(10));
    p.angle[L_FOREARM] = v3(rad(90), 0, 0);
    p.angle[R_FOREARM] = v3(rad(90), 0, 0);
    return p;
}

// The big man's pose: flexing, both fists raised beside the head.
Pose strongmanPose()
{
    Pose p{};
    p.angle[L_UPPER_ARM] = v3(rad(10), 0, rad(85));
    p.angle[L_FOREARM] = v3(0, 0, rad(80));
    p.angle[R_UPPER_ARM] = v3(rad(10), 0, -rad(85));
    p.angle[R_FOREARM] = v3(0, 0, -rad(80));
    p.angle[L_THIGH] = v3(0, 0, rad(8));
    p.angle[R_THIGH] = v3(0, 0, -rad(8));
    p.angle[L_SHIN] = v3(-rad(4), 0, 0);
    p.angle[R_SHIN] = v3(-rad(4), 0, 0);
    p.angle[HEAD] = v3(-rad(8), 0, 0);
    return p;
}

// The engine turns the dancers a quarter turn; built facing -z they would then face +x, while
// the choreography frames them from -x. Half a turn about y puts their front there.
MeshShape turnedAround(MeshShape shape)
{
    for (MeshPoint& p : shape.points)
        p.p = v3(-p.p.x, p.p.y, -p.p.z);
    return shape;
}

MeshShape scaled(MeshShape shape, float factor)
{
    for (MeshPoint& p : shape.points)
        p.p = p.p * factor;
    return shape;
}

MeshShape cageOf(const Pose& pose, Build build, float factor)
{
    auto bones = solvePose(pose);
    MeshShape cage;
    for (int b = 0; b < BONE_COUNT; ++b) {
        const BoneDef& def = SKELETON[b];
        V3 head = apply(bones[b].rot, def.head) + bones[b].move;
        V3 tail = apply(bones[b].rot, def.tail) + bones[b].move;
        float r = (b <= NECK ? 1.0f * build.torso : 0.55f * build.limb) * factor;
        MeshShape tube;
        addTube(tube, head * factor, tail * factor, v3(0.3f, 0.2f, 0.9f), r, r, 1.0f, 4, 1, UvRect{}, 1);
        appendShape(cage, tube);
    }
    return cage;
}

// --- The maps -------------------------------------------------------------------------------

struct BodyMaps {
    Image colour, normal, gma;
};

// Which part of the atlas a pixel is in.
enum Region {
    AT_JACKET,
    AT_SLEEVE,
    AT_CUFF,
    AT_THIGH,
    AT_SHIN,
    AT_FACE,
    AT_HAND,
    AT_NECK,
    AT_SHOE,
    AT_SHOULDER,
    AT_HIP
};
Region regionAt(int x, int y)
{
    if (y < 256)
        return x < 256 ? AT_JACKET : y < 128 ? (x < 384 ? AT_SLEEVE : AT_CUFF) : AT_FACE;
    if (y < 384)
        return x < 128 ? AT_THIGH : x < 256 ? AT_SHIN : y < 320 ? AT_FACE : x < 384 ? AT_HAND : AT_NECK;
    return x < 256 ? AT_SHOE : x < 384 ? AT_SHOULDER : AT_HIP;
}

// The dancers: a chrome jacket with glowing magenta piping, jeans, sneakers.
void drawDancerMaps(BodyMaps& maps)
{
    initImage(maps.colour, 512, 512);
    HeightField height;
    height.width = height.height = 512;
    height.values.assign(512 * 512, 0.5f);
    initImage(maps.gma, 512, 512);
    const Rgb skin{0.78f, 0.56f, 0.44f}, chrome{0.92f, 0.92f, 0.95f}, denim{0.16f, 0.24f, 0.42f};
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            Region r = regionAt(x, y);
            Rgb c{}, m{};
            float glow = 0, h = 0.5f;
            float n = fractalNoise(x / 8.0f, y / 8.0f, 64, 3, 7);
            switch (r) {
            case AT_JACKET:
            case AT_SLEEVE:
            case AT_SHOULDER: {
                // Quilted chrome: diamond stitches; piping lines glow.
                float qx = std::fmod(x + y, 32.0f), qy = std::fmod(x - y + 512, 32.0f);
                h = 0.5f + 0.25f * std::sin(float(PI) * qx / 32) * std::sin(float(PI) * qy / 32);
                c = mixRgb(chrome, Rgb{0.7f, 0.72f, 0.78f}, n * 0.4f);
                m = Rgb{0.88f, 1.0f, 1.0f - 0.3f * (1 - h)};
                bool piping = (r == AT_JACKET && (std::abs(x - 64) < 3 || std::abs(x - 192) < 3)) ||
                              (r == AT_SLEEVE && std::abs(x - 320) < 3);
                if (piping) {
                    c = Rgb{1.0f, 0.25f, 0.85f};
                    glow = 1;
                    m = Rgb{0.5f, 0.0f, 1.0f};
                }
                break;
            }
            case AT_CUFF:
            case AT_HAND:
            case AT_NECK:
                c = mixRgb(skin, Rgb{0.70f, 0.48f, 0.38f}, n * 0.5f);
                m = Rgb{0.45f, 0.0f, 1.0f};
                if (r == AT_CUFF && y < 24) {
                    c = chrome;
                    m = Rgb{0.88f, 1.0f, 1.0f};
                } // the sleeve's end
                break;
            case AT_FACE: {
                float u = (x - 256) / 256.0f, v = (y - 128) / 192.0f; // u 0.75 looks forward
                c = mixRgb(skin, Rgb{0.70f, 0.48f, 0.38f}, n * 0.4f);
                m = Rgb{0.45f, 0.0f, 1.0f};
                if (v < 0.36f + 0.06f * std::sin(u * 40.0f) || (v < 0.55f && std::abs(u - 0.75f) > 0.16f)) {
                    c = mixRgb(Rgb{0.10f, 0.06f, 0.04f}, Rgb{0.2f, 0.12f, 0.08f}, n); // hair
                    m = Rgb{0.35f, 0.0f, 1.0f};
                    h = 0.5f + 0.2f * std::sin(u * 300.0f);
                }
                for (float ex : {0.715f, 0.785f}) { // sunglasses
                    float dx = (u - ex) * 3.0f, dy = (v - 0.47f);
                    if (dx * dx + dy * dy < 0.0022f) {
                        c = Rgb{0.02f, 0.02f, 0.04f};
                        m = Rgb{0.95f, 0.3f, 1.0f};
                    }
                }
                if (std::abs(u - 0.75f) < 0.02f && std::abs(v - 0.68f) < 0.012f)
                    c = Rgb{0.6f, 0.25f, 0.25f}; // mouth
                break;
            }
            case AT_THIGH:
            case AT_SHIN:
            case AT_HIP: {
                // Denim twill.
                h = 0.5f + 0.3f * float(((x + y / 2) % 4) < 2);
                c = mixRgb(denim, Rgb{0.30f, 0.38f, 0.55f}, n * 0.6f);
                m = Rgb{0.3f, 0.0f, 1.0f};
                break;
            }
            case AT_SHOE:
                c = mixRgb(Rgb{0.92f, 0.92f, 0.90f}, Rgb{0.8f, 0.8f, 0.78f}, n);
                if ((y - 384) > 96)
                    c = Rgb{0.9f, 0.3f, 0.8f}; // soles
                m = Rgb{0.6f, 0.0f, 1.0f};
                break;
            }
            setPixel(maps.colour, x, y, c, glow);
            setPixel(maps.gma, x, y, m);
            height.values[size_t(y) * 512 + x] = h;
        }
    }
    normalMapFromHeight(maps.normal, height, 3.0f);
}

// The big man: cast bronze with green patina in the hollows and hammer marks.
void drawBronzeMaps(BodyMaps& maps)
{
    initImage(maps.colour, 512, 512);
    initImage(maps.gma, 512, 512);
    HeightField height;
    height.width = height.height = 512;
    height.values.resize(512 * 512);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            float hammer = fractalNoise(x / 6.0f, y / 6.0f, 86, 3, 41);
            float patina = fractalNoise(x / 40.0f, y / 40.0f, 13, 4, 42);
            float green = std::clamp((patina - 0.55f) * 4.0f, 0.0f, 1.0f);
            Rgb bronze = mixRgb(Rgb{0.80f, 0.52f, 0.30f}, Rgb{0.60f, 0.38f, 0.20f}, hammer);
            setPixel(maps.colour, x, y, mixRgb(bronze, Rgb{0.30f, 0.55f, 0.45f}, green));
            setPixel(maps.gma, x, y, Rgb{0.70f - 0.4f * green, 1.0f - green, 1.0f - 0.3f * green});
            height.values[size_t(y) * 512 + x] = hammer;
        }
    }
    normalMapFromHeight(maps.normal, height, 0.8f);
}

} // namespace

int writeFigures(const char* dataDir)
{
    const Build dancerBuild{1.0f, 1.0f}, bigBuild{1.5f, 1.3f};
    Body dancer = buildBody(dancerBuild);
    struct Dance {
        const char* file;
        Pose (*pose)(float phase);
    };
    const Dance dances[] = {
        {"Casual17_B_0.baf", bounceDance},
        {"Casual17_C_0.baf", discoDance},
        {"Casual17_D_0.baf", runningManDance},
    };
    for (const Dance& dance : dances) {
        std::vector<MeshShape> frames;
        for (int f = 0; f < DANCE_FRAMES; ++f) {
            frames.push_back(turnedAround(posedShape(dancer, dance.pose(float(f) / DANCE_FRAMES))));
            tagSurface(frames.back(), 0, SURFACE_FIGURE);
        }
        if (!writeBaf(joinPath(dataDir, dance.file), frames))
            return 0;
    }
    BodyMaps dancerMaps;
    drawDancerMaps(dancerMaps);
    if (!writeTga(joinPath(dataDir, "Casual17_col.tga"), dancerMaps.colour, 1) ||
        !writeTga(joinPath(dataDir, "Casual17_nrm.tga"), dancerMaps.normal, 0) ||
        !writeTga(joinPath(dataDir, "Casual17_gma.tga"), dancerMaps.gma, 0))
        return 0;

    // The big man is loaded at twice his shown size; the engine halves him.
    const float bigScale = 2.0f * 9.0f;
    Body big = buildBody(bigBuild);
    Pose pose = strongmanPose();
    MeshShape bigman = scaled(posedShape(big, pose), bigScale);
    tagSurface(bigman, 0, SURFACE_FIGURE);
    if (!writeBof(joinPath(dataDir, "Bigman2.bof"), bigman) ||
        !writeBof(joinPath(dataDir, "bigman2_cage.bof"), cageOf(pose, bigBuild, bigScale)))
        return 0;
    BodyMaps bronze;
    drawBronzeMaps(bronze);
    return writeJpeg(joinPath(dataDir, "Bigman2_col.jpg"), bronze.colour, 92) &&
           writeJpeg(joinPath(dataDir, "Bigman2_nrm.jpg"), bronze.normal, 95) &&
           writeJpeg(joinPath(dataDir, "Bigman2_gma.jpg"), bronze.gma, 92);
}
