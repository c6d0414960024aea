// Light states (see lightmgr.h).

#include "gfx/lightmgr.h"

#include <new>

#include "gfx/gl.h"

LightState* LightMgr::NewLightState(int kind, const V_t* position, float radius, const Mesh3dData_Wii*) {
  LightState* s = new (std::nothrow) LightState;
  if (!s) return nullptr;
  s->flags = 0;
  s->kind = kind;
  s->centre = position ? *position : V_t{0, 0, 0};
  s->radius = radius;
  return s;
}

void LightMgr::DeleteLightState(LightState* state) { delete state; }

void LightState::Update(const V_t* c, float dt) {
  if (dt <= 0.0f) return;
  centre = *c;
}

void LightState::Update(const Mtx_t* world, float dt) {
  Update(reinterpret_cast<const V_t*>(world->m[3]), dt);
}

void LightState::EnableLightsForRendering() { glEnable(GL_LIGHTING); }
