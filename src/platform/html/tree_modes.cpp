// The insertion modes of tree construction, one function each (characters are handled in
// TreeConstruction::ProcessChars).
#include <algorithm>
#include <iterator>

#include "platform/html/foreign.h"
#include "platform/html/tree_construction.h"
#include "platform/text/utf8.h"

namespace vt::html {

using dom::Element;
using dom::Namespace;
using dom::Node;
using dom::TreeBuilder;
using K = Token::Kind;
using M = TreeConstruction::Mode;
using S = Tokenizer::State;
using enum Tag;

namespace {

bool IsStart(const Token& t, Tag tag) {
  return t.kind == K::kStartTag && t.tag == tag;
}
bool IsEnd(const Token& t, Tag tag) {
  return t.kind == K::kEndTag && t.tag == tag;
}
// Linear search of the list, so an empty list always yields false.
bool OneOf(Tag tag, std::initializer_list<Tag> tags) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}
bool IsStartOf(const Token& t, std::initializer_list<Tag> tags) {
  return t.kind == K::kStartTag && OneOf(t.tag, tags);
}
bool IsEndOf(const Token& t, std::initializer_list<Tag> tags) {
  return t.kind == K::kEndTag && OneOf(t.tag, tags);
}

// Folds only ASCII 'A'-'Z' by adding 32, so bytes of multibyte UTF-8 sequences are compared
// unchanged. For example, "HIDDEN" matches "hidden" because 'H' (72) becomes 104, which is 'h'.
// Strings of different byte lengths fail before any byte is compared.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Builds a start tag with no attributes and a default self_closing flag, for end tags that must be
// reprocessed as start tags, such as </br>.
Token FakeStartTag(Tag tag, std::string name) {
  Token t;
  t.kind = K::kStartTag;
  t.tag = tag;
  t.name = std::move(name);
  return t;
}

}  // namespace

// Comments before anything else go directly under the document. A doctype records its ids in info_
// and moves to before-html. Any other token marks the document as quirks and is reprocessed. For
// example, a document that begins with "<p>" and has no doctype ends up in quirks mode.
void TreeConstruction::Initial(Token& t) {
  switch (t.kind) {
    case K::kComment:
      return InsertComment(std::move(t.data), document_);
    case K::kDoctype: {
      // The quirks mode is derived from the doctype token before its fields are copied into info_.
      SetQuirksFromDoctype(t);
      info_.has_doctype = true;
      info_.doctype_has_public = t.has_public;
      info_.doctype_has_system = t.has_system;
      info_.doctype_public_id = t.public_id;
      info_.doctype_system_id = t.system_id;
      TreeBuilder::InsertRaw(document_, TreeBuilder::MakeDoctype(t.name), nullptr);
      mode_ = M::kBeforeHtml;
      return;
    }
    default:
      info_.mode = DocumentInfo::Mode::kQuirks;
      mode_ = M::kBeforeHtml;
      // The same token is reprocessed in before-html, which then creates the implied html element.
      return ProcessIn(mode_, t);
  }
}

void TreeConstruction::BeforeHtml(Token& t) {
  // A doctype after the initial mode is dropped.
  if (t.kind == K::kDoctype) return;
  if (t.kind == K::kComment) return InsertComment(std::move(t.data), document_);
  if (IsStart(t, html_)) {
    auto e = CreateElement(t, Namespace::kHtml);
    Element* raw = e.get();
    TreeBuilder::InsertRaw(document_, std::move(e), nullptr);
    Push(raw);
    mode_ = M::kBeforeHead;
    return;
  }
  // Only </head>, </body>, </html> and </br> get past this check to create an implied root; all
  // other end tags are dropped here.
  if (t.kind == K::kEndTag && !OneOf(t.tag, {head_, body_, html_, br_})) return;
  // An implied root html element has no attributes; its tag id is narrowed to the 16-bit form
  // NewElement takes.
  auto e = TreeBuilder::NewElement("html", Namespace::kHtml, static_cast<std::uint16_t>(html_), {});
  Element* raw = e.get();
  TreeBuilder::InsertRaw(document_, std::move(e), nullptr);
  Push(raw);
  mode_ = M::kBeforeHead;
  // After the implied root is pushed, the token that triggered it is handled again in before-head.
  ProcessIn(mode_, t);
}

void TreeConstruction::BeforeHead(Token& t) {
  if (t.kind == K::kComment) return InsertComment(std::move(t.data));
  if (t.kind == K::kDoctype) return;
  // A second <html> is handed to InBody, which copies any new attributes onto the root element
  // open_[0].
  if (IsStart(t, html_)) return InBody(t);
  if (IsStart(t, head_)) {
    // head_element_ is kept so that AfterHead can push the head again for late head-only elements.
    head_element_ = InsertHtmlElement(t);
    mode_ = M::kInHead;
    return;
  }
  if (t.kind == K::kEndTag && !OneOf(t.tag, {head_, body_, html_, br_})) return;
  // An implied head is inserted with no attributes when the document skips <head>.
  head_element_ = InsertHtmlElement(head_, "head");
  mode_ = M::kInHead;
  ProcessIn(mode_, t);
}

