/*
 * Parses delimited text with Python's csv module, so tests can check what they wrote against a
 * second reader. ReadDelimited writes the bytes to a temporary file named by process id, runs
 * python3 on that file and reads the rows back as JSON.
 */
#pragma once
// Reads delimited text back with Python's csv module, an independent reader of RFC 4180 text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vt::testing {

using Rows = std::vector<std::vector<std::string>>;

inline Rows ReadDelimited(const std::string& bytes, char separator = ',') {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vt-csv-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(file, std::ios::binary) << bytes;
  // strict=True makes Python fail on bad quoting. Only tab or comma reaches Python; any other
  // separator is passed as a comma.
  const std::string command =
      std::string(
          "/usr/bin/python3 -c 'import csv,sys,json; "
          "print(json.dumps(list(csv.reader(open(sys.argv[1], newline=\"\", "
          "encoding=\"utf-8\"), delimiter=sys.argv[2], strict=True))))' ") +
      file.string() + (separator == '\t' ? " '\t'" : " ','");
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove(file);
  // When Python fails it prints nothing, so empty output is reported as a test failure showing the
  // input, and no rows are returned.
  if (out.empty()) {
    ADD_FAILURE() << "python's csv module could not read:\n" << bytes;
    return {};
  }
  return nlohmann::json::parse(out).get<Rows>();
}

}  // namespace vt::testing
