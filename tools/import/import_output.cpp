// What the importer writes.
#include "import_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "gltf_source.h"

namespace {

// to_chars without a precision writes the shortest text that reads back as the same float, with a
// '.' whatever the locale. 0.1f becomes "0.1", and 32 characters are more than the longest float
// needs.
void appendFloat(std::string& out, float value)
{
    char buffer[32];
    if (value == 0.0f)
        value = 0.0f; // no "-0"
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendUnsigned(std::string& out, uint64_t value)
{
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}

// Builds a header with the counts, then one line per vertex for each frame, then the triangles
// once. With 2 frames of 4 vertices there are 8 vertex lines numbered 0 to 3 twice, and the
// texture coordinates are repeated in both frames.
std::string encodeMeshText(const ImportMesh& mesh, uint32_t frameCount, int animated)
{
    std::string out = animated ? "BAF1\n" : "BOF1\n";
    appendUnsigned(out, mesh.vertexCount);
    out += ' ';
    appendUnsigned(out, mesh.indices.size() / 3);
    if (animated) {
        out += ' ';
        appendUnsigned(out, frameCount);
    }
    out += "\n0 0 0\n";
    // An estimate that avoids repeated copying; longer lines just make the string grow.
    out.reserve(out.size() + (size_t)frameCount * mesh.vertexCount * 60 + mesh.indices.size() * 8);
    for (uint32_t f = 0; f < frameCount; ++f) {
        // Frames lie one after another, 3 floats per vertex: with 4 vertices, frame 2 starts at 2
        // * 4 * 3 = 24. The cast makes the product 64 bits wide before it can overflow.
        const float* p = &mesh.positions[(size_t)f * mesh.vertexCount * 3];
        for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
            appendUnsigned(out, v);
            for (int k = 0; k < 3; ++k) {
                out += ' ';
                appendFloat(out, p[3 * v + k]);
            }
            for (int k = 0; k < 2; ++k) {
                out += ' ';
                appendFloat(out, mesh.uv[2 * v + k]);
            }
            out += '\n';
        }
    }
    // Relies on the index count being a multiple of 3, since each step reads three entries.
    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
        appendUnsigned(out, t / 3);
        for (int k = 0; k < 3; ++k) {
            out += ' ';
            appendUnsigned(out, mesh.indices[t + k]);
        }
        out += '\n';
    }
    return out;
}

// Makes missing parent folders too, and a folder that already exists is no error. The error_code
// forms are used so that a failure comes back as a message and not as an exception.
int prepareOutputDir(const std::string& dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir, error))
        return importFail("cannot make the output folder <%s>: %s", dir.c_str(),
                          error ? error.message().c_str() : "not a folder");
    return 1;
}

// Writes the bytes under a hidden temporary name in the target folder, for example
// ".fox.bof.part812_0". Staying in the same folder lets commitFiles finish with a plain rename. An
// entry is added to staged only when the file is complete; a failed one is removed here.
int stageFile(const std::string& dir, const std::string& name, const void* bytes, size_t size,
              std::vector<StagedFile>& staged)
{
    StagedFile file;
    file.path = dir + "/" + name;
    // O_EXCL: a link planted under the temporary name is not followed out of the folder.
    int fd = -1;
    // Only a name already in use is worth another attempt; any other error would repeat itself.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        file.tempPath = dir + "/." + name + ".part" + std::to_string(getpid()) + "_" + std::to_string(attempt);
        fd = open(file.tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return importFail("cannot create a file in <%s>: %s", dir.c_str(), std::strerror(errno));
    const char* p = static_cast<const char*>(bytes);
    size_t left = size;
    while (left > 0) {
        // write may take fewer bytes than asked: if 4096 of 10000 go out, the next round starts
        // there with 5904 left. An interruption by a signal before anything was written is simply
        // retried.
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= (size_t)n;
    }
    // errno is saved now because close and unlink may change it. close is checked as well, since
    // some file systems report a failed write only then, and the first error is the one told.
    int error = left > 0 ? errno : 0;
    if (close(fd) != 0 && !error)
        error = errno;
    if (left > 0 || error) {
        unlink(file.tempPath.c_str());
        return importFail("cannot write <%s>: %s", file.path.c_str(), std::strerror(error ? error : EIO));
    }
    staged.push_back(file);
    return 1;
}

// Moves the files in the order they were staged. Call it only when all of them are staged.
int commitFiles(std::vector<StagedFile>& staged)
{
    for (size_t i = 0; i < staged.size(); ++i) {
        // rename replaces a link at the destination instead of writing through it.
        if (std::rename(staged[i].tempPath.c_str(), staged[i].path.c_str()) != 0) {
            // Saved before the cleanup, whose unlink calls can overwrite errno. Entries before i
            // have no temporary file any more, so only those from i on are removed.
            int error = errno;
            std::vector<StagedFile> left(staged.begin() + (long)i, staged.end());
            discardFiles(left);
            return importFail("cannot move <%s> into place: %s", staged[i].path.c_str(), std::strerror(error));
        }
    }
    staged.clear();
    return 1;
}

// Removes temporary files only, never a destination. Failures of unlink are ignored because the
// caller is already reporting an error, and the cleared list makes a second call harmless.
void discardFiles(std::vector<StagedFile>& staged)
{
    for (const StagedFile& file : staged)
        unlink(file.tempPath.c_str());
    staged.clear();
}
