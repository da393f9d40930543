// The model's geometry and animation as the engine's meshes.
#include "gltf_pose.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "gltf_source.h"

namespace {

//----------------------------------------------------------------------------------
// Math in double precision: column-major 4x4 matrices as glTF stores them
//----------------------------------------------------------------------------------
using Mat4d = std::array<double, 16>;

constexpr Mat4d IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Element (row, column) sits at index column * 4 + row, so the product applies b first and a
// second. worldMatrices relies on this with parent * local, and writeFrame with joint world *
// inverse bind. Swapping the arguments would give a different transform.
Mat4d multiply(const Mat4d& a, const Mat4d& b)
{
    Mat4d r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
                s += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = s;
        }
    }
    return r;
}

// Treats p as a point with w = 1, so the translation in m[12] to m[14] is added. The matrix's
// bottom row is not read and there is no perspective divide. out must not be the same array as p,
// because p is still read after out[0] is written.
void transformPoint(const Mat4d& m, const double* p, double* out)
{
    for (int row = 0; row < 3; ++row)
        out[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
}

// Determinant of the upper left 3x3 part, translation left out. addPrimitive uses its sign: a
// scale of (-1, 1, 1) gives -1 and marks a mirroring transform, while two negated axes give +1,
// which is a rotation.
double determinant3(const Mat4d& m)
{
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
           m[8] * (m[1] * m[6] - m[5] * m[2]);
}

// T * R * S from a translation, a unit quaternion (x, y, z, w) and a scale.
Mat4d composeTrs(const double* t, const double* q, const double* s)
{
    double x = q[0], y = q[1], z = q[2], w = q[3];
    // Listed column by column, each rotation column multiplied by its own scale factor, so scaling
    // happens before rotation. For q = (0, 0, 0.7071, 0.7071), a quarter turn about z, and s = (2,
    // 1, 1), the first column becomes (0, 2, 0): the x axis ends up on y at twice its length.
    Mat4d m = {(1 - 2 * (y * y + z * z)) * s[0],
               (2 * (x * y + z * w)) * s[0],
               (2 * (x * z - y * w)) * s[0],
               0,
               (2 * (x * y - z * w)) * s[1],
               (1 - 2 * (x * x + z * z)) * s[1],
               (2 * (y * z + x * w)) * s[1],
               0,
               (2 * (x * z + y * w)) * s[2],
               (2 * (y * z - x * w)) * s[2],
               (1 - 2 * (x * x + y * y)) * s[2],
               0,
               t[0],
               t[1],
               t[2],
               1};
    return m;
}

// Scales to unit length in place, which composeTrs needs because its formula holds for unit
// quaternions. A quaternion of length zero has no direction to keep and becomes the identity
// rotation (0, 0, 0, 1), which avoids a division by zero.
void normalizeQuaternion(double* q)
{
    double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (l > 0.0) {
        for (int i = 0; i < 4; ++i)
            q[i] /= l;
    } else {
        q[0] = q[1] = q[2] = 0.0;
        q[3] = 1.0;
    }
}

// Interpolates between two unit quaternions at constant angular speed. From the identity to a
// quarter turn about z, d is 0.7071 and the angle 45 degrees; at u = 0.5 both weights are 0.5412,
// which gives (0, 0, 0.3827, 0.9239), a turn of 45 degrees.
void slerp(const double* a, const double* b, double u, double* out)
{
    double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // q and -q are the same rotation. A negative dot product means b lies on the far side, so its
    // weight is negated to turn the shorter way round.
    double sign = d < 0.0 ? -1.0 : 1.0;
    d *= sign;
    double wa = 1.0 - u, wb = u * sign;
    // For nearly equal quaternions sin(angle) approaches zero and the division would blow up, so
    // the plain linear weights stay. This branch also keeps a dot product that rounding has pushed
    // above 1 away from acos, which would return NaN.
    if (d < 0.9999995) {
        double angle = std::acos(d), s = std::sin(angle);
        wa = std::sin((1.0 - u) * angle) / s;
        wb = std::sin(u * angle) / s * sign;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = wa * a[i] + wb * b[i];
    normalizeQuaternion(out);
}

//----------------------------------------------------------------------------------
// Nodes, poses and animation channels
//----------------------------------------------------------------------------------
struct NodePose {
    double t[3];
    double r[4];
    double s[3];
    // When set, worldMatrices takes matrix and ignores t, r and s. When clear, matrix holds no
    // meaningful value and must not be read.
    int hasMatrix;
    Mat4d matrix;
    std::vector<double> weights; // one per morph target of the node's mesh
};

enum ChannelPath { PATH_TRANSLATION, PATH_ROTATION, PATH_SCALE, PATH_WEIGHTS };
enum Interpolation { INTERP_STEP, INTERP_LINEAR, INTERP_CUBIC };

// One animated property of one node, with its keys already unpacked to doubles. readAnimation
// checks that times is non-empty and ascending and that values has the matching length, so
// sampleChannel can index both without further tests.
struct Channel {
    int node;
    ChannelPath path;
    Interpolation interpolation;
    int width; // values per key: 3, 4 or the morph target count
    std::vector<double> times;
    std::vector<double> values; // per key width values; cubic: in-tangent, value, out-tangent
};

struct Piece { // one primitive of one node
    int node;
    int skin;                                 // -1: placed by the node's transform
    std::vector<double> positions;            // 3 per accessor vertex
    std::vector<std::vector<double>> targets; // morph target displacements, 3 per vertex
    std::vector<uint32_t> joints;             // 4 per vertex
    std::vector<double> weights;              // 4 per vertex
    std::vector<uint32_t> source;             // accessor vertex of each mesh vertex it adds
    size_t mesh;                              // index into the result's meshes
    uint32_t base;                            // its first vertex there
};

// Working state of one import, filled in stages by buildImportModel: parents, rest poses,
// channels, pieces, then inverse bind matrices. Later stages index into what earlier ones checked.
// The model is borrowed and must outlive the scene.
struct Scene {
    const tinygltf::Model* model;
    // Indexed by node; -1 marks a node without a parent.
    std::vector<int> parent;
    std::vector<int> order; // nodes to import, each after its parent
    std::vector<NodePose> rest;
    std::vector<Channel> channels;
    std::vector<Piece> pieces;
    std::vector<std::vector<double>> inverseBind; // per skin, 16 per joint; empty: identity
};

// True only if the whole text is one decimal integer that fits an int: "12" passes, while "",
// "12a" and a number too large do not. On false, value may still have been written or left unset,
// so it must not be used.
bool isIndex(const std::string& text, int* value)
{
    const char* end = text.data() + text.size();
    auto [next, ec] = std::from_chars(text.data(), end, *value);
    return !text.empty() && ec == std::errc() && next == end;
}

// Looks up a node, scene or animation by what the user typed. Text that parses as an integer is
// taken as an index even if an item bears that name; other text must match a name exactly, and the
// first match wins. Returns -1 after reporting a failure.
template <typename T>
int findByName(const std::vector<T>& items, const std::string& key, const char* kind)
{
    int index;
    if (isIndex(key, &index)) {
        // importFail yields 0, the failure result of the int functions here, so subtracting 1
        // turns it into the -1 that callers test for, as index 0 is a valid answer.
        if (index < 0 || (size_t)index >= items.size())
            return importFail("the model has no %s %d (it has %zu)", kind, index, items.size()) - 1;
        return index;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].name == key)
            return (int)i;
    }
    return importFail("the model has no %s named '%s'", kind, key.c_str()) - 1;
}

