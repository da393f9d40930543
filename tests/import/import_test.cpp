// tanvelo-import run as a user runs it, on the glTF sample files of Debian's assimp-testmodels
// and on small models made here: good files import, load through the engine's mesh loader and
// draw; bad ones say why and leave no file; animation frames match the file's pose at their
// times, evaluated here on our own. With TANVELO_PREVIEW_DIR set, the animated models' frames
// as the engine draws them are written there as one PNG picture.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <png.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tiny_gltf.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "assets/mesh.h"
#include "assets/mesh_processing.h"
#include "assets/shader.h"
#include "assets/texture.h"
#include "render/camera.h"
#include "render/material.h"
#include "capture/png_image.h"
#include "support/gl_context.h"

// Runs the importer as a child process with its output caught in files, then judges it by its exit
// code, its two texts and the folder it leaves behind. Models come from SAMPLES or are put
// together by Fixture in a scratch folder. Written meshes are read back in two ways: readMeshFile
// gives raw positions to compare with referencePose, and loadImported gives a mesh that ImportDraw
// renders offscreen and reads back as a Picture. Scratch folders are emptied by name under the
// working folder, so two processes running these tests there at once would delete each other's
// files.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Ends in a slash because the relative paths of the tables are appended to it as they are.
const std::string SAMPLES = "/usr/share/assimp/models/glTF2/";

//----------------------------------------------------------------------------------
// Running the importer
//----------------------------------------------------------------------------------
struct ImportRun {
    // Stays -1 when the process could not be started, which matches none of the exit codes 0, 1
    // and 2 that the tests expect.
    int code = -1;
    std::string out;
    std::string err;
};

// Gives the path of a folder that does not exist yet: an old one is removed with its contents, and
// creating it is left to the caller or to the importer. Calling it again with the same name wipes
// what the earlier call's user wrote.
std::string scratch(const std::string& name)
{
    std::string dir = (fs::current_path() / ("import_" + name)).string();
    fs::remove_all(dir);
    return dir;
}

// Blocks until the importer ends. Both streams go to files rather than pipes, so a long output
// cannot fill a pipe and stall the child while this side waits for it. The result holds copies of
// the texts, so the next call may reuse the same output folder.
ImportRun runImport(const std::vector<std::string>& args)
{
    std::string base = scratch("run_output");
    fs::create_directories(base);
    std::string outPath = base + "/stdout.txt", errPath = base + "/stderr.txt";
    // The actions run in the child before the program starts: descriptors 1 and 2 are opened on
    // the two files, and this process keeps its own stdout and stderr.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string binary = TEST_BINARY_DIR "/tanvelo-import";
    std::vector<std::string> all = args;
    all.insert(all.begin(), binary);
    std::vector<char*> argv;
    // The pointers lead into the strings of `all`, so that vector must stay unchanged until the
    // spawn is done. By convention the first argument is the program itself, and the list has to
    // end with a null pointer.
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ImportRun run;
    pid_t pid;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A normal exit gives the program's own code. Death by a signal gives 128 plus its number,
        // as shells report it: a segmentation fault, signal 11 on Linux, becomes 139 and so fails
        // a comparison with 0, 1 or 2.
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readWholeFile(outPath);
    run.err = readWholeFile(errPath);
    return run;
}

// A folder that does not exist gives an empty list, since the error code overload of the iterator
// reports no exception and starts at the end. Tests can therefore ask for an empty result whether
// or not the importer created the folder. Subfolders are listed by name but not entered.
std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error))
        names.push_back(entry.path().filename().string());
    // Directory order is up to the file system; sorting lets the results be compared with fixed
    // lists, and makes "the first mesh" the same one on each run.
    std::sort(names.begin(), names.end());
    return names;
}

// Counts the lines that begin with `start`. Searching backwards from position 0 can match at
// position 0 and nowhere else, so the same words later in a line do not count.
int lineCount(const std::string& text, const std::string& start)
{
    int n = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        n += line.rfind(start, 0) == 0;
    return n;
}

//----------------------------------------------------------------------------------
// Small models made here: JSON text, one .bin buffer, optional PNG pictures
//----------------------------------------------------------------------------------
struct Fixture {
    // The contents of the one buffer. The byte offsets in the views count from its start, so data
    // may be appended but not moved.
    std::vector<uint8_t> bin;
    std::string views;     // bufferViews entries
    std::string accessors; // accessors entries
    // Counts views and accessors alike, because floats() and shorts() add one of each. That is why
    // an accessor names the view with its own index, and why zero means that no comma is needed
    // before the next entry in either list.
    int viewCount = 0;

    // Appends the floats and returns the accessor's index.
    int floats(const std::vector<float>& values, const char* type, bool bounds = false)
    {
        size_t offset = bin.size();
        bin.resize(offset + values.size() * 4);
        std::memcpy(bin.data() + offset, values.data(), values.size() * 4);
        // Components per element, read from the type's name: SCALAR gives 1, VEC3 gives 3, and
        // MAT4 gives 4 x 4 = 16. The count written below is the number of elements, so 9 floats as
        // VEC3 have a count of 3.
        int n = std::strcmp(type, "SCALAR") == 0 ? 1
                : type[0] == 'M'                 ? (type[3] - '0') * (type[3] - '0')
                                                 : type[3] - '0';
        std::ostringstream a;
        // The text must be built before addView() raises viewCount, as it uses the old value both
        // as the view's index and to decide on the comma.
        a << (viewCount ? "," : "") << "{\"bufferView\":" << viewCount
          << ",\"componentType\":5126,\"count\":" << values.size() / n << ",\"type\":\"" << type << "\"";
        if (bounds) {
            // Positions must carry their bounds.
            std::vector<float> lo(n, INFINITY), hi(n, -INFINITY);
            // i % n is the component a value belongs to: with VEC3, value 7 is the y of the third
            // element and widens lo[1] and hi[1]. Starting from the infinities lets the first
            // element set both bounds.
            for (size_t i = 0; i < values.size(); ++i) {
                lo[i % n] = std::fmin(lo[i % n], values[i]);
                hi[i % n] = std::fmax(hi[i % n], values[i]);
            }
            a << ",\"min\":[";
            for (int k = 0; k < n; ++k)
                a << (k ? "," : "") << lo[k];
            a << "],\"max\":[";
            for (int k = 0; k < n; ++k)
                a << (k ? "," : "") << hi[k];
            a << "]";
        }
        a << "}";
        addView(offset, values.size() * 4);
        accessors += a.str();
        // addView() has moved the count on by one, so the accessor just added is the one before
        // it.
        return viewCount - 1;
    }

    // Adds the numbers as a SCALAR accessor, the form that indices take, and returns its index. A
    // caller needing vectors of shorts has to rewrite the accessor's text afterwards.
    int shorts(const std::vector<uint16_t>& values)
    {
        size_t offset = bin.size();
        // Rounds the bytes up to a multiple of 4 so that floats added next start aligned: 3 shorts
        // take 6 bytes and reserve 8. The view below still states 6, and the two spare bytes stay
        // zero.
        bin.resize(offset + (values.size() * 2 + 3) / 4 * 4);
        std::memcpy(bin.data() + offset, values.data(), values.size() * 2);
        accessors += (viewCount ? ",{\"bufferView\":" : "{\"bufferView\":") + std::to_string(viewCount) +
                     ",\"componentType\":5123,\"count\":" + std::to_string(values.size()) + ",\"type\":\"SCALAR\"}";
        addView(offset, values.size() * 2);
        return viewCount - 1;
    }

    // Describes a byte range of buffer 0 and moves viewCount on. It must run once per accessor,
    // after that accessor's text was made, or accessor and view numbers drift apart.
    void addView(size_t offset, size_t length)
    {
        views += (viewCount ? ",{\"buffer\":0,\"byteOffset\":" : "{\"buffer\":0,\"byteOffset\":") +
                 std::to_string(offset) + ",\"byteLength\":" + std::to_string(length) + "}";
        ++viewCount;
    }