void TreeConstruction::InHead(Token& t) {
  if (t.kind == K::kComment) return InsertComment(std::move(t.data));
  if (t.kind == K::kDoctype) return;
  if (t.kind == K::kStartTag) {
    switch (t.tag) {
      case html_:
        return InBody(t);
      case base_:
      case basefont_:
      case bgsound_:
      case link_:
      case meta_:
        // Void head elements are inserted and popped at once, so they never stay on the stack of
        // open elements.
        InsertHtmlElement(t);
        Pop();
        return;
      case title_:
        // Title text is tokenized in the RCDATA state, while style, noframes and script below use
        // raw text or script states.
        return GenericTextElement(t, S::kRcdata);
      case noscript_:
        InsertHtmlElement(t);
        mode_ = M::kInHeadNoscript;
        return;
      case noframes_:
      case style_:
        return GenericTextElement(t, S::kRawtext);
      case script_:
        return GenericTextElement(t, S::kScriptData);
      case template_:
        // A template that becomes a declarative shadow root is pushed without being inserted into
        // the tree. In either case a formatting marker and a template mode follow.
        if (!AttachDeclarativeShadowRoot(t)) InsertHtmlElement(t);
        InsertMarker();
        frameset_ok_ = false;
        mode_ = M::kInTemplate;
        // template_modes_ is pushed here and popped again on </template> or at end of file.
        template_modes_.push_back(M::kInTemplate);
        return;
      // A second <head> start tag is ignored.
      case head_:
        return;
      default:
        break;
    }
  } else if (t.kind == K::kEndTag) {
    switch (t.tag) {
      case head_:
        Pop();
        mode_ = M::kAfterHead;
        return;
      case body_:
      case html_:
      case br_:
        // </body>, </html> and </br> leave the switch and take the pop-head path at the end of the
        // method.
        break;
      case template_:
        // A stray </template> with no template on the stack is ignored.
        if (!OnStack(template_)) return;
        GenerateAllImpliedEndTagsThoroughly();
        PopUntil(template_);
        ClearFormattingToMarker();
        // The stack is checked first, so an unbalanced </template> never pops an empty vector.
        if (!template_modes_.empty()) template_modes_.pop_back();
        ResetInsertionMode();
        return;
      default:
        return;
    }
  }
  // Any other token closes the head, switches to after-head and is reprocessed there.
  Pop();
  mode_ = M::kAfterHead;
  ProcessIn(mode_, t);
}

// A template that declares a shadow root for the element it is in goes on the stack but not in
// the tree: its content is the host's shadow tree.
bool TreeConstruction::AttachDeclarativeShadowRoot(Token& t) {
  // When the option is off, every template is inserted as an ordinary element.
  if (!options_.declarative_shadow_roots) return false;
  const std::string* mode = t.Attr("shadowrootmode");
  // A missing shadowrootmode attribute, or any value other than open or closed (in any case),
  // makes this an ordinary template.
  if (!mode || !(EqualsIgnoreCase(*mode, "open") || EqualsIgnoreCase(*mode, "closed"))) {
    return false;
  }
  Element* host = AdjustedCurrent();
  // The root html element and non-HTML elements cannot host a shadow root.
  if (host == open_[0] || host->ns() != Namespace::kHtml) return false;
  const std::string& name = host->localName();
  static constexpr Tag kHosts[] = {article_, aside_, blockquote_, body_, div_,     footer_,
                                   h1_,      h2_,    h3_,         h4_,   h5_,      h6_,
                                   header_,  main_,  nav_,        p_,    section_, span_};
  // A host qualifies if its local name contains a hyphen, such as "my-card", or if its tag is in
  // kHosts. For example, "table" fails both tests.
  bool valid = name.find('-') != std::string::npos ||
               std::find(std::begin(kHosts), std::end(kHosts), TagOf(host)) != std::end(kHosts);
  // insert fails when the host already has a shadow root, so a second declarative template on the
  // same host becomes an ordinary template.
  if (!valid || !shadow_hosts_.insert(host).second) return false;
  // The template is owned by detached_ while the stack holds only its raw pointer, which keeps it
  // alive without a parent in the tree.
  dom::ElementPtr templ = CreateElement(t, Namespace::kHtml);
  Push(templ.get());
  detached_.push_back(std::move(templ));
  return true;
}

void TreeConstruction::InHeadNoscript(Token& t) {
  if (t.kind == K::kDoctype) return;
  if (IsStart(t, html_)) return InBody(t);
  if (IsEnd(t, noscript_)) {
    Pop();
    mode_ = M::kInHead;
    return;
  }
  // Comments and these start tags are handled exactly as in head, while noscript stays open.
  if (t.kind == K::kComment ||
      IsStartOf(t, {basefont_, bgsound_, link_, meta_, noframes_, style_})) {
    return InHead(t);
  }
  // Nested <head> and <noscript> start tags are dropped.
  if (IsStartOf(t, {head_, noscript_})) return;
  // End tags other than </br> are dropped; </br> falls through and closes the noscript.
  if (t.kind == K::kEndTag && t.tag != br_) return;
  // Anything else pops the noscript and is reprocessed in head.
  Pop();
  mode_ = M::kInHead;
  ProcessIn(mode_, t);
}

void TreeConstruction::AfterHead(Token& t) {
  if (t.kind == K::kComment) return InsertComment(std::move(t.data));
  if (t.kind == K::kDoctype) return;
  if (t.kind == K::kStartTag) {
    switch (t.tag) {
      case html_:
        return InBody(t);
      case body_:
        InsertHtmlElement(t);
        // After an explicit <body>, a later <frameset> is ignored.
        frameset_ok_ = false;
        mode_ = M::kInBody;
        return;
      // A frameset start tag here creates the frameset directly, without any body.
      case frameset_:
        InsertHtmlElement(t);
        mode_ = M::kInFrameset;
        return;
      case base_:
      case basefont_:
      case bgsound_:
      case link_:
      case meta_:
      case noframes_:
      case script_:
      case style_:
      case template_:
      case title_: {
        // The head is pushed back on the stack so that the element is inserted inside it.
        // Afterwards the head is removed by index rather than popped, because InHead may leave a
        // title, script or template above it on the stack.
        Element* head = head_element_;
        Push(head);
        InHead(t);
        int at = StackIndexOf(head);
        if (at >= 0) RemoveFromStack(static_cast<std::size_t>(at));
        return;
      }
      case head_:
        return;
      default:
        break;
    }
  } else if (t.kind == K::kEndTag) {
    // </template> after the head uses the in-head handling.
    if (t.tag == template_) return InHead(t);
    // End tags other than </body>, </html> and </br> are dropped.
    if (!OneOf(t.tag, {body_, html_, br_})) return;
  }
  // An implied body leaves frameset_ok_ unchanged, unlike an explicit <body>, so a later
  // <frameset> can still replace it.
  InsertHtmlElement(body_, "body");
  mode_ = M::kInBody;
  ProcessIn(mode_, t);
}

