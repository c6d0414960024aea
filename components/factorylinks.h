// Components_LinkFactories: names the link function of every unit of
// components/ (and of the engine folders above it) that defines a component
// factory. A factory registers itself from its static constructor, which a
// static library's member runs only when the linker keeps the member; ComponentFactoryMgr::Create references
// this list, so every program that makes factories holds all of them,
// whatever else it references. A unit that adds a factory adds its line here.
//
// Host: the console's single image needed no such list. Main thread only.
#pragma once

void Components_LinkFactories();