    // Writes dir/name.gltf (with `rest`, the members after the buffers) and dir/name.bin.
    std::string write(const std::string& dir, const std::string& name, const std::string& rest) const
    {
        fs::create_directories(dir);
        std::string binPath = dir + "/" + name + ".bin";
        FILE* f = std::fopen(binPath.c_str(), "wb");
        std::fwrite(bin.data(), 1, bin.size(), f);
        std::fclose(f);
        // The buffer's uri is the bare file name, which glTF resolves against the folder of the
        // .gltf file. `rest` is pasted in without a check, so it has to be a list of JSON members
        // with no comma at either end.
        std::string json = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"uri\":\"" + name +
                           ".bin\",\"byteLength\":" + std::to_string(bin.size()) + "}],\"bufferViews\":[" + views +
                           "],\"accessors\":[" + accessors + "]," + rest + "}";
        std::string path = dir + "/" + name + ".gltf";
        f = std::fopen(path.c_str(), "wb");
        std::fwrite(json.data(), 1, json.size(), f);
        std::fclose(f);
        return path;
    }
};

// RGBA picture, row 0 at the top.
void writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr));
}

//----------------------------------------------------------------------------------
// The model's pose evaluated here, apart from the importer: doubles, glTF's formulas
//----------------------------------------------------------------------------------
using M4 = std::array<double, 16>;

// Column-major product a x b, with element (row i, column j) at j * 4 + i. Applied to a point, b
// acts first, so a parent's matrix goes on the left of its child's.
M4 mul(const M4& a, const M4& b)
{
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r[j * 4 + i] += a[k * 4 + i] * b[j * 4 + k];
    return r;
}

// Builds translation x rotation x scale from 3, 4 and 3 numbers, the quaternion in the order x, y,
// z, w. The quaternion must be of unit length; otherwise the rotation formula distorts the axes.
M4 trs(const double* t, const double* q, const double* s)
{
    // R from the quaternion through its rotation of the three axes.
    auto rotate = [&](std::array<double, 3> v) {
        // With q the vector part, u is q x v and uu is q x u, and the turned vector is v + 2(w u +
        // uu). A quarter turn about y, q = (0, 0.7071, 0, 0.7071), takes (1, 0, 0) to u = (0, 0,
        // -0.7071) and uu = (-0.5, 0, 0), hence to (0, 0, -1).
        double x = q[0], y = q[1], z = q[2], w = q[3];
        std::array<double, 3> u = {y * v[2] - z * v[1], z * v[0] - x * v[2], x * v[1] - y * v[0]};
        std::array<double, 3> uu = {y * u[2] - z * u[1], z * u[0] - x * u[2], x * u[1] - y * u[0]};
        return std::array<double, 3>{v[0] + 2 * (w * u[0] + uu[0]), v[1] + 2 * (w * u[1] + uu[1]),
                                     v[2] + 2 * (w * u[2] + uu[2])};
    };
    M4 m{};
    for (int c = 0; c < 3; ++c) {
        std::array<double, 3> axis = {0, 0, 0};
        // Scaling the axis before turning it makes column c the image of a scaled unit vector.
        // This gives glTF's order: scale, then rotation, then translation.
        axis[c] = s[c];
        std::array<double, 3> r = rotate(axis);
        for (int k = 0; k < 3; ++k)
            m[c * 4 + k] = r[k];
    }
    m[12] = t[0], m[13] = t[1], m[14] = t[2], m[15] = 1;
    return m;
}

// Accessor values as doubles; the files used here store floats or unsigned shorts, tightly
// packed or with a stride.
std::vector<double> values(const tinygltf::Model& m, int index)
{
    const tinygltf::Accessor& a = m.accessors[index];
    const tinygltf::BufferView& v = m.bufferViews[a.bufferView];
    int n = tinygltf::GetNumComponentsInType(a.type);
    // What is not float is read as two bytes per component, so an accessor of bytes or 32-bit
    // integers must not be passed in. Shorts come out as their raw numbers, without normalisation.
    int size = a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ? 4 : 2;
    // A stride of zero means that elements follow one another without gaps: n * size is 12 bytes
    // for a VEC3 of floats. Interleaved views state a larger step.
    size_t stride = v.byteStride ? v.byteStride : size_t(n * size);
    const uint8_t* base = m.buffers[v.buffer].data.data() + v.byteOffset + a.byteOffset;
    std::vector<double> out;
    for (size_t e = 0; e < a.count; ++e) {
        for (int c = 0; c < n; ++c) {
            const uint8_t* p = base + e * stride + c * size;
            if (size == 4) {
                float f;
                // Copying the bytes avoids reading through a pointer that may not be aligned for
                // the type.
                std::memcpy(&f, p, 4);
                out.push_back(f);
            } else {
                uint16_t s;
                std::memcpy(&s, p, 2);
                out.push_back(s);
            }
        }
    }
    return out;
}

// Value of a channel at time t, `width` numbers per key: 3 for translation and scale, 4 for
// rotation, the number of morph targets for weights. Times outside the keys hold the first or last
// value. Rotations come out of the linear and cubic formulas without unit length, which
// sampleRotation() puts right.
std::vector<double> sample(const tinygltf::Model& m, const tinygltf::AnimationSampler& s, int width, double t)
{
    std::vector<double> times = values(m, s.input), out = values(m, s.output);
    bool cubic = s.interpolation == "CUBICSPLINE";
    auto key = [&](size_t k, int part) { // part: 0 in-tangent, 1 value, 2 out-tangent
        // A cubic sampler stores three vectors per key. With width 3, the value of key 1 starts at
        // (3 * 1 + 1) * 3 = 12; without tangents it would start at 3.
        size_t at = cubic ? (3 * k + part) * width : k * width;
        return std::vector<double>(out.begin() + at, out.begin() + at + width);
    };
    if (t <= times.front())
        return key(0, 1);
    if (t >= times.back())
        return key(times.size() - 1, 1);
    // Finds the last key at or before t. The two early returns ensure that t lies before the last
    // key, so the loop stops within the array. A time exactly on a key picks that key as the left
    // one.
    size_t k = 0;
    while (times[k + 1] <= t)
        ++k;
    // u runs from 0 to 1 within the interval. d is kept because cubic tangents are stored per
    // second and must be multiplied by the interval's length to fit the 0 to 1 curve.
    double d = times[k + 1] - times[k], u = (t - times[k]) / d;
    std::vector<double> a = key(k, 1), b = key(k + 1, 1), r(width);
    if (s.interpolation == "STEP")
        return a;
    if (cubic) {
        std::vector<double> ma = key(k, 2), mb = key(k + 1, 0);
        // The cubic Hermite curve. Halfway, at u = 0.5, the four weights are 0.5 for each value,
        // 0.125 d for the left key's out-tangent and -0.125 d for the right key's in-tangent.
        for (int i = 0; i < width; ++i)
            r[i] = (2 * u * u * u - 3 * u * u + 1) * a[i] + (u * u * u - 2 * u * u + u) * d * ma[i] +
                   (-2 * u * u * u + 3 * u * u) * b[i] + (u * u * u - u * u) * d * mb[i];
        return r;
    }
    for (int i = 0; i < width; ++i)
        r[i] = a[i] * (1 - u) + b[i] * u;
    return r;
}

// A linear rotation channel: the spherical blend between the two keys around t.
std::vector<double> sampleRotation(const tinygltf::Model& m, const tinygltf::AnimationSampler& s, double t)
{
    std::vector<double> times = values(m, s.input), q = values(m, s.output);
    // Step and cubic channels, and times at or beyond the end keys, need no spherical blend;
    // sample() gives the four numbers and they are then brought to unit length.
    if (s.interpolation != "LINEAR" || t <= times.front() || t >= times.back()) {
        std::vector<double> r = sample(m, s, 4, t);
        double l = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
        for (double& v : r)
            v /= l;
        return r;
    }
    size_t k = 0;
    while (times[k + 1] <= t)
        ++k;
    double u = (t - times[k]) / (times[k + 1] - times[k]);
    const double* a = &q[4 * k];
    std::vector<double> b(q.begin() + 4 * (k + 1), q.begin() + 4 * (k + 2));
    double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // A quaternion and its negative are the same rotation. A negative dot product means that the
    // stored pair would turn the long way round, so one end is flipped and the blend takes the
    // shorter arc.
    if (d < 0) {
        for (double& v : b)
            v = -v;
        d = -d;
    }
    // Rounding can lift the dot product of two equal keys a little above 1, where acos gives NaN,
    // hence the cap. Equal keys then have angle 0, and the test below returns the left key instead
    // of dividing by sin(0).
    double angle = std::acos(std::fmin(d, 1.0));
    std::vector<double> r(4);
    for (int i = 0; i < 4; ++i)
        r[i] = angle < 1e-9 ? a[i] : (std::sin((1 - u) * angle) * a[i] + std::sin(u * angle) * b[i]) / std::sin(angle);
    // Keys written with few digits are not quite unit length; a rotation is the unit one.
    double l = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    for (double& v : r)
        v /= l;
    return r;
}

