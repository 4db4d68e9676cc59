/*
 * Encrypts and decrypts strings with AES-256-GCM under a 32-byte key that is loaded on first use
 * and then held in memory until the object is destroyed. protect and unprotect take the mutex,
 * call load_key and only then touch the cipher, so the private helpers rely on the lock being held
 * already. load_key prefers the desktop keyring, falls back to the key file, and reaches
 * create_key when no key exists and the caller allows making one. The magic is authenticated
 * together with the cipher text, so both directions must feed it to the cipher in the same way.
 */
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/data_protection.h"
#include "platform/file_sync.h"
#include "platform/linux/keyring.h"
#include "platform/paths.h"

namespace korvi::platform {

namespace {

namespace fs = std::filesystem;

// Blob: magic, nonce, cipher text, tag. The magic makes the protected form recognisable, so a
// clear token from an older file is never mistaken for a damaged one.
constexpr char kMagic[] = {'K', 'V', 'P', '1'};
constexpr std::size_t kMagicLen = sizeof kMagic;
constexpr std::size_t kNonceLen = 12;
// Magic, nonce and tag add 4 + 12 + 16 = 32 bytes: a 20-byte token becomes a 52-byte blob.
constexpr std::size_t kTagLen = 16;
constexpr std::size_t kKeyLen = 32;
constexpr const char* kKeyFile = "data_protection.key";

// Reads errno at the moment of the call, so it must run before anything else that may change
// errno.
std::string errno_text() {
  return std::strerror(errno);
}

// Loops because read may return fewer bytes than asked. An early end of file, an error or a
// surplus byte gives false, and buf may then be partly filled.
bool read_exact(int fd, unsigned char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::read(fd, buf + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  unsigned char extra;
  return ::read(fd, &extra, 1) == 0;  // exactly n bytes, nothing more
}

bool write_all(int fd, const unsigned char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, buf + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// The blob must hold at least 32 bytes, which unprotect checks first; with fewer, clen would wrap
// or substr would throw. In a 52-byte blob the nonce is bytes 4 to 15, the cipher text 16 to 35
// and the tag 36 to 51, so body has 36 bytes and clen is 20.
bool decrypt(const unsigned char* key, std::string_view blob, std::string& plain) {
  auto nonce = reinterpret_cast<const unsigned char*>(blob.data() + kMagicLen);
  std::string_view body = blob.substr(kMagicLen + kNonceLen);
  std::size_t clen = body.size() - kTagLen;
  std::string tag(body.substr(clen));
  plain.assign(clen, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  int len = 0;
  int total = 0;
  // The order is fixed: cipher, nonce length, key and nonce, then data. The update with a null
  // output feeds the magic as authenticated but unencrypted data, and has to come before the
  // cipher text.
  bool ok =
      EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, key, nonce) == 1 &&
      EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic), kMagicLen) == 1 &&
      EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                        reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(clen)) == 1;
  total = len;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) == 1;
  // The tag is compared here, so until this call succeeds the bytes in plain are unverified.
  ok = ok && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + total, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    // Unverified text is wiped and never handed back; the caller can then try another key on the
    // emptied string.
    OPENSSL_cleanse(plain.data(), plain.size());
    plain.clear();
    return false;
  }
  plain.resize(static_cast<std::size_t>(total + len));
  return true;
}

// Two lowercase digits per byte, high half first, 64 in all: 0xA7 becomes "a7".
std::string to_hex(const unsigned char* key) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < kKeyLen; ++i) {
    out += digits[key[i] >> 4];
    out += digits[key[i] & 15];
  }
  return out;
}

