#include "clips/graphdatei.hpp"

#include <algorithm>

#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"
#include "lib/text.hpp"

namespace vesk::clips {

GraphDatei::GraphDatei(std::vector<std::string>& args, const std::filesystem::path& clip) {
  const auto it = std::find(args.begin(), args.end(), std::string("-filter_complex"));
  if (it == args.end() || it + 1 == args.end()) return;
  try {
    datei_ = std::make_unique<TeilDatei>(clip, GRAPH_ENDUNG);
    // Read by the child right away and gone after it: not flushed to disk, and kept open.
    datei_->anhaengen(*(it + 1));
  } catch (const Fehler& e) {
    throw Fehler(std::string("Filtergraph schreiben: ") + e.what());
  }
  *it = "-filter_complex_script";
  *(it + 1) = kindprozess::datei_adresse(text::pfad_text(datei_->pfad()));
}

std::optional<std::filesystem::path> GraphDatei::pfad() const {
  if (!datei_) return std::nullopt;
  return datei_->pfad();
}

}  // namespace vesk::clips
