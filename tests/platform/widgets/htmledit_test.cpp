#include "platform/widgets/htmledit.h"

#include <gtest/gtest.h>

namespace vt::widgets {
namespace {

// A display opened beside the one that edits a document sees it but can never change it: neither
// its load, nor its document reports, nor its answers count.
TEST(HtmlEditTest, OnlyTheDisplayThatFirstShowsADocumentEditsIt) {
  HtmlEdit edit("DHTML");
  edit.SetDocumentHTML("<html><body><p>kept</p></body></html>");
  const Json generation = edit.Describe()["generation"];

  EXPECT_TRUE(edit.HandleInput({{"type", "loaded"}, {"generation", generation}, {"display", "A"}}));
  EXPECT_FALSE(
      edit.HandleInput({{"type", "loaded"}, {"generation", generation}, {"display", "B"}}));
  EXPECT_FALSE(edit.HandleInput({{"type", "document"},
                                 {"generation", generation},
                                 {"display", "B"},
                                 {"html", "<html><body><p>other</p></body></html>"}}));
  EXPECT_FALSE(edit.IsDirty());
  EXPECT_EQ(edit.DocumentHTML(), "<html><body><p>kept</p></body></html>");

  // The editing display reloaded (the same tab keeps its name) still edits.
  EXPECT_TRUE(edit.HandleInput({{"type", "loaded"}, {"generation", generation}, {"display", "A"}}));
  EXPECT_TRUE(edit.HandleInput({{"type", "document"},
                                {"generation", generation},
                                {"display", "A"},
                                {"html", "<html><body><p>typed</p></body></html>"}}));
  EXPECT_TRUE(edit.IsDirty());

  // A new document is edited by whichever display shows it first.
  edit.SetDocumentHTML("<html><body></body></html>");
  const Json next = edit.Describe()["generation"];
  EXPECT_TRUE(edit.HandleInput({{"type", "loaded"}, {"generation", next}, {"display", "B"}}));
  EXPECT_FALSE(edit.HandleInput({{"type", "loaded"}, {"generation", next}, {"display", "A"}}));
}

}  // namespace
}  // namespace vt::widgets
