// Data protection on Linux: libcrypto's AES-256-GCM and a key file under the XDG config folder.
#include "platform/data_protection.h"

#include <fcntl.h>
#include <glib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "common/error.h"
#include "common/unique_fd.h"
#include "platform/folders.h"
#include "platform/private_files.h"

namespace skelvane::platform {
namespace {

// Stored bytes are laid out as nonce, ciphertext, tag. Changing either size would make values that
// are already stored unreadable.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

std::string os_error(const std::string& what, int err) { return what + ": " + os_error_text(err); }

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

std::string base64_encode(const std::vector<uint8_t>& bytes) {
  // Each started group of 3 bytes takes 4 characters, so 29 bytes give 40. EVP_EncodeBlock also
  // writes a terminating NUL, which falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out(text.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes: "QQ==" returns 3, and taking off the 2
  // pads leaves the one real byte. For text of nothing but '=', npos + 1 wraps to 0, so pad is the
  // whole length and is refused below.
  size_t pad = text.size() - text.find_last_not_of('=') - 1;
  if (pad > 2) return std::nullopt;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// Reads a complete key file; nullopt when it does not exist.
std::optional<ProtectionKey> read_key(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    // Only a missing file counts as no key. Other failures throw, including a symbolic link
    // refused by O_NOFOLLOW, so a key that exists but cannot be opened is not taken for an absent
    // one.
    if (errno == ENOENT) return std::nullopt;
    throw Error(os_error("cannot open key file " + file.string(), errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw Error(os_error("cannot read key file", errno));
  ProtectionKey key{};
  // The size must match exactly; a shorter file would otherwise leave the rest of the key zero.
  if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(key.size()) ||
      ::read(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
    throw Error("key file " + file.string() + " is damaged");
  }
  return key;
}

// Writes a fresh key under a temporary name (O_EXCL) and links it to `file`, so the key file
// appears complete or not at all; a process that loses the race reads the winner's key.
std::optional<ProtectionKey> create_key(const std::filesystem::path& file) {
  ProtectionKey key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    throw Error("the system random generator failed");
  }
  uint64_t tag = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&tag), sizeof tag);
  std::filesystem::path tmp = file;
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(tag);
  {
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) throw Error(os_error("cannot create key file " + tmp.string(), errno));
    // fchmod sets the exact mode, since the umask may have taken bits from the one given to open.
    // fsync comes before the link, so the final name is not given to bytes that are still
    // unwritten.
    bool ok = ::fchmod(fd.get(), 0600) == 0 &&
              ::write(fd.get(), key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
              ::fsync(fd.get()) == 0;
    if (!ok) {
      // Saved first because unlink may overwrite errno.
      int err = errno;
      ::unlink(tmp.c_str());
      throw Error(os_error("cannot write key file " + tmp.string(), err));
    }
  }
  // link fails with EEXIST when the name is taken, where rename would replace the file and lose a
  // key that values may already be encrypted with.
  int rc = ::link(tmp.c_str(), file.c_str());
  int err = errno;
  ::unlink(tmp.c_str());
  if (rc == 0) {
    // Syncing the folder makes the new name itself durable. This is best effort: the key is
    // returned even if it fails.
    UniqueFd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
    return key;
  }
  if (err == EEXIST) return std::nullopt;
  throw Error(os_error("cannot create key file " + file.string(), err));
}

std::mutex g_key_mutex;
std::optional<ProtectionKey> g_key;

const ProtectionKey& user_key() {
  // The lock covers loading too, so threads of this process load the key once. The returned
  // reference outlives the lock because g_key is not changed after it is set. If loading throws,
  // g_key stays empty and the next call tries again.
  std::lock_guard lock(g_key_mutex);
  if (!g_key) g_key = load_or_create_key(protection_key_file());
  return *g_key;
}

}  // namespace

std::filesystem::path protection_key_file() {
  return std::filesystem::path(g_get_user_config_dir()) / kAppIdentifier / "protection.key";
}

ProtectionKey load_or_create_key(const std::filesystem::path& file) {
  if (auto key = read_key(file)) return *key;
  try {
    make_private_folder(file.parent_path());
  } catch (const Error& e) {
    throw Error("cannot create folder " + file.parent_path().string() + ": " + e.what());
  }
  // Empty here means another process linked its key first, so the file is read again and both use
  // the same key.
  if (auto key = create_key(file)) return *key;
  if (auto key = read_key(file)) return *key;
  throw Error("key file " + file.string() + " vanished while it was created");
}

bool has_protected_form(std::string_view stored) {
  // A text shorter than the prefix gives a shorter view and simply compares unequal.
  return stored.substr(0, kProtectedPrefix.size()) == kProtectedPrefix;
}

std::string protect_text(const ProtectionKey& key, std::string_view plain) {
  std::vector<uint8_t> out(kNonceSize + plain.size() + kTagSize);
  // A fresh nonce for each call, written straight into the front of the output. GCM must not
  // repeat a nonce under one key; it also makes equal texts encrypt differently.
  if (RAND_bytes(out.data(), kNonceSize) != 1) throw Error("the system random generator failed");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The order matters: the cipher is chosen first, then the nonce length, then key and nonce are
  // set. The prefix goes in with a null output, so it is covered by the tag without being
  // encrypted. GCM ciphertext is as long as the plain text, which puts the tag right behind it.
  bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), out.data()) &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                        reinterpret_cast<const unsigned char*>(kProtectedPrefix.data()),
                        static_cast<int>(kProtectedPrefix.size())) &&
      EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) &&
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + len, &len) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + kNonceSize + plain.size());
  if (!ok) throw Error("encryption failed");
  return std::string(kProtectedPrefix) + base64_encode(out);
}

std::optional<std::string> reveal_text(const ProtectionKey& key, std::string_view stored) {
  if (!has_protected_form(stored)) return std::string(stored);
  auto bytes = base64_decode(stored.substr(kProtectedPrefix.size()));
  // 28 bytes, a nonce and a tag, is the least possible and stands for an empty text.
  if (!bytes || bytes->size() < kNonceSize + kTagSize) return std::nullopt;
  size_t size = bytes->size() - kNonceSize - kTagSize;
  std::string plain(size, '\0');
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  uint8_t* tag = bytes->data() + kNonceSize + size;
  // Mirrors protect_text, including the prefix as authenticated data. The tag must be set before
  // the final call, which compares it; a wrong key or any changed byte fails there, and the text
  // decrypted so far is discarded.
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes->data()) &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                              reinterpret_cast<const unsigned char*>(kProtectedPrefix.data()),
                              static_cast<int>(kProtectedPrefix.size())) &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                              bytes->data() + kNonceSize, static_cast<int>(size)) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) > 0;
  if (!ok) return std::nullopt;
  return plain;
}

// Unlike reveal_text below, this lets a key failure through as an Error, so a caller does not get
// unencrypted text back in its place.
std::string protect_text(std::string_view plain) { return protect_text(user_key(), plain); }

std::optional<std::string> reveal_text(std::string_view stored) {
  // Checked before user_key is called, so reading an unprotected value neither needs a key file
  // nor creates one.
  if (!has_protected_form(stored)) return std::string(stored);
  try {
    return reveal_text(user_key(), stored);
  } catch (const Error&) {
    return std::nullopt;  // no usable key: the value cannot be opened
  }
}

}  // namespace skelvane::platform
