#include "clips/sammellauf.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace vesk::clips {

namespace {

std::optional<double> zahl(std::string_view text) {
  double wert = 0;
  auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), wert);
  if (fehler != std::errc() || ende != text.data() + text.size()) return std::nullopt;
  return wert;
}

bool maskiert(const std::string& text, std::size_t i) { return i > 0 && text[i - 1] == '\\'; }

// The chains of a graph (split at every ';' that no backslash escapes).
std::vector<std::string> ketten_von(const std::string& graph) {
  std::vector<std::string> ketten;
  std::size_t anfang = 0;
  for (std::size_t i = 0; i <= graph.size(); ++i) {
    if (i < graph.size() && (graph[i] != ';' || maskiert(graph, i))) continue;
    ketten.push_back(graph.substr(anfang, i - anfang));
    anfang = i + 1;
  }
  return ketten;
}

bool label_zeichen(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Every label "[name]" of a chain as "[<vorsilbe>name]".
std::string umbenennen(const std::string& kette, const std::string& vorsilbe) {
  std::string aus;
  for (std::size_t i = 0; i < kette.size(); ++i) {
    aus += kette[i];
    if (kette[i] != '[' || maskiert(kette, i)) continue;
    const auto zu = kette.find(']', i);
    if (zu == std::string::npos) continue;
    const std::string name = kette.substr(i + 1, zu - i - 1);
    if (!name.empty() && std::all_of(name.begin(), name.end(), label_zeichen)) aus += vorsilbe;
  }
  return aus;
}

// A reader of a source cut as `quelle_kette` writes it: "movie=filename=F:seek_point=P:streams=dv:
// dec_threads=N[,<upright>],setpts=PTS-X/TB,tpad=…,trim=start=0:end=T[label]".
struct Leser {
  std::string kopf;  // the reader without its seek point, with the turn upright
  std::string suchpunkt_text;
  double suchpunkt = 0;
  double versatz = 0;  // X: the cut's start on the source's clock
  double laenge = 0;   // T
  std::string rest;    // from "setpts" to the label, inclusive
};

constexpr std::string_view LESER_ANFANG = "movie=filename=";
constexpr std::string_view SUCHPUNKT = ":seek_point=";
constexpr std::string_view STROEME = ":streams=dv:dec_threads=";

std::optional<Leser> leser(const std::string& kette) {
  if (kette.rfind(LESER_ANFANG, 0) != 0) return std::nullopt;
  const auto such = kette.find(SUCHPUNKT);
  const auto stroeme = kette.find(STROEME);
  if (such == std::string::npos || stroeme == std::string::npos || stroeme < such) return std::nullopt;
  const auto p = zahl(std::string_view(kette).substr(such + SUCHPUNKT.size(), stroeme - such - SUCHPUNKT.size()));
  const auto setpts = kette.find(",setpts=PTS-", stroeme);
  if (!p || setpts == std::string::npos) return std::nullopt;
  const std::string drehung = kette.substr(kette.find_first_of(",", stroeme), setpts - kette.find_first_of(",", stroeme));
  if (!drehung.empty() && drehung != ",transpose=clock" && drehung != ",hflip,vflip" && drehung != ",transpose=cclock")
    return std::nullopt;
  Leser l;
  l.kopf = kette.substr(0, such) + kette.substr(stroeme, setpts - stroeme);
  l.suchpunkt = *p;
  l.suchpunkt_text = kette.substr(such + SUCHPUNKT.size(), stroeme - such - SUCHPUNKT.size());
  l.rest = kette.substr(setpts + 1);
  const auto tb = l.rest.find("/TB,tpad=stop=1:stop_mode=clone,trim=start=0:end=");
  const auto label = l.rest.find('[');
  if (tb == std::string::npos || label == std::string::npos || l.rest.back() != ']' || label < tb) return std::nullopt;
  const auto x = zahl(std::string_view(l.rest).substr(11, tb - 11));
  const auto ende_bei = l.rest.find(":end=", tb) + 5;
  const auto t = zahl(std::string_view(l.rest).substr(ende_bei, label - ende_bei));
  if (!x || !t || l.rest.find('[') != l.rest.rfind('[')) return std::nullopt;
  l.versatz = *x;
  l.laenge = *t;
  return l;
}

// A run's list taken apart: the arguments around its graph, its readers and its other chains.
struct Zerlegt {
  std::vector<std::string> args;  // the graph's value left empty
  std::size_t graph = 0;          // index of that value
  std::vector<Leser> leser;
  std::vector<std::string> ketten;
};

std::optional<Zerlegt> zerlegen(const std::vector<std::string>& args) {
  Zerlegt z;
  z.args = args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-i") return std::nullopt;  // a track, mask, plate or prepared file
    if (args[i] == "-filter_complex" && i + 1 < args.size()) z.graph = i + 1;
  }
  if (z.graph == 0) return std::nullopt;
  z.args[z.graph].clear();
  for (const auto& kette : ketten_von(args[z.graph])) {
    if (kette.find("movie=") != std::string::npos) {
      auto l = leser(kette);
      if (!l) return std::nullopt;
      z.leser.push_back(std::move(*l));
    } else {
      z.ketten.push_back(kette);
    }
  }
  if (z.leser.empty()) return std::nullopt;
  return z;
}

