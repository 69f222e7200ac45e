/*
 * Each accepted connection gets a thread that reads one request, records it under the mutex,
 * passes it to the handler and writes back the HttpResponse it returns. HttpRequest carries the
 * parsed request line, headers and body into the handler. HttpResponse carries status, headers,
 * body and an optional delay back out. The read end of a self-pipe is the shared stop signal: the
 * accept loop, every read wait and every delayed answer poll it beside their own descriptor, so
 * the one byte the destructor writes wakes them all. The mutex guards both the worker list and the
 * request log.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests: it listens on a free port that the system
// picks, answers every request with what the test's handler returns, and records the requests.
// Each connection is served on its own thread and closed after one response. The destructor
// stops it and waits for every thread, also one that is in the middle of a delayed response.
//
//   LoopbackServer server([](const HttpRequest& r) {
//     return r.path() == "/" ? HttpResponse::html("<a href=/next>Next</a>")
//                            : HttpResponse::notFound();
//   });
//   browser->navigate(server.url("/"));

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quor::testing {

struct HttpRequest {
  std::string method;
  std::string target;                          // path and query, as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // Everything before the first '?'; with none, find gives npos and substr keeps the whole target,
  // so "/a?b=1" gives "/a" and "/a" stays "/a".
  std::string path() const { return target.substr(0, target.find('?')); }
  std::string query() const {
    const std::size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
  }
  // Takes the name already in lower case, as serve stores it; a missing header and an empty one
  // both give an empty string.
  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct HttpResponse {
  int status = 200;
  // Sent in this order, before the Content-Length and Connection lines that serve adds itself.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Waits this long before answering (the wait ends early when the server stops).
  std::chrono::milliseconds delay{0};

  static HttpResponse html(std::string body, int status = 200,
                           std::string contentType = "text/html; charset=utf-8") {
    HttpResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", std::move(contentType));
    r.body = std::move(body);
    return r;
  }
  // No body, so serve sends it with Content-Length: 0.
  static HttpResponse redirect(std::string location, int status = 302) {
    HttpResponse r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
  }
  static HttpResponse notFound() {
    return html("<html><body><h1>Not Found</h1></body></html>", 404);
  }
};

class LoopbackServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Binding to port 0 lets the system pick a free port, which getsockname reads back into address;
  // the pipe is made before the acceptor starts because every wait polls its read end.
  explicit LoopbackServer(Handler handler) : m_handler(std::move(handler)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0) throw std::runtime_error("loopback server: no socket");
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe(m_stopPipe) != 0) {
      ::close(m_listener);
      throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    // Started last, once m_port and the pipe exist, since acceptLoop uses both.
    m_acceptor = std::thread([this] { acceptLoop(); });
  }

  // The flag and the pipe byte wake the acceptor; joining it first means no worker can be pushed
  // after the swap below. The byte is never read, so the pipe stays readable and every later poll
  // of it returns at once.
  ~LoopbackServer() {
    m_stopping = true;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(m_stopPipe[1], &byte, 1);
    m_acceptor.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      workers.swap(m_workers);
    }
    // Joined outside the lock, since a worker still takes m_mutex to record its request.
    for (std::thread& t : workers) t.join();
    ::close(m_listener);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return m_port; }
  // "http://127.0.0.1:PORT" followed by path.
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  // The requests answered so far, in the order they arrived.
  std::vector<HttpRequest> requests() const {
    // Copied under the lock, so a test may call this while workers are still appending.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }

 private:
  // poll with no time-out sleeps until a connection or the stop byte arrives; a failed poll, such
  // as one interrupted by a signal, or a failed accept just loops again.
  void acceptLoop() {
    while (!m_stopping) {
      pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      // The stop pipe wins even when a connection is waiting too, so nothing is accepted once the
      // destructor has written.
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int connection = ::accept(m_listener, nullptr, nullptr);
      if (connection < 0) continue;
      // The lock covers only storing the thread; the worker closes its socket after serve returns,
      // whichever way serve leaves.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_workers.emplace_back([this, connection] {
        serve(connection);
        ::close(connection);
      });
    }
  }

  // Waits for data on fd, or until the server stops or timeout passes. True when readable.
  bool waitReadable(int fd, int timeoutMs) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0) return false;
    // POLLHUP counts as readable so that recv then sees the closed peer and returns 0; a readable
    // stop pipe gives false even when data is waiting.
    return fds[1].revents == 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0;
  }

  // Any time-out, close or error before the body is complete ends the connection without recording
  // or answering the request.
  void serve(int connection) {
    std::string data;
    char buffer[8192];
    std::size_t headerEnd = std::string::npos;
    // recv may deliver the headers split over several reads, or the headers plus part of the body,
    // so the search runs again on the growing buffer.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
      if (!waitReadable(connection, 5000)) return;
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    HttpRequest request;
    const std::string head = data.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // For "GET /a?x HTTP/1.1", space1 is 3 and space2 is 6, giving method "GET" and target "/a?x".
    const std::size_t space1 = requestLine.find(' ');
    const std::size_t space2 = requestLine.find(' ', space1 + 1);
    request.method = requestLine.substr(0, space1);
    request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    // lineEnd points at the CRLF that ends the previous line. The last header has no CRLF because
    // the blank line was cut off, so next is npos and the line runs to the end of head.
    while (lineEnd != std::string::npos && lineEnd < head.size()) {
      const std::size_t next = head.find("\r\n", lineEnd + 2);
      const std::string line = head.substr(
          lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Only leading spaces are dropped; a repeated header name keeps its last value.
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        request.headers[name] = value;
      }
      lineEnd = next;
    }
    // Bytes that came in with the headers are the start of the body.
    request.body = data.substr(headerEnd + 4);
    const std::size_t wanted = request.headers.count("content-length") != 0
                                   ? std::stoul(request.headers["content-length"])
                                   : 0;
    while (request.body.size() < wanted) {
      if (!waitReadable(connection, 5000)) return;
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.body.append(buffer, static_cast<std::size_t>(n));
    }
    {
      // Recorded before the handler and any delay, so waitForRequest sees the request while its
      // answer is still held back.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_requests.push_back(request);
    }
    const HttpResponse response = m_handler(request);
    if (response.delay.count() > 0) {
      pollfd stop = {m_stopPipe[0], POLLIN, 0};
      // Polling only the stop pipe serves as the sleep: 0 means the delay ran out. Any other
      // result, the destructor's byte or an error, drops the answer.
      if (::poll(&stop, 1, static_cast<int>(response.delay.count())) != 0) return;
    }
    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    // Always the body's own size, so handlers never set it.
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    // send may take only part of the buffer, so the loop resumes at sent; MSG_NOSIGNAL makes a
    // closed peer an error return instead of SIGPIPE.
    for (std::size_t sent = 0; sent < out.size();) {
      const ssize_t n = ::send(connection, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(connection, SHUT_WR);
    // Let the client read everything before the socket closes.
    waitReadable(connection, 1000);
  }

  // Any code not listed, such as 307, goes out with the phrase "Status".
  static std::string reason(int status) {
    switch (status) {
      case 200:
        return "OK";
      case 301:
        return "Moved Permanently";
      case 302:
        return "Found";
      case 303:
        return "See Other";
      case 404:
        return "Not Found";
      case 500:
        return "Internal Server Error";
      default:
        return "Status";
    }
  }

  Handler m_handler;
  int m_listener = -1;
  // Index 0 is polled by every wait; index 1 is written once, by the destructor.
  int m_stopPipe[2] = {-1, -1};
  int m_port = 0;
  // Checked by acceptLoop between polls; the pipe, not this flag, wakes threads already waiting.
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptor;
  // mutable so the const requests() can lock it.
  mutable std::mutex m_mutex;
  // Every connection's thread, kept until the destructor joins it; finished ones are not removed
  // earlier.
  std::vector<std::thread> m_workers;
  std::vector<HttpRequest> m_requests;
};

}  // namespace quor::testing