// Inverts the child lists into Scene::parent and proves that the nodes form a forest. The upward
// walks in worldMatrices and the descent in collectPieces depend on valid child indices and on the
// absence of cycles, so this must run first.
int linkNodes(Scene& scene)
{
    const tinygltf::Model& model = *scene.model;
    scene.parent.assign(model.nodes.size(), -1);
    for (size_t n = 0; n < model.nodes.size(); ++n) {
        for (int child : model.nodes[n].children) {
            if (child < 0 || (size_t)child >= model.nodes.size())
                return importFail("node %zu has a child %d that the model does not have", n, child);
            // A parent that is already set means a second node claims this child, or the same node
            // lists it twice. Both are refused.
            if (scene.parent[child] != -1 || (size_t)child == n)
                return importFail("node %d has more than one parent, or is its own", child);
            scene.parent[child] = (int)n;
        }
    }
    // With one parent each, a cycle is a walk upwards that never ends.
    for (size_t n = 0; n < model.nodes.size(); ++n) {
        int at = (int)n;
        for (size_t steps = 0; at != -1; ++steps) {
            // A path without a cycle visits at most as many nodes as the model has, so a longer
            // walk must be going in circles. Nodes 0 and 1 that list each other pass the single
            // parent check above and are caught here.
            if (steps > model.nodes.size())
                return importFail("node %zu is its own ancestor", n);
            at = scene.parent[at];
        }
    }
    return 1;
}

