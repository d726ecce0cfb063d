/*
 * Checks each message from the extension against a fixed table of types, where every field has a
 * test and a phrase for the refusal, and a type may add a rule across fields. CheckMessage parses
 * the text, keeps a whole-number "re", finds the type, tests its fields in table order and reports
 * the first failure as one sentence. Small helpers build error messages and attach "re" to
 * answers. FramesForBrowser cuts a text too long for the browser into "part" messages, counting
 * each character at its escaped size so that every part stays within the limit.
 */
#include "shell/bridge_protocol.h"

#include <functional>
#include <limits>
#include <utility>

#include "platform/text/utf8.h"
#include "shell/bridge_wire.h"

namespace vt::shell::bridge {
namespace {

using nlohmann::json;

// The largest whole number a script's number holds exactly: ids and "re" come from scripts.
constexpr std::int64_t kMaxWhole = (std::int64_t{1} << 53) - 1;

// One expected field. A missing field fails only when required, which defaults to true; a present
// one must pass `fits`.
struct Field {
  std::string_view name;
  std::string_view what;  // as said in a refusal
  bool (*fits)(const json&);
  bool required = true;
};

// Fields are tested in the listed order, so the first failing one names the refusal.
struct Type {
  std::string_view name;
  std::vector<Field> fields;
  // A rule across fields: the refusal's sentence after "Refused \"type\": ", or "".
  std::string (*rule)(const json&) = nullptr;
};

// Unsigned is tested first because values above the int64 range are stored unsigned, and
// get<std::int64_t> would wrap them; for example 2^63 fails here. A number written with a fraction
// or exponent, even 3.0, parses as a float and fails.
bool IsWhole(const json& v) {
  if (v.is_number_unsigned())
    return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(kMaxWhole);
  if (v.is_number_integer()) return v.get<std::int64_t>() >= -kMaxWhole;
  return false;
}

// IsWhole has already bounded the value, so reading it as int64 is exact.
bool IsCount(const json& v) {
  return IsWhole(v) && v.get<std::int64_t>() >= 0;
}

// Frame, window and browser ids, which the process holds as ints.
bool IsId(const json& v) {
  // Bounded by INT_MAX so the later get<int>() cannot overflow: 2147483648 is refused, while -1
  // passes.
  return IsWhole(v) && v.get<std::int64_t>() >= -1 &&
         v.get<std::int64_t>() <= std::numeric_limits<int>::max();
}

bool IsVersion(const json& v) {
  return IsWhole(v) && v.get<std::int64_t>() >= 1 && v.get<std::int64_t>() <= 1000;
}

bool IsText(const json& v) {
  return v.is_string();
}

bool IsList(const json& v) {
  return v.is_array();
}

bool IsObject(const json& v) {
  return v.is_object();
}

// An empty list passes.
bool IsFrameList(const json& v) {
  if (!v.is_array()) return false;
  for (const json& id : v)
    if (!IsId(id)) return false;
  return true;
}

// What the content script reports of the page, as the display reports it of a mirror.
bool IsPageInput(const json& v) {
  if (!v.is_object()) return false;
  auto type = v.find("type");
  auto browser = v.find("browser");
  // Only "type" and "browser" are tested here; any other member of the input is not checked.
  if (type == v.end() || !type->is_string() || browser == v.end() || !IsId(*browser)) return false;
  const auto& name = type->get_ref<const std::string&>();
  return name == "page-mousemove" || name == "page-click" || name == "page-selection" ||
         name == "page-contextmenu";
}

// Exactly one of the two must be present: both, or neither, gives the sentence. An empty string
// means the rule passed.
std::string TreeOrRefusal(const json& message) {
  const bool tree = message.contains("tree"), refused = message.contains("refused");
  if (tree == refused) return "it needs either a \"tree\" or a \"refused\"";
  return {};
}

constexpr std::string_view kWhole = "a whole number";
constexpr std::string_view kId = "a whole number from -1 to 2147483647";
constexpr std::string_view kText = "a text";

// The table is built once, on the first call. The lookup below takes the first entry with a
// matching name.
const std::vector<Type>& Types() {
  static const std::vector<Type> types = {
      {"hello", {{"version", "a whole number from 1 to 1000", IsVersion}}},
      {"ping", {}},
      {"tab-open",
       {{"tab", kWhole, IsWhole},
        {"url", kText, IsText},
        {"title", kText, IsText, false},
        {"window", kId, IsId, false}}},
      {"tab-navigating", {{"tab", kWhole, IsWhole}, {"url", kText, IsText}}},
      {"page",
       {{"tab", kWhole, IsWhole},
        {"frame", kId, IsId},
        {"parentFrame", kId, IsId},
        {"url", kText, IsText},
        {"title", kText, IsText, false},
        {"tree", "a list (the page's tree)", IsList, false},
        {"refused", kText, IsText, false},
        {"frames", "a list of whole numbers from -1 to 2147483647", IsFrameList, false}},
       TreeOrRefusal},
      {"tab-closed", {{"tab", kWhole, IsWhole}}},
      {"page-input",
       {{"tab", kWhole, IsWhole},
        {"frame", kId, IsId},
        {"input",
         "a page input (page-mousemove, page-click, page-selection or page-contextmenu) "
         "naming its browser",
         IsPageInput}}},
      {"state", {}},
      {"input", {{"input", "a JSON object", IsObject}}},
      {"events", {{"since", "a whole number from 0", IsCount}}},
      {"mirror", {{"browser", kId, IsId}}},
      {"mirror-page", {{"browser", kId, IsId}}},
  };
  return types;
}

}  // namespace

Checked CheckMessage(std::string_view text) {
  Checked out;
  json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) {
    out.error = "Refused a message that is not JSON";
    return out;
  }
  if (!message.is_object()) {
    out.error = "Refused a message that is not a JSON object";
    return out;
  }
  // "re" is read before the type is tested, so even a message refused for having no "type" has its
  // answer carry "re".
  if (auto re = message.find("re"); re != message.end() && IsWhole(*re)) out.re = *re;
  auto type = message.find("type");
  if (type == message.end() || !type->is_string()) {
    out.error = "Refused a message without a \"type\"";
    return out;
  }
  const std::string& name = type->get_ref<const std::string&>();
  for (const Type& known : Types()) {
    if (known.name != name) continue;
    auto refuse = [&](const std::string& why) {
      out.error = "Refused \"" + name + "\": " + why;
      return out;
    };
    // An "re" that is present but not whole, such as 1.5 or "x", was left null above and is
    // refused here.
    if (message.contains("re") && out.re.is_null())
      return refuse("\"re\" must be " + std::string(kWhole));
    for (const Field& field : known.fields) {
      auto value = message.find(field.name);
      // Missing fails only if required, and present fails if the test fails: "hello" without
      // "version" is refused with "\"version\" must be a whole number from 1 to 1000".
      if (value == message.end() ? field.required : !field.fits(*value))
        return refuse("\"" + std::string(field.name) + "\" must be " + std::string(field.what));
    }
    // The rule runs only after every field has passed, so it may rely on the fields' types.
    if (known.rule)
      if (std::string why = known.rule(message); !why.empty()) return refuse(why);
    out.message = std::move(message);
    return out;
  }
  // Only the start of an unknown name is repeated, cut between characters.
  std::string shown;
  // The length is tested before each character is added, so a long name shows about 40 bytes. The
  // loop stops at the first byte DecodeUtf8 refuses, so only whole decoded characters are copied.
  for (std::size_t i = 0; i < name.size() && shown.size() < 40;) {
    std::size_t at = i;
    if (!text::DecodeUtf8(name, i)) break;
    shown.append(name, at, i - at);
  }
  out.error = "Refused a message of unknown type \"" + shown + "\"";
  return out;
}