void TreeConstruction::InBody(Token& t) {
  switch (t.kind) {
    case K::kComment:
      return InsertComment(std::move(t.data));
    case K::kDoctype:
      return;
    case K::kStartTag:
      return InBodyStart(t);
    case K::kEndTag:
      return InBodyEnd(t);
    case K::kEof:
      // At end of file with templates still open, InTemplate pops them one by one. Otherwise
      // nothing more is done.
      if (!template_modes_.empty()) return InTemplate(t);
      return;  // stop parsing
    case K::kCharacters:
      return ProcessChars(M::kInBody, t.data);
  }
}

void TreeConstruction::InBodyStart(Token& t) {
  switch (t.tag) {
    case html_:
      // An <html> start tag inside a template is ignored. Otherwise its attributes that the root
      // lacks are added to open_[0].
      if (OnStack(template_)) return;
      return AddMissingAttributes(open_[0], t.attrs);
    case base_:
    case basefont_:
    case bgsound_:
    case link_:
    case meta_:
    case noframes_:
    case script_:
    case style_:
    case template_:
    case title_:
      return InHead(t);
    case body_:
      // Attributes are merged into a body only when the second stack entry is the body and no
      // template is open.
      if (open_.size() < 2 || !IsHtml(open_[1], body_) || OnStack(template_)) return;
      frameset_ok_ = false;
      return AddMissingAttributes(open_[1], t.attrs);
    case frameset_: {
      // A frameset can replace the body only while frameset_ok_ is still true.
      if (open_.size() < 2 || !IsHtml(open_[1], body_) || !frameset_ok_) return;
      // The list of formatting elements may still name elements of the body: keep them alive.
      detached_.push_back(TreeBuilder::DetachRaw(open_[1]));
      while (open_.size() > 1) Pop();
      // The frameset goes under the root html element, which is all that remains on the stack.
      InsertHtmlElement(t);
      mode_ = M::kInFrameset;
      return;
    }
    case address_:
    case article_:
    case aside_:
    case blockquote_:
    case center_:
    case details_:
    case dialog_:
    case dir_:
    case div_:
    case dl_:
    case fieldset_:
    case figcaption_:
    case figure_:
    case footer_:
    case header_:
    case hgroup_:
    case main_:
    case menu_:
    case nav_:
    case ol_:
    case p_:
    case search_:
    case section_:
    case summary_:
    case ul_:
      // Block-level starts close an open p in button scope first. For example, "<p>a<div>" makes
      // the p and the div siblings.
      if (InScope(p_, Scope::kButton)) ClosePElement();
      InsertHtmlElement(t);
      return;
    case h1_:
    case h2_:
    case h3_:
    case h4_:
    case h5_:
    case h6_:
      if (InScope(p_, Scope::kButton)) ClosePElement();
      // A heading started directly inside another heading pops the earlier one, so "<h1><h2>"
      // gives sibling headings.
      if (Current()->ns() == Namespace::kHtml &&
          OneOf(TagOf(Current()), {h1_, h2_, h3_, h4_, h5_, h6_})) {
        Pop();
      }
      InsertHtmlElement(t);
      return;
    case pre_:
    case listing_:
      if (InScope(p_, Scope::kButton)) ClosePElement();
      InsertHtmlElement(t);
      // skip_newline_ lets a line feed right after the start tag be dropped.
      skip_newline_ = true;
      frameset_ok_ = false;
      return;
    case form_: {
      // A second form is ignored while form_element_ is set and no template is open. Inside a
      // template the form is inserted but not recorded.
      if (form_element_ && !OnStack(template_)) return;
      if (InScope(p_, Scope::kButton)) ClosePElement();
      Element* e = InsertHtmlElement(t);
      if (!OnStack(template_)) form_element_ = e;
      return;
    }
    case li_:
    case dd_:
    case dt_: {
      frameset_ok_ = false;
      // Walks the stack from the top looking for an open item of the same kind, and stops at any
      // special element other than address, div or p. For example, with stack html, body, ul, li
      // and a new <li>, the old li is found on top and popped, so the two items become siblings.
      for (std::size_t i = open_.size(); i-- > 0;) {
        Element* node = open_[i];
        Tag nt = TagOf(node);
        bool match =
            node->ns() == Namespace::kHtml && (t.tag == li_ ? nt == li_ : (nt == dd_ || nt == dt_));
        if (match) {
          GenerateImpliedEndTags(nt);
          PopUntil(nt);
          break;
        }
        if (IsSpecial(node) && !IsHtml(node, address_) && !IsHtml(node, div_) &&
            !IsHtml(node, p_)) {
          break;
        }
      }
      if (InScope(p_, Scope::kButton)) ClosePElement();
      InsertHtmlElement(t);
      return;
    }
    case plaintext_:
      if (InScope(p_, Scope::kButton)) ClosePElement();
      InsertHtmlElement(t);
      // Once the tokenizer is in the plaintext state, the rest of the input becomes text of this
      // element.
      tokenizer_.SetState(S::kPlaintext);
      return;
    case button_:
      // A nested <button> first closes the button already in scope.
      if (InScope(button_)) {
        GenerateImpliedEndTags();
        PopUntil(button_);
      }
      ReconstructFormatting();
      InsertHtmlElement(t);
      frameset_ok_ = false;
      return;
    case a_: {
      // Scans the active formatting list from the end back to the last marker, which is a null
      // entry, looking for an open a. If one is found, a fake </a> is run through the adoption
      // agency, so "<a>1<a>2" yields two sibling links.
      for (std::size_t i = afe_.size(); i-- > 0;) {
        Element* e = afe_[i];
        if (!e) break;
        if (IsHtml(e, a_)) {
          Token end;
          end.kind = K::kEndTag;
          end.tag = a_;
          end.name = "a";
          // When AdoptionAgency returns false, the fake end tag is handled by AnyOtherEndTag
          // instead.
          if (!AdoptionAgency(end)) AnyOtherEndTag(end);
          // Both indexes are looked up again after the adoption agency, and an index of -1 means
          // the element is already gone from that list.
          int fi = FormattingIndexOf(e);
          if (fi >= 0) afe_.erase(afe_.begin() + fi);
          int si = StackIndexOf(e);
          if (si >= 0) RemoveFromStack(static_cast<std::size_t>(si));
          break;
        }
      }
      ReconstructFormatting();
      PushFormatting(InsertHtmlElement(t));
      return;
    }
    case b_:
    case big_:
    case code_:
    case em_:
    case font_:
    case i_:
    case s_:
    case small_:
    case strike_:
    case strong_:
    case tt_:
    case u_:
      ReconstructFormatting();
      PushFormatting(InsertHtmlElement(t));
      return;
    case nobr_:
      ReconstructFormatting();
      // A nested nobr closes the earlier one through the adoption agency and then rebuilds
      // formatting before inserting the new one.
      if (InScope(nobr_)) {
        Token end;
        end.kind = K::kEndTag;
        end.tag = nobr_;
        end.name = "nobr";
        if (!AdoptionAgency(end)) AnyOtherEndTag(end);
        ReconstructFormatting();
      }
      PushFormatting(InsertHtmlElement(t));
      return;
    case applet_:
    case marquee_:
    case object_:
      ReconstructFormatting();
      InsertHtmlElement(t);
      // The marker stops formatting elements opened inside from leaking out.
      // ClearFormattingToMarker removes it again at the matching end tag.
      InsertMarker();
      frameset_ok_ = false;
      return;
    case table_:
      // In quirks mode a table may nest inside an open p; in other modes the p is closed first.
      if (info_.mode != DocumentInfo::Mode::kQuirks && InScope(p_, Scope::kButton)) {
        ClosePElement();
      }
      InsertHtmlElement(t);
      frameset_ok_ = false;
      mode_ = M::kInTable;
      return;
    case area_:
    case br_:
    case embed_:
    case img_:
    case keygen_:
    case wbr_:
      ReconstructFormatting();
      InsertHtmlElement(t);
      Pop();
      frameset_ok_ = false;
      return;
    case input_: {
      // In a fragment whose context is select, an input start tag is dropped entirely.
      if (fragment_ && IsHtml(context_.get(), select_)) return;
      if (InScope(select_)) PopUntil(select_);
      ReconstructFormatting();
      const std::string* type = t.Attr("type");
      // Only an input whose type is "hidden", in any case, leaves frameset_ok_ untouched.
      bool hidden = type && EqualsIgnoreCase(*type, "hidden");
      InsertHtmlElement(t);
      Pop();
      if (!hidden) frameset_ok_ = false;
      return;
    }
    case param_:
    case source_:
    case track_:
      InsertHtmlElement(t);
      Pop();
      return;
    case hr_:
      if (InScope(p_, Scope::kButton)) ClosePElement();
      // Inside a select, an hr first generates implied end tags, which closes open options.
      if (InScope(select_)) GenerateImpliedEndTags();
      InsertHtmlElement(t);
      Pop();
      frameset_ok_ = false;
      return;
    case image_:
      // <image> is renamed to img in both the tag and the name, then reprocessed.
      t.tag = img_;
      t.name = "img";
      return InBodyStart(t);
    case textarea_:
      InsertHtmlElement(t);
      skip_newline_ = true;
      // The tokenizer switches to RCDATA. original_mode_ saves the current mode so that Text can
      // restore it at the closing tag.
      tokenizer_.SetState(S::kRcdata);
      original_mode_ = mode_;
      frameset_ok_ = false;
      mode_ = M::kText;
      return;
    case xmp_:
      if (InScope(p_, Scope::kButton)) ClosePElement();
      ReconstructFormatting();
      frameset_ok_ = false;
      return GenericTextElement(t, S::kRawtext);
    case iframe_:
      frameset_ok_ = false;
      return GenericTextElement(t, S::kRawtext);
    case noembed_:
      return GenericTextElement(t, S::kRawtext);
    case select_:
      // In a fragment whose context is select, a nested <select> start tag is ignored.
      if (fragment_ && IsHtml(context_.get(), select_)) return;
      if (InScope(select_)) {
        // A nested select closes the open one, and the new select is not inserted.
        PopUntil(select_);
        return;
      }
      ReconstructFormatting();
      InsertHtmlElement(t);
      frameset_ok_ = false;
      return;
    case option_:
      if (InScope(select_)) {
        // optgroup is passed to the implied end tag generation so that an open optgroup survives a
        // new option.
        GenerateImpliedEndTags(optgroup_);
      } else if (CurrentIs(option_)) {
        Pop();
      }
      ReconstructFormatting();
      InsertHtmlElement(t);
      return;
    case optgroup_:
      if (InScope(select_)) {
        GenerateImpliedEndTags();
      } else if (CurrentIs(option_)) {
        Pop();
      }
      ReconstructFormatting();
      InsertHtmlElement(t);
      return;
    case rb_:
    case rtc_:
      if (InScope(ruby_)) GenerateImpliedEndTags();
      InsertHtmlElement(t);
      return;
    case rp_:
    case rt_:
      // rtc is passed so that an open rtc stays around a new rp or rt.
      if (InScope(ruby_)) GenerateImpliedEndTags(rtc_);
      InsertHtmlElement(t);
      return;
    case math_:
      ReconstructFormatting();
      // MathML and SVG attributes are adjusted before insertion. A self-closing tag is popped at
      // once, so it gets no children.
      AdjustMathMlAttributes(t.attrs);
      InsertForeignElement(t, Namespace::kMathMl);
      if (t.self_closing) Pop();
      return;
    case svg_:
      ReconstructFormatting();
      AdjustSvgAttributes(t.attrs);
      InsertForeignElement(t, Namespace::kSvg);
      if (t.self_closing) Pop();
      return;
    case caption_:
    case col_:
    case colgroup_:
    case frame_:
    case head_:
    case tbody_:
    case td_:
    case tfoot_:
    case th_:
    case thead_:
    case tr_:
      // Table parts, frame and head start tags have no meaning in body and are dropped.
      return;
    default:
      ReconstructFormatting();
      InsertHtmlElement(t);
      return;
  }
}

