// CheckBoxElement (see checkboxelement.h).

#include "ui/checkboxelement.h"

#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/texobj.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"

// Draws a two-state box as one quad, or as two when it is on, and lets scripts read, set and flip
// that state. Each script method finds its element through ThisBox, and both writers go through
// SetBox, so a change is logged and a repeat is reported as doing nothing. RenderElement reads
// mbOn afresh at each draw, so a change shows at the next one.
VM::VMObject* CheckBoxElement::mpClass = nullptr;

CheckBoxElement::CheckBoxElement(Keystone::Crc32* name, float x, float y, float height, float width, int layer,
                                 Keystone::Crc32* tickTexture, int on, float alpha, int visible)
    : OverlayElement(name, x, y, height, width, layer, alpha, visible, 0),
      mTickTexture(tickTexture ? (u32)*tickTexture : 0u), mbOn(on) {
  mHostNames.FromCall({mName, mTickTexture}, "texture");
}

CheckBoxElement::~CheckBoxElement() = default;

namespace {

const ScriptClassRow kCheckboxelementClassRows[] = {
    {"ison", nullptr, 1, CheckBoxElement::DIsOn},
    {"set", nullptr, 2, CheckBoxElement::DSet},
    {"toggle", nullptr, 1, CheckBoxElement::DToggle},
    {"remove", "barelement_remove", 1, CheckBoxElement::DRemove},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kCheckboxelementClassRowsListed("checkboxelement", {OverlayElement::BaseZephyrRows(), kCheckboxelementClassRows});

}  // namespace

VM::VMObject* CheckBoxElement::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "checkboxelement", {BaseZephyrRows(), kCheckboxelementClassRows});
}

void CheckBoxElement::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

// The corners are fetched once for both passes, so the tick covers exactly the box's quad, and one
// alpha fades the two together. Corners 0 and 1 take v = 1, corners 2 and 3 take v = 0.
void CheckBoxElement::RenderElement() {
  HostDrew();
  vec2f c[4];
  for (int i = 0; i < 4; i++) GetPostEffectPos(i, &c[i].x, &c[i].y);
  glColor4f(1, 1, 1, mAlpha);
  const u32 textures[2] = {mName, mTickTexture};
  // Off draws only k = 0, the box; on adds k = 1, the tick, which must come second to lie over it.
  for (int k = 0; k < (mbOn ? 2 : 1); k++) {
    glHostBindDataTexture(textures[k]);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 1);
    glVertex3f(c[0].x, c[0].y, 0);
    glTexCoord2f(1, 1);
    glVertex3f(c[1].x, c[1].y, 0);
    glTexCoord2f(0, 0);
    glVertex3f(c[2].x, c[2].y, 0);
    glTexCoord2f(1, 0);
    glVertex3f(c[3].x, c[3].y, 0);
    glEnd();
  }
}

namespace {

CheckBoxElement* ThisBox(const char* method) {
  return ScriptClass_This<CheckBoxElement>(OverlayElement::TYPE, "CheckBoxElement", method);
}

// Host: the log shows each change of the box's state.
void SetBox(CheckBoxElement* e, int on) {
  if (on == e->mbOn) return VM::NativeDidNothing();  // already so
  e->mbOn = on;
  OSReport("CheckBoxElement: %08x %s\n", (u32)e->mName, on ? "on" : "off");
}

}  // namespace

void CheckBoxElement::DIsOn(int, int r) {
  CheckBoxElement* e = ThisBox("DIsOn");
  if (!e) return;
  // The constructor stores its on value unchanged, so any nonzero value counts as on; the
  // comparison turns it into a plain boolean.
  VM::ReturnBool(r, e->mbOn != 0);
}

void CheckBoxElement::DSet(int nArgs, int) {
  CheckBoxElement* e = ThisBox("DSet");
  ScriptArgs a(nArgs, "CheckBoxElement::DSet");
  if (!e || !a.Need(2)) return;
  const VM::VarType* v = a.Arg(1);
  // There is no conversion: a number such as 1 is refused with an error and the box keeps its
  // state.
  if (v->type != VM::T_BOOLEAN) {
    VM::Error("*** CheckBoxElement::DSet - Error, value passed in is not a boolean ***\n");
    return;
  }
  SetBox(e, VM::GetBool(v) != 0);
}

void CheckBoxElement::DToggle(int, int) {
  CheckBoxElement* e = ThisBox("DToggle");
  if (!e) return;
  // Negation gives 1 for 0 and 0 for any other value, so it always differs from mbOn and SetBox
  // never takes its early return here.
  SetBox(e, !e->mbOn);
}
