/*
 * Follows a growing log file and masks private values in its lines. LogFollower remembers a byte
 * offset and an unfinished last line between calls, so each read_new returns only the lines
 * completed since the call before, limited in bytes and in number. LogRedactor is separate and
 * works on one line at a time: it masks the given secrets first, then whatever looks like a link,
 * a user id or a named credential.
 */
#include "service/log_follow.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>
#include <utility>

#include "app/text.h"

namespace korvi::service {

using app::utf8_replace_invalid;

namespace {

// The first read looks this far back for its lines; a later one reads at most this much.
constexpr std::uint64_t kWindowBytes = 512 * 1024;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// The characters refused here end a link, so quotes, brackets and commas around it in the log stay
// outside the masked part.
bool link_char(char c) {
  return c != ' ' && c != '\t' && c != '"' && c != '\'' && c != '<' && c != '>' && c != ')' && c != ']' &&
         c != ',';
}

// The search resumes behind the inserted mask, so the mask itself is never matched. `what` must
// not be empty, or it would match at every position; LogRedactor's minimum length sees to that.
void replace_all(std::string& text, const std::string& what) {
  static const std::size_t mask_size = std::string_view(LOG_MASK).size();
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + mask_size))
    text.replace(at, what.size(), LOG_MASK);
}

// 8-4-4-4-12 hexadecimal digits: the user id of a vless or vmess node.
void mask_uuids(std::string& text) {
  constexpr std::array<int, 5> groups{8, 4, 4, 4, 12};
  // 36 is the 32 digits plus four hyphens; the bound keeps every text[p] read in the loops below
  // inside the string.
  for (std::size_t i = 0; i + 36 <= text.size(); ++i) {
    // Together with the check after the last group, this leaves longer hexadecimal runs alone: a
    // 37th digit on either side means it is no user id.
    if (i > 0 && is_hex(text[i - 1])) continue;
    std::size_t p = i;
    bool ok = true;
    for (std::size_t g = 0; g < groups.size() && ok; ++g) {
      for (int k = 0; k < groups[g] && ok; ++k, ++p) ok = is_hex(text[p]);
      if (ok && g + 1 < groups.size()) ok = text[p++] == '-';
    }
    if (ok && (p == text.size() || !is_hex(text[p]))) text.replace(i, 36, LOG_MASK);
  }
}

// A path segment that looks like a token: long, of letters and digits both.
bool token_like(std::string_view segment) {
  // Short segments such as "api" or "v2" stay readable. So does "my-long-release-notes", which is
  // long enough but has no digit, while "a1b2c3d4e5f6g7h8" is taken for a token.
  if (segment.size() < 16) return false;
  bool letter = false, digit = false;
  for (char c : segment) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (is_alnum(c)) {
      letter = true;
    } else if (c != '-' && c != '_' && c != '.') {
      return false;
    }
  }
  return letter && digit;
}

// Links: a node link keeps only its scheme; a web address keeps its host and ordinary path, and
// loses its user part, query, fragment and any token-like path segment.
void mask_links(std::string& text) {
  for (auto at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
    std::size_t begin = at;
    while (begin > 0 && (is_alnum(text[begin - 1]) || text[begin - 1] == '+' || text[begin - 1] == '-'))
      --begin;
    std::string scheme;
    for (std::size_t i = begin; i < at; ++i) scheme += lower(text[i]);
    std::size_t end = at + 3;
    while (end < text.size() && link_char(text[end])) ++end;
    if (scheme.empty() || end == at + 3) continue;
    std::string rest = text.substr(at + 3, end - at - 3);
    std::string shown;
    if (scheme == "http" || scheme == "https") {
      std::size_t host_end = rest.find_first_of("/?#");
      std::string authority = rest.substr(0, host_end);
      // The last "@" counts, so a password that contains one is masked whole.
      if (auto user = authority.rfind('@'); user != std::string::npos)
        authority = std::string(LOG_MASK) + authority.substr(user);
      shown = authority;
      if (host_end != std::string::npos) {
        std::string path = rest.substr(host_end);
        const bool query = path.find_first_of("?#") != std::string::npos;
        path = path.substr(0, path.find_first_of("?#"));
        std::string cleaned;
        std::size_t s = 0;
        // Each segment carries its leading "/", which is why token_like gets it from the second
        // character on. A path cut to nothing, as in "a.example?k=v", skips the loop.
        while (s < path.size()) {
          std::size_t next = path.find('/', s + 1);
          std::string segment = path.substr(s, next == std::string::npos ? std::string::npos : next - s);
          cleaned += token_like(std::string_view(segment).substr(1)) ? "/" + std::string(LOG_MASK) : segment;
          if (next == std::string::npos) break;
          s = next;
        }
        shown += cleaned;
        if (query) shown += "?" + std::string(LOG_MASK);
      }
    } else {
      shown = LOG_MASK;
    }
    text.replace(at + 3, end - at - 3, shown);
    // With the +3 of the loop step, the search goes on right behind the replaced text.
    at += shown.size();
  }
}

