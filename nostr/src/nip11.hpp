#pragma once

// A relay's NIP-11 information document, fetched over HTTP(S) at the relay's own address. The
// fetch never fails in the caller's eyes: whatever goes wrong, there is simply no document.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "records/src/relay_document.hpp"

namespace quillfend::nostr {

inline constexpr std::chrono::milliseconds kNip11Timeout{10'000};
// A body beyond this is no document: nothing a relay legitimately sends comes near it.
inline constexpr std::size_t kNip11BodyLimit = std::size_t{1} << 20;
// Fetches waiting for a transfer thread hold at most this much together (their URLs and their
// bookkeeping); a fetch beyond it is no document at once.
inline constexpr std::size_t kNip11WaitingBytes = std::size_t{1} << 20;

// The relay URL with "ws" changed to "http" and "wss" to "https", in the URL parser's
// serialisation; nothing when the text is not an absolute URL or the scheme cannot change.
[[nodiscard]] std::optional<std::string> nip11_http_url(std::string_view relay_url);

// GET with "Accept: application/nostr+json" through a client of its own, bounded as a whole by
// `timeout`; the status and the content type are not looked at, only whether the body reads as
// a document. The transfer blocks a thread of a small pool that belongs to the caller's execution
// context, never the caller's own thread; when every thread is busy the fetch waits for one, and
// the time-out bounds that wait too.
[[nodiscard]] boost::asio::awaitable<std::optional<records::QuillfenRelayDocument>>
fetch_nip11_document(std::string relay_url, std::chrono::milliseconds timeout = kNip11Timeout);

}  // namespace quillfend::nostr