// World positions of the first primitive of the first mesh node at time t, one per vertex as
// the importer orders them (accessor order with normals, triangle corners without).
std::vector<std::array<double, 3>> referencePose(const tinygltf::Model& m, double t)
{
    size_t nodes = m.nodes.size();
    std::vector<std::array<double, 10>> local(nodes); // t, r, s
    std::vector<std::vector<double>> weights(nodes);
    for (size_t n = 0; n < nodes; ++n) {
        const tinygltf::Node& node = m.nodes[n];
        // Ten numbers per node: translation at 0 to 2, rotation at 3 to 6, scale at 7 to 9. The
        // defaults are no shift, the identity quaternion with w = 1, and scale 1. Properties that
        // the node leaves out keep them.
        std::array<double, 10> p = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
        for (size_t i = 0; i < node.translation.size(); ++i)
            p[i] = node.translation[i];
        for (size_t i = 0; i < node.rotation.size(); ++i)
            p[3 + i] = node.rotation[i];
        for (size_t i = 0; i < node.scale.size(); ++i)
            p[7 + i] = node.scale[i];
        local[n] = p;
        // Weights on the node take precedence over those on the mesh. A mesh with morph targets
        // has to state them in one of the two places, as the size of this vector is also the width
        // used to sample a weights channel.
        if (node.mesh >= 0)
            weights[n] = node.weights.empty() ? m.meshes[node.mesh].weights : node.weights;
    }
    // A model without animations gives an empty list and so its resting pose. Only the first
    // animation is evaluated. A channel replaces just the property it targets; the node's other
    // values stay as they are.
    for (const tinygltf::AnimationChannel& c :
         m.animations.empty() ? std::vector<tinygltf::AnimationChannel>{} : m.animations[0].channels) {
        const tinygltf::AnimationSampler& s = m.animations[0].samplers[c.sampler];
        std::array<double, 10>& p = local[c.target_node];
        if (c.target_path == "translation") {
            std::vector<double> v = sample(m, s, 3, t);
            std::copy(v.begin(), v.end(), p.begin());
        } else if (c.target_path == "rotation") {
            std::vector<double> v = sampleRotation(m, s, t);
            std::copy(v.begin(), v.end(), p.begin() + 3);
        } else if (c.target_path == "scale") {
            std::vector<double> v = sample(m, s, 3, t);
            std::copy(v.begin(), v.end(), p.begin() + 7);
        } else if (c.target_path == "weights") {
            weights[c.target_node] = sample(m, s, (int)weights[c.target_node].size(), t);
        }
    }
    // The file lists children, but a world matrix needs the way up. A parent of -1 marks a root
    // and ends the climb in world().
    std::vector<int> parent(nodes, -1);
    for (size_t n = 0; n < nodes; ++n)
        for (int child : m.nodes[n].children)
            parent[child] = (int)n;
    // Starts from the node's own matrix and puts each ancestor's on the left, up to the root. It
    // reads `local`, so it may be called only after the channels have been applied.
    auto world = [&](int n) {
        M4 w = trs(&local[n][0], &local[n][3], &local[n][7]);
        for (int p = parent[n]; p >= 0; p = parent[p])
            w = mul(trs(&local[p][0], &local[p][3], &local[p][7]), w);
        return w;
    };

    // Takes the first node in file order that has a mesh, so the model needs at least one. Only
    // that node's first primitive is evaluated.
    int meshNode = 0;
    while (m.nodes[meshNode].mesh < 0)
        ++meshNode;
    const tinygltf::Primitive& prim = m.meshes[m.nodes[meshNode].mesh].primitives[0];
    std::vector<double> pos = values(m, prim.attributes.at("POSITION"));
    // Morph displacements are added in the mesh's own space, before skinning or the node's matrix:
    // position + weight 0 * delta 0 + weight 1 * delta 1, and so on.
    for (size_t k = 0; k < prim.targets.size(); ++k) {
        std::vector<double> d = values(m, prim.targets[k].at("POSITION"));
        for (size_t i = 0; i < pos.size(); ++i)
            pos[i] += weights[meshNode][k] * d[i];
    }
    std::vector<double> joints, skinWeights;
    std::vector<M4> jointMatrix;
    // A joint matrix takes a vertex from the mesh's space into the joint's resting space with the
    // inverse bind matrix, then out to the joint's current place in the world. The inverse bind
    // matrices are read without a fallback, so the skin must have them.
    if (m.nodes[meshNode].skin >= 0) {
        const tinygltf::Skin& skin = m.skins[m.nodes[meshNode].skin];
        joints = values(m, prim.attributes.at("JOINTS_0"));
        skinWeights = values(m, prim.attributes.at("WEIGHTS_0"));
        std::vector<double> ibm = values(m, skin.inverseBindMatrices);
        for (size_t j = 0; j < skin.joints.size(); ++j) {
            M4 inverse;
            std::copy(ibm.begin() + 16 * j, ibm.begin() + 16 * j + 16, inverse.begin());
            jointMatrix.push_back(mul(world(skin.joints[j]), inverse));
        }
    }
    M4 nodeWorld = world(meshNode);
    std::vector<uint32_t> order;
    // The result has to line up with the importer's vertices index by index. With normals that is
    // the accessor's order. Without them each triangle corner is a vertex of its own, so the index
    // list gives the order: 8 triangles make 24 entries, and shared positions repeat.
    if (prim.attributes.count("NORMAL")) {
        for (size_t i = 0; i < pos.size() / 3; ++i)
            order.push_back((uint32_t)i);
    } else {
        for (double i : values(m, prim.indices))
            order.push_back((uint32_t)i);
    }
    std::vector<std::array<double, 3>> result;
    for (uint32_t v : order) {
        const double* p = &pos[3 * v];
        auto apply = [&](const M4& w) {
            return std::array<double, 3>{w[0] * p[0] + w[4] * p[1] + w[8] * p[2] + w[12],
                                         w[1] * p[0] + w[5] * p[1] + w[9] * p[2] + w[13],
                                         w[2] * p[0] + w[6] * p[1] + w[10] * p[2] + w[14]};
        };
        std::array<double, 3> q = {0, 0, 0};
        // For a skinned mesh the mesh node's own matrix is not used, as glTF asks; the joints
        // alone place it. Each vertex blends up to four joints, and the weights are taken as they
        // stand, without being scaled to a sum of 1.
        if (jointMatrix.empty()) {
            q = apply(nodeWorld);
        } else {
            for (int k = 0; k < 4; ++k) {
                std::array<double, 3> moved = apply(jointMatrix[(size_t)joints[4 * v + k]]);
                for (int c = 0; c < 3; ++c)
                    q[c] += skinWeights[4 * v + k] * moved[c];
            }
        }
        result.push_back(q);
    }
    return result;
}

// Parses a .gltf text file and the buffers it refers to; a binary .glb needs another loader call.
// The error text is dropped, so a failure shows up only as false.
bool loadModel(tinygltf::Model& model, const std::string& path)
{
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    return loader.LoadASCIIFromFile(&model, &error, &warning, path);
}

//----------------------------------------------------------------------------------
// Drawing with the engine
//----------------------------------------------------------------------------------
constexpr int SIZE = 192;

const char* const UNLIT_VERTEX =
    "#version 120\n"
    "attribute vec3 vpos; attribute vec2 vUV; attribute vec3 vnrm;\n"
    "uniform mat4 matM; uniform mat4 matP;\n"
    "varying vec2 uv; varying vec3 nrm;\n"
    "void main() { uv = vUV; nrm = vnrm; gl_Position = matP * (matM * vec4(vpos, 1.0)); }\n";
// The colour map as it is, dimmed a little by how far the surface turns from the light.
const char* const UNLIT_FRAGMENT =
    "#version 120\n"
    "uniform sampler2D tex1; varying vec2 uv; varying vec3 nrm;\n"
    "void main() { float l = 0.75 + 0.25 * abs(normalize(nrm).z);\n"
    "  gl_FragColor = vec4(texture2D(tex1, uv).rgb * l, 1.0); }\n";

// One frame read back from the offscreen target, SIZE x SIZE pixels in both buffers.
struct Picture {
    std::vector<uint8_t> rgba; // row 0 at the bottom, as GL reads
    std::vector<float> depth;
    // Counts the pixels that something was drawn to. Clearing sets the depth to 1, so a smaller
    // value means that a triangle got there, whatever its colour; a black surface counts too.
    size_t covered() const
    {
        size_t n = 0;
        for (float d : depth)
            n += d < 1.0f;
        return n;
    }
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * SIZE + x) * 4]; }
};

