// TreeComponent: hands the tree baked into its container's ROM instance
// (the tree-particles entry) to the tree manager while shown, holds the
// tree texture's stream unit meanwhile, and culls the tree every frame.
// The tree manager draws it (each draw is the type's in-play count; the
// show and hide messages count too). A tree entry too short for the particles its
// count names is refused (reported), as is a show without a tree manager.
//
// Persistent image: one big-endian word, 1 while the tree exists.
// Main thread only.
#pragma once

#include "components/componentclass.h"

class TreeBase;
class TexRomStr;
struct RomInstance;

struct TreeComponentSettings {
  s32 shownAtStart;
  s32 showMessage;
  s32 hideMessage;
};
static_assert(sizeof(TreeComponentSettings) == 12, "the tree settings record is 12 bytes");

class TreeComponent : public ComponentWith<TreeComponent, TreeComponentSettings> {
 public:
  static constexpr int TYPE = (int)0xB73E5EDC;
  static constexpr int NUM_FIELDS = 3;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  ~TreeComponent() override { TurnOff(); }
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff();
  TreeBase* GetTree() const { return mpTree; }
  TexRomStr* GetTexture() const { return mpTexture; }

  // Host: where the component finds its container's ROM instance (null
  // restores ComponentContainer::GetRomInstance), for tests without a
  // streaming manager.
  typedef RomInstance* (*RomInstanceLookup)(ComponentContainer* container);
  static void HostSetRomInstanceLookup(RomInstanceLookup fn);

 private:
  TreeBase* mpTree = nullptr;
  TexRomStr* mpTexture = nullptr;
};

void TreeComponentFactoryForceLink();
