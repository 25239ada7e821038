// The bus tree drawn with the console's box-drawing characters: roots at the
// left, each function under its bus, each bridge's buses under the bridge.
#include "report/tree_buses.h"

#include "pci/pci_registers.h"
#include "report/line.h"
#include "report/tree_windows.h"
#include "text/far_text.h"

namespace ferro {

namespace {

// Code page 437 box-drawing characters.
constexpr char kVertical = '\xB3';    // │
constexpr char kBranch = '\xC3';      // ├
constexpr char kLastBranch = '\xC0';  // └
constexpr char kHorizontal = '\xC4';  // ─

FERRO_FAR_TEXT(kTreeHeading, "PCI bus tree");
FERRO_FAR_TEXT(kBusWord, "Bus ");
FERRO_FAR_TEXT(kNoFunctions, ", no functions");
FERRO_FAR_TEXT(kLoopCut, ", reached again through a loop of bridges");
FERRO_FAR_TEXT(kCardBusWord, "CardBus ");
FERRO_FAR_TEXT(kPrimaryWord, "primary ");
FERRO_FAR_TEXT(kSecondaryWord, "h, secondary ");
FERRO_FAR_TEXT(kSubordinateWord, "h, subordinate ");
FERRO_FAR_TEXT(kOutsideRange, ", secondary bus outside its range");
FERRO_FAR_TEXT(kOverlaps, ", range overlaps ");
FERRO_FAR_TEXT(kHoldsOwnBus, ", range holds its own bus");
FERRO_FAR_TEXT(kDrawnElsewhere, "h drawn elsewhere");
FERRO_FAR_TEXT(kSecondaryBusWord, ", secondary bus ");
FERRO_FAR_TEXT(kTooDeep, "buses behind it nested too deep to draw");
FERRO_FAR_TEXT(kVendorWord, "vendor ");
FERRO_FAR_TEXT(kDeviceWord, "device ");

// Levels deeper than this are not drawn: 2 columns each, so that the
// address of the deepest function still starts within a line's 255 bytes.
// Buses lie on even levels, their functions on the odd level below, so a
// bridge draws its buses only where their functions fit as well.
constexpr unsigned kDeepestLevel = 60;

bool BusesFitBelow(unsigned bridgeLevel) { return bridgeLevel + 2 <= kDeepestLevel; }

bool LoopCut(const BusTree& tree, unsigned bus) { return (tree.loopCut[bus / 8] >> (bus % 8) & 1) != 0; }

// A node of the tree: a bus, or a function by its slot.
struct Node {
  bool isBus;
  int16_t value;
};

struct Drawing {
  Program& program;
  const DeviceTable& table;
  const BusTree& tree;
  Pager& pager;
};

const DeviceRecord& RecordOf(const Drawing& drawing, int16_t slot) { return *drawing.table.slots[slot]; }

// The bus a node hangs from: a function's own bus, or a bus's bridge.
Node Parent(const Drawing& drawing, Node node) {
  if (node.isBus) return Node{false, drawing.tree.parentSlot[node.value]};
  return Node{true, Number(RecordOf(drawing, node.value).address.bus)};
}

bool IsRoot(const Drawing& drawing, Node node) { return node.isBus && drawing.tree.parentSlot[node.value] == kRootBus; }

// The first bus after `after` that is drawn under the bridge in slot.
int16_t NextBusUnder(const BusTree& tree, int16_t slot, int after) {
  for (int bus = after + 1; bus < static_cast<int>(kBusCount); ++bus) {
    if (tree.parentSlot[bus] == slot) return static_cast<int16_t>(bus);
  }
  return -1;
}

bool NextSibling(const Drawing& drawing, Node node, Node& sibling) {
  const BusTree& tree = drawing.tree;
  if (node.isBus) {
    const int16_t bus = NextBusUnder(tree, tree.parentSlot[node.value], node.value);
    if (bus < 0) return false;
    sibling = Node{true, bus};
    return true;
  }
  const uint8_t bus = Number(RecordOf(drawing, node.value).address.bus);
  if (node.value == tree.lastSlot[bus]) return false;
  for (int16_t slot = static_cast<int16_t>(node.value + 1); slot <= tree.lastSlot[bus]; ++slot) {
    const DeviceRecord* record = drawing.table.PresentRecord(slot);
    if (record != nullptr && Number(record->address.bus) == bus) {
      sibling = Node{false, slot};
      return true;
    }
  }
  return false;
}

bool HasNextSibling(const Drawing& drawing, Node node) {
  Node ignored{};
  return NextSibling(drawing, node, ignored);
}

bool FirstChild(const Drawing& drawing, Node node, Node& child) {
  if (node.isBus) {
    if (drawing.tree.firstSlot[node.value] < 0) return false;
    child = Node{false, drawing.tree.firstSlot[node.value]};
    return true;
  }
  const int16_t bus = NextBusUnder(drawing.tree, node.value, -1);
  if (bus < 0) return false;
  child = Node{true, bus};
  return true;
}

// The columns left of a node at level: for each ancestor below the root, a
// vertical line while it has further siblings; then the node's own branch.
// They are written from the right, in place: the line starts them, and
// 2 columns a level below kDeepestLevel always fit it.
void AppendPrefix(const Drawing& drawing, Node node, unsigned level, Line& line) {
  const unsigned start = line.Length();
  for (unsigned i = 0; i < 2 * level; ++i) line.Append(' ');
  unsigned position = start + 2 * level;
  const bool last = !HasNextSibling(drawing, node);
  line[--position] = kHorizontal;
  line[--position] = last ? kLastBranch : kBranch;
  Node ancestor = Parent(drawing, node);
  while (position > start) {
    --position;
    line[--position] = HasNextSibling(drawing, ancestor) ? kVertical : ' ';
    ancestor = Parent(drawing, ancestor);
  }
}

// The columns left of a bridge's own lines (bus numbers, windows): those
// of the bridge's children.
void AppendChildPrefix(const Drawing& drawing, Node bridge, unsigned level, bool hasBuses, Line& line) {
  AppendPrefix(drawing, bridge, level, line);
  // The bridge's own branch becomes the line that runs on to its sibling.
  const unsigned at = line.Length() - 2;
  line[at] = HasNextSibling(drawing, bridge) ? kVertical : ' ';
  line[at + 1] = ' ';
  line.Append(hasBuses ? kVertical : ' ');
  line.Append(' ');
}

void AppendHexByte(Line& line, uint8_t value) { AppendHex(line, value, 2); }

void AppendBusLine(const Drawing& drawing, unsigned bus, Line& line) {
  line.Append(kBusWord);
  AppendHexByte(line, static_cast<uint8_t>(bus));
  if (drawing.tree.firstSlot[bus] < 0) line.Append(kNoFunctions);
  if (LoopCut(drawing.tree, bus)) line.Append(kLoopCut);
}

void AppendFunctionLine(const DeviceRecord& record, Line& line) {
  AppendAddress(line, record.address);
  line.Append(' ');
  AppendNameOrId(line, record.vendorName, record.VendorId(), kVendorWord);
  line.Append(' ');
  AppendNameOrId(line, record.deviceName, record.DeviceId(), kDeviceWord);
}

// Y lies behind X: it sits on a bus of X's range and its range is inside X's.
bool Behind(const DeviceRecord& y, const DeviceRecord& x) {
  const BridgeBuses outer = BusesOf(x);
  const BridgeBuses inner = BusesOf(y);
  return outer.Holds(Number(y.address.bus)) && outer.secondary <= inner.secondary &&
         inner.subordinate <= outer.subordinate;
}

// The first other bridge whose range shares buses with this one's without
// one lying behind the other; -1 for none.
int16_t OverlappingBridge(const DeviceTable& table, int16_t slot) {
  const DeviceRecord& self = *table.slots[slot];
  const BridgeBuses mine = BusesOf(self);
  for (int16_t other = 0; other <= table.lastSlot; ++other) {
    const DeviceRecord* record = table.PresentRecord(other);
    if (other == slot || record == nullptr || !IsBridge(*record)) continue;
    const BridgeBuses theirs = BusesOf(*record);
    if (!theirs.Valid()) continue;
    const bool share = mine.secondary <= theirs.subordinate && theirs.secondary <= mine.subordinate;
    if (share && !Behind(*record, self) && !Behind(self, *record)) return other;
  }
  return -1;
}

void AppendBusNumbers(const Drawing& drawing, int16_t slot, Line& line) {
  const DeviceRecord& record = RecordOf(drawing, slot);
  const BridgeBuses buses = BusesOf(record);
  if ((record.configImage[kHeaderTypeOffset] & kHeaderLayoutMask) == kHeaderCardBus) line.Append(kCardBusWord);
  line.Append(kPrimaryWord);
  AppendHexDigits(line, buses.primary, 2);
  line.Append(kSecondaryWord);
  AppendHexDigits(line, buses.secondary, 2);
  line.Append(kSubordinateWord);
  AppendHexByte(line, buses.subordinate);
  if (!buses.Valid()) {
    line.Append(kOutsideRange);
    return;
  }
  if (buses.Holds(Number(record.address.bus))) line.Append(kHoldsOwnBus);
  const int16_t overlap = OverlappingBridge(drawing.table, slot);
  if (overlap >= 0) {
    line.Append(kOverlaps);
    AppendAddress(line, RecordOf(drawing, overlap).address);
  }
  if (buses.secondary != Number(record.address.bus) && drawing.tree.parentSlot[buses.secondary] != slot) {
    line.Append(kSecondaryBusWord);
    AppendHexDigits(line, buses.secondary, 2);
    line.Append(kDrawnElsewhere);
  }
}

// Each line starts with the columns of the bridge's children, drawn again
// for every line (a second line buffer would not fit FERRO.EXE's stack).
void EmitBridgeLines(Drawing& drawing, Node bridge, unsigned level, bool drawsBuses) {
  const DeviceRecord& record = RecordOf(drawing, bridge.value);
  const bool leadsToBuses = NextBusUnder(drawing.tree, bridge.value, -1) >= 0;
  const bool columnToBuses = drawsBuses && leadsToBuses;
  Line line(drawing.pager);
  AppendChildPrefix(drawing, bridge, level, columnToBuses, line);
  AppendBusNumbers(drawing, bridge.value, line);
  line.End();
  const BridgeWindows windows = DecodeBridgeWindows(record);
  for (unsigned i = 0; i < windows.count; ++i) {
    AppendChildPrefix(drawing, bridge, level, columnToBuses, line);
    AppendWindowText(windows.windows[i], line);
    line.End();
  }
  if (drawsBuses || !leadsToBuses) return;
  AppendChildPrefix(drawing, bridge, level, columnToBuses, line);
  line.Append(kTooDeep);
  line.End();
}

void EmitNode(Drawing& drawing, Node node, unsigned level) {
  Line line(drawing.pager);
  if (level > 0) AppendPrefix(drawing, node, level, line);
  if (node.isBus) {
    AppendBusLine(drawing, static_cast<unsigned>(node.value), line);
    line.End();
    return;
  }
  const DeviceRecord& record = RecordOf(drawing, node.value);
  AppendFunctionLine(record, line);
  line.End();
  if (IsBridge(record)) EmitBridgeLines(drawing, node, level, BusesFitBelow(level));
}

// Draws one root bus and everything below it, in order, without recursion:
// the next node is the first child, else the next sibling of the node or
// of its nearest ancestor that has one.
void DrawRoot(Drawing& drawing, int16_t root) {
  Node node{true, root};
  unsigned level = 0;
  for (;;) {
    EmitNode(drawing, node, level);
    Node next{};
    if ((node.isBus || BusesFitBelow(level)) && FirstChild(drawing, node, next)) {
      node = next;
      ++level;
      continue;
    }
    for (;;) {
      if (IsRoot(drawing, node) || level == 0) return;
      if (NextSibling(drawing, node, next)) {
        node = next;
        break;
      }
      node = Parent(drawing, node);
      --level;
    }
  }
}

void SetLoopCut(BusTree& tree, unsigned bus) {
  tree.loopCut[bus / 8] = static_cast<uint8_t>(tree.loopCut[bus / 8] | (1u << (bus % 8)));
}

// The bridge a bus is drawn under: of the valid bridges whose range holds
// the bus and that do not sit on it, one that names it as its secondary bus,
// else the innermost; -1 for none. Of two alike the last slot wins: where
// two bridges give the same bus numbers, lspci -t too draws the bus's
// functions under the later one.
int16_t InnermostBridge(const DeviceTable& table, unsigned bus) {
  int16_t best = -1;
  unsigned bestSpan = kBusCount + 1;
  for (int16_t slot = 0; slot <= table.lastSlot; ++slot) {
    const DeviceRecord* record = table.PresentRecord(slot);
    if (record == nullptr || !IsBridge(*record) || Number(record->address.bus) == bus) continue;
    const BridgeBuses buses = BusesOf(*record);
    if (!buses.Valid() || !buses.Holds(bus)) continue;
    // A bridge that names the bus as its secondary comes before any span.
    const unsigned span = buses.secondary == bus ? 0 : 1u + buses.subordinate - buses.secondary;
    if (span <= bestSpan) {
      best = slot;
      bestSpan = span;
    }
  }
  return best;
}

// True when following the bridges up from bus comes back to it.
bool OnLoop(const DeviceTable& table, const BusTree& tree, unsigned bus) {
  unsigned at = bus;
  for (unsigned steps = 0; steps < kBusCount; ++steps) {
    const int16_t slot = tree.parentSlot[at];
    if (slot < 0) return false;
    at = Number(table.slots[slot]->address.bus);
    if (at == bus) return true;
  }
  return false;  // the chain runs into a loop that bus is not on
}

}  // namespace

bool IsBridge(const DeviceRecord& record) {
  const uint8_t layout = record.configImage[kHeaderTypeOffset] & kHeaderLayoutMask;
  return record.present != 0 && (layout == kHeaderBridge || layout == kHeaderCardBus);
}

BridgeBuses BusesOf(const DeviceRecord& record) {
  return BridgeBuses{record.configImage[kPrimaryBusOffset], record.configImage[kSecondaryBusOffset],
                     record.configImage[kSubordinateBusOffset]};
}

void BuildBusTree(const DeviceTable& table, BusTree& tree) {
  for (unsigned bus = 0; bus < kBusCount; ++bus) {
    tree.parentSlot[bus] = kBusNotShown;
    tree.firstSlot[bus] = -1;
    tree.lastSlot[bus] = -1;
  }
  for (unsigned i = 0; i < sizeof tree.loopCut; ++i) tree.loopCut[i] = 0;
  for (int16_t slot = 0; slot <= table.lastSlot; ++slot) {
    const DeviceRecord* record = table.PresentRecord(slot);
    if (record == nullptr) continue;
    if (tree.firstSlot[Number(record->address.bus)] < 0) tree.firstSlot[Number(record->address.bus)] = slot;
    tree.lastSlot[Number(record->address.bus)] = slot;
    tree.parentSlot[Number(record->address.bus)] = kRootBus;
    if (!IsBridge(*record)) continue;
    const BridgeBuses buses = BusesOf(*record);
    if (buses.Valid() && buses.secondary != Number(record->address.bus) &&
        tree.parentSlot[buses.secondary] == kBusNotShown) {
      tree.parentSlot[buses.secondary] = kRootBus;
    }
  }
  for (unsigned bus = 1; bus < kBusCount; ++bus) {
    if (tree.parentSlot[bus] == kBusNotShown) continue;
    tree.parentSlot[bus] = InnermostBridge(table, bus);
  }
  for (unsigned bus = 1; bus < kBusCount; ++bus) {
    if (tree.parentSlot[bus] >= 0 && OnLoop(table, tree, bus)) {
      tree.parentSlot[bus] = kRootBus;
      SetLoopCut(tree, bus);
    }
  }
}

void PrintBusTree(Program& program, Pager& pager) {
  BusTree tree;
  BuildBusTree(program.table, tree);
  Drawing drawing{program, program.table, tree, pager};
  Line heading(pager);
  heading.Append(kTreeHeading);
  heading.End();
  for (unsigned bus = 0; bus < kBusCount; ++bus) {
    if (tree.parentSlot[bus] == kRootBus) DrawRoot(drawing, static_cast<int16_t>(bus));
  }
}

}  // namespace ferro
