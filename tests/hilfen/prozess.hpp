// Runs a program for a test (never through a shell) and collects its output and exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testhilfe {

struct Lauf {
  int status = -1;  // exit status; 128 + signal when killed
  std::string aus;  // standard output
  std::string err;  // standard error
};

// `umgebung` entries are set (or, with an empty value, removed) on top of the test's environment.
Lauf starten(const std::vector<std::string>& argumente,
             const std::map<std::string, std::string>& umgebung = {}, const std::string& eingabe = {});

// The path of an executable of the build (vesk-befehl, vesk, ffmpeg link, …).
std::string bin(const std::string& name);

// The payloads of the events named `name` that a vesk-befehl run wrote to its standard error
// `err` as "ereignis <name> <json>" lines, in order.
std::vector<nlohmann::json> ereignisse(const std::string& err, const std::string& name);

}  // namespace testhilfe