// Fills Scene::rest with the transforms stored in the nodes, starting from the glTF defaults: no
// translation, no rotation, scale 1. An array whose length is not the expected one leaves its
// default in place.
int readRestPoses(Scene& scene)
{
    const tinygltf::Model& model = *scene.model;
    scene.rest.resize(model.nodes.size());
    for (size_t n = 0; n < model.nodes.size(); ++n) {
        const tinygltf::Node& node = model.nodes[n];
        NodePose& pose = scene.rest[n];
        const double t[3] = {0, 0, 0}, r[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
        std::memcpy(pose.t, t, sizeof t);
        std::memcpy(pose.r, r, sizeof r);
        std::memcpy(pose.s, s, sizeof s);
        pose.hasMatrix = node.matrix.size() == 16;
        bool finite = true;
        for (double v : node.matrix)
            finite = finite && std::isfinite(v);
        for (double v : node.translation)
            finite = finite && std::isfinite(v);
        for (double v : node.rotation)
            finite = finite && std::isfinite(v);
        for (double v : node.scale)
            finite = finite && std::isfinite(v);
        for (double v : node.weights)
            finite = finite && std::isfinite(v);
        if (!finite)
            return importFail("node %zu has a transform or weight that is not finite", n);
        if (pose.hasMatrix)
            std::copy(node.matrix.begin(), node.matrix.end(), pose.matrix.begin());
        if (node.translation.size() == 3)
            std::copy(node.translation.begin(), node.translation.end(), pose.t);
        if (node.rotation.size() == 4) {
            std::copy(node.rotation.begin(), node.rotation.end(), pose.r);
            normalizeQuaternion(pose.r);
        }
        if (node.scale.size() == 3)
            std::copy(node.scale.begin(), node.scale.end(), pose.s);
        if (node.mesh >= 0 && (size_t)node.mesh < model.meshes.size()) {
            const tinygltf::Mesh& mesh = model.meshes[node.mesh];
            size_t targets = 0;
            for (const tinygltf::Primitive& p : mesh.primitives)
                targets = std::max(targets, p.targets.size());
            // Weights on the node take precedence over those of its mesh. The list is then cut or
            // padded with zeros to the largest target count among the mesh's primitives;
            // readAnimation takes the width of a weights channel from this size.
            pose.weights = !node.weights.empty() ? node.weights : mesh.weights;
            pose.weights.resize(targets, 0.0);
        }
    }
    return 1;
}

// Computes node to world matrices for the given poses, which must have one entry per model node.
// Nodes may be stored in any order, so each chain of unfinished ancestors is gathered first and
// resolved from the top; done ensures a node is computed once.
void worldMatrices(const Scene& scene, const std::vector<NodePose>& poses, std::vector<Mat4d>& world)
{
    world.assign(poses.size(), IDENTITY);
    std::vector<char> done(poses.size(), 0);
    // Parents first: walk up to the first finished ancestor, then back down.
    std::vector<int> chain;
    for (size_t n = 0; n < poses.size(); ++n) {
        chain.clear();
        for (int at = (int)n; at != -1 && !done[at]; at = scene.parent[at])
            chain.push_back(at);
        // The chain runs from child to ancestor, so it is read backwards. When a node's turn
        // comes, its parent is either absent or already has its world matrix.
        for (size_t i = chain.size(); i-- > 0;) {
            int at = chain[i];
            const NodePose& p = poses[at];
            Mat4d local = p.hasMatrix ? p.matrix : composeTrs(p.t, p.r, p.s);
            world[at] = scene.parent[at] == -1 ? local : multiply(world[scene.parent[at]], local);
            done[at] = 1;
        }
    }
}

//----------------------------------------------------------------------------------
// Animation
//----------------------------------------------------------------------------------
int readAnimation(Scene& scene, int index, double* start, double* end)
{
    const tinygltf::Model& model = *scene.model;
    const tinygltf::Animation& animation = model.animations[index];
    *start = INFINITY;
    *end = -INFINITY;
    for (size_t c = 0; c < animation.channels.size(); ++c) {
        const tinygltf::AnimationChannel& ch = animation.channels[c];
        char what[96];
        std::snprintf(what, sizeof what, "animation %d channel %zu", index, c);
        Channel channel;
        channel.node = ch.target_node;
        if (ch.target_path == "translation")
            channel.path = PATH_TRANSLATION;
        else if (ch.target_path == "rotation")
            channel.path = PATH_ROTATION;
        else if (ch.target_path == "scale")
            channel.path = PATH_SCALE;
        else if (ch.target_path == "weights")
            channel.path = PATH_WEIGHTS;
        else {
            importNote("%s animates '%s', which the importer leaves alone", what, ch.target_path.c_str());
            continue;
        }
        if (channel.node < 0 || (size_t)channel.node >= model.nodes.size())
            return importFail("%s animates node %d, which the model does not have", what, channel.node);
        if (ch.sampler < 0 || (size_t)ch.sampler >= animation.samplers.size())
            return importFail("%s uses sampler %d, which the animation does not have", what, ch.sampler);
        // Translation, rotation and scale would have no effect here, since worldMatrices uses the
        // matrix instead. Morph weights do not depend on the node's transform and stay animated.
        if (scene.rest[channel.node].hasMatrix && channel.path != PATH_WEIGHTS) {
            importNote(
                "%s moves node %d, which has a matrix and so cannot be animated; left "
                "at rest",
                what, channel.node);
            continue;
        }
        const tinygltf::AnimationSampler& sampler = animation.samplers[ch.sampler];
        if (sampler.interpolation == "STEP")
            channel.interpolation = INTERP_STEP;
        else if (sampler.interpolation == "CUBICSPLINE")
            channel.interpolation = INTERP_CUBIC;
        else if (sampler.interpolation == "LINEAR" || sampler.interpolation.empty())
            channel.interpolation = INTERP_LINEAR;
        else
            return importFail("%s has the unknown interpolation '%s'", what, sampler.interpolation.c_str());

        size_t keys, outputs;
        if (!readAccessor(model, sampler.input, 1, what, channel.times, &keys))
            return 0;
        if (keys == 0)
            return importFail("%s has no key times", what);
        // Equal neighbouring times are accepted, and sampleChannel steps past them to the later
        // key. Descending times would break its forward search.
        for (size_t k = 1; k < keys; ++k) {
            if (channel.times[k] < channel.times[k - 1])
                return importFail("%s has key times out of order (key %zu)", what, k);
        }
        // Morph weights are stored as single scalars, one after another, so they are read with one
        // component; the number of scalars per key is accounted for in perKey.
        int components = channel.path == PATH_ROTATION ? 4 : channel.path == PATH_WEIGHTS ? 1 : 3;
        if (!readAccessor(model, sampler.output, components, what, channel.values, &outputs))
            return 0;
        channel.width = channel.path == PATH_WEIGHTS ? (int)scene.rest[channel.node].weights.size() : components;
        // Counts accessor elements per key, not doubles. A cubic translation has 3 elements of 3
        // values per key, so 5 keys need 15 elements. Cubic weights for 2 targets have 3 * 2 = 6
        // scalars per key, so 5 keys need 30.
        size_t perKey = (size_t)(channel.interpolation == INTERP_CUBIC ? 3 : 1) *
                        (size_t)(channel.path == PATH_WEIGHTS ? channel.width : 1);
        // A width of zero means a weights channel on a node whose mesh has no morph targets, or
        // that has no mesh. Past this check, values holds a full set of width values, and tangents
        // if cubic, for each key.
        if (channel.width == 0 || outputs != keys * perKey)
            return importFail("%s has %zu output values for %zu keys", what, outputs, keys);
        *start = std::fmin(*start, channel.times.front());
        *end = std::fmax(*end, channel.times.back());
        scene.channels.push_back(std::move(channel));
    }
    // Without a kept channel, start and end would still be infinite and the frame count could not
    // be derived from them. A span of zero leads to a single frame instead.
    if (scene.channels.empty()) {
        *start = *end = 0.0;
        importNote("animation %d moves nothing the importer reads", index);
    }
    return 1;
}

// The channel's value at time t into out (width values).
void sampleChannel(const Channel& c, double t, double* out)
{
    const size_t keys = c.times.size(), w = (size_t)c.width;
    const size_t stride = c.interpolation == INTERP_CUBIC ? 3 * w : w;
    const size_t valueAt = c.interpolation == INTERP_CUBIC ? w : 0; // past the in-tangent
    // Points at the value proper of key k. With cubic keys and w = 3 the stride is 9 and the value
    // starts 3 in, so key 2 is read from index 21.
    auto value = [&](size_t k) { return &c.values[k * stride + valueAt]; };
    // Outside the key range the nearest end value is held. This lets the user choose a span wider
    // than the animation, and it guarantees that the search below has a key on both sides of t.
    if (keys == 1 || t <= c.times.front()) {
        std::memcpy(out, value(0), w * sizeof(double));
        return;
    }
    if (t >= c.times.back()) {
        std::memcpy(out, value(keys - 1), w * sizeof(double));
        return;
    }
    // Finds the last key at or before t, capped so that k + 1 exists. With times 0, 1, 1, 2 and t
    // = 1 it stops at k = 2, so of two keys at the same time the later one counts.
    size_t k = 0;
    while (k + 2 < keys && c.times[k + 1] <= t)
        ++k;
    const double t0 = c.times[k], t1 = c.times[k + 1], span = t1 - t0;
    const double u = span > 0.0 ? (t - t0) / span : 0.0;
    if (c.interpolation == INTERP_STEP || span <= 0.0) {
        std::memcpy(out, value(k), w * sizeof(double));
        return;
    }
    if (c.interpolation == INTERP_LINEAR) {
        // Blending quaternion components linearly would shorten them and make the turning speed
        // uneven, so rotations go through slerp.
        if (c.path == PATH_ROTATION) {
            slerp(value(k), value(k + 1), u, out);
            return;
        }
        for (size_t i = 0; i < w; ++i)
            out[i] = value(k)[i] + (value(k + 1)[i] - value(k)[i]) * u;
        return;
    }
    // Cubic Hermite spline with the tangents scaled by the key interval.
    const double* p0 = value(k);
    const double* m0 = &c.values[k * stride + 2 * w]; // out-tangent of key k
    const double* p1 = value(k + 1);
    const double* m1 = &c.values[(k + 1) * stride]; // in-tangent of key k + 1
    const double u2 = u * u, u3 = u2 * u;
    // The Hermite weights of start value, start tangent, end value and end tangent. At u = 0 they
    // are 1, 0, 0, 0; at u = 0.5 they are 0.5, 0.125, 0.5, -0.125. The tangents are per second,
    // hence the factor span below.
    const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
    for (size_t i = 0; i < w; ++i)
        out[i] = h00 * p0[i] + h10 * span * m0[i] + h01 * p1[i] + h11 * span * m1[i];
    // The spline works on the four components separately and leaves unit length between keys,
    // which composeTrs does not allow for.
    if (c.path == PATH_ROTATION)
        normalizeQuaternion(out);
}

// Starts from the rest poses, so properties without a channel keep their rest value and nothing
// carries over from the previous frame. If two channels target the same property, the later one in
// the list wins.
void poseAt(const Scene& scene, double t, std::vector<NodePose>& poses)
{
    poses = scene.rest;
    for (const Channel& c : scene.channels) {
        NodePose& p = poses[c.node];
        // Each destination has room for the channel's width: 3 or 4 values for the transform
        // arrays, and for weights the vector size that readAnimation used as the width.
        double* target = c.path == PATH_TRANSLATION ? p.t
                         : c.path == PATH_ROTATION  ? p.r
                         : c.path == PATH_SCALE     ? p.s
                                                    : p.weights.data();
        sampleChannel(c, t, target);
    }
}

//----------------------------------------------------------------------------------
// Geometry
//----------------------------------------------------------------------------------
const char* const MODE_NAMES[] = {"points", "lines", "a line loop", "a line strip"};

// Triangles of a primitive as accessor vertices, in glTF's counter-clockwise order.
void triangulate(int mode, const std::vector<uint32_t>& v, std::vector<uint32_t>& triangles)
{
    auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        if (a != b && b != c && a != c) // strips use repeated vertices as restarts
            triangles.insert(triangles.end(), {a, b, c});
    };
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        // One or two vertices left over after the last full triangle are dropped.
        for (size_t i = 0; i + 2 < v.size(); i += 3)
            add(v[i], v[i + 1], v[i + 2]);
    } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        // In a strip, the winding alternates, so odd triangles swap their last two corners.
        // Vertices 0, 1, 2, 3 give (0, 1, 2) and then (1, 3, 2), both turning the same way.
        for (size_t i = 0; i + 2 < v.size(); ++i)
            add(v[i], v[i + 1 + i % 2], v[i + 2 - i % 2]);
    } else {
        // A fan, the one mode left after addPrimitive's checks. Its triangles share vertex 0: four
        // vertices give (1, 2, 0) and (2, 3, 0).
        for (size_t i = 1; i + 1 < v.size(); ++i)
            add(v[i], v[i + 1], v[0]);
    }
}

