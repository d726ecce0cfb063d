#include "shell/bridge_protocol.h"

#include <array>
#include <utility>

namespace vt::shell::bridge {
namespace {

using Kind = nlohmann::json::value_t;

struct Field {
  std::string_view name;
  std::string_view what;  // as said in an error
  bool (*fits)(const nlohmann::json&);
  bool required;
};

struct Type {
  std::string_view name;
  std::array<Field, 2> fields;  // unused slots have an empty name
};

bool IsVersion(const nlohmann::json& v) {
  return v.is_number_unsigned() && v.get<std::uint64_t>() >= 1 && v.get<std::uint64_t>() <= 1000;
}

constexpr std::array kTypes = {
    Type{"hello", {Field{"version", "a whole number from 1 to 1000", IsVersion, true}, Field{}}},
    Type{"ping", {}},
};

}  // namespace

Checked CheckMessage(std::string_view text) {
  Checked out;
  nlohmann::json message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) {
    out.error = "Refused a message that is not JSON";
    return out;
  }
  if (!message.is_object()) {
    out.error = "Refused a message that is not a JSON object";
    return out;
  }
  auto type = message.find("type");
  if (type == message.end() || !type->is_string()) {
    out.error = "Refused a message without a \"type\"";
    return out;
  }
  const std::string& name = type->get_ref<const std::string&>();
  for (const Type& known : kTypes) {
    if (known.name != name) continue;
    for (const Field& field : known.fields) {
      if (field.name.empty()) continue;
      auto value = message.find(field.name);
      if (value == message.end() ? field.required : !field.fits(*value)) {
        out.error = "Refused \"" + name + "\": \"" + std::string(field.name) + "\" must be " +
                    std::string(field.what);
        return out;
      }
    }
    out.message = std::move(message);
    return out;
  }
  out.error = "Refused a message of unknown type \"" + name.substr(0, 40) + "\"";
  return out;
}

nlohmann::json ErrorMessage(std::string_view why) {
  return {{"type", "error"}, {"message", why}};
}

nlohmann::json BasicAnswer(const nlohmann::json& message, std::string_view version) {
  const std::string& type = message.at("type").get_ref<const std::string&>();
  if (type == "hello") return {{"type", "hello"}, {"app", "Vellumtrace"}, {"version", version}};
  if (type == "ping") return {{"type", "pong"}};
  return nullptr;
}

}  // namespace vt::shell::bridge
