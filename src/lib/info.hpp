// `app_info` and `im_browser_oeffnen`: which build runs where, and opening https addresses from
// the page in the default browser after a short list of checks. Sync commands; any thread.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "lib/app.hpp"

namespace vesk {

struct AppInfo {
  std::string version;
  std::string plattform;
  std::string architektur;
};

void to_json(nlohmann::ordered_json& j, const AppInfo& info);

AppInfo app_info();

// Throws `Fehler` with the first failing check's text; otherwise asks the opener.
void im_browser_oeffnen(const App& app, const std::string& url);

}  // namespace vesk