// password=…, "token": "…", Authorization: Bearer … and their kin: the value goes.
void mask_pairs(std::string& text) {
  static constexpr std::array<std::string_view, 9> keys{
      "password", "passwd", "token", "secret", "uuid", "psk", "auth", "bearer", "authorization"};
  // A lowered copy for searching. Lowering keeps the length and every replacement is made in both
  // strings, so a position in one is valid in the other.
  std::string low;
  low.reserve(text.size());
  for (char c : text) low += lower(c);
  for (std::string_view key : keys) {
    for (auto at = low.find(key); at != std::string::npos; at = low.find(key, at + 1)) {
      // The key must stand alone: "tokens" or "author" does not count as "token" or "auth".
      if (at > 0 && (is_alnum(low[at - 1]) || low[at - 1] == '_')) continue;
      std::size_t p = at + key.size();
      if (p < low.size() && (is_alnum(low[p]) || low[p] == '_')) continue;
      // Steps over the closing quote of a JSON key. In "token": "abc" the scan then passes the
      // colon, the space and the opening quote, and masks abc.
      if (p < low.size() && low[p] == '"') ++p;
      while (p < low.size() && low[p] == ' ') ++p;
      // "Bearer" is followed directly by its value; every other key needs "=" or ":" first, so the
      // bare word in a sentence is left alone.
      const bool bearer = key == "bearer";
      if (!bearer) {
        if (p >= low.size() || (low[p] != '=' && low[p] != ':')) continue;
        ++p;
        while (p < low.size() && low[p] == ' ') ++p;
        // "Authorization: Bearer x": the scheme word stays, its value goes with the next key.
        if (low.compare(p, 7, "bearer ") == 0) continue;
      }
      if (p < low.size() && low[p] == '"') ++p;
      std::size_t end = p;
      while (end < low.size() && low[end] != '"' && low[end] != ' ' && low[end] != '&' && low[end] != ',' &&
             low[end] != '}' && low[end] != ';')
        ++end;
      // Nothing to mask, or an earlier step has already done it.
      if (end == p || low.compare(p, end - p, LOG_MASK) == 0) continue;
      text.replace(p, end - p, LOG_MASK);
      low.replace(p, end - p, LOG_MASK);
    }
  }
}

}  // namespace

LogFollower::LogFollower(std::filesystem::path path, std::size_t max_lines)
    : path_(std::move(path)), max_lines_(max_lines) {}

std::vector<std::string> LogFollower::read_new() {
  std::vector<std::string> lines;
  std::error_code ec;
  // The size is taken once and bounds the read below; bytes appended meanwhile wait for the next
  // call.
  const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(path_, ec));
  if (ec) {
    // Not there (yet, or no more): whatever comes next is a new file.
    if (started_) offset_ = 0;
    partial_.clear();
    return lines;
  }
  // A file smaller than the offset was cut or replaced, so it is treated like a first read.
  if (!started_ || size < offset_) {
    started_ = true;
    partial_.clear();
    offset_ = size > kWindowBytes ? size - kWindowBytes : 0;
    skip_partial_ = offset_ > 0;
  } else if (size - offset_ > kWindowBytes) {
    // Too much arrived since the last call, so the older part is skipped: with offset 100000 and
    // size 1000000, reading goes on at 475712. The kept partial line no longer joins up and is
    // dropped.
    offset_ = size - kWindowBytes;
    partial_.clear();
    skip_partial_ = true;
  }
  if (size == offset_) return lines;
  // Binary mode keeps offsets equal to bytes on every platform; the "\r" of Windows line ends is
  // therefore removed by hand below.
  std::ifstream in(path_, std::ios::binary);
  if (!in) return lines;
  in.seekg(static_cast<std::streamoff>(offset_));
  std::string chunk(static_cast<std::size_t>(size - offset_), '\0');
  in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  // Only the bytes really read count, so after a short read the next call continues where this one
  // stopped.
  chunk.resize(static_cast<std::size_t>(in.gcount()));
  offset_ += chunk.size();
  partial_ += chunk;
  std::size_t start = 0;
  for (auto nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n', start)) {
    std::string line = partial_.substr(start, nl - start);
    start = nl + 1;
    // After a jump into the middle of the file, the text up to the first newline is probably the
    // tail of a cut line, so it is dropped once.
    if (std::exchange(skip_partial_, false)) continue;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  // What follows the last newline stays for the next call, which completes it.
  partial_.erase(0, start);
  if (lines.size() > max_lines_)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(max_lines_));
  return lines;
}

LogRedactor::LogRedactor(std::vector<std::string> secrets) {
  // Shorter strings would match ordinary words and mask too much of the log.
  for (auto& s : secrets)
    if (s.size() >= 6) secrets_.push_back(std::move(s));
  // Longest first: if "abcdef" were replaced before "abcdefgh", the "gh" of the longer secret
  // would stay visible.
  std::sort(secrets_.begin(), secrets_.end(),
            [](const auto& a, const auto& b) { return a.size() > b.size(); });
  secrets_.erase(std::unique(secrets_.begin(), secrets_.end()), secrets_.end());
}

// Invalid UTF-8 is replaced first, so every later step sees the repaired text. Links go before
// user ids and pairs, which then only have to deal with what stands outside links or was left
// readable in them.
std::string LogRedactor::operator()(std::string_view line) const {
  std::string text = utf8_replace_invalid(line);
  for (const auto& s : secrets_) replace_all(text, s);
  mask_links(text);
  mask_uuids(text);
  mask_pairs(text);
  return text;
}

}  // namespace korvi::service