// Returns the accessor index stored under the attribute's name, or -1 if the primitive lacks it.
int attributeCount(const tinygltf::Primitive& p, const char* name)
{
    auto it = p.attributes.find(name);
    return it == p.attributes.end() ? -1 : it->second;
}

// The mesh of a material, made on first use.
size_t meshFor(ImportModel& result, int material)
{
    // Material -1, a primitive without one, is matched like any other value and gets a mesh of its
    // own. The result is an index because adding a mesh can move the vector's elements and
    // invalidate references.
    for (size_t i = 0; i < result.meshes.size(); ++i) {
        if (result.meshes[i].material == material)
            return i;
    }
    result.meshes.push_back(ImportMesh{});
    result.meshes.back().material = material;
    return result.meshes.size() - 1;
}

// Checks and unpacks one primitive, appends its indices and texture coordinates to the mesh of its
// material, and records a Piece from which writeFrame later computes positions. Returning 1
// without adding a piece means the primitive was left out. A mesh used by several nodes gets a
// separate piece for each.
int addPrimitive(Scene& scene, ImportModel& result, int nodeIndex, size_t primitiveIndex, const Mat4d& world)
{
    const tinygltf::Model& model = *scene.model;
    const tinygltf::Node& node = model.nodes[nodeIndex];
    const tinygltf::Primitive& prim = model.meshes[node.mesh].primitives[primitiveIndex];
    char what[96];
    std::snprintf(what, sizeof what, "mesh %d primitive %zu", node.mesh, primitiveIndex);
    if (prim.mode >= 0 && prim.mode <= 3) {
        importNote("%s draws %s, which the engine cannot show; left out", what, MODE_NAMES[prim.mode]);
        return 1;
    }
    if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
        prim.mode != TINYGLTF_MODE_TRIANGLE_FAN)
        return importFail("%s has the unknown mode %d", what, prim.mode);
    for (const auto& [name, value] : prim.extensions) {
        (void)value;
        if (name == "KHR_draco_mesh_compression")
            return importFail("%s is compressed with %s, which the importer cannot read", what, name.c_str());
    }

    if (prim.material >= (int)model.materials.size())
        return importFail("%s uses material %d, which the model does not have", what, prim.material);

    Piece piece;
    piece.node = nodeIndex;
    piece.skin = -1;
    size_t count, n;
    std::string label = std::string(what) + " POSITION";
    if (attributeCount(prim, "POSITION") < 0)
        return importFail("%s has no positions", what);
    if (!readAccessor(model, attributeCount(prim, "POSITION"), 3, label.c_str(), piece.positions, &count))
        return 0;

    // Each attribute must give every vertex a value.
    auto readAttribute = [&](const char* name, int components, std::vector<double>& values) {
        int accessor = attributeCount(prim, name);
        if (accessor < 0)
            return 1;
        std::string where = std::string(what) + " " + name;
        if (!readAccessor(model, accessor, components, where.c_str(), values, &n))
            return 0;
        if (n != count)
            return importFail("%s has %zu values for %zu positions", where.c_str(), n, count);
        return 1;
    };
    std::vector<double> normals, uvs;
    if (!readAttribute("NORMAL", 3, normals) || !readAttribute("TEXCOORD_0", 2, uvs))
        return 0;
    // The normal values are not used further; whether they exist decides below if triangles may
    // share vertices.
    const bool hasNormals = attributeCount(prim, "NORMAL") >= 0;

    // Skinning takes a skin on the node and both attributes on the primitive. If one is missing,
    // piece.skin stays -1 and the node's transform places the vertices.
    if (node.skin >= 0 && attributeCount(prim, "JOINTS_0") >= 0 && attributeCount(prim, "WEIGHTS_0") >= 0) {
        if ((size_t)node.skin >= model.skins.size())
            return importFail("node %d uses skin %d, which the model does not have", nodeIndex, node.skin);
        std::string where = std::string(what) + " JOINTS_0";
        if (!readIndexAccessor(model, attributeCount(prim, "JOINTS_0"), where.c_str(), piece.joints, &n))
            return 0;
        if (n != count || piece.joints.size() != 4 * count)
            return importFail("%s has %zu joint sets of 4 for %zu positions", where.c_str(), n, count);
        if (!readAttribute("WEIGHTS_0", 4, piece.weights))
            return 0;
        const size_t joints = model.skins[node.skin].joints.size();
        for (size_t i = 0; i < piece.joints.size(); ++i) {
            // An out of range joint is tolerated where its weight is zero, because writeFrame
            // skips such entries before looking up the joint matrix.
            if (piece.weights[i] != 0.0 && piece.joints[i] >= joints)
                return importFail("%s: vertex %zu uses joint %u of a skin with %zu joints", where.c_str(), i / 4,
                                  piece.joints[i], joints);
        }
        if (attributeCount(prim, "JOINTS_1") >= 0)
            importNote("%s has more than four joints per vertex; the first four are used", what);
        piece.skin = node.skin;
    }

    for (size_t t = 0; t < prim.targets.size(); ++t) {
        std::vector<double> delta;
        auto it = prim.targets[t].find("POSITION");
        if (it != prim.targets[t].end()) {
            std::string where = std::string(what) + " morph target " + std::to_string(t);
            if (!readAccessor(model, it->second, 3, where.c_str(), delta, &n))
                return 0;
            if (n != count)
                return importFail("%s has %zu values for %zu positions", where.c_str(), n, count);
        } else {
            // A target without positions still takes its place as zero displacement, so that
            // target t keeps matching weight t in the node's pose.
            delta.assign(3 * count, 0.0);
        }
        piece.targets.push_back(std::move(delta));
    }

    std::vector<uint32_t> order;
    if (prim.indices >= 0) {
        std::string where = std::string(what) + " indices";
        if (!readIndexAccessor(model, prim.indices, where.c_str(), order, &n))
            return 0;
        // The vertex numbers index positions, weights and texture coordinates directly from here
        // on, so each is checked once at this point.
        for (size_t i = 0; i < order.size(); ++i) {
            if (order[i] >= count)
                return importFail("%s: index %u at or beyond its %zu vertices (index %zu)", where.c_str(), order[i],
                                  count, i);
        }
    } else {
        order.resize(count);
        for (size_t i = 0; i < count; ++i)
            order[i] = (uint32_t)i;
    }
    std::vector<uint32_t> triangles;
    triangulate(prim.mode, order, triangles);
    // Leaving before meshFor avoids creating a mesh with no triangles, which would otherwise be
    // imported as an empty one.
    if (triangles.empty())
        return 1;

    piece.mesh = meshFor(result, prim.material);
    ImportMesh& mesh = result.meshes[piece.mesh];
    // Pieces of one material lie one after another in the mesh. The base is taken before
    // vertexCount grows, so it is the number of vertices earlier pieces have added.
    piece.base = mesh.vertexCount;
    // Maps accessor vertices to vertices of this piece. UINT32_MAX marks one that no triangle
    // uses, and 0 first serves as a mark for used ones. With 5 vertices and the triangle (4, 1,
    // 2), source becomes 1, 2, 4 and local maps 1 to 0, 2 to 1 and 4 to 2.
    std::vector<uint32_t> local(count, UINT32_MAX);
    if (hasNormals) {
        for (uint32_t v : triangles)
            local[v] = 0;
        for (uint32_t v = 0; v < count; ++v) {
            if (local[v] == 0) {
                local[v] = (uint32_t)piece.source.size();
                piece.source.push_back(v);
            }
        }
    } else {
        // Without normals each triangle corner becomes a vertex of its own, so neighbouring faces
        // share none and can be shaded flat. Corner t + k is then simply vertex t + k of the
        // piece.
        piece.source = triangles;
    }
    // The sum is formed in 64 bits, as a 32-bit one could wrap round and pass. The limit keeps
    // base and vertexCount within uint32_t; the much lower engine limit is tested in
    // buildImportModel, once the meshes are complete.
    if ((uint64_t)mesh.vertexCount + piece.source.size() > ((uint64_t)1 << 32) - 1)
        return importFail("%s: too many vertices", what);
    // A mirroring transform turns glTF's counter-clockwise front faces clockwise.
    const bool mirrored = determinant3(world) < 0.0;
    for (size_t t = 0; t < triangles.size(); t += 3) {
        uint32_t corner[3];
        for (int k = 0; k < 3; ++k)
            corner[k] = piece.base + (hasNormals ? local[triangles[t + k]] : (uint32_t)(t + k));
        // The engine's front faces are clockwise in its own (mirrored) view of the file.
        if (mirrored)
            mesh.indices.insert(mesh.indices.end(), {corner[0], corner[1], corner[2]});
        else
            mesh.indices.insert(mesh.indices.end(), {corner[0], corner[2], corner[1]});
    }
    // Follows the order of source, as writeFrame does for positions, so that both describe the
    // same vertex. Without texture coordinates zeros are stored to keep the array at two values
    // per vertex.
    for (uint32_t v : piece.source) {
        mesh.uv.push_back(uvs.empty() ? 0.0f : (float)uvs[2 * v]);
        mesh.uv.push_back(uvs.empty() ? 0.0f : (float)uvs[2 * v + 1]);
    }
    mesh.vertexCount += (uint32_t)piece.source.size();
    scene.pieces.push_back(std::move(piece));
    return 1;
}

