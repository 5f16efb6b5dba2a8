// The application context: the embedded configuration (window, HTTP scope, updater) and the
// page's files. Built once at start on a thread of its own (see main.cpp).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "shell/http_bereich.hpp"
#include "shell/updater.hpp"

namespace vesk::app {

struct FensterKonfig {
  std::string label = "main";
  std::string seite = "index.html";
  std::string titel = "Vesk";
  int breite_px = 1280;
  int hoehe_px = 820;
  int min_breite_px = 960;
  int min_hoehe_px = 600;
};

struct Kontext {
  std::string produkt = "Vesk";
  std::string kennung = "de.tarvelo.plenvik";
  FensterKonfig fenster;
  std::vector<shell::HttpMuster> http_bereich;
  shell::UpdateEinstellungen updater;
  std::span<const shell::AssetEintrag> assets;
};

// The generated context function.
Kontext kontext_erstellen();

// The asset table, generated at build time from dist/.
std::span<const shell::AssetEintrag> eingebettete_assets();

// The bridge script injected into the page (generated from bruecke_skript.js).
extern const char* const kBrueckenSkript;

}  // namespace vesk::app
