#include "private_key.hpp"

#include "../base64.hpp"
#include "../text_file.hpp"
#include "../wildcard.hpp"
#include "ssh_wire.hpp"

#include <qrftp/error.hpp>
#include <qrftp/known_hosts.hpp>

#include <algorithm>
#include <cctype>
#include <optional>

namespace qrftp::sftp {

namespace {

constexpr std::string_view openssh_begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view openssh_end = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view certificate_mark = "-cert-v01@openssh.com";

struct openssh_header {
    bool encrypted = false;
    std::string public_key{};
};

/// What OpenSSH's own format tells without the pass phrase (PROTOCOL.key).
std::optional<openssh_header> parse_openssh(std::string_view text)
{
    const auto begin = text.find(openssh_begin);
    const auto end = text.find(openssh_end);
    if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) {
        return std::nullopt;
    }
    std::string body(text.substr(begin + openssh_begin.size(), end - begin - openssh_begin.size()));
    std::erase_if(body, [](unsigned char c) { return std::isspace(c) != 0; });
    const std::string data = from_base64(body);
    constexpr std::string_view magic("openssh-key-v1\0", 15);
    if (!data.starts_with(magic)) {
        return std::nullopt;
    }
    std::string_view rest(data);
    rest.remove_prefix(magic.size());
    const auto cipher = wire::take_string(rest);
    const auto kdf = wire::take_string(rest);
    const auto kdf_options = wire::take_string(rest);
    const auto count = wire::take_u32(rest);
    const auto key = wire::take_string(rest);
    if (!cipher || !kdf || !kdf_options || !count || !key) {
        return std::nullopt;
    }
    return openssh_header{*cipher != "none", std::string(*key)};
}

std::string public_blob(ssh_key key)
{
    char* text = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &text) != SSH_OK) {
        return {};
    }
    const std::unique_ptr<char, decltype(&ssh_string_free_char)> owner(text, &ssh_string_free_char);
    return from_base64(text);
}

} // namespace

private_key_file::private_key_file(const std::filesystem::path& file) : text_(read_text_file(file))
{
    if (auto header = parse_openssh(text_)) {
        encrypted_ = header->encrypted;
        public_key_ = std::move(header->public_key);
        return;
    }
    if (text_.find("PRIVATE KEY-----") == std::string::npos) {
        throw InvalidOption(file.string(), "it holds no private key");
    }
    encrypted_ = text_.find("ENCRYPTED") != std::string::npos;
    if (!encrypted_) {
        const key_ptr key = load(nullptr);
        public_key_ = key ? public_blob(key.get()) : std::string();
    }
}

key_ptr private_key_file::load(const char* pass_phrase) const
{
    ssh_key key = nullptr;
    ssh_pki_import_privkey_base64(text_.c_str(), pass_phrase, nullptr, nullptr, &key);
    return key_ptr(key);
}

std::string public_key_of(std::string_view text)
{
    std::string_view line = text.substr(0, text.find_first_of("\r\n"));
    const std::string_view type = take_token(line, " \t");
    const std::string blob = from_base64(take_token(line, " \t"));
    return type_of_key(blob) == type ? blob : std::string();
}

/// A certificate is its type, a nonce and the fields of the key, and then more (PROTOCOL.certkeys).
bool certifies(std::string_view certificate, std::string_view key)
{
    const auto type = wire::take_string(key);
    const auto certificate_type = wire::take_string(certificate);
    const auto nonce = wire::take_string(certificate);
    if (!type || !nonce || !certificate_type->ends_with(certificate_mark) || key.empty()) {
        return false;
    }
    const std::string_view name =
        certificate_type->substr(0, certificate_type->size() - certificate_mark.size());
    return type->substr(0, type->find('@')) == name && certificate.starts_with(key);
}

key_ptr import_public(const std::string& key)
{
    ssh_key imported = nullptr;
    const ssh_keytypes_e type = ssh_key_type_from_name(std::string(type_of_key(key)).c_str());
    ssh_pki_import_pubkey_base64(to_base64(key).c_str(), type, &imported);
    return key_ptr(imported);
}

key_ptr import_certificate(const std::string& certificate)
{
    ssh_key imported = nullptr;
    const ssh_keytypes_e type = ssh_key_type_from_name(std::string(type_of_key(certificate)).c_str());
    ssh_pki_import_cert_base64(to_base64(certificate).c_str(), type, &imported);
    return key_ptr(imported);
}

} // namespace qrftp::sftp
