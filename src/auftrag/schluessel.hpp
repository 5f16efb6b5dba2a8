// Cache keys a render job supplies: the readable cut key (part of the mask file key) and the
// 16-hex-digit sound key of the audio preview; and SipHash-1-3 with a zero key, the hash of all
// derived-media cache names. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "auftrag/auftrag.hpp"

namespace vesk::auftrag {

// SipHash-1-3 with both keys 0 over `bytes`.
std::uint64_t siphash13(std::string_view bytes);
// 16 lower-case hex digits of siphash13 over the text's bytes followed by 0xFF.
std::string text_hash(std::string_view text);

std::string plenvik_schluessel(const ClipAuftrag& auftrag);

// The byte stream the sound key hashes (exposed for tests), and the key itself.
std::string ton_schluessel_bytes(const ClipAuftrag& auftrag);
std::string ton_schluessel(const ClipAuftrag& auftrag);

}  // namespace vesk::auftrag