void TreeConstruction::InBodyEnd(Token& t) {
  switch (t.tag) {
    case template_:
      return InHead(t);
    case body_:
      // </body> only changes the mode; the body stays on the stack.
      if (!InScope(body_)) return;
      mode_ = M::kAfterBody;
      return;
    case html_:
      if (!InScope(body_)) return;
      mode_ = M::kAfterBody;
      // </html> also switches to after-body and is then handled again in that mode.
      return ProcessIn(mode_, t);
    case address_:
    case article_:
    case aside_:
    case blockquote_:
    case button_:
    case center_:
    case details_:
    case dialog_:
    case dir_:
    case div_:
    case dl_:
    case fieldset_:
    case figcaption_:
    case figure_:
    case footer_:
    case header_:
    case hgroup_:
    case listing_:
    case main_:
    case menu_:
    case nav_:
    case ol_:
    case pre_:
    case search_:
    case section_:
    case select_:
    case summary_:
    case ul_:
      // An end tag with no matching element in scope is ignored. Otherwise implied end tags are
      // generated and the stack is popped through the element.
      if (!InScope(t.tag)) return;
      GenerateImpliedEndTags();
      PopUntil(t.tag);
      return;
    case form_:
      if (!OnStack(template_)) {
        Element* node = form_element_;
        // form_element_ is cleared before the scope check, so even an ignored </form> forgets the
        // form.
        form_element_ = nullptr;
        if (!node || !ElementInScope(node)) return;
        GenerateImpliedEndTags();
        int at = StackIndexOf(node);
        // Only the form itself is removed from the stack. For example, in "<form><div></form>" the
        // div stays open.
        if (at >= 0) RemoveFromStack(static_cast<std::size_t>(at));
      } else {
        if (!InScope(form_)) return;
        GenerateImpliedEndTags();
        PopUntil(form_);
      }
      return;
    case p_:
      // A </p> with no p in button scope creates an empty p and closes it, so "</p>" alone gives
      // "<p></p>".
      if (!InScope(p_, Scope::kButton)) InsertHtmlElement(p_, "p");
      ClosePElement();
      return;
    case li_:
      // List item scope lets a </li> reach past elements that would stop the default scope.
      if (!InScope(li_, Scope::kListItem)) return;
      GenerateImpliedEndTags(li_);
      PopUntil(li_);
      return;
    case dd_:
    case dt_:
      if (!InScope(t.tag)) return;
      GenerateImpliedEndTags(t.tag);
      PopUntil(t.tag);
      return;
    case h1_:
    case h2_:
    case h3_:
    case h4_:
    case h5_:
    case h6_:
      // Any open heading matches, so </h2> closes an open h1.
      if (!HeadingInScope()) return;
      GenerateImpliedEndTags();
      PopUntilOneOf({h1_, h2_, h3_, h4_, h5_, h6_});
      return;
    case a_:
    case b_:
    case big_:
    case code_:
    case em_:
    case font_:
    case i_:
    case nobr_:
    case s_:
    case small_:
    case strike_:
    case strong_:
    case tt_:
    case u_:
      if (!AdoptionAgency(t)) AnyOtherEndTag(t);
      return;
    case applet_:
    case marquee_:
    case object_:
      if (!InScope(t.tag)) return;
      GenerateImpliedEndTags();
      PopUntil(t.tag);
      // Clears the formatting list back to the marker pushed at the start tag.
      ClearFormattingToMarker();
      return;
    case br_: {
      // </br> is handled as a <br> start tag with no attributes.
      Token start = FakeStartTag(br_, "br");
      return InBodyStart(start);
    }
    default:
      return AnyOtherEndTag(t);
  }
}

