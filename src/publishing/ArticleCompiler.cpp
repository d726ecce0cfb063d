/*
 * Turns a snippet and its subtree in the snippet tree into one article of mark-up, and builds the
 * local addresses that show a snippet or such an article. ArticleSections walks the tree from the
 * node whose value column holds the snippet ID and reads each node's row from the session's
 * SNIPPETS table. CompileSnippets lays those sections out, optionally behind a table of contents
 * whose links match the "snippet-<id>" anchors it puts before each snippet.
 */
#include "publishing/ArticleCompiler.h"

#include <stdexcept>

#include "core/myDOM.h"
#include "core/privatehost.h"
#include "platform/ado/table.h"
#include "platform/widgets/treelist.h"
#include "publishing/PageTemplate.h"
#include "storage/urlRecords.h"

namespace vt {
namespace {

// One snippet as a heading row over a content row, followed by two empty paragraphs.
void AppendSnippet(std::string& out, const std::string& name, const std::string& source_url,
                   const std::string& markup) {
  out += "<table width=\"100%\" border=0>";
  out += "<tr><td class=chead>";
  out += "<b>";
  out += EscapeHtmlText(name);
  out += "</b>";
  out += "<br>";
  out += EscapeHtmlText(source_url);
  out += " ";
  out += ", keywords, description, date created";
  out += "</td></tr>";
  out += "<tr><td>";
  out += markup;
  out += "</td></tr>";
  out += "</table>";
  out += "<p><p>";
}

// The names of the article's snippets, each a link to its place, indented by depth.
std::string TableOfContents(const std::vector<ArticleSection>& sections) {
  // Each entry is indented 16 pixels per level below the start snippet, e.g. depth 2 gives
  // margin-left:32px; the links only work when CompileSnippets also writes its anchors, which it
  // does under the same option.
  std::string out = "<div class=toc><b>Contents</b><ul>";
  for (const ArticleSection& s : sections) {
    out += "<li style=\"margin-left:" + std::to_string(s.depth * 16) + "px\"><a href=\"#snippet-" +
           std::to_string(s.id) + "\">" + EscapeHtmlText(s.name) + "</a></li>";
  }
  out += "</ul></div><p>";
  return out;
}

widgets::TreeNode FindSnippetNode(const widgets::TreeList& tree, std::int32_t snippet_id) {
  // The value column holds the ID as decimal text, so this is an exact text match; with duplicate
  // IDs the first node in display order wins.
  return tree.FindByText(1, std::to_string(snippet_id));
}

}  // namespace

std::vector<ArticleSection> ArticleSections(TmyDOM& session, widgets::TreeList& tree,
                                            std::int32_t snippet_id) {
  std::vector<ArticleSection> sections;
  const widgets::TreeNode start = FindSnippetNode(tree, snippet_id);
  const int start_level = start ? start.Level() : 0;
  // The walk follows the tree's display order and stops at the first node outside the start
  // node's subtree, so the nodes after the subtree are never part of the article, even when the
  // start node is the last of its siblings.
  for (widgets::TreeNode node = start; node && (node == start || start.IsAncestorOf(node));
       node = node.Next()) {
    // Checked per node, so a table that is not open only raises when there is a node to read; an
    // unknown ID still gives an empty result.
    if (session.SNIPPETS == nullptr) throw std::runtime_error("Table SNIPPETS is not open");
    ado::Table& snippets = *session.SNIPPETS;
    ArticleSection section;
    section.id = node.Value();
    // Depth is relative: the start node is 0 whatever its level in the tree, its children 1.
    section.depth = node.Level() - start_level;
    // When no row has the node's ID, the section keeps its ID and depth but has an empty name,
    // source and mark-up.
    if (snippets.Locate("ID", ado::Variant(node.Value()), ado::loCaseInsensitive)) {
      section.markup = snippets.FieldByName("Snippet").AsString();
      section.name = snippets.FieldByName("Name").AsString();
      ado::Variant url_id = snippets.FieldByName("URL_ID").Value();
      // A null URL_ID leaves source_url empty, so the heading shows nothing after its line break.
      if (!url_id.IsNull()) section.source_url = GetUrlById(session, url_id.AsInteger());
    }
    sections.push_back(std::move(section));
  }
  return sections;
}

std::string CompileSnippets(TmyDOM& session, widgets::TreeList& tree, std::int32_t snippet_id,
                            const ArticleOptions& options) {
  const std::vector<ArticleSection> sections = ArticleSections(session, tree, snippet_id);
  std::string out;
  // The contents block appears only when there is at least one section, so an unknown ID gives
  // exactly "".
  if (options.table_of_contents && !sections.empty()) out += TableOfContents(sections);
  for (const ArticleSection& s : sections) {
    if (options.table_of_contents) out += "<a id=\"snippet-" + std::to_string(s.id) + "\"></a>";
    AppendSnippet(out, s.name, s.source_url, s.markup);
  }
  session.SetStatusText("Compiled " + std::to_string(sections.size()) + " snippets");
  return out;
}

std::string CompileSnippets(TmyDOM& session, std::int32_t snippet_id,
                            const ArticleOptions& options) {
  // A SnippetTree that is null or not a TreeList fails the cast and ends in the exception below.
  auto* tree = dynamic_cast<widgets::TreeList*>(session.SnippetTree);
  if (tree == nullptr) throw std::runtime_error("The snippet tree is not available");
  return CompileSnippets(session, *tree, snippet_id, options);
}

std::string SnippetViewUrl(TmyDOM* /*session*/, std::int32_t snippet_id) {
  // The ID goes in as signed decimal, e.g. 42 gives "?id=42"; the session pointer is ignored, so
  // null is accepted.
  return "http://" + std::string(kPrivateHost) + "/viewsnippet" +
         "?id=" + std::to_string(snippet_id);
}

void ViewSnippetInNewWindow(TmyDOM& session, std::int32_t snippet_id) {
  session.OpenInNewWindow(SnippetViewUrl(&session, snippet_id));
}

std::string CompiledArticleUrl(std::int32_t snippet_id) {
  return "http://" + std::string(kPrivateHost) + "/compilesnippets" +
         "?id=" + std::to_string(snippet_id);
}

void CompileSnippetsInNewWindow(TmyDOM& session, std::int32_t snippet_id) {
  session.OpenInNewWindow(CompiledArticleUrl(snippet_id));
}

}  // namespace vt
