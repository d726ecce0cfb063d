/*
 * Parses the text of a search box into a FullTextQuery: a match expression for FT_INDEX, site,
 * scope and date filters, or an error message. Parser scans left to right; Next skips blanks,
 * reads a leading "-", then a name:value operator, the OR keyword or a term. Add sorts terms into
 * OR groups, which are joined with AND, and a list of excluded terms; Build then writes the
 * expression. The first error stops the parse. pending_or_ is set by OR and used up by the next
 * item, and last_plain_ points at the plain word of the current item, so Run can make the last
 * typed word a prefix.
 */
#include "search/FullTextQuery.h"

#include <cctype>

#include "platform/text/utf8.h"
#include "storage/Privacy.h"

namespace vt {
namespace {

struct Term {
  std::string text;
  bool phrase = false;
  bool prefix = false;
  bool title = false;
};

bool Blank(char c) {
  // The cast to unsigned char keeps bytes above 0x7F valid for isspace.
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A piece the tokenizer finds something in: a letter or digit (any character beyond ASCII counts).
bool HasWordCharacter(std::string_view s) {
  // A term of punctuation only, such as "--" or "*", is dropped; "é" is kept because its bytes are
  // above 0x7F.
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80)
      return true;
  return false;
}

// Quoting every term keeps operator words and symbols inside it plain text. Example: a title
// prefix term a"b gives {Title} : "a""b"*.
std::string Literal(const Term& t) {
  std::string out = t.title ? "{Title} : \"" : "\"";
  for (char c : t.text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  out += '"';
  if (t.prefix) out += '*';
  return out;
}

bool IsDigits(std::string_view s) {
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  // An empty string is not digits.
  return !s.empty();
}

// "2024", "2024-05" or "2024-05-31" with a month 01-12 and a day 01-31.
bool IsDate(std::string_view s) {
  // Only the form and the ranges are checked: "2024-13" fails, but "2024-02-31" passes since any
  // day from 01 to 31 is allowed.
  if (s.size() != 4 && s.size() != 7 && s.size() != 10) return false;
  if (!IsDigits(s.substr(0, 4))) return false;
  if (s.size() >= 7) {
    if (s[4] != '-' || !IsDigits(s.substr(5, 2))) return false;
    // stoi only ever sees two characters already checked to be digits.
    const int month = std::stoi(std::string(s.substr(5, 2)));
    if (month < 1 || month > 12) return false;
  }
  if (s.size() == 10) {
    if (s[7] != '-' || !IsDigits(s.substr(8, 2))) return false;
    const int day = std::stoi(std::string(s.substr(8, 2)));
    if (day < 1 || day > 31) return false;
  }
  return true;
}

class Parser {
 public:
  Parser(std::string_view text, bool last_word_prefix)
      : s_(text), last_word_prefix_(last_word_prefix) {}

  FullTextQuery Run() {
    while (Next()) {
      // On an error the partly built query comes back with its message and no match.
      if (!q_.error.empty()) return q_;
    }
    // "foo ba" makes ba a prefix; "foo ba " does not, and neither does a final phrase, prefix or
    // operator, because last_plain_ is then null.
    if (last_word_prefix_ && !s_.empty() && !Blank(s_.back()) && last_plain_ != nullptr)
      last_plain_->prefix = true;
    Build();
    return q_;
  }

 private:
  // One item; false at the end of the text.
  bool Next() {
    while (p_ < s_.size() && Blank(s_[p_])) ++p_;
    if (p_ >= s_.size()) return false;
    // Cleared for each item, so only the final item can be made a prefix.
    last_plain_ = nullptr;
    bool negated = false;
    if (s_[p_] == '-') {
      ++p_;
      // A lone "-" is skipped and reading goes on.
      if (p_ >= s_.size() || Blank(s_[p_])) return true;  // a lone "-"
      negated = true;
    }
    // An operator: a known name, a colon and a value.
    const std::size_t colon = s_.find(':', p_);
    std::size_t end = p_;
    while (end < s_.size() && !Blank(s_[end])) ++end;
    // The colon must fall inside the current token and be followed by a non-blank, so "title:"
    // alone and "a: b" are read as plain terms.
    if (colon != std::string_view::npos && colon < end && colon + 1 < s_.size() &&
        !Blank(s_[colon + 1])) {
      // Names match in any case: "Site:" and "site:" are the same.
      const std::string name = text::AsciiLower(s_.substr(p_, colon - p_));
      if (name == "title") {
        p_ = colon + 1;
        // The value is read as a term from just after the colon, so title:"two words" is a phrase
        // and -title:x is excluded.
        ReadTerm(negated, true);
        return true;
      }
      if (name == "site" || name == "domain" || name == "in" || name == "before" ||
          name == "after") {
        const std::string value(s_.substr(colon + 1, end - colon - 1));
        p_ = end;
        Operator(name, value, negated);
        return true;
      }
    }
    // OR counts only in capitals and not negated; "or" and "-OR" are terms. An OR before any group
    // is ignored.
    if (!negated && s_.substr(p_, end - p_) == "OR") {
      p_ = end;
      if (!groups_.empty()) pending_or_ = true;
      return true;
    }
    ReadTerm(negated, false);
    return true;
  }

  void ReadTerm(bool negated, bool title) {
    Term t;
    t.title = title;
    // A phrase runs to the closing quote or the end of the text and may hold blanks; any stars
    // after it make it a prefix.
    if (s_[p_] == '"') {
      const std::size_t close = s_.find('"', p_ + 1);
      const std::size_t stop = close == std::string_view::npos ? s_.size() : close;
      t.text = std::string(s_.substr(p_ + 1, stop - p_ - 1));
      t.phrase = true;
      p_ = close == std::string_view::npos ? s_.size() : close + 1;
      if (p_ < s_.size() && s_[p_] == '*') {
        t.prefix = true;
        while (p_ < s_.size() && s_[p_] == '*') ++p_;
      }
    } else {
      std::size_t end = p_;
      while (end < s_.size() && !Blank(s_[end])) ++end;
      std::string_view word = s_.substr(p_, end - p_);
      p_ = end;
      // Trailing stars are stripped and make a prefix: "foo**" is the prefix foo; a star inside a
      // word is kept as text.
      while (!word.empty() && word.back() == '*') {
        word.remove_suffix(1);
        t.prefix = true;
      }
      t.text = std::string(word);
    }
    Add(std::move(t), negated);
  }

  void Add(Term t, bool negated) {
    // A dropped term also cancels a pending OR: "a OR * b" means a AND b.
    if (!HasWordCharacter(t.text)) {
      pending_or_ = false;
      return;
    }
    // Excluded terms count too; the error comes with term kMaxQueryTerms + 1.
    if (++terms_ > kMaxQueryTerms) {
      q_.error =
          "The query has more than " + std::to_string(kMaxQueryTerms) + " words; search for fewer.";
      return;
    }
    if (negated) {
      excluded_.push_back(std::move(t));
      pending_or_ = false;
      return;
    }
    // OR joins the new term to the group before it: "a b OR c" is a AND (b OR c).
    if (pending_or_ && !groups_.empty()) {
      groups_.back().push_back(std::move(t));
    } else {
      groups_.push_back({std::move(t)});
    }
    pending_or_ = false;
    Term& added = groups_.back().back();
    // The pointer into groups_ is used only by Run after the last item, and Next clears it before
    // anything else is added.
    if (!added.phrase && !added.prefix) last_plain_ = &added;
  }

  void Operator(const std::string& name, const std::string& value, bool negated) {
    // An operator breaks an OR chain: in "a OR site:x b", b starts a group of its own.
    pending_or_ = false;
    if (negated) {
      q_.error = "\"-" + name + ":\" cannot exclude; leave out the \"-\".";
      return;
    }
    if (name == "site" || name == "domain") {
      const std::string host = SiteHost(value);
      if (host.empty()) {
        q_.error = name + ": needs a host, such as " + name + ":example.com.";
        return;
      }
      // Sites add up and any of them may match; a later before: or after: replaces an earlier one.
      q_.sites.push_back(host);
    } else if (name == "in") {
      const std::string v = text::AsciiLower(value);
      if (v == "pages" || v == "page") {
        q_.scope = FullTextScope::Pages;
      } else if (v == "snippets" || v == "snippet") {
        q_.scope = FullTextScope::Snippets;
      } else {
        q_.error = "in: takes pages or snippets.";
      }
    } else if (!IsDate(value)) {
      q_.error = name + ": needs a date such as " + name + ":2024-05-31, " + name + ":2024-05 or " +
                 name + ":2024.";
    } else if (name == "before") {
      q_.before = value;
    } else {
      q_.after = value;
    }
  }

  // Example: "a OR b c -d" builds (("a" OR "b") AND "c") NOT "d".
  void Build() {
    std::string expr;
    for (const auto& group : groups_) {
      std::string g;
      for (const auto& t : group) g += (g.empty() ? "" : " OR ") + Literal(t);
      if (group.size() > 1) g = "(" + g + ")";
      expr += (expr.empty() ? "" : " AND ") + g;
    }
    if (expr.empty() && !excluded_.empty()) {
      q_.error = "Add a word to search for: a query cannot only exclude words.";
      return;
    }
    if (!excluded_.empty()) {
      expr = "(" + expr + ")";
      for (const auto& t : excluded_) expr += " NOT " + Literal(t);
    }
    q_.match = std::move(expr);
    // A query of filters alone is accepted with an empty match; only a query with nothing at all
    // is an error.
    if (q_.match.empty() && q_.sites.empty() && q_.scope == FullTextScope::All &&
        q_.before.empty() && q_.after.empty())
      q_.error = "Type a word to search for.";
  }

  std::string_view s_;
  bool last_word_prefix_;
  std::size_t p_ = 0;
  int terms_ = 0;
  bool pending_or_ = false;
  Term* last_plain_ = nullptr;
  std::vector<std::vector<Term>> groups_;
  std::vector<Term> excluded_;
  FullTextQuery q_;
};

}  // namespace

FullTextQuery ParseFullTextQuery(std::string_view text, bool last_word_prefix) {
  // A new Parser for each call, so no state is carried from one query to the next.
  return Parser(text, last_word_prefix).Run();
}

}  // namespace vt
