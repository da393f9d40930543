/*
 * Loads whole files into a malloc'ed buffer or a string, the string form copying from the buffer
 * form and freeing it, and joins paths.
 */
#include "base/file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

FileRead readWholeFile(const char* path, unsigned char** data, size_t* size)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return FILE_MISSING;
    // A regular file is read in one go; anything else grows the buffer as it comes.
    struct stat st;
    size_t capacity = 1 << 16;
    // The spare byte lets the first fread fall short and end the loop: 100 bytes in a capacity of
    // 101 need no realloc.
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        capacity = (size_t)st.st_size + 1;
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    size_t used = 0;
    while (buffer) {
        used += std::fread(buffer + used, 1, capacity - used, f);
        if (used < capacity)
            break;
        unsigned char* grown = static_cast<unsigned char*>(std::realloc(buffer, capacity * 2));
        // A failed realloc keeps the old block, so it is freed here; the null buffer then ends the
        // loop.
        if (!grown)
            std::free(buffer);
        buffer = grown;
        capacity *= 2;
    }
    // Asked before fclose, which ends the stream's life.
    bool failed = std::ferror(f);
    std::fclose(f);
    if (!buffer)
        return FILE_NO_MEMORY;
    if (failed) {
        std::free(buffer);
        return FILE_READ_FAILED;
    }
    *data = buffer;
    *size = used;
    return FILE_READ_OK;
}

FileRead readWholeFile(const char* path, std::string* text)
{
    text->clear();
    unsigned char* data = nullptr;
    size_t size = 0;
    FileRead read = readWholeFile(path, &data, &size);
    if (read == FILE_READ_OK) {
        text->assign(reinterpret_cast<const char*>(data), size);
        std::free(data);
    }
    return read;
}

std::string joinPath(const char* dir, const char* name)
{
    std::string path = dir;
    // An empty dir gets no slash, which would make the path absolute.
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name;
}
