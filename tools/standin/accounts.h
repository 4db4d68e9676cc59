#pragma once
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace standin {

using json = nlohmann::ordered_json;

// Random bytes as lowercase hex.
std::string random_hex(std::size_t bytes);
std::string sha256_hex(const std::string& text);
// PBKDF2-HMAC-SHA256 of the password with the given salt.
std::string password_hash(const std::string& password, const std::string& salt_hex, int iterations);

// The accounts file: {"accounts": [...], "version": {...}, "geo": {...}}. Passwords are kept as
// salted hashes and tokens as their SHA-256, so the file never holds either in the clear.
class AccountStore {
 public:
  explicit AccountStore(std::filesystem::path file);
  bool load(std::string& error);
  // Adds or replaces an account; the caller saves.
  void put_account(const std::string& login, const std::string& password, const json& fields);
  bool save(std::string& error);

  // Sign-in: the answer object (ok true with token and status, or ok false with error).
  json login(const std::string& login, const std::string& password);
  json status_by_token(const std::string& token);
  json status_by_device(const std::string& device);
  json logout(const std::string& token);

  json version_answer();
  void set_version_answer(const json& answer);
  // Patches the fields of one account; false when there is no such login.
  bool patch_account(const json& patch);
  bool revoke_tokens(const std::string& login);
  // {"country", "countryCode"} for an address or host name.
  std::optional<json> geo_of(const std::string& host);

 private:
  json* find_login(const std::string& login);
  json* find_token(const std::string& token);
  static json status_of(const json& account);
  bool save_locked(std::string& error);
  void save_quietly();

  std::filesystem::path file_;
  std::mutex mutex_;
  json data_;
};

}  // namespace standin