// Accepts just the form to_hex writes, so uppercase digits are refused. "a7" gives 10 * 16 + 7 =
// 167. A bad digit stops the loop with earlier bytes of key already overwritten, so key must not
// be used after false.
bool from_hex(const std::string& text, unsigned char* key) {
  if (text.size() != 2 * kKeyLen) return false;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < kKeyLen; ++i) {
    int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    key[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

// The key kept in the desktop keyring for the key folder, or in the key file there when no
// keyring answers. A key file found beside a keyring that answers is moved into it (and removed
// once the keyring gives it back), so tokens protected before still open.
class FileKeyProtection : public DataProtection {
 public:
  explicit FileKeyProtection(fs::path dir) : dir_(std::move(dir)) {}

  Protected protect(std::string_view plain) override {
    std::lock_guard lock(mutex_);
    std::string error;
    if (!load_key(true, error)) return {std::nullopt, error};
    // Reusing a nonce under the same key breaks GCM, so each call draws a new one, and the same
    // text protected twice gives different blobs.
    unsigned char nonce[kNonceLen];
    if (RAND_bytes(nonce, kNonceLen) != 1) return {std::nullopt, "нет случайных данных"};

    std::string out(kMagic, kMagicLen);
    out.append(reinterpret_cast<const char*>(nonce), kNonceLen);
    // GCM output is as long as its input; the extra 16 bytes take the tag, written at offset
    // total. Empty text still gives a valid 32-byte blob.
    std::string cipher(plain.size() + kTagLen, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return {std::nullopt, "ошибка шифрования"};
    int len = 0;
    int total = 0;
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, key_, nonce) == 1 &&
              EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic),
                                kMagicLen) == 1 &&
              EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &len,
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())) == 1;
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipher.data()) + total, &len) == 1;
    total += len;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLen,
                                   reinterpret_cast<unsigned char*>(cipher.data()) + total) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return {std::nullopt, "ошибка шифрования"};
    cipher.resize(static_cast<std::size_t>(total) + kTagLen);
    out += cipher;
    return {out, {}};
  }

  Unprotected unprotect(std::string_view blob) override {
    // A short blob or one without the magic is an answer, not an error, and returns before the
    // lock or the key is touched.
    if (blob.size() < kMagicLen + kNonceLen + kTagLen ||
        blob.substr(0, kMagicLen) != std::string_view(kMagic, kMagicLen)) {
      return {Status::not_protected, {}, {}};
    }
    std::lock_guard lock(mutex_);
    std::string error;
    // Never create a key to read: a fresh key could not decrypt anything anyway.
    if (!load_key(false, error)) return {Status::failed, {}, error};
    std::string plain;
    // A key file that could not join the keyring still opens what it protected.
    if (decrypt(key_, blob, plain) || (have_old_key_ && decrypt(old_key_, blob, plain))) {
      return {Status::ok, plain, {}};
    }
    return {Status::failed, {}, "данные повреждены или зашифрованы другим ключом"};
  }

  ~FileKeyProtection() override {
    OPENSSL_cleanse(key_, sizeof key_);
    OPENSSL_cleanse(old_key_, sizeof old_key_);
  }

 private:
  // missing lets load_key create a key; failed covers every other trouble with the file, and no
  // new key is written in its place.
  enum class FileKey { ok, missing, failed };

  FileKey read_key_file(const fs::path& path, unsigned char* key, std::string& error) {
    // O_NOFOLLOW refuses a symbolic link under the key's name, which then ends as failed.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ENOENT) return FileKey::missing;
      error = "файл ключа недоступен: " + errno_text();
      return FileKey::failed;
    }
    struct stat st {};
    // Removes access for group and others: mode 0644 & 077 is 044, not zero, so the file becomes
    // 0600.
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    bool ok = read_exact(fd, key, kKeyLen);
    ::close(fd);
    if (!ok) {
      error = "файл ключа повреждён: " + path.string();
      return FileKey::failed;
    }
    return FileKey::ok;
  }

  // Puts key into the keyring and reads it back: true only when the keyring really holds it.
  bool keep_in_keyring(const std::string& folder, const unsigned char* key) {
    std::string hex = to_hex(key);
    bool kept = keyring_store(folder, hex);
    if (kept) {
      KeyringAnswer back = keyring_lookup(folder);
      kept = back.secret && *back.secret == hex;
      if (back.secret) OPENSSL_cleanse(back.secret->data(), back.secret->size());
    }
    OPENSSL_cleanse(hex.data(), hex.size());
    return kept;
  }

  // Loads the key, creating it when allowed and missing: in the keyring when one answers, else
  // in the key file.
  bool load_key(bool create, std::string& error) {
    // The caller holds mutex_. A loaded key is not read again, so later changes to the keyring or
    // the file go unnoticed by this object.
    if (have_key_) return true;
    const fs::path path = dir_ / kKeyFile;
    std::error_code ec;
    const fs::path abs = fs::absolute(dir_, ec);
    // The keyring entry is found by this text, so the path is made absolute and normalised:
    // "./keys" and "keys" run from /srv both give "/srv/keys".
    const std::string folder = (ec ? dir_ : abs).lexically_normal().string();

    // A keyring that did not answer once is not waited on again in this run.
    KeyringAnswer ring = keyring_silent_ ? KeyringAnswer{} : keyring_lookup(folder);
    if (!ring.answered) keyring_silent_ = true;
    unsigned char file_key[kKeyLen];
    std::string file_error;
    // Read even when the keyring has a key, because a file beside it must be either removed or
    // kept as the old key.
    const FileKey file = read_key_file(path, file_key, file_error);
    struct Wipe {
      unsigned char* k;
      ~Wipe() { OPENSSL_cleanse(k, kKeyLen); }
    } wipe{file_key};

    if (ring.secret) {
      const bool usable = from_hex(*ring.secret, key_);
      OPENSSL_cleanse(ring.secret->data(), ring.secret->size());
      if (usable) {
        have_key_ = true;
        if (file == FileKey::ok) {
          if (CRYPTO_memcmp(file_key, key_, kKeyLen) == 0) {
            ::unlink(path.c_str());  // moved earlier; the copy was left by an interrupted move
          } else {
            // The keys differ, so the keyring's one encrypts from now on. The file's key serves
            // decryption only, and its file stays because older blobs may still need it.
            std::memcpy(old_key_, file_key, kKeyLen);
            have_old_key_ = true;
          }
        }
        return true;
      }
    }
    if (ring.answered) {
      if (file == FileKey::ok) {
        std::memcpy(key_, file_key, kKeyLen);
        have_key_ = true;
        // The file is removed only after the keyring has given the same key back. Otherwise it
        // stays, and the key in memory is used all the same.
        if (keep_in_keyring(folder, file_key)) ::unlink(path.c_str());
        return true;
      }
      // A fresh key is adopted only once the keyring returns it, or blobs could be sealed with a
      // key nobody kept. A failed file skips this branch and is reported by the loop below.
      if (file == FileKey::missing && create) {
        unsigned char fresh[kKeyLen];
        if (RAND_bytes(fresh, kKeyLen) == 1 && keep_in_keyring(folder, fresh)) {
          std::memcpy(key_, fresh, kKeyLen);
          OPENSSL_cleanse(fresh, sizeof fresh);
          have_key_ = true;
          return true;
        }
        OPENSSL_cleanse(fresh, sizeof fresh);
        // The keyring would not keep it: the key file below, as without a keyring.
      }
    }

    // The first pass may find no file and create one; the second reads it back.
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::string why;
      switch (read_key_file(path, key_, why)) {
        case FileKey::ok:
          have_key_ = true;
          return true;
        case FileKey::failed:
          error = why;
          return false;
        case FileKey::missing:
          break;
      }
      if (!create) {
        error = "файл ключа не найден";
        return false;
      }
      if (!create_key(path, error)) return false;
    }
    error = "файл ключа не создан";
    return false;
  }

  bool create_key(const fs::path& path, std::string& error) {
    std::error_code ec;
    if (auto err = create_private_directory(dir_)) {
      error = "папка ключа не создана: " + *err;
      return false;
    }
    unsigned char key[kKeyLen];
    if (RAND_bytes(key, kKeyLen) != 1) {
      error = "нет случайных данных";
      return false;
    }
    // The temporary file sits in the key's own folder because a hard link cannot cross file
    // systems.
    std::string tmpl = (dir_ / (std::string(kKeyFile) + ".XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());  // created with mode 0600
    if (fd < 0) {
      error = "файл ключа не создан: " + errno_text();
      OPENSSL_cleanse(key, sizeof key);
      return false;
    }
    // The bytes must reach the disk before the final name exists, or a crash could leave an empty
    // key file under it.
    bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, key, kKeyLen) && ::fsync(fd) == 0;
    OPENSSL_cleanse(key, sizeof key);
    // close comes first in the expression so that it runs even when ok is already false.
    ok = (::close(fd) == 0) && ok;
    // link never overwrites. When two processes create a key at once, the later one gets EEXIST,
    // drops its own key and still succeeds.
    if (ok && ::link(tmpl.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
    // Taken before unlink can change errno.
    std::string why = errno_text();
    ::unlink(tmpl.c_str());
    if (!ok) {
      error = "файл ключа не создан: " + why;
      return false;
    }
    return true;  // the caller reads back whichever key won
  }

  fs::path dir_;
  std::mutex mutex_;
  // Meaningful only while have_key_ is true, since a failed load can leave partial bytes here;
  // old_key_ depends on have_old_key_ likewise.
  unsigned char key_[kKeyLen] = {};
  bool have_key_ = false;
  unsigned char old_key_[kKeyLen] = {};
  bool have_old_key_ = false;
  bool keyring_silent_ = false;
};

}  // namespace

std::unique_ptr<DataProtection> make_default_data_protection(const fs::path& key_dir) {
  // An empty key_dir selects a folder under the user's application data.
  return std::make_unique<FileKeyProtection>(key_dir.empty() ? user_app_data_dir() / "VPN_KORVI" : key_dir);
}

}  // namespace korvi::platform
