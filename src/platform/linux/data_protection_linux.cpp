/*
 * Encrypts strings with AES-256-GCM under a random key kept in a file, and decrypts them again.
 * Both directions first go through load_key, which reads the file until it succeeds once and from
 * then on serves the key from memory; only protect may create a missing file. The mutex is held
 * over the loading and the cipher work, so the shared key is never used half read.
 */
#include <fcntl.h>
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
#include "platform/paths.h"

namespace korvi::platform {

namespace {

namespace fs = std::filesystem;

// Blob: magic, nonce, cipher text, tag. The magic makes the protected form recognisable, so a
// clear token from an older file is never mistaken for a damaged one.
constexpr char kMagic[] = {'K', 'V', 'P', '1'};
constexpr std::size_t kMagicLen = sizeof kMagic;
// These lengths are part of the blob format, so changing one makes stored blobs unreadable. Magic,
// nonce and tag add 4 + 12 + 16 = 32 bytes: a text of 5 bytes becomes a blob of 37.
constexpr std::size_t kNonceLen = 12;
constexpr std::size_t kTagLen = 16;
constexpr std::size_t kKeyLen = 32;
constexpr const char* kKeyFile = "data_protection.key";

std::string errno_text() {
  return std::strerror(errno);
}

// read may return fewer bytes than asked for, so it is repeated; a file that ends early returns 0
// and fails.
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

class FileKeyProtection : public DataProtection {
 public:
  explicit FileKeyProtection(fs::path dir) : dir_(std::move(dir)) {}

  Protected protect(std::string_view plain) override {
    std::lock_guard lock(mutex_);
    std::string error;
    if (!load_key(true, error)) return {std::nullopt, error};
    // GCM loses its protection when a nonce repeats under the same key, so every call draws a new
    // one. Equal texts therefore give different blobs.
    unsigned char nonce[kNonceLen];
    if (RAND_bytes(nonce, kNonceLen) != 1) return {std::nullopt, "нет случайных данных"};

    std::string out(kMagic, kMagicLen);
    out.append(reinterpret_cast<const char*>(nonce), kNonceLen);
    // GCM output is as long as its input; the extra room takes the tag directly behind it.
    std::string cipher(plain.size() + kTagLen, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return {std::nullopt, "ошибка шифрования"};
    int len = 0;
    int total = 0;
    // The first init only picks the cipher, because the nonce length has to be set before the
    // nonce is given. The update without an output buffer feeds in the magic as additional data:
    // it stays readable but is covered by the tag, so unprotect must feed in the same bytes.
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, key_, nonce) == 1 &&
              EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic),
                                kMagicLen) == 1 &&
              EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &len,
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())) == 1;
    total = len;
    // Final adds no bytes in GCM, but the tag can be fetched only after it.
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
    // The length test also keeps the subtraction for clen below from wrapping around. A blob of
    // exactly 32 bytes is valid and holds an empty text.
    if (blob.size() < kMagicLen + kNonceLen + kTagLen ||
        blob.substr(0, kMagicLen) != std::string_view(kMagic, kMagicLen)) {
      return {Status::not_protected, {}, {}};
    }
    std::lock_guard lock(mutex_);
    std::string error;
    // Never create a key to read: a fresh key could not decrypt anything anyway.
    if (!load_key(false, error)) return {Status::failed, {}, error};
    auto nonce = reinterpret_cast<const unsigned char*>(blob.data() + kMagicLen);
    std::string_view body = blob.substr(kMagicLen + kNonceLen);
    // For a blob of 37 bytes the body is 21, which leaves 5 bytes of cipher text before the tag.
    std::size_t clen = body.size() - kTagLen;
    std::string tag(body.substr(clen));
    std::string plain(clen, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return {Status::failed, {}, "ошибка расшифровки"};
    int len = 0;
    int total = 0;
    bool ok =
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx, nullptr, nullptr, key_, nonce) == 1 &&
        EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic), kMagicLen) ==
            1 &&
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                          reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(clen)) == 1;
    total = len;
    // Final compares the tag, so it has to be set before. Until Final returns 1 the decrypted
    // bytes are unverified, and on failure they are not handed out.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) == 1;
    ok = ok && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + total, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return {Status::failed, {}, "данные повреждены или зашифрованы другим ключом"};
    plain.resize(static_cast<std::size_t>(total + len));
    return {Status::ok, plain, {}};
  }

  // OPENSSL_cleanse is used because a plain memset on memory about to die may be optimised away.
  ~FileKeyProtection() override { OPENSSL_cleanse(key_, sizeof key_); }

 private:
  // Loads the key, creating it when allowed and missing. Two processes racing to create it end
  // up with the same key: the file appears whole through link() or not at all.
  bool load_key(bool create, std::string& error) {
    if (have_key_) return true;
    fs::path path = dir_ / kKeyFile;
    // The first round may find no file and create one; the second reads what is there then,
    // whether this process or another made it.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // With O_NOFOLLOW a symbolic link in place of the key file makes the open fail instead of
      // being followed.
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd >= 0) {
        struct stat st {};
        // Any right for group or others is taken away: mode 0644 leaves 044 under the mask and is
        // reset to 0600.
        if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
        bool ok = read_exact(fd, key_, kKeyLen);
        ::close(fd);
        if (!ok) {
          error = "файл ключа повреждён: " + path.string();
          return false;
        }
        // Set only after a complete read, since a failed one may leave part of the file in key_.
        have_key_ = true;
        return true;
      }
      // Only a missing file leads on to creation. With any other error a key may well exist, and
      // blobs made with it would need it.
      if (errno != ENOENT) {
        error = "файл ключа недоступен: " + errno_text();
        return false;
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
    // The temporary file sits in the key's own directory because a hard link cannot cross file
    // systems.
    std::string tmpl = (dir_ / (std::string(kKeyFile) + ".XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());  // created with mode 0600
    if (fd < 0) {
      error = "файл ключа не создан: " + errno_text();
      OPENSSL_cleanse(key, sizeof key);
      return false;
    }
    // The bytes are flushed before the file gets its final name, so a crash cannot leave that name
    // on a partly written key.
    bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, key, kKeyLen) && ::fsync(fd) == 0;
    OPENSSL_cleanse(key, sizeof key);
    ok = (::close(fd) == 0) && ok;
    // link never replaces an existing file, as rename would. EEXIST means that another process was
    // first, which counts as success, and its key stays.
    if (ok && ::link(tmpl.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
    // The text is taken before unlink, which may change errno.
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
  // Guarded by mutex_ and meaningful only while have_key_ is true.
  unsigned char key_[kKeyLen] = {};
  bool have_key_ = false;
};

}  // namespace

std::unique_ptr<DataProtection> make_default_data_protection(const fs::path& key_dir) {
  return std::make_unique<FileKeyProtection>(key_dir.empty() ? user_app_data_dir() / "VPN_KORVI" : key_dir);
}

}  // namespace korvi::platform
