#include "clips/args_quellen.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "lib/kindprozess.hpp"
#include "lib/zahlen.hpp"

namespace vesk::clips {

namespace {

// Decoder threads of one source: a few sources decode at once (two during a crossfade), and every
// thread keeps frames of its own.
constexpr const char* DECODER_THREADS = "2";

// Frames a crossfade's outgoing picture is lengthened by (never shown beyond the fade).
constexpr int UEBERBLENDUNG_NACHLAUF = 5;

struct Schnitt {
  double ss = 0;
  std::optional<double> t;
};

std::optional<double> zahl(std::string_view text) {
  double wert = 0;
  auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), wert);
  if (fehler != std::errc() || ende != text.data() + text.size()) return std::nullopt;
  return wert;
}

std::string maskieren(std::string_view text) {
  std::string aus;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool schlicht = u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '/' || c == '.' || c == '-' || c == '_';
    if (!schlicht) aus += '\\';
    aus += c;
  }
  return aus;
}

std::vector<std::string> teilen(const std::string& graph) {
  std::vector<std::string> ketten;
  std::size_t anfang = 0;
  for (std::size_t i = 0; i <= graph.size(); ++i) {
    if (i == graph.size() || graph[i] == ';') {
      ketten.push_back(graph.substr(anfang, i - anfang));
      anfang = i + 1;
    }
  }
  return ketten;
}

std::vector<std::string> labels_am_anfang(const std::string& kette, std::size_t& ende) {
  std::vector<std::string> labels;
  ende = 0;
  while (ende < kette.size() && kette[ende] == '[') {
    const auto zu = kette.find(']', ende);
    if (zu == std::string::npos) break;
    labels.push_back(kette.substr(ende, zu - ende + 1));
    ende = zu + 1;
  }
  return labels;
}

// Rotation as ffmpeg turns a probed source upright when it reads it with -i.
std::string aufrichten(double drehung) {
  double theta = std::fmod(-drehung, 360.0);
  if (theta < 0) theta += 360;
  if (std::fabs(theta - 90) < 1) return ",transpose=clock";
  if (std::fabs(theta - 180) < 1) return ",hflip,vflip";
  if (std::fabs(theta - 270) < 1) return ",transpose=cclock";
  return "";
}

// Where the chain after a use of a cut starts cutting: "trim=start=X" / "atrim=start=X".
double anschnitt(const std::string& graph, std::size_t nach, bool bild) {
  const std::string muster = bild ? "trim=start=" : "atrim=start=";
  if (graph.compare(nach, muster.size(), muster) != 0) return 0;
  const auto anfang = nach + muster.size();
  const auto ende = graph.find_first_of(":,;[", anfang);
  const auto wert = zahl(std::string_view(graph).substr(anfang, ende - anfang));
  return wert && *wert > 0 ? *wert : 0;
}

// A file as ffmpeg's readers take it: never a protocol or device that the name might spell.
std::string adresse(const std::string& pfad) {
  return pfad.rfind("file:", 0) == 0 ? pfad : kindprozess::datei_adresse(pfad);
}

// Where a reader seeks: a picture from the key frame before its first frame (decoding from there
// gives the same frames whatever the seek); sound from the cut's own start, as an input of the cut
// would: the samples an audio decoder gives depend on the packet it starts with.
double suchpunkt(double ss, double anschnitt_s, bool bild) { return bild ? ss + anschnitt_s : ss; }

// One source of a cut: its own reader, seeked close to where the use starts, on the clock of the
// cut's `-ss` (time 0 at the seek) and limited as its `-t` limited the input.
std::string quelle_kette(const Schnitt& s, double anschnitt_s, bool bild, const std::string& pfad,
                         const QuelleInfo& quelle, const std::string& label) {
  std::string kette = std::string(bild ? "movie" : "amovie") + "=filename=" +
                      graph_wert(adresse(pfad)) + ":seek_point=" + fest(suchpunkt(s.ss, anschnitt_s, bild), 4) +
                      ":streams=" + (bild ? "dv" : "da");
  if (bild) kette += std::string(":dec_threads=") + DECODER_THREADS + aufrichten(quelle.drehung);
  // A file that ends before the cut ends its picture one frame after its last frame, as an input
  // does: the clone carries that end through the trim to the frame-rate filters behind it.
  kette += std::string(bild ? ",setpts=" : ",asetpts=") + "PTS-" + fest(s.ss + quelle.start, 6) + "/TB" +
           (bild ? ",tpad=stop=1:stop_mode=clone,trim=start=0" : ",atrim=start=0");
  if (s.t) kette += ":end=" + fest(*s.t, 4);
  return kette + "[" + label + "]";
}