// Gives each test a GL context, a square offscreen target and a simple program that shows the
// colour map. draw() frames a mesh by itself, so tests need no camera setup.
class ImportDraw : public GlTest {
protected:
    OffscreenTarget target;
    ShaderProgram program = 0;

    void SetUp() override
    {
        // The base class must run first: the target and the program below are GL objects and need
        // its context.
        GlTest::SetUp();
        ASSERT_TRUE(makeOffscreenTarget(target, SIZE, SIZE));
        program = loadShaderProgram(UNLIT_VERTEX, UNLIT_FRAGMENT, 1);
        ASSERT_GT(program, 0);
        setCurrentCamera(&mainCamera);
        setCameraStartValues(SIZE, SIZE);
    }

    void TearDown() override
    {
        // A program in use is only marked for deletion and lives on until it is no longer current,
        // so it is released first. The cull side is put back because draw() changes it.
        glUseProgram(0);
        glDeleteProgram(program);
        glCullFace(GL_BACK);
        freeOffscreenTarget(target);
    }

    // The mesh seen from the front of the model (glTF's +z side), the whole of frame 0 in
    // view, the culled side as given.
    // aside: from above and to the right, as the production's mesh pictures are taken.
    Picture draw(Mesh& mesh, GLenum culled, ShaderProgram with = 0, bool aside = false)
    {
        // The box runs over the vertices of all frames, so an animated mesh is framed for its
        // whole movement. It starts from the first vertex, which means that the mesh must not be
        // empty.
        Vec3 lo = mesh.vertices[0].position, hi = lo;
        for (uint32_t f = 0; f < mesh.frameCount; ++f) {
            for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
                const Vec3& p = mesh.vertices[size_t(f) * mesh.vertexCount + v].position;
                lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
                hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
            }
        }
        float radius = 0.5f * std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.y - lo.y) * (hi.y - lo.y) +
                                        (hi.z - lo.z) * (hi.z - lo.z));
        // The loader's positions are glTF's; the camera takes z the other way round.
        float distance = radius * 1.6f + 1e-3f;
        // The range grows with the model. From the front, at 1.6 radii, the bounding sphere
        // reaches from about 0.6 to 2.6 radii away; seen aside, from about 1.1 to 3.1. Both lie
        // between 0.05 and 4 radii. The small constants keep the distances above zero for a mesh
        // of no size.
        setCameraLens(radius * 0.05f + 1e-4f, radius * 4.0f + 1.0f, 70.0f);
        float side = aside ? distance * 0.7f : 0.0f, up = aside ? distance * 0.5f : 0.0f;
        setCameraPosition((lo.x + hi.x) * 0.5f + side, (lo.y + hi.y) * 0.5f + up, -((lo.z + hi.z) * 0.5f + distance));
        // Turns the shifted camera back to the box's centre. Seen aside, the shifts of 0.7 and 0.5
        // distances give about 35 degrees sideways and 22 degrees down; from the front both angles
        // are zero.
        setCameraAngles(std::atan2(side, distance), -std::atan2(up, std::hypot(side, distance)), 0);
        // The program is lent for this one draw and taken back below, since it belongs to the
        // fixture or the caller. Zero for `with` selects the fixture's own.
        mesh.program = with ? with : program;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glCullFace(culled);
        setBlendMode(BLEND_OPAQUE);
        drawMesh(&mesh);
        Picture p;
        p.rgba.resize(SIZE * SIZE * 4);
        p.depth.resize(SIZE * SIZE);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
        glReadPixels(0, 0, SIZE, SIZE, GL_DEPTH_COMPONENT, GL_FLOAT, p.depth.data());
        mesh.program = -1;
        return p;
    }
};

// Owns a mesh and its colour map for one scope, so an ASSERT that leaves the test early still
// frees them. It needs the GL context when it goes out of scope.
struct Loaded {
    Mesh mesh{};
    Texture colourMap = -1;
    ~Loaded()
    {
        freeTexture(&colourMap);
        // The mesh does not own a program here, so the slot is emptied before the mesh is freed.
        mesh.program = -1;
        freeMesh(&mesh);
    }
};

// The mesh file and its colour map into slot 1, as an asset row and the texture row after it
// would load them.
bool loadImported(Loaded& l, const std::string& dir, const std::string& meshFile)
{
    if (!loadMesh(&l.mesh, (dir + "/" + meshFile).c_str()))
        return false;
    // Cuts the four characters of ".bof" or ".baf": m_Material_17.bof leads to
    // m_Material_17_col.tga.
    std::string stem = meshFile.substr(0, meshFile.size() - 4);
    l.colourMap = loadTexture(&l.mesh.textures[1], (dir + "/" + stem + "_col.tga").c_str());
    return l.colourMap > 0;
}

//----------------------------------------------------------------------------------
// Tables
//----------------------------------------------------------------------------------
struct GoodCase {
    // The path is relative to SAMPLES. Vertices, triangles and frames are compared only for rows
    // that write a single mesh; in a row with more, they are not looked at.
    const char* file;
    int meshes;        // mesh files written
    uint32_t vertices; // of the first mesh
    uint32_t triangles;
    uint32_t frames;
    int closed; // a closed surface: its front faces are the near ones
};

// Vertex counts show which way a model was read. A box with normals keeps 4 vertices on each of 6
// faces, which makes 24. Models without normals get three per triangle, such as 6 for 2 triangles
// or 138 for 46.
const GoodCase GOOD_CASES[] = {
    {"BoxTextured-glTF/BoxTextured.gltf", 1, 24, 12, 1, 1},
    {"BoxTextured-glTF-Binary/BoxTextured.glb", 1, 24, 12, 1, 1},
    {"BoxTextured-glTF-Embedded/BoxTextured.gltf", 1, 24, 12, 1, 1},
    {"BoxTexcoords-glTF/boxTexcoords.gltf", 1, 24, 12, 1, 1},
    {"BoxBadNormals-glTF-Binary/BoxBadNormals.glb", 1, 24, 12, 1, 1},
    {"simple_skin/simple_skin.gltf", 1, 24, 8, 165, 0},
    {"glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf", 1, 24, 12, 126, 1},
    // A strip and a fan of two triangles each.
    {"glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_04.gltf", 1, 6, 2, 1, 0},
    {"glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_05.gltf", 1, 6, 2, 1, 0},
    // Line primitives among triangle ones are left out.
    {"IncorrectVertexArrays/Cube.gltf", 1, 138, 46, 1, 0},
    {"2CylinderEngine-glTF-Binary/2CylinderEngine.glb", 34, 768, 752, 1, 0},
};

struct BadCase {
    const char* file;
    // A part of the text expected on stderr, not the whole line, so the importer may add more
    // around it.
    const char* message;
};

const BadCase BAD_CASES[] = {
    {"IndexOutOfRange/IndexOutOfRange.gltf", "index 255 at or beyond its 24 vertices"},
    {"IndexOutOfRange/AllIndicesOutOfRange.gltf", "index 65535 at or beyond its 24 vertices"},
    {"MissingBin/BoxTextured.gltf", "File not found : BoxTextured0.bin"},
    {"BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb", "POSITION: accessor 2 holds a number that is not finite"},
    {"SchemaFailures/sceneWrongType.gltf", "cannot be read"},
    {"wrongTypes/badNumber.gltf", "'index' property is missing in NormalTextureInfo"},
    {"draco/2CylinderEngine.gltf", "stored with the extension KHR_draco_mesh_compression"},
    {"BoxTextured-glTF-techniqueWebGL/BoxTextured.gltf", "requires the extension KHR_technique_webgl"},
    {"RecursiveNodes/RecursiveNodes.gltf", "is its own ancestor"},
    {"glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_00.gltf",
     "draws points, which the engine cannot show"},
    {"glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_01.gltf", "no triangles to import"},
    {"glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_03.gltf", "draws a line strip"},
    {"TestNoRootNode/SceneWithoutNodes.gltf", "no triangles to import"},
};

} // namespace

