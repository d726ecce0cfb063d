#pragma once
// The messages of the browser bridge, checked before anything acts on them: a message is a JSON
// object whose "type" is known and whose fields have the types that type expects. Fields a type
// does not name are ignored.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vt::shell::bridge {

struct Checked {
  nlohmann::json message;  // the parsed message when `error` is empty
  std::string error;       // why it was refused
};

// Parses and checks one message from the extension.
Checked CheckMessage(std::string_view text);

// {"type":"error","message":...}: the answer to a refused message.
nlohmann::json ErrorMessage(std::string_view why);

// The answers the process gives by itself: "hello" names the program and its version, "ping" is
// answered "pong". Null for any other type.
nlohmann::json BasicAnswer(const nlohmann::json& message, std::string_view version);

}  // namespace vt::shell::bridge
