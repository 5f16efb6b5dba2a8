// Minisign signatures (Ed25519; "ED" signs the BLAKE2b-512 hash of the data, legacy "Ed" the
// data itself), checked with libsodium. Used by the updater before anything is installed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::shell {

struct MinisignSchluessel {
  std::array<std::uint8_t, 8> kennung{};
  std::array<std::uint8_t, 32> schluessel{};
};

// Accepts the key line of a minisign public-key file, the whole file, or the Base64 text of the
// whole file (the form of the build setting). Throws Fehler when none of these fits.
MinisignSchluessel minisign_schluessel_lesen(std::string_view text);

// Checks `signatur` (the signature file's text, or its Base64) over `daten`. Returns the trusted
// comment; throws Fehler naming what failed (format, key id, signature, trusted comment).
std::string minisign_pruefen(std::string_view daten, std::string_view signatur,
                             const MinisignSchluessel& schluessel);

}  // namespace vesk::shell
