/*
 * Drives a TestServer over loopback sockets with HttpClient and WsClient and compares HTTP and
 * JSON-RPC answers byte for byte. The parameterized HttpAnswers suite posts one body per Case to
 * one shared server. The Http fixture gives each test a fresh server, and tests needing other
 * limits or timeouts build theirs from a ServerConfig. raw and raw_async answer with their params
 * text as a JSON string, or "null" without params. tally bumps testing::tally, which tests read
 * before and after a post to tell whether a call ran.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <string>
#include <vector>

#include "support/wait.hpp"
#include "test_server.hpp"

namespace quillkit::jsonrpc::testing {
namespace {

namespace asio = boost::asio;

// Expected exactly, charset included, on every answer that has a JSON body, error answers too.
constexpr std::string_view json_type = "application/json; charset=utf-8";

// The expected parse error always has a null id: text that fails to parse gives no id to echo.
std::string parse_error() {
  return error_response("null", -32700, "Parse error");
}
// The request's id is echoed when it is a string, number or null; any other id type, a scalar body
// or an empty batch gets the default null.
std::string invalid(std::string_view id = "null") {
  return error_response(id, -32600, "Invalid request");
}

// One posted body and its exact answer; name becomes the test name suffix, and an empty response
// means no body may be sent, as for notifications.
struct Case {
  std::string name;
  std::string request;
  unsigned status;
  std::string response;
};

class HttpAnswers : public ::testing::TestWithParam<Case> {};

TEST_P(HttpAnswers, AnswersExactly) {
  // Static, so every Case shares one server started by the first case; no case may rely on a fresh
  // server's state.
  static TestServer server;
  HttpClient client(server.port());
  const Case& c = GetParam();
  HttpAnswer answer = client.post(c.request);
  EXPECT_EQ(answer.status, c.status);
  EXPECT_EQ(answer.body, c.response);
  // Notifications get 200 with an empty body, so there is no content type to check.
  if (!c.response.empty()) {
    EXPECT_EQ(answer.content_type, json_type);
  }
}

// Malformed JSON is refused at the HTTP level with 400, while well-formed text that is no valid
// request still gets 200 with an Invalid request error. In batch_mixed five elements give four
// answers in input order: the bare 1 gets Invalid request with a null id, the notification is left
// out, and the unknown method keeps id 2.
const Case cases[] = {
    {"unknown_method", R"({"jsonrpc":"2.0","method":"nope","id":1})", 200,
     error_response("1", -32601, "Method not found")},
    {"not_json", R"({"jsonrpc":"2.0",)", 400, parse_error()},
    {"not_json_batch", R"([{"jsonrpc":"2.0","method":"raw","id":1},)", 400, parse_error()},
    {"empty_body", "", 400, parse_error()},
    {"wrong_version", R"({"jsonrpc":"1.0","method":"raw","id":7})", 200, invalid("7")},
    {"no_version", R"({"method":"raw","id":"a"})", 200, invalid(R"("a")")},
    {"method_not_text", R"({"jsonrpc":"2.0","method":5,"id":2})", 200, invalid("2")},
    {"no_method", R"({"jsonrpc":"2.0","id":3})", 200, invalid("3")},
    {"id_object", R"({"jsonrpc":"2.0","method":"raw","id":{}})", 200, invalid()},
    {"id_bool", R"({"jsonrpc":"2.0","method":"raw","id":true})", 200, invalid()},
    {"duplicate_member", R"({"jsonrpc":"2.0","method":"raw","method":"fail","id":4})", 200,
     invalid("4")},
    {"scalar", "42", 200, invalid()},
    {"empty_batch", " [ ] ", 200, invalid()},
    // Ids go back exactly as they came, numbers and escapes included.
    {"id_fraction", R"({"jsonrpc":"2.0","method":"raw","id":1.50})", 200,
     result_response("1.50", R"("null")")},
    {"id_escaped", R"({"jsonrpc":"2.0","method":"raw","id":"x\u0041\""})", 200,
     result_response(R"("x\u0041\"")", R"("null")")},
    {"id_null", R"({"jsonrpc":"2.0","method":"raw","id":null})", 200,
     result_response("null", R"("null")")},
    {"id_beyond_u64", R"({"jsonrpc":"2.0","method":"raw","id":-18446744073709551616})", 200,
     result_response("-18446744073709551616", R"("null")")},
    // The params text is handed over as written, white space and lines included.
    {"params_raw",
     "{\"jsonrpc\":\"2.0\",\"method\":\"raw\",\"params\":[1, {\"a\" :\n 2}],\"id\":1}", 200,
     result_response("1", R"("[1, {\"a\" :\n 2}]")")},
    {"params_null", R"({"jsonrpc":"2.0","method":"raw","params":null,"id":1})", 200,
     result_response("1", R"("null")")},
    {"params_text", R"({"id":1,"params":"x","method":"raw","jsonrpc":"2.0","extra":0})", 200,
     result_response("1", R"("\"x\"")")},
    {"method_escaped", R"({"jsonrpc":"2.0","method":"r\u0061w","id":1})", 200,
     result_response("1", R"("null")")},
    {"async_method", R"({"jsonrpc":"2.0","method":"raw_async","params":{},"id":"b"})", 200,
     result_response(R"("b")", R"("{}")")},
    {"error_with_data", R"({"jsonrpc":"2.0","method":"fail","id":5})", 200,
     R"({"jsonrpc":"2.0","id":5,"error":{"code":-32000,"message":"boom","data":[1,"x"]}})"},
    {"method_throws", R"({"jsonrpc":"2.0","method":"throw","id":6})", 200,
     error_response("6", -32603, "Internal error")},
    {"response_too_big", R"({"jsonrpc":"2.0","method":"huge","id":8})", 200,
     R"({"jsonrpc":"2.0","id":8,"error":{"code":-32008,"message":"Response is too big","data":"Exceeded max limit of 10485760"}})"},
    {"notification", R"({"jsonrpc":"2.0","method":"raw"})", 200, ""},
    {"notification_unknown", R"({"jsonrpc":"2.0","method":"nope"})", 200, ""},
    {"batch_of_notifications",
     R"([{"jsonrpc":"2.0","method":"raw"},{"jsonrpc":"2.0","method":"raw_async"}])", 200, ""},
    {"batch_mixed",
     R"([{"jsonrpc":"2.0","method":"raw_async","params":[1],"id":"a"},1,)"
     R"({"jsonrpc":"2.0","method":"raw"},{"jsonrpc":"2.0","method":"nope","id":2},)"
     R"({"jsonrpc":"2.0","method":"raw","id":3}])",
     200,
     "[" + result_response(R"("a")", R"("[1]")") + "," + invalid() + "," +
         error_response("2", -32601, "Method not found") + "," + result_response("3", R"("null")") +
         "]"},
};

// Instances are named by Case::name, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Framework, HttpAnswers, ::testing::ValuesIn(cases),
                         [](const auto& info) { return info.param.name; });

// A fresh server per test, so connection counts and stops of one test never reach another.
class Http : public ::testing::Test {
 protected:
  TestServer server;
};

// GET gets 405 yet keeps the connection open, and a wrong content type gets 415; both answers are
// text/plain.
TEST_F(Http, RefusesOtherHttpMethodsAndContentTypes) {
  HttpClient client(server.port());
  HttpAnswer get = client.request("GET", "", "");
  EXPECT_EQ(get.status, 405u);
  EXPECT_EQ(get.body, "Used HTTP Method is not allowed. POST is required\n");
  EXPECT_EQ(get.content_type, "text/plain");
  EXPECT_TRUE(get.keep_alive);

  HttpAnswer text = client.post(R"({"jsonrpc":"2.0","method":"raw","id":1})", "text/plain");
  EXPECT_EQ(text.status, 415u);
  EXPECT_EQ(text.body,
            "Supplied content type is not allowed. Content-Type: application/json is required");
  EXPECT_EQ(text.content_type, "text/plain");

  HttpClient missing(server.port());
  EXPECT_EQ(missing.post("{}", "").status, 415u);
}

// HEAD and POST go out pipelined in one write. The 405 to HEAD declares Content-Length 50, the
// length of the GET refusal text, but sends no body, so the POST answer must follow its blank line
// directly. Only the POST answer carries Connection: close, as only its request asked for it.
TEST_F(Http, AnswersHeadWithoutABodyAndTheNextAnswerIsIntact) {
  HttpClient client(server.port());
  const std::string body = R"({"jsonrpc":"2.0","method":"raw","id":1})";
  const std::string received = client.send_raw_until_close(
      "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Connection: close\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body);
  const std::string answer = result_response("1", R"("null")");
  EXPECT_EQ(received,
            "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain\r\nContent-Length: "
            "50\r\n\r\n"
            "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
}

// Who may call is settled before the method and the content type are looked at.
TEST_F(Http, RefusesOtherSitesBeforeAnythingElse) {
  // Without an Origin these would earn 405 and 415; another site's Origin makes both 403 with the
  // connection closed. Content-Length 18 is the length of "Origin not allowed".
  for (std::string_view head : {
           "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://evil.example\r\n\r\n",
           "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://evil.example\r\n"
           "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}",
       }) {
    HttpClient client(server.port());
    EXPECT_EQ(client.send_raw_until_close(head),
              "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 18\r\n"
              "Connection: close\r\n\r\nOrigin not allowed")
        << head;
  }
  // A Host name the server does not accept is refused with its own text.
  HttpClient rebound(server.port());
  EXPECT_THAT(rebound.send_raw_until_close("GET / HTTP/1.1\r\nHost: rebind.example\r\n\r\n"),
              ::testing::EndsWith("\r\n\r\nHost not allowed"));
}

TEST_F(Http, AcceptsTheJsonContentTypes) {
  // The match ignores case and the space before parameters, and also takes the json-rpc and
  // jsonrequest forms.
  for (std::string_view type : {"application/json", "Application/JSON ; charset=utf-8",
                                "application/json-rpc", "application/jsonrequest"}) {
    HttpClient client(server.port());
    EXPECT_EQ(client.post(R"({"jsonrpc":"2.0","method":"raw","id":1})", type).status, 200u) << type;
  }
}

// Five async calls on one connection, each answered with the connection kept open.
TEST_F(Http, KeepsTheConnectionAcrossRequests) {
  HttpClient client(server.port());
  for (int i = 0; i < 5; ++i) {
    HttpAnswer answer = client.post(R"({"jsonrpc":"2.0","method":"raw_async","id":1})");
    EXPECT_EQ(answer.body, result_response("1", R"("null")"));
    EXPECT_TRUE(answer.keep_alive);
  }
}

// Sync and async calls alternate, yet answers must come in request order. For i = 3 the call is
// raw_async with params [3] and id 3, expected back with id 3 and the result text [3] as a string.
TEST_F(Http, AnswersABatchOfAThousandInOrder) {
  std::string batch = "[";
  std::string expected = "[";
  for (int i = 0; i < 1000; ++i) {
    const char* method = i % 2 == 0 ? "raw" : "raw_async";
    batch += (i ? "," : "") + std::string(R"({"jsonrpc":"2.0","method":")") + method +
             R"(","params":[)" + std::to_string(i) + R"(],"id":)" + std::to_string(i) + "}";
    expected +=
        (i ? "," : "") + result_response(std::to_string(i), "\"[" + std::to_string(i) + "]\"");
  }
  batch += "]";
  expected += "]";
  HttpClient client(server.port());
  HttpAnswer answer = client.post(batch);
  EXPECT_EQ(answer.status, 200u);
  EXPECT_EQ(answer.body, expected);
}

// The answers are counted as they come: past the limit they are dropped, not kept, while every
// later call still runs.
TEST(HttpBatch, AnswersPastTheResponseLimitAreDroppedAndEveryCallStillRuns) {
  // Each call's answer is about 90 bytes, so two fit under 300 but the four raw calls in the big
  // batch do not. Once the total passes 300 the whole body becomes one -32008 error with a null
  // id, yet both tally calls at the end still run.
  ServerConfig config;
  config.max_response_bytes = 300;
  TestServer server(config);
  const std::string call =
      R"({"jsonrpc":"2.0","method":"raw","params":")" + std::string(40, 'x') + R"(","id":1})";
  const std::string tally = R"({"jsonrpc":"2.0","method":"tally","id":2})";
  const std::string tally_async = R"({"jsonrpc":"2.0","method":"raw_async","id":3})";
  HttpClient client(server.port());
  const std::string too_big =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32008,"message":"Response is too big","data":"Exceeded max limit of 300"}})";
  const std::string fits = "[" + call + "," + call + "]";  // two answers of about 90 bytes
  // Two answers first come back as an array, so the refusal below is due to the running total
  // alone.
  EXPECT_EQ(client.post(fits).body.front(), '[');

  const auto before = testing::tally.load();
  const std::string batch = "[" + call + "," + call + "," + tally_async + "," + call + "," + call +
                            "," + tally + "," + tally + "]";
  const HttpAnswer answer = client.post(batch);
  EXPECT_EQ(answer.status, 200u);
  EXPECT_EQ(answer.body, too_big);
  EXPECT_EQ(testing::tally.load(), before + 2);
}

// A batch is answered as a lone request would be when any of its elements holds text the
// reader refuses: none of its calls runs, and none is dropped unanswered.
TEST_F(Http, ABatchHoldingTextTheReaderRefusesIsAParseError) {
  // Builds a tally call with the given id, splicing extra members in before the closing brace.
  const auto tally = [](std::string_view id, std::string_view extra = "") {
    return R"({"jsonrpc":"2.0","method":"tally","id":)" + std::string(id) + std::string(extra) +
           "}";
  };
  // An unpaired surrogate escape in params, placed alone or at several spots of a batch below.
  const std::string lone = R"(,"params":["\ud800"])";
  const std::pair<std::string, std::string> bodies[] = {
      {"alone", tally("1", lone)},
      {"in the middle", "[" + tally("1") + "," + tally("2", lone) + "," + tally("3") + "]"},
      {"in the first", "[" + tally("1", lone) + "," + tally("2") + "]"},
      {"in the last", "[" + tally("1") + "," + tally("2", lone) + "]"},
      {"low alone", "[" + tally("1") + "," + tally("2", R"(,"params":"\udc00")") + "]"},
      {"high then no low",
       "[" + tally("1") + "," + tally("2", R"(,"params":"\ud800\u0041")") + "]"},
      {"high then text", "[" + tally("1") + "," + tally("2", R"(,"params":"\ud800x")") + "]"},
      {"in a key", "[" + tally("1") + "," + tally("2", R"(,"params":{"\ud800":1})") + "]"},
      {"in the id", "[" + tally("1") + "," + tally(R"("\ud800")") + "]"},
      {"in an unknown member", "[" + tally("1") + "," + tally("2", R"(,"x":"\ud800")") + "]"},
      {"in an element not a request", "[" + tally("1") + R"(,["\ud800"]])"},
      {"a byte that is no UTF-8",
       "[" + tally("1") + "," + tally("2", ",\"params\":\"\xff\"") + "]"},
      {"an overlong form", "[" + tally("1") + "," + tally("2", ",\"params\":\"\xc0\xaf\"") + "]"},
  };
  HttpClient client(server.port());
  // Each body must give 400 with a parse error and leave the tally untouched, even when valid
  // calls come before the bad element, so the whole body is checked before any call runs.
  for (const auto& [name, body] : bodies) {
    const auto before = testing::tally.load();
    const HttpAnswer answer = client.post(body);
    EXPECT_EQ(answer.status, 400u) << name;
    EXPECT_EQ(answer.body, parse_error()) << name;
    EXPECT_EQ(testing::tally.load(), before) << name;
  }
  // A pair that decodes is text like any other.
  const auto before = testing::tally.load();
  // A proper surrogate pair is accepted; tally answers with its running count, so the results are
  // before + 1 and before + 2.
  const HttpAnswer pair =
      client.post("[" + tally("1", R"(,"params":"\ud83d\ude00")") + "," + tally("2") + "]");
  EXPECT_EQ(pair.status, 200u);
  EXPECT_EQ(pair.body, "[" + result_response("1", std::to_string(before + 1)) + "," +
                           result_response("2", std::to_string(before + 2)) + "]");
}

TEST_F(Http, RefusesABodyOneByteOverTheLimit) {
  // Valid JSON of exactly 10,485,761 bytes: a string padded to the length.
  const std::string prefix = R"({"jsonrpc":"2.0","method":"raw","id":1,"params":")";
  // The padding is the target length less the prefix and the closing quote and brace, giving
  // exactly 10,485,761 bytes, one over the default limit.
  std::string body = prefix + std::string(10'485'761 - prefix.size() - 2, 'a') + "\"}";
  ASSERT_EQ(body.size(), 10'485'761u);
  HttpClient client(server.port());
  HttpAnswer answer = client.post(body);
  // Unlike the other HTTP refusals this one is JSON, with code -32007 and a null id.
  EXPECT_EQ(answer.status, 413u);
  EXPECT_EQ(answer.content_type, json_type);
  EXPECT_EQ(
      answer.body,
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32007,"message":"Request is too big","data":"Exceeded max limit of 10485760"}})");

  // One byte less is read and answered.
  body.erase(prefix.size(), 1);
  // After one padding byte is erased the body is exactly 10,485,760 bytes, so a body at the limit
  // is allowed.
  HttpClient fits(server.port());
  EXPECT_EQ(fits.post(body).status, 200u);
}

TEST_F(Http, RefusesAChunkedBodyOverTheLimit) {
  ServerConfig config;
  config.max_request_bytes = 64;
  TestServer small(config);
  HttpClient client(small.port());
  const std::string chunk(100, ' ');
  // The chunk size 64 is hex for 100, the length of chunk, so the body exceeds the 64-byte limit
  // with no Content-Length at all.
  std::string raw =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Transfer-Encoding: chunked\r\n\r\n64\r\n" +
      chunk + "\r\n0\r\n\r\n";
  std::string answer = client.send_raw_until_close(raw);
  EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 413 "));
  EXPECT_THAT(answer, ::testing::HasSubstr("Exceeded max limit of 64"));
}

TEST_F(Http, AnswersExpectContinue) {
  HttpClient client(server.port());
  const std::string body = R"({"jsonrpc":"2.0","method":"raw","id":1})";
  std::string raw =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Connection: close\r\nExpect: 100-continue\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  asio::write(client.socket(), asio::buffer(raw));
  // Exactly 25 bytes, the length of the interim 100 Continue line and its blank line, so the read
  // stops before any final answer.
  std::string interim(25, '\0');
  client.read(interim);
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
  // The body is sent only after the interim answer; the final answer is then read until close.
  std::string rest = client.send_raw_until_close(body);
  EXPECT_THAT(rest, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(rest, ::testing::EndsWith(result_response("1", R"("null")")));
}

TEST_F(Http, TheConnectionBeyondTheLimitGets429) {
  // WebSocket connections count too.
  const std::string ping = R"({"jsonrpc":"2.0","method":"raw","id":1})";
  // One WebSocket plus 99 HTTP clients hold 100 connections, each proven open by a served call.
  // The next connection gets 429 and is not kept alive, while those already open are still served.
  WsClient ws(server.port());
  ASSERT_EQ(ws.call(ping), result_response("1", R"("null")"));
  std::vector<std::unique_ptr<HttpClient>> clients;
  for (int i = 0; i < 99; ++i) {
    clients.push_back(std::make_unique<HttpClient>(server.port()));
    ASSERT_EQ(clients.back()->post(ping).status, 200u);
  }
  HttpClient extra(server.port());
  HttpAnswer refused = extra.post(ping);
  EXPECT_EQ(refused.status, 429u);
  EXPECT_EQ(refused.body, "Too many connections. Please try again later.");
  EXPECT_FALSE(refused.keep_alive);
  for (auto& client : clients)
    EXPECT_EQ(client->post(ping).status, 200u);

  // A place that frees up is given to the next one.
  clients.pop_back();
  // Releasing the closed connection's place is not immediate, so a fresh connection is retried
  // until it gets 200.
  EXPECT_TRUE(test_support::eventually([&] { return answers_200(server.port()); }))
      << "the closed connection was never released";
}

TEST(HttpTimeouts, AStuckClientHoldsNobodyAndIsDropped) {
  ServerConfig config;
  config.request_timeout = std::chrono::milliseconds(300);
  TestServer server(config);
  // The head promises 100 body bytes but only a few follow, leaving the request half read until
  // request_timeout ends it.
  HttpClient stuck(server.port());
  asio::write(stuck.socket(),
              asio::buffer(std::string_view("POST / HTTP/1.1\r\nContent-Type: application/json\r\n"
                                            "Content-Length: 100\r\n\r\n{\"jsonrpc\"")));
  HttpClient other(server.port());
  EXPECT_EQ(other.post(R"({"jsonrpc":"2.0","method":"raw","id":1})").status, 200u);
  // The stuck one is closed once its time is up, without an answer.
  EXPECT_EQ(stuck.send_raw_until_close(""), "");
}

TEST(HttpTimeouts, AnIdleConnectionIsClosed) {
  ServerConfig config;
  config.idle_timeout = std::chrono::milliseconds(200);
  TestServer server(config);
  // Nothing is sent, so idle_timeout closes the connection and reading to close yields no bytes.
  HttpClient idle(server.port());
  EXPECT_EQ(idle.send_raw_until_close(""), "");
}

TEST_F(Http, AnswersGarbageWithBadRequest) {
  HttpClient client(server.port());
  // Bytes that form no HTTP request line get 400.
  EXPECT_THAT(client.send_raw_until_close("\x16\x03\x01 not http\r\n\r\n"),
              ::testing::StartsWith("HTTP/1.1 400 Bad Request\r\n"));
}

// A head whose framing cannot be trusted is answered 400 and the connection closed, before any
// other check: what follows it must never be read as a request. The smuggled call is a method
// that counts its calls.
TEST_F(Http, BrokenFramingIsABadRequestAndWhatFollowsNeverRuns) {
  const std::string call = R"({"jsonrpc":"2.0","method":"tally","id":1})";
  const auto length = [](const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n";
  };
  const std::string post =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  // A whole, well-framed tally call follows each broken head, so it would run if the server read
  // past that head.
  const std::string smuggled = post + length(call) + "\r\n" + call;
  const std::string te = "Transfer-Encoding: ";
  // Each head is refused for its framing: an unknown or non-final transfer coding, chunked twice,
  // a transfer coding with a length, two lengths or two Host fields.
  const std::pair<std::string, std::string> heads[] = {
      {"gzip", post + te + "gzip\r\n"},
      {"xchunked", post + te + "xchunked\r\n"},
      {"chunked then gzip", post + te + "chunked, gzip\r\n"},
      {"chunked twice", post + te + "chunked, chunked\r\n"},
      {"two fields, chunked first", post + te + "chunked\r\n" + te + "gzip\r\n"},
      {"gzip with a length", post + te + "gzip\r\n" + length(smuggled)},
      {"chunked with a length", post + te + "chunked\r\n" + length(smuggled)},
      {"a length with chunked", post + length(smuggled) + te + "chunked\r\n"},
      {"two lengths", post + length(smuggled) + "Content-Length: 3\r\n"},
      {"two hosts", post + "Host: 127.0.0.2\r\n" + length(smuggled)},
      // Framing is judged before who may call.
      {"gzip from another site", post + "Origin: https://evil.example\r\n" + te + "gzip\r\n"},
      {"two hosts, one refused", post + "Host: rebind.example\r\n" + length(smuggled)},
  };
  for (const auto& [name, head] : heads) {
    const auto before = testing::tally.load();
    HttpClient client(server.port());
    // 11 is the length of "Bad Request"; an unchanged tally shows the trailing call never ran.
    EXPECT_EQ(client.send_raw_until_close(head + "\r\n" + smuggled),
              "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n"
              "Connection: close\r\n\r\nBad Request")
        << name;
    EXPECT_EQ(testing::tally.load(), before) << name;
  }
  // The same call with sound framing runs, Host or no Host.
  for (const std::string host : {"Host: 127.0.0.1\r\n", ""}) {
    const auto before = testing::tally.load();
    HttpClient client(server.port());
    const std::string head =
        "POST / HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nConnection: close\r\n";
    EXPECT_THAT(client.send_raw_until_close(head + length(call) + "\r\n" + call),
                ::testing::StartsWith("HTTP/1.1 200 OK\r\n"))
        << host;
    EXPECT_EQ(testing::tally.load(), before + 1) << host;
  }
}

TEST_F(Http, StopEndsEveryConnection) {
  HttpClient client(server.port());
  ASSERT_EQ(client.post(R"({"jsonrpc":"2.0","method":"raw","id":1})").status, 200u);
  EXPECT_FALSE(server.handle().is_stopped());
  server.handle().stop();
  // A second stop call is harmless.
  server.handle().stop();
  EXPECT_TRUE(server.wait_stopped(std::chrono::seconds(5)));
  EXPECT_TRUE(server.handle().is_stopped());
  // The kept-alive connection is closed with nothing sent, and a new connect below is refused.
  EXPECT_EQ(client.send_raw_until_close(""), "");
  boost::system::error_code ec;
  asio::io_context io;
  asio::ip::tcp::socket late(io);
  late.connect({asio::ip::make_address("127.0.0.1"), server.port()}, ec);
  EXPECT_TRUE(ec);
}

TEST(Listener, BindReportsTheSystemError) {
  asio::io_context io;
  // Port 0 lets the system choose a free port, which the second bind then tries to reuse.
  auto first = Listener::bind({io.get_executor()}, {asio::ip::make_address("127.0.0.1"), 0});
  ASSERT_TRUE(first);
  auto second = Listener::bind({io.get_executor()}, first->local_endpoint());
  ASSERT_FALSE(second);
  // The failure comes back as a system error code, comparable to std::errc::address_in_use.
  EXPECT_EQ(second.error(), std::errc::address_in_use);
}

}  // namespace
}  // namespace quillkit::jsonrpc::testing