//----------------------------------------------------------------------------------
// Tests
//----------------------------------------------------------------------------------
TEST_F(ImportDraw, SampleFilesImportLoadAndDraw)
{
    for (const GoodCase& c : GOOD_CASES) {
        SCOPED_TRACE(c.file);
        // The folder does not exist at this point, so the importer has to create it.
        std::string out = scratch("good");
        ImportRun run = runImport({SAMPLES + c.file, out});
        ASSERT_EQ(run.code, 0) << run.err;
        std::vector<std::string> meshes;
        for (const std::string& name : filesIn(out)) {
            if (name.size() > 4 && (name.substr(name.size() - 4) == ".bof" || name.substr(name.size() - 4) == ".baf"))
                meshes.push_back(name);
            EXPECT_NE(name[0], '.') << "a temporary file was left: " << name;
        }
        ASSERT_EQ((int)meshes.size(), c.meshes);
        // One summary line per file: the mesh, its colour and gma maps.
        EXPECT_EQ(lineCount(run.out, "wrote "), 3 * c.meshes) << run.out;

        for (size_t i = 0; i < meshes.size(); ++i) {
            SCOPED_TRACE(meshes[i]);
            // The log is emptied per mesh so that a failure prints only what loading this one
            // reported.
            clearLog();
            Loaded l;
            ASSERT_TRUE(loadImported(l, out, meshes[i])) << readLog();
            if (i == 0 && c.meshes == 1) {
                EXPECT_EQ(l.mesh.vertexCount, c.vertices);
                EXPECT_EQ(l.mesh.triangleCount, c.triangles);
                EXPECT_EQ(l.mesh.frameCount, c.frames);
                std::string summary = std::to_string(c.vertices) + " vertices, " + std::to_string(c.triangles) +
                                      " triangles, " + std::to_string(c.frames) + " frame";
                EXPECT_NE(run.out.find(summary), std::string::npos) << run.out;
            }
            Picture front = draw(l.mesh, GL_BACK);
            // Each mesh is framed alone; some parts of the engine are thin rods.
            EXPECT_GT(front.covered(), size_t(SIZE * SIZE / 400));
            if (c.closed) {
                // Culling the back faces leaves the near side: outward-facing triangles.
                Picture back = draw(l.mesh, GL_FRONT);
                // Pixels that neither picture covers add 1 to both sums and do not affect the
                // comparison. With the near side kept, covered pixels have smaller depths. If the
                // triangles were wound the wrong way round, the two sums would change places and
                // the test would fail.
                double nearDepth = 0, farDepth = 0;
                for (size_t p = 0; p < front.depth.size(); ++p) {
                    nearDepth += front.depth[p];
                    farDepth += back.depth[p];
                }
                EXPECT_LT(nearDepth, farDepth);
            }
            if (c.frames > 1) {
                // Draws between stored frames as well: 165 * 0.37 is frame 61.05 and 126 * 0.37 is
                // frame 46.62. At least 368 of the 36864 pixels must then be covered.
                animateMesh(&l.mesh, c.frames * 0.37f);
                EXPECT_GT(draw(l.mesh, GL_BACK).covered(), size_t(SIZE * SIZE / 100));
            }
        }
    }
}

TEST(Import, TheThreeFormsOfOneModelGiveTheSameFiles)
{
    const char* forms[] = {"BoxTextured-glTF/BoxTextured.gltf", "BoxTextured-glTF-Binary/BoxTextured.glb",
                           "BoxTextured-glTF-Embedded/BoxTextured.gltf"};
    std::vector<std::string> first;
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        std::string out = scratch("forms");
        ASSERT_EQ(runImport({SAMPLES + form, out}).code, 0);
        // Name and bytes are joined in one string per file, so a different name, content or number
        // of files makes the vectors unequal.
        std::vector<std::string> contents;
        for (const std::string& name : filesIn(out))
            contents.push_back(name + "\n" + readWholeFile(out + "/" + name));
        // The first form becomes the measure for the two others; its own comparison holds by
        // construction.
        if (first.empty())
            first = contents;
        EXPECT_EQ(contents, first);
    }
    EXPECT_EQ(first.size(), 3u); // the mesh, _col and _gma: the box has no normal map
}

TEST(Import, BadFilesSayWhyAndWriteNothing)
{
    for (const BadCase& c : BAD_CASES) {
        SCOPED_TRACE(c.file);
        std::string out = scratch("bad");
        // The folder is made beforehand, so the run fails because of the model and not for want of
        // a place to write. Exit code 1 stands for a bad model, as opposed to 2 for a bad command
        // line.
        fs::create_directories(out);
        ImportRun run = runImport({SAMPLES + c.file, out});
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(filesIn(out).empty());
    }
}

TEST(Import, MadeModelsBeyondTheLimitsWriteNothing)
{
    struct Case {
        const char* name;
        const char* message;
    };
    // The names also choose the branch that builds the model below; a new row needs a branch of
    // its own, or it falls into the one for joints. 65538 is 3 * 21846, the smallest number of
    // whole triangles that goes past 65536 vertices.
    const Case cases[] = {
        {"too_many_vertices", "would make a mesh of 65538 vertices; the engine's meshes index at most 65536"},
        {"nan_in_animation", "holds a number that is not finite"},
        {"bad_joint", "uses joint 5 of a skin with 1 joints"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = scratch(c.name);
        Fixture f;
        std::string rest;
        if (std::string(c.name) == "too_many_vertices") {
            // Without normals every triangle corner is a vertex of its own.
            std::vector<float> p;
            for (int i = 0; i < 65538; ++i)
                p.insert(p.end(), {float(i % 3), float(i % 3 == 1), 0.0f});
            int pos = f.floats(p, "VEC3", true);
            rest = "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                   "}}]}],\"nodes\":[{\"mesh\":0}],\"scenes\":[{\"nodes\":[0]}]";
        } else {
            int pos = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true);
            if (std::string(c.name) == "nan_in_animation") {
                int times = f.floats({0, 1}, "SCALAR");
                // The x of the second key is NaN. It is stored in the binary buffer, since JSON
                // has no way to write it, and the bounds are left out for the same reason.
                int moves = f.floats({0, 0, 0, NAN, 0, 0}, "VEC3");
                rest = "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                       "}}]}],\"nodes\":[{\"mesh\":0}],\"scenes\":[{\"nodes\":[0]}],\"animations\":[{"
                       "\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}}],"
                       "\"samplers\":[{\"input\":" +
                       std::to_string(times) + ",\"output\":" + std::to_string(moves) + "}]}]";
            } else {
                // The first vertex names joint 5, while the skin made below lists a single joint,
                // so only index 0 would be valid. Its weight of 1 makes that entry count.
                int joints = f.shorts({5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
                // shorts() wrote 12 SCALARs; the two replacements turn them into 3 VEC4s, four
                // joint numbers per vertex. Searching from the end finds the accessor just added,
                // so this must come before another accessor is appended. 15 and 10 are the lengths
                // of the texts replaced.
                f.accessors.replace(f.accessors.rfind("\"type\":\"SCALAR\""), 15, "\"type\":\"VEC4\"");
                f.accessors.replace(f.accessors.rfind("\"count\":12"), 10, "\"count\":3");
                int weights = f.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
                int inverse = f.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "MAT4");
                rest =
                    "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                    ",\"JOINTS_0\":" + std::to_string(joints) + ",\"WEIGHTS_0\":" + std::to_string(weights) +
                    "}}]}],\"nodes\":[{\"mesh\":0,\"skin\":0},{}],\"skins\":[{\"joints\":[1],\"inverseBindMatrices\":" +
                    std::to_string(inverse) +
                    "}],"
                    "\"scenes\":[{\"nodes\":[0,1]}]";
            }
        }
        std::string model = f.write(dir, "model", rest);
        // A subfolder apart from the model's own files, so that an empty listing speaks of the
        // importer alone.
        std::string out = dir + "/out";
        ImportRun run = runImport({model, out});
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(filesIn(out).empty());
    }
}

