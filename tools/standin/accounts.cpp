/*
 * Keeps accounts, the version answer and a geo table in one JSON document guarded by one mutex.
 * Public methods take the lock, then call private helpers that expect it to be held, because
 * std::mutex cannot be locked twice by the same thread. A sign-in stores the hash of a new token,
 * and later calls find the account by hashing the token they are given. login, logout,
 * patch_account and revoke_tokens write the file themselves, while put_account and
 * set_version_answer change memory and leave saving to a later call.
 */
#include "accounts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace standin {

namespace {

// High half of the byte first, so 0x4f becomes "4f" and n bytes give 2n characters.
std::string to_hex(const unsigned char* data, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

// Folds A to Z alone. Bytes of UTF-8 letters pass through unchanged, so Cyrillic logins that
// differ in case stay different logins.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Keys must be lowercase, since geo_of lowercases the host before an exact lookup.
json default_geo() {
  return json{{"127.0.0.1", {{"country", "Россия"}, {"countryCode", "RU"}}},
              {"203.0.113.50", {{"country", "Нидерланды"}, {"countryCode", "NL"}}},
              {"198.51.100.20", {{"country", "Германия"}, {"countryCode", "DE"}}},
              {"de.node.test", {{"country", "Германия"}, {"countryCode", "DE"}}},
              {"fi.node.test", {{"country", "Финляндия"}, {"countryCode", "FI"}}},
              {"192.0.2.99", {{"country", "Нейтральные воды"}, {"countryCode", "XYZ"}}}};
}

}  // namespace

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
  return to_hex(reinterpret_cast<const unsigned char*>(raw.data()), bytes);
}

std::string sha256_hex(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
  return to_hex(md, len);
}

// The salt goes in as the characters of its hex text, not as decoded bytes: a 16-byte salt enters
// as 32 characters. Decoding it here would invalidate the hashes already stored.
std::string password_hash(const std::string& password, const std::string& salt_hex, int iterations) {
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt_hex.data()),
                    static_cast<int>(salt_hex.size()), iterations, EVP_sha256(), sizeof out, out);
  return to_hex(out, sizeof out);
}

// Does not read the file. These defaults stay in force until load replaces them.
AccountStore::AccountStore(std::filesystem::path file) : file_(std::move(file)) {
  data_ = json{{"accounts", json::array()}, {"version", {{"version", "1.6"}}}, {"geo", default_geo()}};
}

