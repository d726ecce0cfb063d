#pragma once
// Pages handed over whole by a browser that has already built them (a tab of the user's own
// browser, after its scripts ran): the tree arrives as a flat JSON list (extension/PROTOCOL.md,
// "The tree") and is built straight into nodes, with no parse, so that its elements are numbered
// (source index) exactly in the order the sender numbered them, whatever shape the tree has (a
// DIV directly in a TR, a TABLE inside a P). What the sender's style sheets decided about each
// element's text (its computed display and visibility) comes with it and takes the place of the
// document's own STYLE rules for that document's rendered text.
//
// Runs on any thread (it touches nothing shared); the page is then loaded with Document::Load.
#include <cstddef>
#include <stdexcept>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/dom/document.h"

namespace vt::dom {

struct HandedTreeLimits {
  std::size_t max_elements = 250000;       // more: refused, "Page too large to dissect ..."
  std::size_t max_depth = 512;             // deeper elements: refused the same way
  std::size_t max_text_bytes = 32u << 20;  // texts and attribute values together
};

// Why a tree was refused, as a sentence the user can read (the band's status bar shows it).
class HandedTreeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Builds the page that the flat list `tree` describes. A list that is not of the documented
// shape, or above the limits, throws HandedTreeError and builds nothing. The root must be an
// "html" element; a missing HEAD or BODY is not added (the tree is the sender's truth).
ParsedPage ParsedPageFromTree(const nlohmann::json& tree, const HandedTreeLimits& limits = {});

}  // namespace vt::dom
