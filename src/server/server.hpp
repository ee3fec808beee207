#pragma once
// The HTTP/1.1 server: one listener, sessions as coroutines on N single-threaded io_contexts,
// each request handed to the frame (dispatch). Beast stays inside the server's own sources: the
// listener (server.cpp), its sessions (session.*) and the head rules (http_head.*).
#include <cstdint>
#include <memory>
#include <string>

#include "server/frame.hpp"
#include "server/server_settings.hpp"

namespace vtq::server {

// Hardware threads, at least 2.
unsigned default_thread_count();

class HttpServer {
  public:
    // Binds settings.listen_address:listen_port and listens, without accepting yet: connections
    // wait in the listen queue until serve(). Panics when the address cannot be bound or its
    // local address cannot be read.
    static std::unique_ptr<HttpServer> bind(const ServerSettings& settings,
                                            unsigned threads = default_thread_count());
    // Starts accepting and answering with `frame` on the server's threads (once; not after stop).
    void serve(std::shared_ptr<const Frame> frame);
    // bind, then serve.
    static std::unique_ptr<HttpServer> start(const ServerSettings& settings,
                                             std::shared_ptr<const Frame> frame,
                                             unsigned threads = default_thread_count());
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const;
    // "http://" followed by the bound address and port.
    const std::string& url() const;

    // Closes the listener and every connection, waits for the sessions, joins the threads.
    void stop();
    // Blocks until stop() has been called (from another thread).
    void wait();

    struct Impl;

  private:
    explicit HttpServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vtq::server