// Walks the subtrees of the roots depth first and adds the primitives it meets. The visiting order
// fixes the order of the meshes and of the vertices in them. World matrices cover the whole model,
// so a root chosen by the user keeps the placement given by its ancestors.
int collectPieces(Scene& scene, ImportModel& result, const std::vector<int>& roots)
{
    const tinygltf::Model& model = *scene.model;
    std::vector<Mat4d> world;
    worldMatrices(scene, scene.rest, world);
    // The stack gives back its last entry first, so roots, and children further down, are pushed
    // in reverse: roots 3 and 5 are stacked as 5, 3 and node 3 is visited first.
    std::vector<int> stack(roots.rbegin(), roots.rend());
    std::vector<char> seen(model.nodes.size(), 0);
    while (!stack.empty()) {
        int n = stack.back();
        stack.pop_back();
        if (n < 0 || (size_t)n >= model.nodes.size())
            return importFail("the scene names node %d, which the model does not have", n);
        if (seen[n])
            continue; // a scene may list a node and its ancestor as roots
        seen[n] = 1;
        const tinygltf::Node& node = model.nodes[n];
        if (node.mesh >= 0) {
            if ((size_t)node.mesh >= model.meshes.size())
                return importFail("node %d uses mesh %d, which the model does not have", n, node.mesh);
            for (size_t p = 0; p < model.meshes[node.mesh].primitives.size(); ++p) {
                if (!addPrimitive(scene, result, n, p, world[n]))
                    return 0;
            }
        }
        for (size_t c = node.children.size(); c-- > 0;)
            stack.push_back(node.children[c]);
    }
    return 1;
}

