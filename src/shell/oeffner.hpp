// The system's opener on Linux: addresses in the default application (GIO's default handler,
// then xdg-open with an argument vector), files shown in the file manager through the
// freedesktop FileManager1 D-Bus interface, falling back to opening the file's folder (never the
// file itself). Any thread; both calls block for at most a few seconds.
#pragma once

#include "lib/app.hpp"

namespace vesk::shell {

class SystemOeffner : public Oeffner {
 public:
  void oeffnen(const std::string& adresse) override;
  void zeigen(const std::filesystem::path& datei) override;
};

}  // namespace vesk::shell
