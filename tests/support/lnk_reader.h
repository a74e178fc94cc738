// Reads a .lnk file back with liblnk's lnkinfo, an independent reader of the
// shell-link format, so the tests never check our writer against itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "platform/host/machine.h"

namespace quill::test {

// lnkinfo's "name : value" lines, keyed by the trimmed name; a string the
// link does not carry is absent. Texts come back as UTF-8.
inline std::map<std::string, std::string> LnkInfo(const std::string& windows_path) {
  std::string command = "lnkinfo '" + host::MapPath(windows_path) + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (!pipe) return {};
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << text;

  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    fields[name] = line.substr(colon + 2);
  }
  return fields;
}

// One field, "" when the link does not carry it.
inline std::string LnkField(const std::map<std::string, std::string>& info, const std::string& name) {
  auto it = info.find(name);
  return it == info.end() ? std::string() : it->second;
}

}  // namespace quill::test
