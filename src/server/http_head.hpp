#pragma once
// The rules a request head is held to before the frame sees it: its bounds, folded lines, the
// body's framing, the form of its target, and which refusals close the connection. Inside the
// server only (Beast's parser types); the session applies them.
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/http_types.hpp"

namespace vtq::server {

// A request head beyond either bound is refused with 431. The page sends a handful of short
// headers; the bounds keep what a connection's head can make the process hold small (every
// header line costs an allocation of its own), and below the 64 KiB that the parser's field
// table cannot hold in one value.
constexpr std::uint32_t kHeaderLimit = 48 * 1024;
constexpr std::size_t kHeaderLines = 100;

// ASCII letters lowered: header names, codings and expectations compare so.
inline std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

// Refusals made on the request head, before any body was read: their connection is not worth
// keeping for the body's sake.
bool refused_on_head(unsigned status);

// A head with a line continued on the next (obs-fold: a line end followed by a blank or a tab).
// Peers join such lines differently, so a folded header could mean one thing to a proxy and
// another here.
bool has_folded_line(std::string_view head);

// The line ends in `bytes` up to the end of the head (the empty line), that one included.
std::size_t lines_of_head(std::string_view bytes);

// Whether the body's framing is one this server reads: no Transfer-Encoding, or exactly the one
// coding "chunked" on HTTP/1.1 or later. Any other coding (gzip, and gzip before chunked too)
// would hand the handler a body still coded; HTTP/1.0 knows no transfer coding, so its peer
// would see the body end elsewhere.
bool readable_transfer_coding(
    const boost::beast::http::request_parser<boost::beast::http::empty_body>& parser);

// A refusal made on a head that is not handed to the frame (past its bounds, unreadable, or not
// read one way only). Nothing in such a head is taken as said, its Origin included, so the answer
// can echo none; it names what it varies on, as every answer does.
Answer head_refusal(unsigned status);

// Origin-form "/p?q"; absolute-form "http://h/p?q" gives "/p?q" as well.
std::string_view origin_form(std::string_view target);

}  // namespace vtq::server
