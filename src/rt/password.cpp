/*
 * Normalises, hashes and verifies passwords with libsodium, and keeps the administrator's hash in
 * a .MEM file of its own. hashPassword and passwordMatches both pass input through
 * normalizePassword first, so a hash made from "  abc" verifies "ABC". storedAdminPassword reads
 * that file through readMemFile; setAdminPassword writes it with writeMemFile and then restricts
 * its permissions.
 */
#include "rt/password.h"

#include <sodium.h>

#include "rt/globals.h"
#include "rt/paths.h"
#include "rt/settings.h"

namespace ctb {

namespace {

// sodium_init runs once, on first use, and the static keeps its outcome; if it fails, hashing and
// verifying both fail instead of going ahead.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

// Only spaces are trimmed and only ASCII a to z upper-cased, so "  pa55wd " becomes "PA55WD"; an
// all-blank input gives an empty string, which every caller treats as no password.
std::string normalizePassword(std::string_view plain) {
    size_t b = plain.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    size_t e = plain.find_last_not_of(' ');
    std::string out(plain.substr(b, e - b + 1));
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool isHashedPassword(std::string_view stored) {
    std::string_view s = stored;
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s.starts_with("$argon2");
}

std::optional<std::string> hashPassword(std::string_view plain) {
    std::string norm = normalizePassword(plain);
    if (norm.empty() || !sodiumReady()) return std::nullopt;
    // The library writes a NUL-terminated string that fits within this size, and h copies it.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, norm.data(), norm.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt;
    std::string h(out);
    sodium_memzero(norm.data(), norm.size());
    return h;
}

bool passwordMatches(std::string_view stored, std::string_view entry) {
    std::string norm = normalizePassword(entry);
    if (norm.empty()) return false;
    bool ok = false;
    if (isHashedPassword(stored)) {
        std::string s(stored);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        ok = sodiumReady() && crypto_pwhash_str_verify(s.c_str(), norm.data(), norm.size()) == 0;
    } else {
        // An older file's clear value: compared in constant time (digests
        // of both, so that neither the length nor the first differing
        // character shows in the time taken).
        std::string plainStored = normalizePassword(stored);
        if (!plainStored.empty() && sodiumReady()) {
            unsigned char a[crypto_generichash_BYTES], b[crypto_generichash_BYTES];
            crypto_generichash(a, sizeof a, reinterpret_cast<const unsigned char*>(plainStored.data()),
                               plainStored.size(), nullptr, 0);
            crypto_generichash(b, sizeof b, reinterpret_cast<const unsigned char*>(norm.data()), norm.size(),
                               nullptr, 0);
            ok = sodium_memcmp(a, b, sizeof a) == 0;
        }
        sodium_memzero(plainStored.data(), plainStored.size());
    }
    sodium_memzero(norm.data(), norm.size());
    return ok;
}

std::filesystem::path adminPasswordFile() { return programFolder() / "AMMINIST.MEM"; }

std::optional<std::string> storedAdminPassword() {
    std::filesystem::path file = resolvePath(adminPasswordFile());
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    std::optional<std::string> found;
    MemResult r = readMemFile(file, [&](MemEntry&& e) {
        if (e.name == "A_PASS" && e.value.isText() && !normalizePassword(e.value.asText()).empty())
            found = e.value.asText();
    });
    // A damaged file gives nullopt even when A_PASS was read before the fault; an intact file with
    // no non-blank A_PASS text leaves found empty.
    if (!r) return std::nullopt;
    return found;
}

bool setAdminPassword(std::string_view plain) {
    std::optional<std::string> h = hashPassword(plain);
    if (!h) return false;
    if (!writeMemFile(adminPasswordFile(), {{"A_PASS", Value(*h)}})) return false;
    // Readable by its owner only: a hash is still something to guess against.
    std::error_code ec;
    std::filesystem::permissions(resolvePath(adminPasswordFile()),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    return !ec;
}

}  // namespace ctb
