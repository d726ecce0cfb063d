// The mirror of a document: every element named by its sourceIndex, nothing that could run.
#include <gtest/gtest.h>

#include "platform/dom/document.h"
#include "shell/mirror.h"

namespace vt::shell {
namespace {

// Creates the document at the given address before parsing. The address decides how the mirror
// treats relative, file: and about:blank addresses in every test below.
std::shared_ptr<dom::Document> Load(const std::string& html, const std::string& url) {
  auto doc = dom::Document::Create(url);
  doc->LoadSource(html);
  return doc;
}

// The mirror writes each element's sourceIndex as a data-vt-si attribute. The routing tests send
// it back from the display as "si".
TEST(MirrorTest, TagsEveryElementWithItsSourceIndex) {
  auto doc = Load("<table><tr><td id=a>1</td><td id=b>2</td></tr></table>", "http://x.test/p.html");
  std::string mirror = SerializeMirror(*doc);
  auto b = doc->getElementById("b");
  ASSERT_TRUE(b);
  // Checks the exact form of one cell: double-quoted values, the page's attributes first and the
  // index attribute after them.
  EXPECT_NE(
      mirror.find("<td id=\"b\" data-vt-si=\"" + std::to_string(b->sourceIndex()) + "\">2</td>"),
      std::string::npos)
      << mirror;
  // Every element of the document appears once with its own index.
  for (int i = 0; i < doc->ElementCount(); ++i)
    EXPECT_NE(mirror.find("data-vt-si=\"" + std::to_string(i) + "\""), std::string::npos) << i;
}

// The input mixes scripts, handler attributes, a meta refresh, script: addresses in mixed case
// with whitespace and a tab, srcdoc, a form action and formaction, and a data: document in an
// object.
TEST(MirrorTest, LeavesOutEverythingThatCouldRun) {
  auto doc = Load(
      "<head><meta http-equiv=refresh content='0;url=http://evil.test/'>"
      "<script>document.title='ran'</script></head>"
      "<body onload='go()'><a href=' JaVa\tscript:alert(1)' onclick='x()'>l</a>"
      "<img src=a.png onerror='y()'><iframe srcdoc='<script>z()</script>' "
      "src='http://ads.test/'></iframe>"
      "<form action='javascript:q()'><input formaction='vbscript:r'></form>"
      "<object data='data:text/html,<script>s()</script>'></object></body>",
      "http://x.test/dir/p.html");
  std::string mirror = SerializeMirror(*doc);
  // Host names and the mixed-case "JaVa" are banned as well as attribute names. So a value that
  // was only rewritten would still fail: the whole value has to be gone.
  for (const char* banned : {"onload", "onclick", "onerror", "javascript", "JaVa", "vbscript",
                             "srcdoc", "refresh", "evil.test", "ads.test", "data:text/html"})
    EXPECT_EQ(mirror.find(banned), std::string::npos) << banned << " in " << mirror;
  // The script stays as an inert data block, so the text and the numbering keep their shape.
  EXPECT_NE(mirror.find("<script type=\"text/x-vellumtrace-inert\""), std::string::npos) << mirror;
  // The iframe element stays so the numbering keeps its shape, but its source is replaced with
  // about:blank.
  EXPECT_NE(mirror.find("<iframe src=\"about:blank\""), std::string::npos) << mirror;
  EXPECT_NE(mirror.find("<img src=\"http://x.test/dir/a.png\""), std::string::npos) << mirror;
}

TEST(MirrorTest, EveryAddressIsAbsoluteAgainstThePageAndNoneNamesTheDisplay) {
  // The page's own base ("/"), relative addresses in attributes, srcset, style attributes and
  // style sheets all resolve against the page, never against the server that shows the mirror.
  auto web = Load(
      "<head><base href='/'><link rel=stylesheet href='style.css'>"
      "<style>@import 'more.css'; b{background:url(api/state)} i{background:url( \"q.png\" )}"
      "</style></head><body><img src='i.png' srcset='a.png 1x, /b.png 2x,c,d.png 480w'>"
      "<div style=\"background-image:url('file?path=/etc/passwd')\">x</div>"
      "<a href=''>self</a><svg><use href='#shape'/></svg>"
      "<a href='https://other.test/x' ping='/api/input' referrerpolicy='unsafe-url'>o</a>"
      "<meta name=referrer content=unsafe-url></body>",
      "http://x.test/d/p.html");
  std::string out = SerializeMirror(*web);
  for (const char* expected :
       {"<base href=\"http://x.test/\">", "href=\"http://x.test/style.css\"",
        "@import \"http://x.test/more.css\"", "url(\"http://x.test/api/state\")",
        "url(\"http://x.test/q.png\")", "src=\"http://x.test/i.png\"",
        "srcset=\"http://x.test/a.png 1x, http://x.test/b.png 2x, http://x.test/c%2Cd.png 480w\"",
        "style=\"background-image:url(&quot;http://x.test/file?path=/etc/passwd&quot;)\"",
        "<a href=\"http://x.test/\"", "href=\"#shape\"", "href=\"https://other.test/x\""})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in " << out;
  // One base only, the mirror's own; nothing that chooses the referrer or pings.
  EXPECT_EQ(out.find("<base"), out.rfind("<base")) << out;
  // Banning href="/" shows the page's own base value is gone. The ping, referrerpolicy and meta
  // referrer settings are dropped entirely.
  for (const char* banned : {"href=\"/\"", "referrer", "ping"})
    EXPECT_EQ(out.find(banned), std::string::npos) << banned << " in " << out;
}

TEST(MirrorTest, LocalPagesLoadTheirFilesThroughTheGivenRouteOnly) {
  auto local = Load(
      "<head><style>body{background:url(bg.gif)}</style></head>"
      "<body><img src='pic%20one.gif'><a href='/etc/x.html'>x</a>"
      "<img src='file:///data/app/_blank.gif'><img src='http://w.test/a.gif'></body>",
      "file:///data/app/page.html");
  std::string out = SerializeMirror(*local);
  // By default a local file goes through the display server's /file?path= route. The
  // percent-escape in the name is kept as written.
  EXPECT_NE(out.find("src=\"/file?path=/data/app/pic%20one.gif\""), std::string::npos) << out;
  EXPECT_NE(out.find("src=\"/file?path=/data/app/_blank.gif\""), std::string::npos) << out;
  // The root-relative href resolves against the file: page to /etc/x.html, outside the page's
  // directory, and still only as a route.
  EXPECT_NE(out.find("href=\"/file?path=/etc/x.html\""), std::string::npos) << out;
  EXPECT_NE(out.find("url(\"/file?path=/data/app/bg.gif\")"), std::string::npos) << out;
  // Web addresses on a local page pass through unchanged.
  EXPECT_NE(out.find("src=\"http://w.test/a.gif\""), std::string::npos) << out;
  // What is left relative resolves to a file: address, which the display never loads.
  EXPECT_NE(out.find("<base href=\"file:///data/app/page.html\">"), std::string::npos) << out;

  // A local_file callback replaces the default route. It receives each resolved file: address and
  // returns what to write; an empty answer drops the address. That is why the unmatched pictures
  // vanish and the style sheet's url() comes out as url("").
  MirrorOptions options;
  options.local_file = [](std::string_view url) {
    return url == "file:///data/app/_blank.gif" ? std::string("http://d.test/f?g=1") : "";
  };
  out = SerializeMirror(*local, options);
  EXPECT_NE(out.find("src=\"http://d.test/f?g=1\""), std::string::npos) << out;
  EXPECT_EQ(out.find("pic%20one"), std::string::npos) << out;
  EXPECT_EQ(out.find("/etc/x.html"), std::string::npos) << out;
  EXPECT_NE(out.find("url(\"\")"), std::string::npos) << out;

  // Without options of their own, mirrors use the route the shell set: the style sheet that
  // generated pages link (its file: address has one slash) and their pictures alike.
  SetLocalFileRoute([](std::string_view url) {
    return url == "file:/data/app/Vellumtrace.css" ? std::string("http://d.test/css") : "";
  });
  // An about:blank document counts as written by the program, so its file: addresses go through
  // the route like a local page's.
  auto generated = Load(
      "<head><link rel=stylesheet href=\"file:/data/app/Vellumtrace.css\"></head>"
      "<body><img src='file:///etc/passwd'></body>",
      "about:blank");
  out = SerializeMirror(*generated);
  // Cleared at once because the route is shared by every later mirror in the process that passes
  // no options.
  SetLocalFileRoute(nullptr);
  EXPECT_NE(out.find("href=\"http://d.test/css\""), std::string::npos) << out;
  EXPECT_EQ(out.find("passwd"), std::string::npos) << out;
}

TEST(MirrorTest, AWebPageNamesNoLocalFileToTheDisplay) {
  const std::string body =
      "<head><base href='file:///home/u/'><link rel=stylesheet href='file:///etc/style.css'>"
      "<style>p{background:url(file:///etc/bg.gif)}</style></head><body>"
      "<img src='file:///proc/self/fd/5'><img src='db.mdb'><object data='file:///etc/passwd'>"
      "</object><embed src='file:///etc/passwd'><video poster='file:///etc/p.png'></video>"
      "<img src='http://w.test/a.gif'></body>";
  // The page's file: base is replaced by about:blank. db.mdb, which would resolve against that
  // file: base, is dropped along with every other file: address.
  std::string out = SerializeMirror(*Load(body, "http://attacker.test/cats.html"));
  for (const char* banned : {"/file?", "file:", "/etc/", "/proc/", "db.mdb"})
    EXPECT_EQ(out.find(banned), std::string::npos) << banned << " in " << out;
  EXPECT_NE(out.find("<base href=\"about:blank\">"), std::string::npos) << out;
  EXPECT_NE(out.find("src=\"http://w.test/a.gif\""), std::string::npos) << out;
  // The same mark-up as a local page, or written by the program into a blank page, keeps them.
  for (const char* url : {"file:///home/u/cats.html", "about:blank"}) {
    // For a local page or an about:blank document, the same addresses go through /file?path=, and
    // db.mdb resolves against the file: base to /home/u/db.mdb.
    out = SerializeMirror(*Load(body, url));
    EXPECT_NE(out.find("href=\"/file?path=/etc/style.css\""), std::string::npos) << out;
    EXPECT_NE(out.find("src=\"/file?path=/home/u/db.mdb\""), std::string::npos) << out;
  }
}

TEST(MirrorTest, TextOfThePageNeverBecomesMarkup) {
  // Text the process holds as text, inside elements the display's browser may read as raw text
  // or as another namespace, must come out with no tag of its own.
  const char* payload =
      "&lt;/noscript&gt;&lt;/style&gt;&lt;/title&gt;&lt;/textarea&gt;"
      "&lt;meta http-equiv=refresh content=0&gt;&lt;img src=x onerror=1&gt;";
  std::string page = "<head><title>" + std::string(payload) + "</title></head><body>";
  for (const char* holder :
       {"noscript", "textarea", "xmp", "noembed", "noframes", "select", "p", "template"})
    page += "<" + std::string(holder) + ">" + payload + "</" + holder + ">";
  // An end tag inside an attribute value must stay inside the quoted, escaped value.
  page += "<p title='</noscript><meta http-equiv=refresh content=0>'>t</p>";
  // This nesting puts a style inside MathML, where a browser reading the mirror may take its
  // content as elements rather than raw text, so the text is written so that it has no tag either
  // way.
  page += std::string("<math><mtext><table><mglyph><style>") + payload +
          "</style></mglyph></table></mtext></math>";
  page += std::string("<svg><style>") + payload + "</style><desc>" + payload + "</desc></svg>";
  auto doc = Load(page + "</body>", "http://x.test/");
  std::string out = SerializeMirror(*doc);
  // The payload holds <meta and <img only as escaped text, so finding either one unescaped in the
  // output means text became mark-up.
  for (const char* banned : {"<meta", "<img"})
    EXPECT_EQ(out.find(banned), std::string::npos) << banned << " in " << out;
}

TEST(MirrorTest, RawTextCannotEndItsElementEarly) {
  // Trees another parser may hand over: raw text holding its own end tag, a style under foreign
  // content or under another raw-text element, and names no tokenizer could read back.
  auto doc = Load("<head></head><body><p id=p></p></body>", "http://x.test/");
  // The nodes are built directly rather than parsed, so the tree holds shapes the parser would
  // never produce.
  auto head = doc->head();
  auto style = dom::Element::Create("style");
  style->AppendChild(dom::Node::MakeText("a{} </STYLE ><meta http-equiv=refresh> b>c{}"));
  head->AppendChild(style);
  auto script = dom::Element::Create("script");
  script->AppendChild(dom::Node::MakeText("<!--<script></script><img src=x>"));
  head->AppendChild(script);
  auto p = doc->getElementById("p");
  auto math = dom::Element::Create("math", dom::Namespace::kMathMl);
  auto inner = dom::Element::Create("style");
  inner->AppendChild(dom::Node::MakeText("<img src=x onerror=1>"));
  math->AppendChild(inner);
  p->AppendChild(math);
  auto textarea = dom::Element::Create("textarea");
  auto nested = dom::Element::Create("style");
  nested->AppendChild(dom::Node::MakeText("</textarea><img src=y>"));
  textarea->AppendChild(nested);
  p->AppendChild(textarea);
  auto odd = dom::Element::Create("b");
  odd->setAttribute("x><img src=z", "1");
  p->AppendChild(odd);
  p->AppendChild(dom::Node::MakeComment("--><img src=c>--!><img src=d>"));

  std::string out = SerializeMirror(*doc);
  // Inside style, each "</" is written as "<\/", whatever its case or spacing, so no end tag can
  // close the element early. The rest of the text stays raw.
  EXPECT_NE(out.find("a{} <\\/STYLE ><meta http-equiv=refresh> b>c{}</style>"), std::string::npos)
      << out;
  // Inside script, "<!--" also becomes "<\!--" besides "</" becoming "<\/", because a comment
  // opener followed by a <script> tag changes where an HTML tokenizer ends the script.
  EXPECT_NE(out.find("<\\!--<script><\\/script><img src=x></script>"), std::string::npos) << out;
  // A style under MathML, and one below, under textarea, are written as escaped text rather than
  // raw text.
  EXPECT_NE(out.find("&lt;img src=x onerror=1&gt;"), std::string::npos) << out;
  EXPECT_NE(out.find("&lt;/textarea&gt;&lt;img src=y&gt;"), std::string::npos) << out;
  // An attribute name that could not be read back as one name is left out, so "img src=z" is
  // absent even in escaped form.
  EXPECT_EQ(out.find("img src=z"), std::string::npos) << out;
  // Comment text that would close the comment is broken up: "-->" becomes "- ->" and "--!>"
  // becomes "--! >", so the comment ends only at the mirror's own "-->".
  EXPECT_NE(out.find("<!--- -><img src=c>--! ><img src=d>--></p>"), std::string::npos) << out;
}

TEST(MirrorTest, EscapesTextAndAttributes) {
  auto doc =
      Load("<p title='a\"b&amp;c'>1 &lt; 2 &amp; 3</p><style>p>b{}</style>", "http://x.test/");
  std::string mirror = SerializeMirror(*doc);
  // Attribute values escape double quotes and ampersands. Text escapes < and &. Style content
  // stays raw, so "p>b{}" keeps its >.
  EXPECT_NE(mirror.find("title=\"a&quot;b&amp;c\""), std::string::npos) << mirror;
  EXPECT_NE(mirror.find(">1 &lt; 2 &amp; 3</p>"), std::string::npos) << mirror;
  EXPECT_NE(mirror.find("p>b{}</style>"), std::string::npos) << mirror;
}

TEST(MirrorTest, LeavesOutDocumentsThatRunAndScriptsFetchedForLater) {
  // Preloads count by what they fetch: a module preload and a preload as ' Script ' (trimmed, any
  // case) are dropped, while image and style sheet links stay. data: documents in embed, object
  // and links are dropped, whatever the spacing and case of "data:". A data: image in img is kept.
  auto doc = Load(
      "<head><link rel=modulepreload href=m.js><link rel='preload' as=' Script ' href=p.js>"
      "<link rel=preload as=image href=ok.png><link rel=stylesheet href=ok.css></head><body>"
      "<embed src=\"data:image/svg+xml,<svg onload='alert(1)'/>\">"
      "<object data=' DATA:image/svg+xml;base64,PHN2Zz4='></object>"
      "<a href='data:application/xhtml+xml,<x/>'>x</a><a href='data:text/xml,<x/>'>y</a>"
      "<img src=\"data:image/svg+xml,<svg/>\">"
      "<svg><a href='data:image/svg+xml,<svg/>'><text>z</text></a>"
      "<image href='#'><animate attributeName='href' values='a.png; b.png'/>"
      "<set attributeName=' xlink:href ' to='data:text/html,x'/></image>"
      "<rect fill='url(g.svg#p)' filter='url(#f)'/><style>@import 's.css';</style></svg>"
      "</body>",
      "http://x.test/d/p.html");
  std::string out = SerializeMirror(*doc);
  for (const char* banned : {"m.js", "p.js", "onload", "PHN2Zz4", "xhtml", "data:text/xml",
                             "<a href=\"data:image", " to=\""})
    EXPECT_EQ(out.find(banned), std::string::npos) << banned << " in " << out;
  // SMIL values are resolved one by one and rejoined with ";" without the space. A set that
  // targets an href is dropped whole, so no " to=" remains. A url() in SVG presentation attributes
  // is resolved, while the fragment-only #f stays.
  for (const char* expected :
       {"href=\"http://x.test/d/ok.png\"", "href=\"http://x.test/d/ok.css\"",
        "<img src=\"data:image/svg+xml,&lt;svg/&gt;\"",
        "values=\"http://x.test/d/a.png;http://x.test/d/b.png\"",
        "fill=\"url(&quot;http://x.test/d/g.svg#p&quot;)\"", "filter=\"url(&quot;#f&quot;)\"",
        "@import \"http://x.test/d/s.css\""})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in " << out;
}

// The editor's form of a page: what it shows loads nothing relative to the display, and the
// page's own mark-up stays beside it to be put back.
TEST(MirrorEditingTest, ShowsAddressesAbsoluteAndKeepsThePagesOwnBeside) {
  // The document is about:blank, so relative addresses can only resolve against the page's own
  // base.
  auto doc = Load(
      "<html><head><base href='http://x.test/d/'><meta http-equiv=refresh content='0;url=/api'>"
      "<style>p{background:url(bg.png)}</style><script>if(a<!--b)x()</script></head><body>"
      "<img src='rel.png' alt=a data-vt-parked-src='/api/state' data-vt-text=t>"
      "<svg><image xlink:href='svg.png'><animate attributeName=href values='smil.png'/></image>"
      "</svg><iframe srcdoc='<img src=n.png>' src='f.html'></iframe>"
      "<a href='#top' onclick='go()'>t</a></body></html>",
      "about:blank");
  // The editing form places each attribute that loads or runs under data-vt-parked-<name>, holding
  // its original value, beside a display copy with the address resolved when one can be. Style and
  // script keep their original text in data-vt-text.
  std::string out = SerializeForEditing(*doc);
  // Attributes the page already had under the editor's own prefixes are parked again, which
  // doubles the prefix, so putting them back cannot mistake them for the editor's. The iframe
  // loses srcdoc and src to parking and shows about:blank.
  for (const char* expected :
       {"<base data-vt-parked-href=\"http://x.test/d/\">",
        "<meta data-vt-parked-http-equiv=\"refresh\" data-vt-parked-content=\"0;url=/api\">",
        "<style data-vt-text=\"p{background:url(bg.png)}\">"
        "p{background:url(\"http://x.test/d/bg.png\")}</style>",
        "<script data-vt-text=\"if(a&lt;!--b)x()\">",
        "<img src=\"http://x.test/d/rel.png\" data-vt-parked-src=\"rel.png\" alt=\"a\" "
        "data-vt-parked-data-vt-parked-src=\"/api/state\" data-vt-parked-data-vt-text=\"t\">",
        "xlink:href=\"http://x.test/d/svg.png\" data-vt-parked-xlink:href=\"svg.png\"",
        "values=\"http://x.test/d/smil.png\" data-vt-parked-values=\"smil.png\"",
        "<iframe data-vt-parked-srcdoc=\"&lt;img src=n.png&gt;\" data-vt-parked-src=\"f.html\" "
        "src=\"about:blank\">",
        "<a href=\"#top\" data-vt-parked-onclick=\"go()\">"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in " << out;
  // Unlike the mirror, the editing form carries no index attributes, no live base and no inert
  // script type.
  for (const char* banned : {"data-vt-si", "<base href", "text/x-vellumtrace-inert"})
    EXPECT_EQ(out.find(banned), std::string::npos) << banned << " in " << out;

  // Without a base, a relative address has nothing to resolve against: only parked.
  auto bare = Load("<p><img src='rel.png'></p>", "about:blank");
  // With no base on an about:blank page, the picture keeps only its parked source and shows no src
  // at all.
  out = SerializeForEditing(*bare);
  EXPECT_NE(out.find("<img data-vt-parked-src=\"rel.png\">"), std::string::npos) << out;
}

}  // namespace
}  // namespace vt::shell
