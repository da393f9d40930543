// PNG files of 8-bit RGB pictures through libpng: captured frames and screenshots are written
// here, and the image tests read their reference frames back.
#pragma once

#include <string>
#include <vector>

// Writes width x height RGB pixels. bottomUp: rows as glReadPixels gives them (the first row
// is the bottom of the picture). 1 on success; a failure is logged with the file's name.
int writePngImage(const char* path, int width, int height, const unsigned char* rgb, int bottomUp);

// Reads any PNG as 8-bit RGB, top row first. 1 on success; a failure is logged.
int readPngImage(const char* path, int* width, int* height, std::vector<unsigned char>* rgb);
