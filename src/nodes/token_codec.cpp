/*
 * Turns a token into the text kept in storage and back. Storing protects the token and then
 * encodes the blob as Base64; reading undoes this, and the strict decoder together with the
 * backend's status tells a protected value from a clear one.
 */
#include "nodes/token_codec.h"

#include <array>

namespace korvi::nodes {

namespace {
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

bool base64_decode_strict(std::string_view text, std::string& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::array<int, 4> s{};
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=') {
        // Padding only at the very end, at most two.
        if (i + 4 != text.size() || k < 2) return false;
        ++pad;
        s[k] = 0;
        continue;
      }
      // Once a fill sign was seen, only another may follow: "AB=C" is rejected.
      if (pad) return false;
      s[k] = sextet(c);
      if (s[k] < 0) return false;
    }
    // "TWE=" gives 19, 22, 4, 0; the top two bytes are 77 and 97, "Ma", and the one fill sign
    // drops the third.
    unsigned v = (s[0] << 18) | (s[1] << 12) | (s[2] << 6) | s[3];
    out += static_cast<char>((v >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(v & 0xff);
  }
  return true;
}

StoredToken read_stored_token(platform::DataProtection& protection, const std::string& stored) {
  StoredToken r;
  if (stored.empty()) return r;
  std::string blob;
  if (!base64_decode_strict(stored, blob) || blob.empty()) {
    r.token = stored;
    r.was_clear = true;
    return r;
  }
  auto u = protection.unprotect(blob);
  switch (u.status) {
    case platform::DataProtection::Status::ok:
      r.token = std::move(u.plain);
      break;
    case platform::DataProtection::Status::not_protected:
      // A token written in the clear by an earlier version (tokens are often Base64 themselves).
      r.token = stored;
      r.was_clear = true;
      break;
    case platform::DataProtection::Status::failed:
      // The token stays empty here, so the protected text is not mistaken for a usable one.
      r.unreadable = true;
      r.error = u.error;
      break;
  }
  return r;
}

std::string store_token(platform::DataProtection& protection, const std::string& token, std::string& error) {
  error.clear();
  if (token.empty()) return {};
  auto p = protection.protect(token);
  if (!p.blob) {
    // The fallback keeps error non-empty, as an empty result alone also stands for an empty token.
    error = p.error.empty() ? "ошибка шифрования" : p.error;
    return {};
  }
  return base64_encode(*p.blob);
}

}  // namespace korvi::nodes
