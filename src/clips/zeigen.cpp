#include "clips/zeigen.hpp"

#include <filesystem>
#include <system_error>

#include "lib/fehler.hpp"

namespace vesk::clips {

void im_finder_zeigen(const App& app, const std::string& pfad) {
  std::error_code fehler;
  const auto echt = pfad.empty() ? std::filesystem::path() : std::filesystem::canonical(pfad, fehler);
  if (pfad.empty() || fehler) {
    throw Fehler("Im Dateimanager zeigen: " + pfad + ": " +
                 (fehler ? fehler.message() : std::string("kein Pfad")));
  }
  if (app.oeffner == nullptr) throw Fehler("Im Dateimanager zeigen: kein Dateimanager verfügbar");
  app.oeffner->zeigen(echt);
}

}  // namespace vesk::clips