bool AccountStore::load(std::string& error) {
  std::lock_guard lock(mutex_);
  std::ifstream in(file_, std::ios::binary);
  if (!in) return true;  // a new file
  std::stringstream ss;
  ss << in.rdbuf();
  // With exceptions off, bad JSON comes back as a discarded value. Parsing into a local keeps
  // data_ untouched on failure.
  json parsed = json::parse(ss.str(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    error = "файл учётных записей не читается как JSON-объект: " + file_.string();
    return false;
  }
  // Missing or mistyped sections are filled in, so the other methods can iterate accounts and
  // search geo without checking their type.
  if (!parsed.contains("accounts") || !parsed["accounts"].is_array()) parsed["accounts"] = json::array();
  if (!parsed.contains("version")) parsed["version"] = {{"version", "1.6"}};
  if (!parsed.contains("geo") || !parsed["geo"].is_object()) parsed["geo"] = default_geo();
  data_ = std::move(parsed);
  return true;
}

bool AccountStore::save(std::string& error) {
  std::lock_guard lock(mutex_);
  return save_locked(error);
}

// The caller must hold mutex_. The text goes to a neighbouring .tmp file that is then renamed over
// the real one, so a failed write leaves the previous file in place.
bool AccountStore::save_locked(std::string& error) {
  std::filesystem::path tmp = file_;
  tmp += ".tmp";
  {
    // The inner scope closes the stream before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << data_.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
    if (!out) {
      error = "не удалось записать " + tmp.string();
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file_, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  return true;
}

// The change in memory stands even when the write fails, which lets the store run without a usable
// file.
void AccountStore::save_quietly() {
  std::string error;
  save_locked(error);
}

void AccountStore::put_account(const std::string& login, const std::string& password, const json& fields) {
  std::lock_guard lock(mutex_);
  json account = json::object();
  account["login"] = login;
  account["salt"] = random_hex(16);
  account["iterations"] = 20000;
  account["password_hash"] = password_hash(password, account["salt"].get<std::string>(), 20000);
  account["vip"] = false;
  account["vip_days"] = 0;
  account["vip_until"] = 0;
  account["banned"] = false;
  account["devices"] = json::array();
  account["token_hashes"] = json::array();
  // Applied after the defaults, so a field given by the caller wins over any value set above.
  for (const auto& [k, v] : fields.items()) account[k] = v;
  auto& list = data_["accounts"];
  for (auto& existing : list) {
    if (lower_ascii(existing.value("login", "")) == lower_ascii(login)) {
      // The whole record is replaced, so earlier tokens and devices go unless fields supplies
      // them.
      existing = account;
      return;
    }
  }
  list.push_back(account);
}

// The pointer leads into data_: use it only under the lock and before the accounts array changes.
json* AccountStore::find_login(const std::string& login) {
  for (auto& account : data_["accounts"]) {
    if (lower_ascii(account.value("login", "")) == lower_ascii(login)) return &account;
  }
  return nullptr;
}

json* AccountStore::find_token(const std::string& token) {
  if (token.empty()) return nullptr;
  std::string hash = sha256_hex(token);
  for (auto& account : data_["accounts"]) {
    for (const auto& h : account.value("token_hashes", json::array())) {
      if (h.is_string() && h.get<std::string>() == hash) return &account;
    }
  }
  return nullptr;
}

// Copies a fixed list of fields, which keeps the salt and hashes out of answers. Absent fields are
// left out.
json AccountStore::status_of(const json& account) {
  json out = json::object();
  out["ok"] = true;
  out["login"] = account.value("login", "");
  for (const char* key : {"vip", "vip_days", "vip_until", "banned"}) {
    if (account.contains(key)) out[key] = account[key];
  }
  return out;
}

// An unknown login, an empty password and a wrong one get the same refusal.
json AccountStore::login(const std::string& login, const std::string& password) {
  std::lock_guard lock(mutex_);
  json* account = find_login(login);
  bool good = false;
  if (account && !password.empty()) {
    std::string salt = account->value("salt", "");
    int iterations = account->value("iterations", 20000);
    std::string expected = account->value("password_hash", "");
    std::string got = password_hash(password, salt, iterations);
    // CRYPTO_memcmp reads got.size() bytes from both sides, so the lengths are compared first. Its
    // time does not depend on where they differ.
    good = expected.size() == got.size() && CRYPTO_memcmp(expected.data(), got.data(), got.size()) == 0;
  }
  if (!good) return json{{"ok", false}, {"error", "Неверный логин или пароль"}};
  // The plain token, 48 hex characters, leaves in this answer alone; the account keeps its hash.
  // Earlier sessions stay valid.
  std::string token = random_hex(24);
  (*account)["token_hashes"].push_back(sha256_hex(token));
  json out = status_of(*account);
  out["token"] = token;
  save_quietly();
  return out;
}

json AccountStore::status_by_token(const std::string& token) {
  std::lock_guard lock(mutex_);
  json* account = find_token(token);
  if (!account) return json{{"ok", false}, {"error", "Сессия не найдена"}};
  return status_of(*account);
}

json AccountStore::status_by_device(const std::string& device) {
  std::lock_guard lock(mutex_);
  if (device.empty()) return json{{"ok", false}, {"error", "Не указано устройство"}};
  for (auto& account : data_["accounts"]) {
    for (const auto& d : account.value("devices", json::array())) {
      if (d.is_string() && d.get<std::string>() == device) {
        json out = status_of(account);
        out["linked"] = true;
        return out;
      }
    }
  }
  // An unlinked device is a normal answer, unlike an empty id, which is an error.
  return json{{"ok", true}, {"linked", false}};
}

// Answers ok for an unknown token too, so repeating a logout is harmless. Other sessions of the
// account are kept.
json AccountStore::logout(const std::string& token) {
  std::lock_guard lock(mutex_);
  json* account = find_token(token);
  if (account) {
    std::string hash = sha256_hex(token);
    auto& hashes = (*account)["token_hashes"];
    json kept = json::array();
    for (const auto& h : hashes) {
      if (!(h.is_string() && h.get<std::string>() == hash)) kept.push_back(h);
    }
    hashes = kept;
    save_quietly();
  }
  return json{{"ok", true}};
}

json AccountStore::version_answer() {
  std::lock_guard lock(mutex_);
  return data_["version"];
}

// Reaches the disk with the next save of any kind, since the whole document is written.
void AccountStore::set_version_answer(const json& answer) {
  std::lock_guard lock(mutex_);
  data_["version"] = answer;
}

bool AccountStore::patch_account(const json& patch) {
  std::lock_guard lock(mutex_);
  json* account = find_login(patch.value("login", ""));
  if (!account) return false;
  for (const auto& [k, v] : patch.items()) {
    // The login serves as the lookup key, and the other three must agree with each other for the
    // password to verify.
    if (k == "login" || k == "salt" || k == "password_hash" || k == "iterations") continue;
    (*account)[k] = v;
  }
  save_quietly();
  return true;
}

bool AccountStore::revoke_tokens(const std::string& login) {
  std::lock_guard lock(mutex_);
  json* account = find_login(login);
  if (!account) return false;
  (*account)["token_hashes"] = json::array();
  save_quietly();
  return true;
}

std::optional<json> AccountStore::geo_of(const std::string& host) {
  std::lock_guard lock(mutex_);
  const auto& geo = data_["geo"];
  auto it = geo.find(lower_ascii(host));
  if (it == geo.end() || !it->is_object()) return std::nullopt;
  return *it;
}

}  // namespace standin