void TreeConstruction::Text(Token& t) {
  // At end of file the unfinished text element is popped, and end of file is reprocessed in the
  // saved mode.
  if (t.kind == K::kEof) {
    Pop();
    mode_ = original_mode_;
    return ProcessIn(mode_, t);
  }
  // Any end tag pops the text element and restores original_mode_; the tag name is not compared
  // here.
  if (t.kind == K::kEndTag) {
    Pop();
    mode_ = original_mode_;
  }
}

void TreeConstruction::InTable(Token& t) {
  switch (t.kind) {
    case K::kComment:
      return InsertComment(std::move(t.data));
    case K::kDoctype:
      return;
    case K::kEof:
      return InBody(t);
    case K::kCharacters:
      return ProcessChars(M::kInTable, t.data);
    case K::kStartTag:
      switch (t.tag) {
        case caption_:
          // Each table child first clears the stack back to a table, template or html element, so
          // stray open elements are closed.
          ClearStackBackTo({table_, template_, html_});
          InsertMarker();
          InsertHtmlElement(t);
          mode_ = M::kInCaption;
          return;
        case colgroup_:
          ClearStackBackTo({table_, template_, html_});
          InsertHtmlElement(t);
          mode_ = M::kInColumnGroup;
          return;
        // A <col> without a colgroup gets an implied colgroup and is reprocessed in column-group
        // mode.
        case col_:
          ClearStackBackTo({table_, template_, html_});
          InsertHtmlElement(colgroup_, "colgroup");
          mode_ = M::kInColumnGroup;
          return ProcessIn(mode_, t);
        case tbody_:
        case tfoot_:
        case thead_:
          ClearStackBackTo({table_, template_, html_});
          InsertHtmlElement(t);
          mode_ = M::kInTableBody;
          return;
        case td_:
        case th_:
        case tr_:
          ClearStackBackTo({table_, template_, html_});
          // A cell or row with no section gets an implied tbody and is then handled in table body
          // mode.
          InsertHtmlElement(tbody_, "tbody");
          mode_ = M::kInTableBody;
          return ProcessIn(mode_, t);
        case table_:
          // A nested <table> closes the current table and is reprocessed, or is dropped when no
          // table is in table scope.
          if (!InScope(table_, Scope::kTable)) return;
          PopUntil(table_);
          ResetInsertionMode();
          return ProcessIn(mode_, t);
        case style_:
        case script_:
        case template_:
          return InHead(t);
        case input_: {
          const std::string* type = t.Attr("type");
          // An input that is not hidden leaves the switch and is foster-parented through InBody.
          if (!type || !EqualsIgnoreCase(*type, "hidden")) break;
          InsertHtmlElement(t);
          Pop();
          return;
        }
        case form_:
          // A form in a table is inserted empty and popped at once, but it still becomes
          // form_element_.
          if (OnStack(template_) || form_element_) return;
          form_element_ = InsertHtmlElement(t);
          Pop();
          return;
        default:
          break;
      }
      break;
    case K::kEndTag:
      switch (t.tag) {
        case table_:
          if (!InScope(table_, Scope::kTable)) return;
          PopUntil(table_);
          ResetInsertionMode();
          return;
        case body_:
        case caption_:
        case col_:
        case colgroup_:
        case html_:
        case tbody_:
        case td_:
        case tfoot_:
        case th_:
        case thead_:
        case tr_:
          return;
        case template_:
          return InHead(t);
        default:
          break;
      }
      break;
  }
  // All other tokens go through InBody with foster parenting on, so the nodes they insert go
  // outside the table. The flag is reset afterwards.
  foster_parenting_ = true;
  InBody(t);
  foster_parenting_ = false;
}

