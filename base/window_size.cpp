/*
 * Gives the shared window size its single definition and starting values.
 */
#include "base/window_size.h"

int windowWidth = 640;
int windowHeight = 360;
