// The window's size in pixels, which everything drawn at the window's resolution reads. The
// window's size callback keeps it current.
#pragma once

// 640 x 360 until the window opens.
extern int windowWidth;
extern int windowHeight;