void TreeConstruction::InTableText(Token& t) {
  // The buffered table text is moved out, and the buffer is cleared because a moved-from string's
  // contents are unspecified.
  std::string text = std::move(pending_table_text_);
  pending_table_text_.clear();
  mode_ = original_mode_;
  // Dirty text is processed as in body with foster parenting. Other text is inserted where it
  // stands, and an empty buffer inserts nothing.
  if (pending_table_text_dirty_) {
    foster_parenting_ = true;
    ProcessChars(M::kInBody, text);
    foster_parenting_ = false;
  } else if (!text.empty()) {
    InsertCharacters(text);
  }
  pending_table_text_dirty_ = false;
  // The token that ended the text run is then handled in the restored mode.
  ProcessIn(mode_, t);
}

void TreeConstruction::InCaption(Token& t) {
  if (IsEnd(t, caption_) || IsEnd(t, table_) ||
      IsStartOf(t, {caption_, col_, colgroup_, tbody_, td_, tfoot_, th_, thead_, tr_})) {
    // A caption close, </table> or table-structure start tag closes the caption only when one is
    // in table scope.
    if (!InScope(caption_, Scope::kTable)) return;
    GenerateImpliedEndTags();
    PopUntil(caption_);
    ClearFormattingToMarker();
    mode_ = M::kInTable;
    // </caption> is consumed, while the other tokens are reprocessed in table mode.
    if (!IsEnd(t, caption_)) ProcessIn(mode_, t);
    return;
  }
  // End tags for body, html and other table parts are ignored inside a caption.
  if (IsEndOf(t, {body_, col_, colgroup_, html_, tbody_, td_, tfoot_, th_, thead_, tr_})) return;
  InBody(t);
}

void TreeConstruction::InColumnGroup(Token& t) {
  switch (t.kind) {
    case K::kComment:
      return InsertComment(std::move(t.data));
    case K::kDoctype:
      return;
    case K::kEof:
      return InBody(t);
    case K::kStartTag:
      if (t.tag == html_) return InBody(t);
      if (t.tag == col_) {
        // col is void, so it is popped as soon as it is inserted.
        InsertHtmlElement(t);
        Pop();
        return;
      }
      if (t.tag == template_) return InHead(t);
      break;
    case K::kEndTag:
      if (t.tag == colgroup_) {
        // When the current node is not a colgroup, as inside a template, </colgroup> is ignored.
        if (!CurrentIs(colgroup_)) return;
        Pop();
        mode_ = M::kInTable;
        return;
      }
      if (t.tag == col_) return;
      if (t.tag == template_) return InHead(t);
      break;
    case K::kCharacters:
      return ProcessChars(M::kInColumnGroup, t.data);
  }
  // Any other token closes the colgroup and is reprocessed in table mode. If the current node is
  // not a colgroup, the token is dropped.
  if (!CurrentIs(colgroup_)) return;
  Pop();
  mode_ = M::kInTable;
  ProcessIn(mode_, t);
}

void TreeConstruction::InTableBody(Token& t) {
  if (IsStart(t, tr_)) {
    ClearStackBackTo({tbody_, tfoot_, thead_, template_, html_});
    InsertHtmlElement(t);
    mode_ = M::kInRow;
    return;
  }
  // A cell with no row gets an implied tr and is then handled in row mode.
  if (IsStartOf(t, {th_, td_})) {
    ClearStackBackTo({tbody_, tfoot_, thead_, template_, html_});
    InsertHtmlElement(tr_, "tr");
    mode_ = M::kInRow;
    return ProcessIn(mode_, t);
  }
  if (IsEndOf(t, {tbody_, tfoot_, thead_})) {
    // The section end tag must itself be in table scope.
    if (!InScope(t.tag, Scope::kTable)) return;
    ClearStackBackTo({tbody_, tfoot_, thead_, template_, html_});
    Pop();
    mode_ = M::kInTable;
    return;
  }
  // These tokens close whichever section is open and are reprocessed in table mode, and they are
  // ignored when no section is in table scope.
  if (IsStartOf(t, {caption_, col_, colgroup_, tbody_, tfoot_, thead_}) || IsEnd(t, table_)) {
    if (!InScope(tbody_, Scope::kTable) && !InScope(thead_, Scope::kTable) &&
        !InScope(tfoot_, Scope::kTable)) {
      return;
    }
    ClearStackBackTo({tbody_, tfoot_, thead_, template_, html_});
    Pop();
    mode_ = M::kInTable;
    return ProcessIn(mode_, t);
  }
  // Ignored end tags.
  if (IsEndOf(t, {body_, caption_, col_, colgroup_, html_, td_, th_, tr_})) return;
  // Everything else is handled in table mode.
  InTable(t);
}