// Picks the nodes to start from, in order of precedence: the node the user named, the scene the
// user named, the model's default scene, its first scene, and finally the nodes without a parent.
// A named node makes the scene option irrelevant.
int chooseRoots(const Scene& scene, const ImportOptions& options, std::vector<int>& roots)
{
    const tinygltf::Model& model = *scene.model;
    if (!options.node.empty()) {
        int node = findByName(model.nodes, options.node, "node");
        if (node < 0)
            return 0;
        roots = {node};
        return 1;
    }
    int chosen = model.defaultScene >= 0 ? model.defaultScene : model.scenes.empty() ? -1 : 0;
    if (!options.scene.empty()) {
        chosen = findByName(model.scenes, options.scene, "scene");
        if (chosen < 0)
            return 0;
    }
    // A scene found by findByName is in range already, so this can only concern the default scene
    // given in the model.
    if (chosen >= (int)model.scenes.size())
        return importFail("the default scene %d is not in the model", chosen);
    if (chosen >= 0) {
        roots = model.scenes[chosen].nodes;
        return 1;
    }
    // No scene at all: every node without a parent.
    for (size_t n = 0; n < model.nodes.size(); ++n) {
        if (scene.parent[n] == -1)
            roots.push_back((int)n);
    }
    return 1;
}