TEST(Import, BadCommandLinesGiveTheUsage)
{
    std::string model = SAMPLES + "BoxTextured-glTF/BoxTextured.gltf";
    std::string out = scratch("options");
    // Missing arguments, numbers out of range or not numbers, a time span running backwards, names
    // with a path in them, an unknown option, and an option without its value. The model itself is
    // good, so the complaint can only be about the command line.
    const std::vector<std::string> cases[] = {
        {},
        {model},
        {model, out, "--fps", "0"},
        {model, out, "--fps", "30.5"},
        {model, out, "--scale", "big"},
        {model, out, "--scale", "0"},
        {model, out, "--from", "2", "--to", "1"},
        {model, out, "--name", "../escape"},
        {model, out, "--name", "a/b"},
        {model, out, "--colour", "red"},
        {model, out, "--node"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string line;
        for (const std::string& a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        ImportRun run = runImport(args);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find("usage: tanvelo-import MODEL OUTDIR"), std::string::npos);
        // Not even the folder may appear: the arguments have to be checked before anything is
        // created.
        EXPECT_FALSE(fs::exists(out));
    }
    // Help that was asked for goes to stdout with code 0, while the same usage after a mistake
    // goes to stderr with code 2.
    ImportRun help = runImport({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* option : {"--scale", "--animation", "--fps", "--from", "--to", "--scene", "--node", "--name"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST(Import, ChoicesOfSceneNodeAndAnimationThatTheModelLacks)
{
    std::string model = SAMPLES + "simple_skin/simple_skin.gltf";
    const std::vector<std::string> cases[] = {
        {"--animation", "7"},
        {"--animation", "walk"},
        {"--scene", "3"},
        {"--node", "9"},
    };
    for (const std::vector<std::string>& extra : cases) {
        SCOPED_TRACE(extra[0] + " " + extra[1]);
        std::string out = scratch("choices");
        std::vector<std::string> args = {model, out};
        args.insert(args.end(), extra.begin(), extra.end());
        ImportRun run = runImport(args);
        EXPECT_EQ(run.code, 1);
        // These command lines are well formed and fail only against this model, hence code 1 and a
        // message about the model instead of the usage.
        EXPECT_NE(run.err.find("the model has no"), std::string::npos) << run.err;
        EXPECT_TRUE(filesIn(out).empty());
    }
}

TEST(Import, AnimationFramesAreTheFilesPoseAtTheirTimes)
{
    struct Case {
        const char* file;
        std::vector<std::string> options;
        // Start, fps and frames restate what the options ask for and must be changed together with
        // them. For 1.3 to 4.1 seconds at 8 fps, 2.8 * 8 = 22.4 is rounded up to 23 frames, the
        // last one at 1.3 + 22 / 8 = 4.05 seconds.
        double start;
        int fps;
        uint32_t frames;
        std::vector<uint32_t> checked;
    };
    const Case cases[] = {
        {"simple_skin/simple_skin.gltf", {}, 0.0, 30, 165, {0, 1, 17, 64, 120, 164}},
        {"simple_skin/simple_skin.gltf", {"--fps", "8", "--from", "1.3", "--to", "4.1"}, 1.3, 8, 23, {0, 5, 22}},
        {"glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf", {}, 0.0, 30, 126, {0, 9, 33, 70, 125}},
        {"glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf",
         {"--scale", "0.5", "--fps", "12"},
         0.0,
         12,
         51,
         {0, 13, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.fps));
        std::string out = scratch("anim");
        std::vector<std::string> args = {SAMPLES + c.file, out, "--name", "m"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ImportRun run = runImport(args);
        ASSERT_EQ(run.code, 0) << run.err;
        clearLog();
        MeshData data{};
        ASSERT_TRUE(readMeshFile(&data, (out + "/m.baf").c_str())) << readLog();
        EXPECT_EQ(data.frameCount, c.frames);
        // The scale is recognised only as the first option, and then taken as 0.5. A row with
        // another factor, or with --scale further back, needs this line changed.
        double scale = c.options.size() > 1 && c.options[0] == "--scale" ? 0.5 : 1.0;

        tinygltf::Model model;
        ASSERT_TRUE(loadModel(model, SAMPLES + c.file));
        std::vector<std::array<double, 3>> rest = referencePose(model, c.start);
        // Stops here when the counts differ, because the loops below use one vertex index for both
        // lists.
        ASSERT_EQ(rest.size(), data.vertexCount);
        std::array<double, 3> lo = rest[0], hi = rest[0];
        for (const auto& p : rest)
            for (int k = 0; k < 3; ++k)
                lo[k] = std::fmin(lo[k], p[k]), hi[k] = std::fmax(hi[k], p[k]);
        // The size of the model in its starting pose. It makes the tolerance relative: a model 2
        // units across may be off by 0.00002, and half of that when imported at scale 0.5.
        double diagonal = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                    (hi[2] - lo[2]) * (hi[2] - lo[2]));
        for (uint32_t f : c.checked) {
            SCOPED_TRACE("frame " + std::to_string(f));
            // The frame's time is computed in doubles from the start: frame 5 at 8 fps from 1.3
            // seconds is at 1.925.
            std::vector<std::array<double, 3>> pose = referencePose(model, c.start + double(f) / c.fps);
            double worst = 0;
            for (uint32_t v = 0; v < data.vertexCount; ++v) {
                const Vec3& p = data.vertices[size_t(f) * data.vertexCount + v].position;
                // The loader negated the file's z, which brings back glTF's axes.
                worst = std::fmax(worst, std::fabs(p.x - pose[v][0] * scale));
                worst = std::fmax(worst, std::fabs(p.y - pose[v][1] * scale));
                worst = std::fmax(worst, std::fabs(p.z - pose[v][2] * scale));
            }
            EXPECT_LE(worst, 1e-5 * diagonal * scale);
        }
        // The model moves: frames differ.
        const Vec3& a = data.vertices[0].position;
        // Without this check a file whose frames were all alike could pass for an animation
        // wherever the reference stood still too. The search ends at the first vertex that has
        // left its place in frame 0 by more than a thousandth of the diagonal.
        bool moved = false;
        for (uint32_t f = 1; f < data.frameCount && !moved; ++f)
            for (uint32_t v = 0; v < data.vertexCount && !moved; ++v) {
                const Vec3& b = data.vertices[size_t(f) * data.vertexCount + v].position;
                moved = std::fabs(b.x - data.vertices[v].position.x) + std::fabs(b.y - data.vertices[v].position.y) +
                            std::fabs(b.z - data.vertices[v].position.z) >
                        1e-3 * diagonal;
            }
        EXPECT_TRUE(moved) << a.x;
        // readMeshFile() hands both arrays over to the caller, who releases them with free().
        std::free(data.vertices);
        std::free(data.indices);
    }
}

TEST(Import, StepLinearAndCubicChannelsAreSampledAsTheFileSays)
{
    std::string dir = scratch("interpolation");
    Fixture f;
    int pos = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true);
    int indices = f.shorts({0, 1, 2});
    // The middle key is stored as a float, a little above 0.4, while frame 8 is evaluated at 8 /
    // 20.0. In the reference, frame 8 therefore still belongs to the first interval, and the
    // stepped scale changes at frame 9.
    int times = f.floats({0, 0.4f, 1}, "SCALAR");
    // Cubic: in-tangent, value, out-tangent per key.
    int cubic =
        f.floats({0, 0, 0, 0, 0, 0, 3, 1, 0, /**/ -2, 0, 1, 1, 2, -1, 0, 4, 0, /**/ 1, 1, 1, 2, 0, 3, 0, 0, 0}, "VEC3");
    // With STEP a key's value holds until the next key, without a blend. The scale is (1, 1, 1),
    // then (2, 0.5, 1); the last value would start at 1 second, after the last frame.
    int steps = f.floats({1, 1, 1, 2, 0.5f, 1, 1, 1, 3}, "VEC3");
    // A quarter turn about y, then a half turn about z written with a negative sign. This sampler
    // names no interpolation below, which glTF reads as LINEAR.
    int turns = f.floats({0, 0, 0, 1, 0, 0.7071068f, 0, 0.7071068f, 0, 0, -1, 0}, "VEC4");
    std::string channels =
        "\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}},"
        "{\"sampler\":1,\"target\":{\"node\":0,\"path\":\"scale\"}},"
        "{\"sampler\":2,\"target\":{\"node\":1,\"path\":\"rotation\"}}],";
    std::string samplers =
        "\"samplers\":[{\"input\":" + std::to_string(times) + ",\"output\":" + std::to_string(cubic) +
        ",\"interpolation\":\"CUBICSPLINE\"},{\"input\":" + std::to_string(times) +
        ",\"output\":" + std::to_string(steps) + ",\"interpolation\":\"STEP\"},{\"input\":" + std::to_string(times) +
        ",\"output\":" + std::to_string(turns) + "}]";
    // Node 1 is the parent of the mesh's node and carries the rotation, while translation and
    // scale move the child. The positions come out right only if the importer combines both levels
    // in the right order.
    std::string model = f.write(dir, "moving",
                                "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                                    "},\"indices\":" + std::to_string(indices) +
                                    "}]}],\"nodes\":[{\"mesh\":0},{\"children\":[0],\"translation\":[0,0,-2]}],"
                                    "\"scenes\":[{\"nodes\":[1]}],\"animations\":[{" +
                                    channels + samplers + "}]");
    std::string out = dir + "/out";
    ImportRun run = runImport({model, out, "--fps", "20"});
    ASSERT_EQ(run.code, 0) << run.err;
    MeshData data{};
    ASSERT_TRUE(readMeshFile(&data, (out + "/moving.baf").c_str()));
    // One second at 20 fps gives frames at 0 to 0.95 seconds; the end time itself gets no frame.
    ASSERT_EQ(data.frameCount, 20u);
    tinygltf::Model parsed;
    ASSERT_TRUE(loadModel(parsed, model));
    for (uint32_t frame = 0; frame < data.frameCount; ++frame) {
        std::vector<std::array<double, 3>> pose = referencePose(parsed, frame / 20.0);
        for (uint32_t v = 0; v < 3; ++v) {
            const Vec3& p = data.vertices[frame * 3 + v].position;
            EXPECT_NEAR(p.x, pose[v][0], 1e-5) << "frame " << frame << " vertex " << v;
            EXPECT_NEAR(p.y, pose[v][1], 1e-5) << "frame " << frame << " vertex " << v;
            EXPECT_NEAR(p.z, pose[v][2], 1e-5) << "frame " << frame << " vertex " << v;
        }
    }
    std::free(data.vertices);
    std::free(data.indices);
}

// A quad on the right facing the front, with a 2 x 2 picture (red, green over blue, white),
// and a mirrored copy of it on the left: the engine must show both from the front, the
// picture upright and the copy mirrored, as a viewer of the file would.
TEST_F(ImportDraw, ModelAppearsAsInItsFileWithItsMaterial)
{
    std::string dir = scratch("orientation");
    Fixture f;
    // Corners run anticlockwise seen from +z, from the lower left. Each texture coordinate below
    // has v = 1 at the bottom, because glTF counts v downwards from the picture's top.
    int pos = f.floats({0.2f, -0.4f, 0, 1, -0.4f, 0, 1, 0.4f, 0, 0.2f, 0.4f, 0}, "VEC3", true);
    int nrm = f.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    int uv = f.floats({0, 1, 1, 1, 1, 0, 0, 0}, "VEC2");
    int indices = f.shorts({0, 1, 2, 0, 2, 3});
    fs::create_directories(dir);
    writePng(dir + "/corners.png", 2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    // The second node reuses the mesh with a scale of -1 in x. That reverses the winding of its
    // triangles, so the copy survives the culling of back faces only if the importer turns their
    // order round again.
    std::string model =
        f.write(dir, "quad",
                "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                    ",\"NORMAL\":" + std::to_string(nrm) + ",\"TEXCOORD_0\":" + std::to_string(uv) +
                    "},\"indices\":" + std::to_string(indices) +
                    ",\"material\":0}]}],\"materials\":[{\"name\":\"paint\",\"pbrMetallicRoughness\":{"
                    "\"baseColorTexture\":{\"index\":0},\"metallicFactor\":0.25,\"roughnessFactor\":0.5}}],"
                    "\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"corners.png\"}],"
                    "\"nodes\":[{\"mesh\":0},{\"mesh\":0,\"scale\":[-1,1,1]}],\"scenes\":[{\"nodes\":[0,1]}]");
    std::string out = dir + "/out";
    ImportRun run = runImport({model, out});
    ASSERT_EQ(run.code, 0) << run.err;
    // Both nodes share one material and end up in one mesh file. Without a normal texture, no
    // normal map is written.
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{"quad.bof", "quad_col.tga", "quad_gma.tga"}));

    Loaded l;
    ASSERT_TRUE(loadImported(l, out, "quad.bof"));
    Picture p = draw(l.mesh, GL_BACK);
    // The camera frames x -1 to 1 at the quads' depth across most of the picture.
    struct Spot {
        float x, y; // in the model, y up
        uint8_t r, g, b;
    };
    // The first eight spots are the centres of the picture's four quarters on each quad; (0.4,
    // 0.2) has u = 0.25 and v = 0.25, the red pixel. The last two lie in the gap between the quads
    // and above them, where the clear colour must show.
    const Spot spots[] = {
        {0.4f, 0.2f, 255, 0, 0},  {0.8f, 0.2f, 0, 255, 0},  {0.4f, -0.2f, 0, 0, 255},  {0.8f, -0.2f, 255, 255, 255},
        {-0.4f, 0.2f, 255, 0, 0}, {-0.8f, 0.2f, 0, 255, 0}, {-0.4f, -0.2f, 0, 0, 255}, {-0.8f, -0.2f, 255, 255, 255},
        {0.0f, 0.0f, 0, 0, 0},    {0.6f, 0.7f, 0, 0, 0},
    };
    // Where a model point shows: the camera is centred on the quads, 1.6 bounding radii away,
    // with a horizontal field of 70 degrees.
    float radius = 0.5f * std::sqrt(2.0f * 2.0f + 0.8f * 0.8f);
    // Half the width seen at the quads' depth: the radius is 1.077, the distance 1.723, and times
    // tan 35 degrees this gives 1.207. The picture is square, so the same number serves for y.
    float halfWidth = radius * 1.6f * std::tan(35.0f * 3.14159265f / 180.0f);
    for (const Spot& s : spots) {
        SCOPED_TRACE(std::to_string(s.x) + ", " + std::to_string(s.y));
        // Maps -halfWidth to +halfWidth onto 0 to SIZE. For x = 0.4 this is (0.4 / 1.207 * 0.5 +
        // 0.5) * 192 = 127.8, so column 127.
        int px = int((s.x / halfWidth * 0.5f + 0.5f) * SIZE);
        int py = int((s.y / halfWidth * 0.5f + 0.5f) * SIZE);
        const uint8_t* c = p.at(px, py);
        EXPECT_NEAR(c[0], s.r, 40);
        EXPECT_NEAR(c[1], s.g, 40);
        EXPECT_NEAR(c[2], s.b, 40);
    }

    // gloss = 1 - roughness, metalness, occlusion; the engine reads no alpha from the file.
    Texture gma = loadTexture(nullptr, (out + "/quad_gma.tga").c_str());
    std::vector<TextureLevel> levels = readTextureLevels(gma);
    ASSERT_FALSE(levels.empty());
    // With factors and no texture the map is a single pixel: gloss 1 - 0.5 gives 128, metalness
    // 0.25 gives 64, and occlusion without a texture is full, 255.
    EXPECT_EQ(levels[0].rgba, (std::vector<uint8_t>{128, 64, 255, 0}));
    freeTexture(&gma);
}

// What the README shows: the two animated sample models as the production's lit program draws
// them, a quarter of their loop apart. Each picture must differ from the one before.
TEST_F(ImportDraw, AnimatedModelsPlayInTheEngine)
{
    const char* models[] = {"simple_skin/simple_skin.gltf",
                            "glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf"};
    constexpr int COLUMNS = 4;
    // The last argument 0 goes with file paths, where the fixture's program, given as source text,
    // passes 1.
    ShaderProgram lit = loadShaderProgram(TEST_DATA_DIR "/PBR.vert", TEST_DATA_DIR "/PBR_light.frag", 0);
    ASSERT_GT(lit, 0);
    Texture flat = loadTexture(nullptr, TEST_DATA_DIR "/no_nrm.jpg");
    // Three bytes per pixel, one line of COLUMNS pictures per model: 768 x 384 pixels.
    std::vector<uint8_t> sheet(size_t(SIZE) * COLUMNS * SIZE * std::size(models) * 3);
    for (size_t row = 0; row < std::size(models); ++row) {
        SCOPED_TRACE(models[row]);
        std::string out = scratch("playing");
        ASSERT_EQ(runImport({SAMPLES + models[row], out, "--name", "m"}).code, 0);
        Loaded l;
        ASSERT_TRUE(loadImported(l, out, "m.baf"));
        Texture gma = loadTexture(&l.mesh.textures[3], (out + "/m_gma.tga").c_str());
        // The normal map's slot gets a texture shared by both models, so it is freed after the
        // loop and not with either mesh.
        l.mesh.textures[2] = flat;
        generateMeshTangents(&l.mesh);
        Picture previous;
        for (int column = 0; column < COLUMNS; ++column) {
            // Frames 0, 41.25, 82.5 and 123.75 for a loop of 165: times between stored frames
            // occur as well.
            animateMesh(&l.mesh, float(l.mesh.frameCount) * column / COLUMNS);
            Picture p = draw(l.mesh, GL_BACK, lit, true);
            EXPECT_GT(p.covered(), size_t(SIZE * SIZE / 100)) << "column " << column;
            if (column > 0)
                EXPECT_NE(p.rgba, previous.rgba) << "column " << column;
            // The sheet is stored bottom row first, like the pictures GL reads.
            size_t top = std::size(models) - 1 - row;
            for (int y = 0; y < SIZE; ++y)
                for (int x = 0; x < SIZE; ++x)
                    for (int c = 0; c < 3; ++c)
                        sheet[((top * SIZE + y) * SIZE * COLUMNS + column * SIZE + x) * 3 + c] = p.at(x, y)[c];
            previous = p;
        }
        freeTexture(&gma);
    }
    freeTexture(&flat);
    glUseProgram(0);
    glDeleteProgram(lit);
    // Without the variable nothing is written and the checks above are the whole test. The folder
    // it names has to exist already.
    if (const char* dir = std::getenv("TANVELO_PREVIEW_DIR"))
        EXPECT_TRUE(writePngImage((std::string(dir) + "/import_animated.png").c_str(), SIZE * COLUMNS,
                                  SIZE * int(std::size(models)), sheet.data(), 1));
}

TEST(Import, ChoicesOfSceneNodeScaleAndAnimationShapeWhatIsWritten)
{
    struct Case {
        const char* file;
        std::vector<std::string> options;
        std::vector<std::string> meshes; // mesh files written, sorted
        const char* summary;             // in the first mesh's line
        float extent;                    // largest |coordinate| of the first mesh, 0: not checked
    };
    // "none" yields a .bof file with one frame although the model is animated; the line break in
    // that summary keeps "1 frame" from matching a longer word. The box reaches 0.5 from its
    // centre, so a scale of 3 gives 1.5.
    const Case cases[] = {
        {"simple_skin/simple_skin.gltf", {"--animation", "none"}, {"m.bof"}, "24 vertices, 8 triangles, 1 frame\n", 0},
        {"simple_skin/simple_skin.gltf", {"--animation", "0", "--fps", "10"}, {"m.baf"}, "55 frames", 0},
        {"BoxTextured-glTF/BoxTextured.gltf", {"--scene", "0"}, {"m.bof"}, "24 vertices", 0.5f},
        {"BoxTextured-glTF/BoxTextured.gltf", {"--scale", "3"}, {"m.bof"}, "24 vertices", 1.5f},
        // A node of two parts in three materials, below a node that places them.
        {"2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
         {"--node", "1"},
         {"m_Material_17.bof", "m_Material_20.bof", "m_Material_21.bof"},
         "vertices",
         0},
    };
    for (const Case& c : cases) {
        std::string line = c.file;
        for (const std::string& o : c.options)
            line += " " + o;
        SCOPED_TRACE(line);
        std::string out = scratch("choices");
        std::vector<std::string> args = {SAMPLES + c.file, out, "--name", "m"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ImportRun run = runImport(args);
        ASSERT_EQ(run.code, 0) << run.err;
        std::vector<std::string> meshes;
        for (const std::string& name : filesIn(out))
            if (name.find(".bo") != std::string::npos || name.find(".ba") != std::string::npos)
                meshes.push_back(name);
        EXPECT_EQ(meshes, c.meshes);
        EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
        // An extent of zero marks rows whose size is not compared, such as those of the skinned
        // model.
        if (c.extent > 0) {
            MeshData data{};
            ASSERT_TRUE(readMeshFile(&data, (out + "/" + meshes[0]).c_str()));
            float extent = 0;
            for (uint32_t v = 0; v < data.vertexCount; ++v) {
                const Vec3& p = data.vertices[v].position;
                extent = std::fmax(extent, std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
            }
            EXPECT_NEAR(extent, c.extent, 1e-5);
            std::free(data.vertices);
            std::free(data.indices);
        }
    }
}

TEST(Import, MaterialNamesNeverLeadOutOfTheOutputFolder)
{
    std::string dir = scratch("names");
    Fixture f;
    int pos = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true);
    std::string model =
        f.write(dir, "model",
                "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                    "},\"material\":0},{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                    "},\"material\":1}]}],\"materials\":[{\"name\":\"../../up\"},{\"name\":\"/abs/path\"}],"
                    "\"nodes\":[{\"mesh\":0}],\"scenes\":[{\"nodes\":[0]}]");
    ImportRun run = runImport({model, dir + "/out", "--name", "m"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The folder above the output must hold just the two model files and the output folder itself,
    // so a name that led one level up would show here.
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"model.bin", "model.gltf", "out"}));
    // Dots and slashes become underscores, one for one. "../../up" turns six characters into
    // underscores, and the one that joins the name to "m" makes seven.
    EXPECT_EQ(filesIn(dir + "/out"),
              (std::vector<std::string>{"m_______up.bof", "m_______up_col.tga", "m_______up_gma.tga", "m__abs_path.bof",
                                        "m__abs_path_col.tga", "m__abs_path_gma.tga"}));
}