void TreeConstruction::InRow(Token& t) {
  if (IsStartOf(t, {th_, td_})) {
    ClearStackBackTo({tr_, template_, html_});
    InsertHtmlElement(t);
    mode_ = M::kInCell;
    // The marker is pushed after the cell element so that formatting opened in the cell stays
    // inside it.
    InsertMarker();
    return;
  }
  if (IsEnd(t, tr_)) {
    if (!InScope(tr_, Scope::kTable)) return;
    ClearStackBackTo({tr_, template_, html_});
    Pop();
    mode_ = M::kInTableBody;
    return;
  }
  // For example, "<tr><tr>" closes the first row and reprocesses the second in table body mode, so
  // the two rows are siblings.
  if (IsStartOf(t, {caption_, col_, colgroup_, tbody_, tfoot_, thead_, tr_}) || IsEnd(t, table_)) {
    if (!InScope(tr_, Scope::kTable)) return;
    ClearStackBackTo({tr_, template_, html_});
    Pop();
    mode_ = M::kInTableBody;
    return ProcessIn(mode_, t);
  }
  if (IsEndOf(t, {tbody_, tfoot_, thead_})) {
    // A section end needs both that section and a row in table scope before the row is closed.
    if (!InScope(t.tag, Scope::kTable)) return;
    if (!InScope(tr_, Scope::kTable)) return;
    ClearStackBackTo({tr_, template_, html_});
    Pop();
    mode_ = M::kInTableBody;
    return ProcessIn(mode_, t);
  }
  if (IsEndOf(t, {body_, caption_, col_, colgroup_, html_, td_, th_})) return;
  InTable(t);
}

void TreeConstruction::InCell(Token& t) {
  if (IsEndOf(t, {td_, th_})) {
    // A cell end tag closes the cell and clears formatting back to the marker that InRow pushed.
    if (!InScope(t.tag, Scope::kTable)) return;
    GenerateImpliedEndTags();
    PopUntil(t.tag);
    ClearFormattingToMarker();
    mode_ = M::kInRow;
    return;
  }
  if (IsStartOf(t, {caption_, col_, colgroup_, tbody_, td_, tfoot_, th_, thead_, tr_})) {
    if (!InScope(td_, Scope::kTable) && !InScope(th_, Scope::kTable)) return;
    // CloseCell ends the open cell, and the token is reprocessed in whatever mode_ that leaves.
    CloseCell();
    return ProcessIn(mode_, t);
  }
  if (IsEndOf(t, {body_, caption_, col_, colgroup_, html_})) return;
  if (IsEndOf(t, {table_, tbody_, tfoot_, thead_, tr_})) {
    // These end tags close the cell only when the named element is in table scope.
    if (!InScope(t.tag, Scope::kTable)) return;
    CloseCell();
    return ProcessIn(mode_, t);
  }
  InBody(t);
}

void TreeConstruction::InTemplate(Token& t) {
  switch (t.kind) {
    case K::kCharacters:
    case K::kComment:
    case K::kDoctype:
      return InBody(t);
    case K::kStartTag: {
      switch (t.tag) {
        case base_:
        case basefont_:
        case bgsound_:
        case link_:
        case meta_:
        case noframes_:
        case script_:
        case style_:
        case template_:
        case title_:
          return InHead(t);
        default:
          break;
      }
      // The first child's tag picks the template's mode. For example, "<template><tr>" chooses
      // table body mode, and most other tags choose in body mode.
      Mode next = M::kInBody;
      if (OneOf(t.tag, {caption_, colgroup_, tbody_, tfoot_, thead_})) next = M::kInTable;
      if (t.tag == col_) next = M::kInColumnGroup;
      if (t.tag == tr_) next = M::kInTableBody;
      if (t.tag == td_ || t.tag == th_) next = M::kInRow;
      // The new mode replaces the top entry of template_modes_ rather than adding one.
      if (!template_modes_.empty()) template_modes_.pop_back();
      template_modes_.push_back(next);
      mode_ = next;
      return ProcessIn(mode_, t);
    }
    case K::kEndTag:
      if (t.tag == template_) return InHead(t);
      // End tags other than </template> are ignored inside a template.
      return;
    case K::kEof:
      // Each pass pops one template and reprocesses end of file. This repeats until no template
      // remains, and then parsing stops.
      if (!OnStack(template_)) return;  // stop parsing
      PopUntil(template_);
      ClearFormattingToMarker();
      if (!template_modes_.empty()) template_modes_.pop_back();
      ResetInsertionMode();
      return ProcessIn(mode_, t);
  }
}

void TreeConstruction::AfterBody(Token& t) {
  switch (t.kind) {
    case K::kComment:
      // A comment after the body goes under the root html element, not the body.
      return InsertComment(std::move(t.data), open_[0]);
    case K::kDoctype:
      return;
    case K::kEof:
      return;
    case K::kCharacters:
      return ProcessChars(M::kAfterBody, t.data);
    case K::kStartTag:
      if (t.tag == html_) return InBody(t);
      break;
    case K::kEndTag:
      if (t.tag == html_) {
        // In fragment parsing, </html> keeps the after-body mode.
        if (!fragment_) mode_ = M::kAfterAfterBody;
        return;
      }
      break;
  }
  // Any other token reopens body handling and is reprocessed there.
  mode_ = M::kInBody;
  ProcessIn(mode_, t);
}

void TreeConstruction::InFrameset(Token& t) {
  switch (t.kind) {
    case K::kComment:
      return InsertComment(std::move(t.data));
    case K::kCharacters:
      return ProcessChars(M::kInFrameset, t.data);
    case K::kStartTag:
      switch (t.tag) {
        case html_:
          return InBody(t);
        case frameset_:
          InsertHtmlElement(t);
          return;
        case frame_:
          InsertHtmlElement(t);
          Pop();
          return;
        case noframes_:
          return InHead(t);
        default:
          return;
      }
    case K::kEndTag:
      if (t.tag == frameset_) {
        // A </frameset> is ignored when only the root html element is open.
        if (open_.size() == 1) return;
        Pop();
        // Once the current node is no longer a frameset, the mode moves to after-frameset, except
        // in fragment parsing.
        if (!fragment_ && !CurrentIs(frameset_)) mode_ = M::kAfterFrameset;
      }
      return;
    default:
      return;
  }
}