// Gives each mesh a distinct name. A lone mesh takes the stem unchanged; otherwise the material
// name is appended, or "default" for no material, or its number if it is unnamed.
void assignStems(ImportModel& result, const tinygltf::Model& model, const std::string& stem)
{
    if (result.meshes.size() == 1) {
        result.meshes[0].stem = stem;
        return;
    }
    for (size_t i = 0; i < result.meshes.size(); ++i) {
        ImportMesh& mesh = result.meshes[i];
        std::string part =
            mesh.material < 0 ? "default"
            : model.materials.size() > (size_t)mesh.material && !model.materials[mesh.material].name.empty()
                ? cleanName(model.materials[mesh.material].name)
                : "material" + std::to_string(mesh.material);
        std::string name = stem + "_" + part;
        // Unique and short enough; a number tells apart names that clash once cleaned or cut.
        auto taken = [&](const std::string& s) {
            for (size_t j = 0; j < i; ++j) {
                if (result.meshes[j].stem == s)
                    return true;
            }
            return false;
        };
        std::string candidate = name.substr(0, IMPORT_MAX_STEM);
        // Compares with the meshes named so far. If two materials both clean to "red" under the
        // stem "car", they become car_red and car_red_2. The name is shortened to make room for
        // the suffix, so the number survives the length limit and the candidates keep differing
        // until one is free.
        for (int k = 2; taken(candidate); ++k) {
            std::string suffix = "_" + std::to_string(k);
            candidate = name.substr(0, IMPORT_MAX_STEM - suffix.size()) + suffix;
        }
        mesh.stem = candidate;
    }
}

// Positions of every piece at one pose, written into frame f of their meshes.
void writeFrame(const Scene& scene, const std::vector<NodePose>& poses, double scale, uint32_t f, ImportModel& result)
{
    const tinygltf::Model& model = *scene.model;
    std::vector<Mat4d> world;
    worldMatrices(scene, poses, world);
    // Filled once per frame for the skins in use, as several pieces may share one. An empty entry
    // means not computed yet.
    std::vector<std::vector<Mat4d>> jointMatrices(model.skins.size());
    for (const Piece& piece : scene.pieces) {
        if (piece.skin < 0 || !jointMatrices[piece.skin].empty())
            continue;
        const tinygltf::Skin& skin = model.skins[piece.skin];
        const std::vector<double>& inverse = scene.inverseBind[piece.skin];
        for (size_t j = 0; j < skin.joints.size(); ++j) {
            Mat4d ibm = IDENTITY;
            if (!inverse.empty())
                std::copy(inverse.begin() + j * 16, inverse.begin() + j * 16 + 16, ibm.begin());
            // The inverse bind matrix takes a vertex into the joint's space at binding, and the
            // joint's world matrix carries it to the current pose. The transform of the node that
            // holds the mesh does not enter.
            jointMatrices[piece.skin].push_back(multiply(world[skin.joints[j]], ibm));
        }
    }
    for (const Piece& piece : scene.pieces) {
        ImportMesh& mesh = result.meshes[piece.mesh];
        const std::vector<double>& weights = poses[piece.node].weights;
        // Frames follow one another, each with three floats for every vertex of the mesh. With 100
        // vertices, frame 2 of a piece with base 40 starts at float (2 * 100 + 40) * 3 = 720.
        // vertexCount must therefore be final and positions already sized.
        float* out = &mesh.positions[((size_t)f * mesh.vertexCount + piece.base) * 3];
        for (uint32_t v : piece.source) {
            double p[3] = {piece.positions[3 * v], piece.positions[3 * v + 1], piece.positions[3 * v + 2]};
            // Morph displacements are added in the mesh's own space, before skinning or the node
            // transform. A primitive may have fewer targets than the node has weights, hence both
            // bounds.
            for (size_t t = 0; t < piece.targets.size() && t < weights.size(); ++t) {
                for (int k = 0; k < 3; ++k)
                    p[k] += weights[t] * piece.targets[t][3 * v + k];
            }
            double q[3] = {0, 0, 0};
            double total = 0.0;
            if (piece.skin >= 0) {
                for (int k = 0; k < 4; ++k) {
                    double w = piece.weights[4 * v + k];
                    if (w == 0.0)
                        continue;
                    double moved[3];
                    transformPoint(jointMatrices[piece.skin][piece.joints[4 * v + k]], p, moved);
                    for (int c = 0; c < 3; ++c)
                        q[c] += w * moved[c];
                    total += w;
                }
            }
            // A vertex of no joint stays with its node.
            if (total == 0.0)
                transformPoint(world[piece.node], p, q);
            *out++ = (float)(q[0] * scale);
            *out++ = (float)(q[1] * scale);
            *out++ = (float)(-q[2] * scale);
        }
    }
}

