/*
 * Exercises TreeList and its TreeNode handles: building nodes, reading them back through Describe,
 * focus and selection rules, walking in display order, moving, dragging, in-place editing and the
 * change notification a tree sends. TreeNode is a handle copied by value. It goes invalid when its
 * node or its tree is removed, and it then reads as empty and ignores writes. Sample builds a
 * six-node tree that most tests share. Input arrives as JSON events naming nodes by id, and stale
 * or non-integer ids are refused.
 */
#include "platform/widgets/treelist.h"

#include <gtest/gtest.h>

namespace vt::widgets {
namespace {

// Frame 1 > Tables > Table > Row 1 > Col 1, the shape of a dissected page.
struct Sample {
  TreeList tv{"tv"};
  // These are handles kept so tests can reach each level of the tree directly.
  TreeNode frame, tables, table, row, cell, links;
  // Each node is added under the one before it, except links, which is a second child of frame.
  // That gives depths 0 through 4.
  Sample() {
    frame = tv.Add("Frame 1 (top)");
    tables = frame.AddChild("Tables (1)");
    table = tables.AddChild("Table");
    row = table.AddChild("Row 1");
    cell = row.AddChild("Col 1 (Name)");
    links = frame.AddChild("Links (0)");
  }
};

// Column 1 holds the node's value as text. Value parses that text back and gives 0 when it is no
// integer, as with "x".
TEST(TreeListTest, NodesCarryTextValueAndImages) {
  TreeList tv("tv");
  TreeNode n = tv.Add("Tables (2)");
  n.SetValue(0);
  n.SetImageIndex(1);
  n.SetSelectedIndex(1);
  TreeNode child = tv.AddChild(n, "Table");
  child.SetValue(12);
  EXPECT_EQ(child.Text(1), "12");
  EXPECT_EQ(child.Value(), 12);
  child.SetText(1, "x");
  EXPECT_EQ(child.Value(), 0);  // not an integer
  EXPECT_EQ(tv.RootCount(), 1u);
  EXPECT_EQ(n.Count(), 1u);
  EXPECT_EQ(child.Parent(), n);
  EXPECT_EQ(child.Level(), 1);

  // d is a snapshot taken before the later changes, so the column check at the end still reads the
  // state from here.
  Json d = tv.Describe();
  EXPECT_EQ(d["kind"], "treelist");
  EXPECT_EQ(d["nodes"][0]["text"], "Tables (2)");
  EXPECT_EQ(d["nodes"][0]["image"], 1);
  // What holds for most nodes of a large tree is left out: no children, collapsed, unselected,
  // no image.
  EXPECT_EQ(d["nodes"][0]["children"][0], Json::parse(R"({"id":2,"text":"Table","value":"x"})"));
  // While the selected image equals the image it is left out; once it is set to 2 it is written.
  EXPECT_FALSE(d["nodes"][0].contains("selectedImage"));
  n.SetSelectedIndex(2);
  n.Expand();
  EXPECT_EQ(tv.Describe()["nodes"][0]["selectedImage"], 2);
  EXPECT_EQ(tv.Describe()["nodes"][0]["expanded"], true);
  // Column 1, which holds the values, is reported as not visible.
  EXPECT_EQ(d["columns"][1]["visible"], false);
}

// Removing a node removes its whole subtree and invalidates every handle into it, including copies
// made before the removal.
TEST(TreeListTest, HandlesOfRemovedNodesReportGoneAndIgnoreWrites) {
  Sample s;
  TreeNode row = s.row;
  s.tv.Remove(s.table);
  EXPECT_FALSE(row.Valid());
  EXPECT_FALSE(s.cell.Valid());
  EXPECT_EQ(row.Text(), "");
  EXPECT_EQ(row.Value(), 0);
  EXPECT_EQ(row.Id(), 0);
  row.SetText("ghost");  // no effect, no crash
  EXPECT_FALSE(row.AddChild("x").Valid());
  EXPECT_EQ(s.tables.Count(), 0u);
  // Of the six nodes, table, row and cell are gone, leaving frame, tables and links.
  EXPECT_EQ(s.tv.NodeCount(), 3u);

  TreeNode survivor = s.links;
  {
    auto tv = std::make_unique<TreeList>("tv2");
    survivor = tv->Add("a");
  }
  EXPECT_FALSE(survivor.Valid());
}

// Focusing a node expands each of its ancestors, puts the node at the top and leaves the node
// itself collapsed. MakeVisible expands only the ancestors of its target.
TEST(TreeListTest, MakeVisibleAndFocusExpandAncestorsOnly) {
  Sample s;
  s.tv.CollapseAll();
  s.tv.SetFocusedNode(s.cell);
  EXPECT_TRUE(s.frame.Expanded());
  EXPECT_TRUE(s.tables.Expanded());
  EXPECT_TRUE(s.row.Expanded());
  EXPECT_FALSE(s.cell.Expanded());
  EXPECT_EQ(s.tv.TopNode(), s.cell);
  EXPECT_EQ(s.tv.Describe()["focusedNode"], s.cell.Id());

  s.tv.CollapseAll();
  EXPECT_FALSE(s.frame.Expanded());
  s.tv.MakeVisible(s.links);
  EXPECT_TRUE(s.frame.Expanded());
  // tables is not an ancestor of links, so it stays collapsed.
  EXPECT_FALSE(s.tables.Expanded());
}

// The event fires only when the focused node actually differs. Removing a node that is not focused
// fires nothing.
TEST(TreeListTest, FocusChangeEventsFireOnRealChangesIncludingRemoval) {
  Sample s;
  const int row = s.row.Id(), cell = s.cell.Id();
  std::vector<std::pair<int, int>> changes;
  s.tv.OnFocusedNodeChanged = [&](TreeList&, TreeNode from, TreeNode to) {
    changes.emplace_back(from.Id(), to.Id());
  };
  s.tv.SetFocusedNode(s.row);
  s.tv.SetFocusedNode(s.row);  // same node: no event
  s.tv.SetFocusedNode(s.cell);
  s.tv.Remove(s.links);  // not the focused one: no event
  // Clearing removes the focused cell, which produces the final event with both ids 0.
  s.tv.Clear();
  // The removed node's handle is already gone when the event reports it.
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{0, row}, {row, cell}, {0, 0}}));
  EXPECT_FALSE(s.tv.FocusedNode().Valid());
  EXPECT_EQ(s.tv.RootCount(), 0u);
  EXPECT_EQ(s.tv.NodeCount(), 0u);
}

