#pragma once
// The messages of the browser bridge, checked before anything acts on them: a message is a JSON
// object whose "type" is known and whose fields have the types that type expects. Fields a type
// does not name are ignored. A refusal is one sentence, short enough for a status bar.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vt::shell::bridge {

struct Checked {
  nlohmann::json message;  // the parsed message when `error` is empty
  std::string error;       // why it was refused
  nlohmann::json re;  // the message's "re" when it is a whole number (refused or not), else null
};

// Parses and checks one message from the extension.
Checked CheckMessage(std::string_view text);

// {"type":"error","message":...}, with "re" when `re` is not null: the answer to a refused message.
nlohmann::json ErrorMessage(std::string_view why, const nlohmann::json& re = nullptr);

// The refusal of a message whose announced length is above the limit.
std::string OversizedRefusal(std::uint64_t size);

// `answer` to `message`: carries the message's "re" when it has one (an answer that is an object).
nlohmann::json Answering(nlohmann::json answer, const nlohmann::json& re);

// The answers the process gives by itself: "hello" names the program and its version, "ping" is
// answered "pong". Null for any other type.
nlohmann::json BasicAnswer(const nlohmann::json& message, std::string_view version);

// The text of a message as it goes out: invalid UTF-8 in it is replaced, never thrown on.
std::string Dump(const nlohmann::json& message);

// `json` framed for the browser, which takes at most `limit` bytes a message: whole when it fits,
// else cut into {"type":"part","id":id,"index":I,"count":C,"data":...} messages, each within the
// limit, whose data joined in index order is `json` again (cuts fall between characters).
std::vector<std::string> FramesForBrowser(std::string_view json, std::uint64_t id,
                                          std::size_t limit);

}  // namespace vt::shell::bridge