void TreeConstruction::AfterFrameset(Token& t) {
  switch (t.kind) {
    case K::kComment:
      return InsertComment(std::move(t.data));
    case K::kCharacters:
      return ProcessChars(M::kAfterFrameset, t.data);
    case K::kStartTag:
      if (t.tag == html_) return InBody(t);
      if (t.tag == noframes_) return InHead(t);
      return;
    case K::kEndTag:
      // Only </html> changes the mode here; every other end tag is dropped.
      if (t.tag == html_) mode_ = M::kAfterAfterFrameset;
      return;
    default:
      return;
  }
}

void TreeConstruction::AfterAfterBody(Token& t) {
  switch (t.kind) {
    case K::kComment:
      // Comments after the root html element is closed go directly under the document.
      return InsertComment(std::move(t.data), document_);
    case K::kDoctype:
      // A doctype is passed to InBody, which drops it.
      return InBody(t);
    case K::kEof:
      return;
    case K::kCharacters:
      return ProcessChars(M::kAfterAfterBody, t.data);
    case K::kStartTag:
      if (t.tag == html_) return InBody(t);
      break;
    default:
      break;
  }
  // Any other token returns to in body and is reprocessed there.
  mode_ = M::kInBody;
  ProcessIn(mode_, t);
}

void TreeConstruction::AfterAfterFrameset(Token& t) {
  switch (t.kind) {
    case K::kComment:
      return InsertComment(std::move(t.data), document_);
    case K::kDoctype:
      return InBody(t);
    case K::kCharacters:
      return ProcessChars(M::kAfterAfterFrameset, t.data);
    case K::kStartTag:
      if (t.tag == html_) return InBody(t);
      // noframes keeps its in-head handling even after the frameset has ended.
      if (t.tag == noframes_) return InHead(t);
      return;
    default:
      return;
  }
}

// Tokens inside SVG and MathML.
void TreeConstruction::ProcessForeign(Token& t) {
  switch (t.kind) {
    case K::kCharacters: {
      std::string_view text = t.data;
      std::string fixed;
      // Each NUL is replaced with the UTF-8 bytes of U+FFFD. The copy is built only when a NUL is
      // present, and text then views the copy, which lives until the case ends.
      if (text.find('\0') != std::string_view::npos) {
        for (char c : t.data) {
          if (c == '\0') {
            fixed.append("\xEF\xBF\xBD");
          } else {
            fixed.push_back(c);
          }
        }
        text = fixed;
      }
      // Scans the original bytes. The first byte that is neither whitespace nor NUL clears
      // frameset_ok_, so "a" clears it while " \0" does not.
      for (char c : t.data) {
        // A NUL (now U+FFFD) leaves the frameset-ok flag alone.
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\0')) {
          frameset_ok_ = false;
          break;
        }
      }
      InsertCharacters(text);
      return;
    }
    case K::kComment:
      return InsertComment(std::move(t.data));
    case K::kDoctype:
    case K::kEof:
      return;
    case K::kStartTag: {
      bool breakout = false;
      switch (t.tag) {
        case b_:
        case big_:
        case blockquote_:
        case body_:
        case br_:
        case center_:
        case code_:
        case dd_:
        case div_:
        case dl_:
        case dt_:
        case em_:
        case embed_:
        case h1_:
        case h2_:
        case h3_:
        case h4_:
        case h5_:
        case h6_:
        case head_:
        case hr_:
        case i_:
        case img_:
        case li_:
        case listing_:
        case menu_:
        case meta_:
        case nobr_:
        case ol_:
        case p_:
        case pre_:
        case ruby_:
        case s_:
        case small_:
        case span_:
        case strong_:
        case strike_:
        case sub_:
        case sup_:
        case table_:
        case tt_:
        case u_:
        case ul_:
        case var_:
          // These HTML start tags pop foreign elements until an HTML element or an integration
          // point is current. The tag is then reprocessed in the current mode.
          breakout = true;
          break;
        case font_:
          // font leaves foreign content only when it has a color, face or size attribute.
          breakout = t.Attr("color") || t.Attr("face") || t.Attr("size");
          break;
        default:
          break;
      }
      if (breakout) {
        while (!open_.empty()) {
          Element* cur = Current();
          if (cur->ns() == Namespace::kHtml || IsMathMlTextIntegrationPoint(cur) ||
              IsHtmlIntegrationPoint(cur)) {
            break;
          }
          Pop();
        }
        return ProcessIn(mode_, t);
      }
      // Other start tags take the namespace of the adjusted current node, and SVG tags also get
      // their case-adjusted names.
      Namespace ns = AdjustedCurrent()->ns();
      if (ns == Namespace::kMathMl) AdjustMathMlAttributes(t.attrs);
      if (ns == Namespace::kSvg) {
        AdjustSvgTagName(t.name);
        AdjustSvgAttributes(t.attrs);
      }
      InsertForeignElement(t, ns);
      // A self-closing foreign element is popped at once and stays empty.
      if (t.self_closing) Pop();
      return;
    }
    case K::kEndTag: {
      // </br> and </p> break out of foreign content in the same way as the start tags above.
      if (t.tag == br_ || t.tag == p_) {
        while (!open_.empty()) {
          Element* cur = Current();
          if (cur->ns() == Namespace::kHtml || IsMathMlTextIntegrationPoint(cur) ||
              IsHtmlIntegrationPoint(cur)) {
            break;
          }
          Pop();
        }
        return ProcessIn(mode_, t);
      }
      // Walks down the stack comparing each ASCII-lowercased local name with the token name, and
      // never pops the root at index 0. For example, with stack html, body, svg, g and the token
      // </svg>, g does not match; its parent svg is not HTML, so the walk goes on; svg then
      // matches, and g and svg are popped. With </div> in the same stack, the walk reaches body,
      // which is HTML, and reprocesses the tag in the current mode.
      for (std::size_t i = open_.size(); i-- > 0;) {
        Element* node = open_[i];
        if (i == 0) return;
        if (text::AsciiLower(node->localName()) == t.name) {
          while (open_.size() > i) Pop();
          return;
        }
        if (open_[i - 1]->ns() == Namespace::kHtml) return ProcessIn(mode_, t);
      }
      return;
    }
  }
}

}  // namespace vt::html