// In a single-select tree, focus set from code moves the selection with it. A multi-select tree
// keeps its selection and does not select the newly focused node.
TEST(TreeListTest, FocusingANodeFromCodeSelectsItUnlessTheTreeSelectsSeveral) {
  Sample s;
  s.tv.SetFocusedNode(s.row);
  s.tv.SetFocusedNode(s.cell);  // as a click on the page picks an element
  EXPECT_TRUE(s.cell.Selected());
  EXPECT_FALSE(s.row.Selected());
  EXPECT_EQ(s.tv.SelectionCount(), 1u);
  s.tv.SetMultiSelect(true);
  s.tv.Select(s.row, true);
  s.tv.SetFocusedNode(s.links);
  EXPECT_EQ(s.tv.SelectionCount(), 2u) << "a multi-select tree keeps its selection";
  EXPECT_FALSE(s.links.Selected());
}

// Click and context-menu events that name a node focus it first, so OnClick already sees the new
// focused node. The double click on the row that is already focused fires no focus event.
TEST(TreeListTest, ClickInputFocusesTheNodeBeforeRaisingClick) {
  Sample s;
  std::vector<std::string> order;
  s.tv.OnFocusedNodeChanged = [&](TreeList&, TreeNode, TreeNode to) {
    order.push_back("focus " + to.Text());
  };
  s.tv.OnClick = [&](Control&) { order.push_back("click " + s.tv.FocusedNode().Text()); };
  s.tv.OnDblClick = [&](Control&) { order.push_back("dblclick"); };
  Point at;
  s.tv.OnContextPopup = [&](Control&, Point p) { at = p; };

  EXPECT_TRUE(s.tv.HandleInput({{"type", "click"}, {"node", s.row.Id()}}));
  EXPECT_TRUE(s.tv.HandleInput({{"type", "dblclick"}, {"node", s.row.Id()}}));
  EXPECT_TRUE(
      s.tv.HandleInput({{"type", "contextmenu"}, {"node", s.cell.Id()}, {"x", 40}, {"y", 300}}));
  EXPECT_EQ(order, (std::vector<std::string>{"focus Row 1", "click Row 1", "dblclick",
                                             "focus Col 1 (Name)"}));
  // The context popup receives the x and y given in the event.
  EXPECT_EQ(at, (Point{40, 300}));
  EXPECT_TRUE(s.row.Selected() == false && s.cell.Selected());

  int stale = s.links.Id();
  s.tv.Remove(s.links);
  // The id of a removed node and a non-integer id both make HandleInput return false.
  EXPECT_FALSE(s.tv.HandleInput({{"type", "select"}, {"node", stale}}));
  EXPECT_FALSE(s.tv.HandleInput({{"type", "expand"}, {"node", "x"}}));
}

// First and Next walk depth-first, each parent before its children and before its later siblings.
// Prev of links steps back to cell, the deepest last node of the branch before it.
TEST(TreeListTest, DisplayOrderWalksParentsBeforeChildren) {
  Sample s;
  std::vector<std::string> texts;
  for (TreeNode n = s.tv.First(); n; n = n.Next()) texts.push_back(n.Text());
  EXPECT_EQ(texts, (std::vector<std::string>{"Frame 1 (top)", "Tables (1)", "Table", "Row 1",
                                             "Col 1 (Name)", "Links (0)"}));
  EXPECT_EQ(s.links.Prev(), s.cell);
  EXPECT_EQ(s.tables.Prev(), s.frame);
  EXPECT_FALSE(s.frame.Prev().Valid());
  EXPECT_EQ(s.tv.Last(), s.links);
}