// One pixel per picture, so that each map's channels can be told from the documented mapping.
TEST_F(ImportDraw, MapsFollowTheChannelMapping)
{
    // Factors and textures are both set, so a map that ignored either one would miss the expected
    // numbers.
    std::string dir = scratch("maps");
    fs::create_directories(dir);
    writePng(dir + "/base.png", 1, 1, {255, 128, 0, 255});
    writePng(dir + "/normal.png", 1, 1, {255, 128, 255, 255});
    writePng(dir + "/mr.png", 1, 1, {0, 102, 204, 255}); // roughness 0.4, metalness 0.8
    writePng(dir + "/occlusion.png", 1, 1, {100, 0, 0, 255});
    Fixture f;
    int pos = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true);
    std::string model = f.write(
        dir, "model",
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
            "},\"material\":0}]}],\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},"
            "\"baseColorFactor\":[0.5,1,0.25,1],\"metallicRoughnessTexture\":{\"index\":2},"
            "\"metallicFactor\":0.5,\"roughnessFactor\":0.5},\"normalTexture\":{\"index\":1,\"scale\":0.5},"
            "\"occlusionTexture\":{\"index\":3,\"strength\":0.25}}],"
            "\"textures\":[{\"source\":0},{\"source\":1},{\"source\":2},{\"source\":3}],"
            "\"images\":[{\"uri\":\"base.png\"},{\"uri\":\"normal.png\"},{\"uri\":\"mr.png\"},{\"uri\":\"occlusion.png\"}],"
            "\"nodes\":[{\"mesh\":0}],\"scenes\":[{\"nodes\":[0]}]");
    std::string out = dir + "/out";
    ImportRun run = runImport({model, out, "--name", "m"});
    ASSERT_EQ(run.code, 0) << run.err;
    // One line for the mesh and one for each of its three maps; the normal texture adds the fourth
    // file.
    EXPECT_EQ(lineCount(run.out, "wrote "), 4) << run.out;
    struct Case {
        const char* file;
        std::array<int, 4> rgba;
    };
    // The 186 follows from a power of 2.2: 0.5 to the power 1 / 2.2 is 0.730, times 255 is 186.1.
    // For the normal, (1, 0, 1) becomes (0.5, 0, 1), at unit length (0.447, 0, 0.894), stored as
    // 185, 128, 242. The gma values are 0.8, 0.4 and 0.848 times 255.
    const Case cases[] = {
        // Linear factor times the decoded picture, encoded again: 0.5 of full red is 186.
        {"m_col.tga", {186, 128, 0, 0}},
        // x and y halved, then made unit length again.
        {"m_nrm.tga", {185, 128, 242, 0}},
        // Gloss 1 - 0.5 x 0.4, metalness 0.5 x 0.8, occlusion 1 + 0.25 x (100 / 255 - 1).
        {"m_gma.tga", {204, 102, 216, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Texture t = loadTexture(nullptr, (out + "/" + c.file).c_str());
        std::vector<TextureLevel> levels = readTextureLevels(t);
        ASSERT_FALSE(levels.empty());
        // One pixel of four channels; this must hold before the loop reads four entries. The
        // tolerance of 1 below allows for rounding in either direction.
        ASSERT_EQ(levels[0].rgba.size(), 4u);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(levels[0].rgba[k], c.rgba[k], 1) << "channel " << k;
        freeTexture(&t);
    }
}
