// The engine's name for the bounded big-endian reader (it lives in
// host/bereader.h, below the engine, so that the host layers' loaders share
// it). Any thread; a reader belongs to one thread.
#pragma once

#include "host/bereader.h"