// A crossfade ends when its outgoing run ends, and it drops that run's last frame when the end is
// known before the incoming frame has arrived, which depends on how fast the two readers answer.
// Clones of the outgoing run's last frame behind its end let every fade run its full length,
// whatever the order in which the frames arrive; the fade never shows more of them.
std::vector<std::string> ueberblendungen_auffuellen(std::vector<std::string> ketten) {
  std::vector<std::string> auslaufend;
  for (const auto& kette : ketten) {
    const auto x = kette.find("x]xfade=");
    const auto auf = kette.rfind("[lauf", x);
    if (x == std::string::npos || auf == std::string::npos) continue;
    const auto k = zahl(std::string_view(kette).substr(auf + 5, x - auf - 5));
    if (k && *k >= 1) auslaufend.push_back("[lauf" + std::to_string(static_cast<long>(*k) - 1) + "x]");
  }
  for (auto& kette : ketten) {
    for (const auto& label : auslaufend) {
      if (kette.size() > label.size() && kette.compare(kette.size() - label.size(), label.size(), label) == 0 &&
          kette.find(']') < kette.size() - label.size()) {
        kette.insert(kette.size() - label.size(),
                     ",tpad=stop=" + std::to_string(UEBERBLENDUNG_NACHLAUF) + ":stop_mode=clone");
        break;
      }
    }
  }
  return ketten;
}

}  // namespace

std::string graph_wert(std::string_view text) { return maskieren(maskieren(text)); }

std::string verbund_trennen(const std::string& kette) {
  std::size_t ende = 0;
  const auto eingang = labels_am_anfang(kette, ende);
  const std::string kopf = "concat=n=";
  if (kette.compare(ende, kopf.size(), kopf) != 0) return kette;
  const auto komma = kette.find(":v=1:a=1", ende);
  if (komma == std::string::npos) return kette;
  const std::string n = kette.substr(ende + kopf.size(), komma - ende - kopf.size());
  std::size_t ausgang_ende = 0;
  const auto ausgang = labels_am_anfang(kette.substr(komma + 8), ausgang_ende);
  if (ausgang.size() != 2 || komma + 8 + ausgang_ende != kette.size() || eingang.size() % 2 != 0) return kette;
  std::string bild, ton;
  for (std::size_t i = 0; i < eingang.size(); ++i) (i % 2 == 0 ? bild : ton) += eingang[i];
  return bild + "concat=n=" + n + ":v=1:a=0" + ausgang[0] + ";" + ton + "concat=n=" + n + ":v=0:a=1" + ausgang[1];
}

std::vector<std::string> quellen_in_graph(std::vector<std::string> args, const std::string& quelle_pfad,
                                          const QuelleInfo& quelle) {
  // Inputs: the cuts of the source leave the list, the others get their new numbers.
  std::map<std::size_t, Schnitt> schnitte;
  std::map<std::size_t, std::size_t> neu;
  std::vector<std::string> rest;
  std::size_t eingang = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "-i" || i + 1 >= args.size()) {
      rest.push_back(args[i]);
      continue;
    }
    const bool mit_t = i >= 4 && args[i - 2] == "-t" && args[i - 4] == "-ss";
    const bool nur_ss = i >= 2 && args[i - 2] == "-ss";
    const auto ss = mit_t ? zahl(args[i - 3]) : nur_ss ? zahl(args[i - 1]) : std::nullopt;
    if (args[i + 1] == quelle_pfad && ss) {
      Schnitt s{*ss, mit_t ? zahl(args[i - 1]) : std::nullopt};
      schnitte[eingang] = s;
      rest.resize(rest.size() - (mit_t ? 4 : 2));
    } else {
      neu[eingang] = neu.size();
      rest.push_back("-i");
      rest.push_back(args[i + 1]);
    }
    ++eingang;
    ++i;
  }
  for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
    if (rest[i] != "-filter_complex") continue;
    std::vector<std::string> ketten = teilen(rest[i + 1]);
    for (auto& kette : ketten) kette = verbund_trennen(kette);
    std::string graph;
    for (const auto& kette : ueberblendungen_auffuellen(std::move(ketten))) graph += (graph.empty() ? "" : ";") + kette;
    // Pads "[k:v]" / "[k:a]": a cut becomes a source of its own per use, the others are renumbered.
    std::vector<std::string> quellen;
    std::string aus;
    std::size_t pos = 0;
    while (pos < graph.size()) {
      const auto auf = graph.find('[', pos);
      const auto zu = auf == std::string::npos ? std::string::npos : graph.find(']', auf);
      if (zu == std::string::npos) break;
      aus += graph.substr(pos, auf - pos);
      const std::string innen = graph.substr(auf + 1, zu - auf - 1);
      const auto doppel = innen.find(':');
      const auto k = doppel == std::string::npos ? std::nullopt : zahl(innen.substr(0, doppel));
      const std::string art = doppel == std::string::npos ? "" : innen.substr(doppel + 1);
      const auto index = k && *k >= 0 && std::floor(*k) == *k ? std::optional<std::size_t>(static_cast<std::size_t>(*k))
                                                               : std::nullopt;
      if (index && (art == "v" || art == "a") && schnitte.count(*index)) {
        const bool bild = art == "v";
        const std::string label = "quelle" + std::to_string(quellen.size()) + art;
        quellen.push_back(quelle_kette(schnitte[*index], anschnitt(graph, zu + 1, bild), bild, quelle_pfad, quelle, label));
        aus += "[" + label + "]";
      } else if (index && neu.count(*index)) {
        aus += "[" + std::to_string(neu[*index]) + innen.substr(doppel) + "]";
      } else {
        aus += graph.substr(auf, zu - auf + 1);
      }
      pos = zu + 1;
    }
    aus += graph.substr(std::min(pos, graph.size()));
    std::string voll;
    for (const auto& q : quellen) voll += q + ";";
    rest[i + 1] = voll + aus;
    break;
  }
  return rest;
}

}  // namespace vesk::clips