// The selection keeps the order in which nodes were added. Removing a subtree drops its selected
// nodes and moves the later ones forward.
TEST(TreeListTest, MultipleSelectionKeepsOrderAndDropsRemovedNodes) {
  Sample s;
  s.tv.SetMultiSelect(true);
  s.tv.Select(s.row);
  s.tv.Select(s.frame, true);
  s.tv.Select(s.links, true);
  ASSERT_EQ(s.tv.SelectionCount(), 3u);
  EXPECT_EQ(s.tv.Selection(0), s.row);
  s.tv.Remove(s.table);  // takes the selected row with it
  EXPECT_EQ(s.tv.SelectionCount(), 2u);
  EXPECT_EQ(s.tv.Selection(0), s.frame);
  s.tv.Select(s.tables);  // without add: only this one
  EXPECT_EQ(s.tv.SelectionCount(), 1u);
  EXPECT_FALSE(s.frame.Selected());
}

// MoveTo refuses to put a node under its own descendant. An empty TreeNode as target makes the
// node a root, here the second one.
TEST(TreeListTest, MoveRefusesCyclesAndDropReportsNodes) {
  Sample s;
  EXPECT_FALSE(s.tv.MoveTo(s.tables, s.cell));
  EXPECT_TRUE(s.tv.MoveTo(s.row, TreeNode()));
  EXPECT_EQ(s.tv.RootCount(), 2u);
  EXPECT_EQ(s.row.Level(), 0);

  TreeNode target;
  std::vector<TreeNode> dropped;
  s.tv.OnDragDrop = [&](TreeList&, TreeNode t, std::vector<TreeNode> nodes) {
    target = t;
    dropped = std::move(nodes);
  };
  // A drop ends dragging and passes the target together with only those node ids that still
  // resolve; 999 names no node and is left out.
  s.tv.HandleInput({{"type", "dragstart"}});
  EXPECT_TRUE(s.tv.Dragging());
  s.tv.HandleInput({{"type", "drop"}, {"target", s.links.Id()}, {"nodes", {s.cell.Id(), 999}}});
  EXPECT_FALSE(s.tv.Dragging());
  EXPECT_EQ(target, s.links);
  EXPECT_EQ(dropped, std::vector<TreeNode>{s.cell});
}

// OnEditing can veto the start of editing, here for root nodes. An edit-end with accept false
// discards the typed text, while one carrying text commits it and raises OnEdited.
TEST(TreeListTest, InPlaceEditingCanBeRefusedOrCommitted) {
  Sample s;
  s.tv.OnEditing = [](TreeList&, TreeNode n, bool& allow) { allow = n.Level() > 0; };
  std::string edited;
  s.tv.OnEdited = [&](TreeList&, TreeNode, const std::string& text) { edited = text; };
  EXPECT_FALSE(s.tv.StartEditing(s.frame));
  ASSERT_TRUE(s.tv.HandleInput({{"type", "edit-start"}, {"node", s.row.Id()}}));
  EXPECT_EQ(s.tv.EditText(), "Row 1");
  s.tv.HandleInput({{"type", "edit-text"}, {"text", "Renamed"}});
  s.tv.HandleInput({{"type", "edit-end"}, {"accept", false}});
  EXPECT_EQ(s.row.Text(), "Row 1");
  s.tv.StartEditing(s.row);
  s.tv.HandleInput({{"type", "edit-end"}, {"text", "Renamed"}});
  EXPECT_EQ(s.row.Text(), "Renamed");
  EXPECT_EQ(edited, "Renamed");
}

// Adding 2001 nodes counts as a single change of the tree control, so the listener wakes once.
// Clear after the take wakes it again.
TEST(TreeListTest, ThousandsOfNodesAreOneChangeForTheDisplay) {
  TreeList tv("tv");
  int wakes = 0;
  TakeChanges();
  // The listener captures locals, so it is cleared at the end of the test.
  SetChangeListener([&] { ++wakes; });
  TreeNode group = tv.Add("Links");
  for (int i = 0; i < 2000; ++i) group.AddChild("link " + std::to_string(i)).SetValue(i + 1);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(TakeChanges().changed, std::vector<ControlId>{tv.Id()});
  EXPECT_EQ(tv.NodeCount(), 2001u);
  // Item(1999) is the last child, the one added with i = 1999, so its value is 1999 + 1 = 2000.
  EXPECT_EQ(group.Item(1999).Value(), 2000);
  tv.Clear();
  EXPECT_EQ(wakes, 2);
  SetChangeListener(nullptr);
}

}  // namespace
}  // namespace vt::widgets