// Whether a reader taking `b` right after `a` holds few of `b`'s frames while `a` still takes its
// own, and decodes little on the way.
bool folgt(const Leser& a, const Leser& b, double start) {
  if (a.kopf != b.kopf) return false;
  const double luecke = b.suchpunkt + start - (a.versatz + a.laenge);
  return luecke >= -SAMMEL_UEBERLAPPUNG && luecke <= SAMMEL_LUECKE;
}

bool in_folge(const Zerlegt& z, double start) {
  for (std::size_t j = 1; j < z.leser.size(); ++j)
    if (!folgt(z.leser[j - 1], z.leser[j], start)) return false;
  return true;
}

// The shared ffmpeg of runs `laeufe` (the first numbered `von`): one reader from the first cut's
// seek point, split to every cut; each run's chains under labels of its own; the runs' frames
// marked and joined.
std::vector<std::string> sammel_args(const std::vector<const Zerlegt*>& laeufe, std::size_t von) {
  std::size_t n = 0;
  for (const auto* z : laeufe) n += z->leser.size();
  const Leser& erster = laeufe.front()->leser.front();
  const auto such = erster.kopf.find(STROEME);
  std::string graph = erster.kopf.substr(0, such) + std::string(SUCHPUNKT) + erster.suchpunkt_text +
                      erster.kopf.substr(such) + ",split=" + std::to_string(n);
  for (std::size_t j = 0; j < n; ++j) graph += "[geteilt" + std::to_string(j) + "]";
  std::string marken;
  std::size_t j = 0;
  for (std::size_t r = 0; r < laeufe.size(); ++r) {
    const std::string vorsilbe = "l" + std::to_string(r) + "_";
    for (const auto& l : laeufe[r]->leser)
      graph += ";[geteilt" + std::to_string(j++) + "]" + umbenennen(l.rest, vorsilbe);
    for (const auto& kette : laeufe[r]->ketten) graph += ";" + umbenennen(kette, vorsilbe);
    graph += ";[" + vorsilbe + "rohbild]metadata=mode=add:key=" + MARKEN_SCHLUESSEL +
             ":value=" + std::to_string(von + r) + "[" + vorsilbe + "marke]";
    marken += "[" + vorsilbe + "marke]";
  }
  graph += ";" + marken + "concat=n=" + std::to_string(laeufe.size()) + ":v=1:a=0,metadata=mode=print:key=" +
           MARKEN_SCHLUESSEL + ":direct=1:file=" + MARKEN_PLATZ + "[rohbild]";
  auto args = laeufe.front()->args;
  args[laeufe.front()->graph] = graph;
  return args;
}

}  // namespace

std::vector<Sammelkind> sammeln(const std::vector<std::vector<std::string>>& eigene, const auftrag::QuelleInfo& quelle) {
  std::vector<std::optional<Zerlegt>> zerlegt;
  for (const auto& args : eigene) {
    auto z = zerlegen(args);
    // A run whose own cuts go back in the source is read alone (its cuts through lists).
    if (z && !in_folge(*z, quelle.start)) z.reset();
    zerlegt.push_back(std::move(z));
  }
  std::vector<Sammelkind> kinder;
  for (std::size_t k = 0; k < eigene.size();) {
    std::size_t bis = k + 1;
    while (zerlegt[k] && bis < eigene.size() && bis - k < SAMMEL_HOECHSTENS && zerlegt[bis] &&
           zerlegt[bis]->args == zerlegt[k]->args && folgt(zerlegt[bis - 1]->leser.back(), zerlegt[bis]->leser.front(), quelle.start))
      ++bis;
    Sammelkind kind{k, bis, {}};
    if (bis - k > 1) {
      std::vector<const Zerlegt*> laeufe;
      for (std::size_t r = k; r < bis; ++r) laeufe.push_back(&*zerlegt[r]);
      kind.args = sammel_args(laeufe, k);
    }
    kinder.push_back(std::move(kind));
    k = bis;
  }
  return kinder;
}

}  // namespace vesk::clips
