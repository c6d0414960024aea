// StreamMgr: the singleton that owns everything streamed (see below).
#pragma once

#include "host/types.h"

class IopStreamer;

class StreamMgr {
 public:
  static StreamMgr* mpMgr;
  static IopStreamer* GetStreamer();
};
