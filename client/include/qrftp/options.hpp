#pragma once

#include <qrftp/known_hosts.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace qrftp {

/// FTP: whether the connection is encrypted.
enum class tls_mode {
    none,          ///< plain FTP; the password is sent in the clear
    opportunistic, ///< TLS where the server offers it; without TLS for anonymous logins only
    strict,        ///< TLS for control and data connections (RFC 4217), or no connection
};

/// FTP with TLS: which certificates of servers are accepted.
enum class certificate_trust {
    strict,     ///< an authority vouches for it, or its key is in the file of known ones
    accept_new, ///< also any other of a server that the file does not have; its key is added, a changed one
                ///< refused
};

/// A certificate that no authority vouches for.
struct server_certificate {
    std::string host{};    ///< "example.org:21"
    std::string pin{};     ///< "sha256//" and, in base64, the SHA-256 of its public key
    std::string problem{}; ///< why it is not trusted: "self-signed certificate"
};

/// SFTP: which host keys are accepted.
enum class host_key_check {
    strict,     ///< the key must be in a known-hosts file
    accept_new, ///< the key of a host that no file has is added to the user's; a changed one is refused
    off,        ///< any key will do
};

/// One question of a server during keyboard-interactive authentication (RFC 4256).
struct login_prompt {
    std::string text{};
    bool echo = false; ///< whether the answer may be shown while it is typed
};

/// What a server asks at once, with its own introduction. Texts are the server's own bytes.
struct login_prompts {
    std::string name{};
    std::string instruction{};
    std::vector<login_prompt> prompts{};
};

/// Which of OpenSSH's configuration files a session reads.
struct ssh_config_files {
    /// The file to read instead of `~/.ssh/config` and `/etc/ssh/ssh_config`; an empty path reads none.
    std::optional<std::filesystem::path> only{};
};

/// How to reach a server and log in.
///
/// Callbacks are called one at a time, on the thread that uses the session or, when a transfer opens further
/// connections, on those of the library. They must not use the session. A password or pass phrase that was
/// asked for once serves the session's other connections too.
struct session_options {
    /// Else the URL's; else SFTP: that of ssh_config or the account's name, FTP: "anonymous".
    std::string user{};
    /// Else the URL's.
    std::optional<std::string> password{};
    /// Asked where a password is needed and none is given, with how often it was asked before; SFTP: after the
    /// host key was accepted and keys were refused. No value ends the login.
    std::function<std::optional<std::string>(unsigned attempt)> ask_password{};

    /// SFTP: the private keys to log in with, in this order; else those of ssh_config, else the usual ones of
    /// `~/.ssh`.
    std::vector<std::filesystem::path> private_keys{};
    /// The pass phrase of the private keys.
    std::optional<std::string> pass_phrase{};
    /// Asked for the pass phrase of a key that needs one.
    std::function<std::optional<std::string>(const std::filesystem::path& key)> ask_pass_phrase{};
    /// SFTP: OpenSSH certificates beside the private keys' own ("KEY-cert.pub").
    std::vector<std::filesystem::path> certificates{};
    /// SFTP: whether the keys of the agent (SSH_AUTH_SOCK) are tried.
    bool use_agent = true;
    /// SFTP: of the agent's keys, only those that `private_keys` names.
    bool identities_only = false;
    /// SFTP: answers the server's own prompts; without it, the password answers a single hidden one. No value
    /// ends the login.
    std::function<std::optional<std::vector<std::string>>(const login_prompts&)> answer_prompts{};
    /// SFTP: OpenSSH's configuration, which fills in what is not set here.
    ssh_config_files ssh_config{};

    /// FTP; "ftps://" is always encrypted.
    tls_mode tls = tls_mode::strict;
    /// PEM file of the certificate authorities to trust, and no others; empty means the system's.
    std::filesystem::path certificate_authorities{};
    /// FTP: the keys that the server's certificate may have, each as `server_certificate::pin`; any other is
    /// refused. The key takes the place of authority, name and dates, unless `certificate_authorities` are
    /// given as well: then both must hold.
    std::vector<std::string> pins{};
    /// FTP, without pins.
    certificate_trust trust = certificate_trust::strict;
    /// The keys of certificates that were accepted, a line "host:port sha256//…" for each. Empty means
    /// `qrftp/known_tls` in XDG_CONFIG_HOME, else in `~/.config`.
    std::filesystem::path known_tls_file{};
    /// Asked before a new certificate is accepted (`accept_new`); false refuses it. Empty means yes.
    std::function<bool(const server_certificate&)> confirm_certificate{};
    /// FTP: the certificate that shows the server who the client is (PEM), and its private key where the same
    /// file does not hold it. `pass_phrase` and `ask_pass_phrase` serve this key too.
    std::filesystem::path client_certificate{};
    std::filesystem::path client_key{};
    /// FTP: the server opens the data connections.
    bool active = false;
    /// Goes through the proxy that the host program's proxy selector names (the stand-alone host's reads
    /// http_proxy, https_proxy, all_proxy and no_proxy). Where it names none, `InvalidOption`: nothing goes
    /// another way.
    bool use_proxy = false;
    /// Goes through this proxy: "http://user:password@host:port" (HTTP CONNECT; also for a text without
    /// scheme), "https://", "socks5://", or "socks5h://", which looks names up. SFTP does not go through
    /// "https://".
    std::string proxy{};

    host_key_check host_keys = host_key_check::accept_new;
    /// Empty means that of ssh_config, else `.ssh/known_hosts` in the user's home folder.
    std::filesystem::path known_hosts_file{};
    /// Read as well, never written.
    std::filesystem::path global_known_hosts_file = "/etc/ssh/ssh_known_hosts";
    /// Asked before a new key is accepted (`accept_new`); false refuses it. Empty means yes.
    std::function<bool(const host_key&)> confirm_host_key{};
    /// Told what is worth knowing and no failure: a key was added, a file could not be written.
    std::function<void(const std::string& sentence)> on_warning{};

    /// Limits each step of connecting and logging in; 0 means no limit over SFTP and libcurl's own over FTP.
    /// SFTP: these 30 s give way to ConnectTimeout of ssh_config. A negative limit of time is an
    /// `InvalidOption`.
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
    /// Gives up a request when nothing moves for so long; 0 means never.
    std::chrono::milliseconds stall_timeout = std::chrono::seconds(60);
    /// Limits every request as a whole; 0 means no limit.
    std::chrono::milliseconds total_timeout = std::chrono::milliseconds(0);

    /// FTP: what libcurl may hold of a transfer.
    std::size_t receive_buffer = std::size_t{2} * 1024 * 1024;
    std::size_t send_buffer = std::size_t{2} * 1024 * 1024;
    /// How many bytes the listing of one folder may have, as the server sends it; a longer one is refused
    /// (`IncompleteListing`).
    std::uint64_t listing_limit = std::uint64_t{256} * 1024 * 1024;

    /// Ends the request under way with `Cancelled`, within a fraction of a second, and every later one.
    std::stop_token stop{};
};

} // namespace qrftp