// Loads inverse bind matrices for the skins that pieces refer to, so it has to follow
// collectPieces. It also checks the joint nodes, which writeFrame uses as indices into the world
// matrices.
int readSkins(const tinygltf::Model& model, Scene& scene)
{
    scene.inverseBind.assign(model.skins.size(), {});
    for (const Piece& piece : scene.pieces) {
        if (piece.skin < 0 || !scene.inverseBind[piece.skin].empty())
            continue;
        const tinygltf::Skin& skin = model.skins[piece.skin];
        for (int joint : skin.joints) {
            if (joint < 0 || (size_t)joint >= model.nodes.size())
                return importFail("skin %d names joint node %d, which the model does not have", piece.skin, joint);
        }
        if (skin.inverseBindMatrices >= 0) {
            std::vector<double>& inverse = scene.inverseBind[piece.skin];
            size_t n;
            char what[48];
            std::snprintf(what, sizeof what, "skin %d inverse bind matrices", piece.skin);
            if (!readAccessor(model, skin.inverseBindMatrices, 16, what, inverse, &n))
                return 0;
            // More matrices than joints are accepted, and the surplus is not read. Fewer would
            // make writeFrame copy past the end of the array.
            if (n < skin.joints.size())
                return importFail("%s: %zu matrices for %zu joints", what, n, skin.joints.size());
        }
    }
    return 1;
}

}

int buildImportModel(const tinygltf::Model& model, const ImportOptions& options, const std::string& stem,
                     ImportModel& result)
{
    Scene scene;
    scene.model = &model;
    std::vector<int> roots;
    // The order matters: linkNodes rules out cycles and fills the parents that chooseRoots may
    // consult, and the rest poses must exist before an animation is read.
    if (!linkNodes(scene) || !readRestPoses(scene) || !chooseRoots(scene, options, roots))
        return 0;

    int animation = -1;
    // The word "none" is tested before the lookup, so it turns animation off even if the model has
    // one of that name. An empty option selects the first animation if there is one.
    if (options.animation == "none") {
        animation = -1;
    } else if (!options.animation.empty()) {
        animation = findByName(model.animations, options.animation, "animation");
        if (animation < 0)
            return 0;
    } else if (!model.animations.empty()) {
        animation = 0;
    }
    double start = 0.0, end = 0.0;
    if (animation >= 0 && !readAnimation(scene, animation, &start, &end))
        return 0;

    if (!collectPieces(scene, result, roots) || !readSkins(model, scene))
        return 0;
    if (result.meshes.empty())
        return importFail("the chosen scene has no triangles to import");
    for (const ImportMesh& mesh : result.meshes) {
        // Exactly 65536 vertices pass, since the highest index is then 65535, the largest a 16-bit
        // index can hold.
        if (mesh.vertexCount > 65536)
            return importFail(
                "material %d would make a mesh of %u vertices; the engine's "
                "meshes index at most 65536",
                mesh.material, mesh.vertexCount);
    }

    result.animated = animation >= 0;
    if (result.animated) {
        result.animationName =
            model.animations[animation].name.empty() ? std::to_string(animation) : model.animations[animation].name;
        double from = options.hasFrom ? options.from : start;
        double to = options.hasTo ? options.to : end;
        if (to < from)
            return importFail("--to %g comes before the start %g", to, from);
        // Frames lie at from, from + 1 / fps and so on, with the end itself left out: 2 seconds at
        // 30 fps give 60 frames, the last at 59 / 30. The small subtraction keeps a product that
        // rounding has put just above 60 from becoming 61.
        double frames = std::ceil((to - from) * options.fps - 1e-9);
        // A span of zero still gives one frame. The upper bound is applied while the number is a
        // double, because converting one beyond the range of uint32_t is undefined.
        result.frameCount = frames < 1.0 ? 1u : frames > 1e9 ? 1000000000u : (uint32_t)frames;
        result.start = from;
    }
    for (const ImportMesh& mesh : result.meshes) {
        // Multiplied in 64 bits so that a large product cannot wrap below the limit, and tested
        // before the position arrays are allocated below.
        if ((uint64_t)mesh.vertexCount * result.frameCount > IMPORT_MAX_VERTEX_RECORDS)
            return importFail(
                "%u frames of %u vertices are more than the engine keeps of one "
                "mesh (%llu vertex records); choose a shorter span or fewer --fps",
                result.frameCount, mesh.vertexCount, (unsigned long long)IMPORT_MAX_VERTEX_RECORDS);
    }
    assignStems(result, model, stem);

    // Positions are sized here because only now are both the frame count and the final vertex
    // counts known; writeFrame writes into this storage without growing it.
    for (ImportMesh& mesh : result.meshes)
        mesh.positions.assign((size_t)result.frameCount * mesh.vertexCount * 3, 0.0f);
    std::vector<NodePose> poses;
    for (uint32_t f = 0; f < result.frameCount; ++f) {
        // The time is computed afresh from the frame number, so rounding errors do not build up
        // over a long animation as they would with a running sum.
        if (result.animated)
            poseAt(scene, result.start + (double)f / options.fps, poses);
        else
            poses = scene.rest;
        writeFrame(scene, poses, options.scale, f, result);
    }
    // The calculation runs in double and is narrowed to float at the end, so finite inputs can
    // still come out infinite. The scan covers all frames, as a single one may go out of range.
    for (const ImportMesh& mesh : result.meshes) {
        for (float v : mesh.positions) {
            if (!std::isfinite(v))
                return importFail(
                    "mesh %s has positions beyond what a float holds; try a smaller "
                    "--scale",
                    mesh.stem.c_str());
        }
    }
    return 1;
}