json ErrorMessage(std::string_view why, const json& re) {
  json error = {{"type", "error"}, {"message", why}};
  if (!re.is_null()) error["re"] = re;
  return error;
}

std::string OversizedRefusal(std::uint64_t size) {
  return "Refused a message of " + std::to_string(size) + " bytes; the limit is " +
         std::to_string(kMaxMessage);
}

// A null answer stays null, and an answer that already has its own "re" keeps it.
json Answering(json answer, const json& re) {
  if (!re.is_null() && answer.is_object() && !answer.contains("re")) answer["re"] = re;
  return answer;
}

json BasicAnswer(const json& message, std::string_view version) {
  const std::string& type = message.at("type").get_ref<const std::string&>();
  if (type == "hello") return {{"type", "hello"}, {"app", "Vellumtrace"}, {"version", version}};
  if (type == "ping") return {{"type", "pong"}};
  return nullptr;
}

// Compact output with non-ASCII left as UTF-8; invalid bytes become U+FFFD instead of throwing.
std::string Dump(const json& message) {
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

// How many bytes the character at text[i] takes inside a JSON string, and moves i past it. A byte
// that begins no well-formed character is counted as the replacement character it becomes.
std::size_t EscapedSize(std::string_view text, std::size_t& i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    ++i;
    // Quote, backslash and the five named controls escape to two bytes, as in \n.
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
      return 2;
    return c < 0x20 ? 6 : 1;
  }
  const std::size_t start = i;
  if (text::DecodeUtf8(text, i)) return i - start;
  // An undecodable byte moves on by one and counts as the three UTF-8 bytes of U+FFFD, matching
  // what Dump writes.
  ++i;
  return 3;
}

}  // namespace

std::vector<std::string> FramesForBrowser(std::string_view text, std::uint64_t id,
                                          std::size_t limit) {
  if (text.size() <= limit) return {Frame(text)};
  // What a part holds besides its data, with the widest numbers it can carry.
  constexpr auto kWidest = std::numeric_limits<std::uint64_t>::max();
  // The part envelope is measured with the widest possible numbers and empty data, so the real
  // numbers can never make a part longer than counted.
  const std::size_t envelope =
      Dump(
          {{"type", "part"}, {"id", kWidest}, {"index", kWidest}, {"count", kWidest}, {"data", ""}})
          .size();
  // The budget is never under 6, the widest single escaped character, so every character fits in a
  // part of its own and no piece is empty.
  const std::size_t budget = limit > envelope + 6 ? limit - envelope : 6;
  std::vector<std::string_view> pieces;
  std::size_t start = 0, used = 0;
  // Greedy cutting, before the character that would overflow. With a budget of 10 and ten letters
  // followed by a newline, the letters use 10, the newline (2) would reach 12, so the cut falls
  // before it, giving "abcdefghij" and "\n".
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    std::size_t size = EscapedSize(text, i);
    if (used + size > budget) {
      pieces.push_back(text.substr(start, at - start));
      start = at;
      used = 0;
    }
    used += size;
  }
  pieces.push_back(text.substr(start));
  std::vector<std::string> frames;
  frames.reserve(pieces.size());
  // Every part carries the same id and count; index orders them.
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    frames.push_back(Frame(Dump({{"type", "part"},
                                 {"id", id},
                                 {"index", index},
                                 {"count", pieces.size()},
                                 {"data", std::string(pieces[index])}})));
  }
  return frames;
}

}  // namespace vt::shell::bridge
