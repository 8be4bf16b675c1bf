#pragma once

// The coroutines that serve one connection.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>

#include "server_state.hpp"

namespace quillfen::jsonrpc::detail {

// HTTP/1.1 requests one after the other until the peer closes, a time-out or an upgrade.
boost::asio::awaitable<void> serve_http(std::shared_ptr<Connection> connection,
                                        boost::asio::ip::tcp::socket socket);

// Serves a connection whose HTTP request asked for the upgrade; runs on the socket's executor,
// which runs its handlers one at a time.
boost::asio::awaitable<void> serve_websocket(
    std::shared_ptr<Connection> connection, boost::asio::ip::tcp::socket socket,
    boost::beast::http::request<boost::beast::http::string_body> upgrade);

// Answers a connection beyond the limit with 429 and lets it go.
boost::asio::awaitable<void> refuse_connection(boost::asio::ip::tcp::socket socket,
                                               std::chrono::milliseconds timeout);

}  // namespace quillfen::jsonrpc::detail
