// German words for a failed transfer of libcurl: what went wrong and what the user can do, with
// curl's own text in parentheses for support ("Server nicht gefunden — besteht eine
// Internetverbindung? (Couldn't resolve host name)"). Callers put their step before it.
#pragma once

#include <string>

#include <curl/curl.h>

namespace vesk {

std::string verbindungsfehler(CURLcode code, const std::string& curl_text);

}  // namespace vesk
