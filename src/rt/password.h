// Passwords of the installation: the start password and the administrator
// password.  Neither is ever stored, logged or shown in clear: a stored form
// is a salted slow one-way hash (Argon2id in libsodium's text form, which
// begins with "$argon2" and is far longer than anything the password fields
// take, so a typed password can never look like one).
//
// Passwords are compared without regard to case and to leading and trailing
// blanks: they are normalised (trimmed, ASCII letters upper-cased) before
// hashing.  An empty password never matches.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ctb {

// The form a password is hashed in: trimmed, upper-cased.
std::string normalizePassword(std::string_view plain);
// True when the stored text is a hash made by hashPassword.
bool isHashedPassword(std::string_view stored);
// A new salted hash of the normalised password (two calls give different
// texts); nullopt when the password is empty or the library fails.
std::optional<std::string> hashPassword(std::string_view plain);
// True when the typed entry matches the stored password: a hash is verified,
// a stored plain value (older files) is compared trimmed without regard to
// case.  Empty entries and empty stored values never match.
bool passwordMatches(std::string_view stored, std::string_view entry);

// The administrator password lives in a file of its own in the data folder,
// "AMMINIST.MEM" (value A_PASS), so that a rewrite of the installation
// settings can never erase it.  No password ships with the program.
std::filesystem::path adminPasswordFile();
// The stored administrator password (hash, or an older plain value); nullopt
// when none has been set yet or the file is damaged.
std::optional<std::string> storedAdminPassword();
// Stores the hash of a new administrator password; false (nothing written)
// for an empty password or when the file cannot be written.
bool setAdminPassword(std::string_view plain);

}  // namespace ctb
