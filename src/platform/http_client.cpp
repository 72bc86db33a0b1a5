/*
 * Holds one replaceable HTTP client for the program; at the start it is g_none, whose get fails at
 * once with no_client.
 */
#include "platform/http_client.hpp"

namespace zr {

namespace {

class no_http_client final : public http_client {
 public:
  http_result get(const http_request&) override { return {0, http_error::no_client, 0}; }
};

no_http_client g_none;
service_slot<http_client> g_http{&g_none};

}  // namespace

http_client& current_http_client() { return g_http.get(); }
http_client* set_http_client(http_client* client) { return g_http.set(client); }

}  // namespace zr
