#include "core/streammgr.h"

StreamMgr* StreamMgr::mpMgr = nullptr;

IopStreamer* StreamMgr::GetStreamer() { return nullptr; }
