/*
 * Serves the fake game server's realtime websocket endpoint. An upgrade handler on the server
 * hands each "/ws" connection to `State::serve`, which acts on the current `UpgradeMode`, finds
 * the user from the `token` query and, once the handshake succeeds, keeps a `Peer` with three
 * coroutines on the server's io thread: a reader that answers heartbeats and status requests, a
 * writer that drains the peer's outbox, and a keep-alive loop. The shared `State` keeps counters
 * and records under one mutex and signals a condition variable after each change, so tests can
 * poll through `wait_until`. Calls made from the test thread reach peers by posting to the io
 * context.
 */
#include "fake_realtime.hpp"

#include <condition_variable>
#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <set>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include "fake_game_server_social.hpp"
#include "fake_game_server_ws.hpp"
#include "fake_session_token.hpp"

namespace vb::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = boost::json;

namespace {

// Makes each awaited operation return its error code in a tuple instead of throwing, so the loops
// below end by checking the error.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// One item of a peer's outbox; `data` is the text, binary or ping payload, while close and drop
// carry none.
struct Outgoing {
  enum Kind { text, binary, ping, close, drop } kind;
  std::string data;
};

// One accepted websocket. Its reader and writer run on the server's thread.
struct Peer {
  // Both timers share the websocket's executor, so they run on the server's thread alongside the
  // reader and writer.
  explicit Peer(beast::tcp_stream stream)
      : ws(std::move(stream)), wake(ws.get_executor()), beat(ws.get_executor()) {}

  websocket::stream<beast::tcp_stream> ws;
  std::string user_id;
  std::string username;
  std::string session_id;
  // The status it shows, none while its presence is not tracked (opened
  // without status=true and no status update sent yet).
  std::optional<std::string> status;
  std::set<std::string, std::less<>> follows;  // users whose status changes it is told
  std::deque<Outgoing> outbox;
  // The write loop waits on this with no expiry; a cancel is what makes it look at the outbox
  // again.
  asio::steady_timer wake;  // cancelled when the outbox has something
  asio::steady_timer beat;  // the keep-alive's next ping or deadline
  // Moved forward by each message read and each pong; the keep-alive loop measures silence from
  // it.
  FakeRealtime::Clock::time_point heard;  // last message or pong from the client
  // Cleared when serving ends, which makes the write and keep-alive loops stop at their next
  // check.
  bool open = true;

  // Closes the TCP socket without a close frame, so the pending read fails and `serve` cleans up;
  // errors are ignored because the socket may already be shut.
  void drop() {
    beast::error_code ignored;
    ws.next_layer().socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    ws.next_layer().socket().close(ignored);
  }
};

// Returns the first value of the named query parameter, or empty when the target does not parse or
// lacks it; for "/ws?token=abc&status=true" and "status" it gives "true".
std::string query_value(const UpgradeRequest& request, std::string_view name) {
  auto target = boost::urls::parse_origin_form(request.target());
  if (!target) return {};
  auto params = target->params();
  auto it = params.find(name);
  return it == params.end() ? std::string() : std::string((*it).value);
}

// The status is a separate argument so that a leave can carry the old status while the peer
// already holds the new one.
json::object presence_of(const Peer& peer, std::string_view status) {
  return json::object{{"user_id", peer.user_id},
                      {"session_id", peer.session_id},
                      {"username", peer.username},
                      {"status", status}};
}

// Leaves out an empty list, so an event with only joins has no "leaves" key at all.
std::string status_event(json::array joins, json::array leaves) {
  json::object event;
  if (!joins.empty()) event["joins"] = std::move(joins);
  if (!leaves.empty()) event["leaves"] = std::move(leaves);
  return json::serialize(json::object{{"status_presence_event", std::move(event)}});
}

}  // namespace

// Shared by the `FakeRealtime` handle and every coroutine; callbacks hold it weakly so they never
// keep it alive.
struct FakeRealtime::State : std::enable_shared_from_this<State> {
  explicit State(FakeGameServer& server) : server(server), io(server_io_context(server)) {}

  FakeGameServer& server;
  asio::io_context& io;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  UpgradeMode mode = UpgradeMode::accept;
  bool presence = true;  // status presence events sent
  KeepAlive keep_alive;
  std::size_t pings_sent = 0;
  std::size_t silent_drops = 0;
  std::function<void(const std::string&)> on_connect;
  std::vector<Clock::time_point> connection_times;
  std::vector<std::string> texts;
  std::vector<std::string> pongs;
  std::vector<Clock::time_point> ping_times;
  std::size_t close_frames = 0;
  std::size_t stalled = 0;
  std::vector<std::shared_ptr<Peer>> peers;  // open ones; changed on the server's thread only

  // Applies `change` under the lock and notifies only after releasing it, so each waiter in
  // `wait_until` sees the new value.
  template <class F>
  void record(F&& change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }

  // Queues a message for the open peers that `which` selects.
  void enqueue(Outgoing out, std::function<bool(const Peer&)> which = {}) {
    // Posted because outboxes and timers are only touched on the server's thread; the peer list is
    // copied under the lock so the loop runs without it.
    asio::post(io, [self = shared_from_this(), out = std::move(out), which = std::move(which)] {
      std::vector<std::shared_ptr<Peer>> peers;
      {
        std::lock_guard lock(self->mutex);
        peers = self->peers;
      }
      for (auto& peer : peers) {
        // An empty selector means every open peer.
        if (which && !which(*peer)) continue;
        peer->outbox.push_back(out);
        peer->wake.cancel();
      }
    });
  }

  // Reaches every open session of that user, whether none, one or several.
  void enqueue_to(const std::string& user_id, Outgoing out) {
    enqueue(std::move(out), [user_id](const Peer& peer) { return peer.user_id == user_id; });
  }

  // A one-off HTTP reply with keep-alive off, followed by shutting down both directions; a failed
  // write is ignored.
  static asio::awaitable<void> answer(beast::tcp_stream& stream, const UpgradeRequest& request, http::status status,
                                      std::string body, std::string_view content_type = "application/json") {
    http::response<http::string_body> res{status, request.version()};
    res.set(http::field::content_type, content_type);
    res.keep_alive(false);
    res.body() = std::move(body);
    res.prepare_payload();
    co_await http::async_write(stream, res, as_result);
    beast::error_code ignored;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  }

  // Keeps the state alive for as long as the connection is served.
  static asio::awaitable<void> serve(std::shared_ptr<State> self, beast::tcp_stream stream, UpgradeRequest request) {
    // The mode is read once, so changing it affects only upgrades that arrive later.
    UpgradeMode mode;
    {
      std::lock_guard lock(self->mutex);
      mode = self->mode;
    }
    if (mode == UpgradeMode::refuse) {
      std::string body = nakama_error_body("Unavailable", 14);
      co_await answer(stream, request, http::status::service_unavailable, std::move(body));
      co_return;
    }
    if (mode == UpgradeMode::hang_up) co_return;  // the stream closes with this frame
    // Never answers: the connection counts as stalled while bytes are read and dropped until the
    // client gives up.
    if (mode == UpgradeMode::stall) {
      self->record([&] { ++self->stalled; });
      co_await discard_until_closed(stream);
      self->record([&] { --self->stalled; });
      co_return;
    }
    auto user_id = self->server.user_for_token(query_value(request, "token"));
    if (!user_id) {
      // The real server refuses an upgrade in plain text, as Go's http.Error writes it.
      co_await answer(stream, request, http::status::unauthorized, "Missing or invalid token\n",
                      "text/plain; charset=utf-8");
      co_return;
    }

    auto peer = std::make_shared<Peer>(std::move(stream));
    peer->user_id = *user_id;
    peer->session_id = random_uuid();
    // The username stays empty when the server knows no profile for the id.
    if (auto user = self->server.user(*user_id)) peer->username = user->username;
    // A session follows its own user; anyone else only once it asks.
    peer->follows.insert(*user_id);
    const auto status_query = query_value(request, "status");
    // Only these four spellings turn tracking on, with the status "" until an update; "yes" or
    // "false" leave the session untracked.
    if (status_query == "true" || status_query == "1" || status_query == "t" || status_query == "True") {
      peer->status = "";
    }
    // The raw peer pointer is valid for as long as the callback lives, since the websocket that
    // stores the callback belongs to that peer. Pings from the client are only recorded; pongs
    // also count as hearing from it.
    peer->ws.control_callback([weak = self->weak_from_this(), client = peer.get()](websocket::frame_type kind,
                                                                                   beast::string_view payload) {
      auto state = weak.lock();
      if (!state) return;
      if (kind == websocket::frame_type::ping) state->record([&] { state->ping_times.push_back(Clock::now()); });
      if (kind == websocket::frame_type::pong) {
        client->heard = Clock::now();
        state->record([&] { state->pongs.emplace_back(payload); });
      }
    });
    // A failed handshake ends here, before the peer is registered or counted as a connection.
    auto [accept_error] = co_await peer->ws.async_accept(request, as_result);
    if (accept_error) co_return;

    std::function<void(const std::string&)> callback;
    // Registers the peer and copies `on_connect` in one locked step; the callback itself runs
    // later, outside the lock.
    self->record([&] {
      self->connection_times.push_back(Clock::now());
      self->peers.push_back(peer);
      callback = self->on_connect;
    });
    // The writer starts before any message is queued, and it holds its own reference to the peer.
    asio::co_spawn(self->io, write_loop(peer), asio::detached);
    peer->heard = Clock::now();
    // A muted session gets no keep-alive pings and is never dropped for silence; it reads raw TCP
    // bytes below the websocket, so nothing the client sends is answered.
    if (mode != UpgradeMode::mute) asio::co_spawn(self->io, keep_alive_loop(self, peer), asio::detached);
    // Marks the user online in the social module; the -1 after the session ends balances it.
    count_connection(self->server, *user_id, +1);
    // The session follows its own user, so its own join event reaches it as well as the other
    // followers.
    if (peer->status) self->tell_followers(peer->user_id, status_event({presence_of(*peer, *peer->status)}, {}));
    if (callback) callback(*user_id);

    if (mode == UpgradeMode::mute) {
      co_await discard_until_closed(peer->ws.next_layer());
    } else {
      co_await self->read_loop(*peer);
    }
    // Clearing `open` and cancelling both timers ends the writer and keep-alive loops; any message
    // still in the outbox is never sent.
    peer->open = false;
    peer->wake.cancel();
    peer->beat.cancel();
    // Removed before the leave event, so that event is not queued to the closing session.
    self->record([&] { std::erase(self->peers, peer); });
    count_connection(self->server, *user_id, -1);
    if (peer->status) self->tell_followers(peer->user_id, status_event({}, {presence_of(*peer, *peer->status)}));
  }

  // Queues a message for every open session that follows the user (server's thread).
  void tell_followers(const std::string& user_id, const std::string& message) {
    std::vector<std::shared_ptr<Peer>> open;
    {
      std::lock_guard lock(mutex);
      if (!presence) return;
      open = peers;
    }
    for (auto& peer : open) {
      if (!peer->follows.contains(user_id)) continue;
      peer->outbox.push_back({Outgoing::text, message});
      peer->wake.cancel();
    }
  }

  // What a client asks over the socket: heartbeats, status updates and
  // follows, answered as the real server answers them.
  void answer_request(Peer& peer, std::string_view text) {
    // Text that is not a JSON object is ignored with no reply.
    boost::system::error_code ec;
    auto message = json::parse(text, ec);
    const auto* object = ec ? nullptr : message.if_object();
    if (!object) return;
    json::object reply;
    // The cid is echoed so the client can match the reply to its request.
    if (const auto* cid = object->if_contains("cid")) reply["cid"] = *cid;
    const auto reply_to_peer = [&](json::object answer) {
      peer.outbox.push_back({Outgoing::text, json::serialize(answer)});
      peer.wake.cancel();
    };
    // A heartbeat is always answered with an empty pong, with or without a cid.
    if (object->contains("ping")) {
      reply["pong"] = json::object{};
      reply_to_peer(std::move(reply));
    } else if (const auto* update = object->if_contains("status_update"); update && update->is_object()) {
      // A status update ends the old presence and starts a new one: one event
      // with both; one without a status stops showing the user at all.
      const auto* status = update->get_object().if_contains("status");
      // Example: a session showing "away" that sends "online" produces one event with leaves
      // [away] and joins [online]; sending no status produces leaves [away] only; an untracked
      // session without a status produces no event.
      json::array joins, leaves;
      if (peer.status) leaves.push_back(presence_of(peer, *peer.status));
      if (status && status->is_string()) {
        peer.status = std::string(status->get_string());
        joins.push_back(presence_of(peer, *peer.status));
      } else {
        peer.status.reset();
      }
      if (!joins.empty() || !leaves.empty()) tell_followers(peer.user_id, status_event(std::move(joins), std::move(leaves)));
      // Status updates and unfollows are answered only when the client gave a cid, unlike follows.
      if (reply.contains("cid")) reply_to_peer(std::move(reply));
    } else if (const auto* follow = object->if_contains("status_follow"); follow && follow->is_object()) {
      // The reply lists the current presence of each tracked open session of the requested users,
      // one entry per session; untracked sessions add nothing, and ids that are not strings are
      // skipped.
      json::array presences;
      if (const auto* ids = follow->get_object().if_contains("user_ids"); ids && ids->is_array()) {
        std::vector<std::shared_ptr<Peer>> open;
        {
          std::lock_guard lock(mutex);
          open = peers;
        }
        for (const auto& id : ids->get_array()) {
          if (!id.is_string()) continue;
          const std::string user_id(id.get_string());
          peer.follows.insert(user_id);
          for (const auto& other : open) {
            if (other->user_id == user_id && other->status) presences.push_back(presence_of(*other, *other->status));
          }
        }
      }
      reply["status"] = json::object{{"presences", std::move(presences)}};
      reply_to_peer(std::move(reply));
    } else if (const auto* unfollow = object->if_contains("status_unfollow"); unfollow && unfollow->is_object()) {
      if (const auto* ids = unfollow->get_object().if_contains("user_ids"); ids && ids->is_array()) {
        for (const auto& id : ids->get_array()) {
          // A session can never stop following its own user.
          if (id.is_string() && id.get_string() != peer.user_id) peer.follows.erase(std::string(id.get_string()));
        }
      }
      if (reply.contains("cid")) reply_to_peer(std::move(reply));
    }
  }

  // Binary messages still count as hearing from the client, but they are neither answered nor
  // recorded.
  asio::awaitable<void> read_loop(Peer& peer) {
    // Nakama drops the connection for a message beyond its
    // socket.max_message_size_bytes, 4096 unless configured.
    peer.ws.read_message_max(4096);
    beast::flat_buffer buffer;
    for (;;) {
      auto [error, size] = co_await peer.ws.async_read(buffer, as_result);
      // Only a close frame from the client counts here; a drop, a reset or an oversized message
      // ends the loop without being counted.
      if (error == websocket::error::closed) record([&] { ++close_frames; });
      if (error) co_return;
      peer.heard = Clock::now();
      if (peer.ws.got_text()) {
        auto text = beast::buffers_to_string(buffer.data());
        answer_request(peer, text);
        record([&] { texts.push_back(std::move(text)); });
      }
      // Emptied after each message so the next read starts with a clean buffer.
      buffer.consume(buffer.size());
    }
  }

  // The server's side of the keep-alive: a ping once the client has been
  // quiet for a ping period (and every period after), and the connection
  // dropped once it has been quiet for the pong wait. A message or a pong
  // from the client counts; its own pings do not.
  static asio::awaitable<void> keep_alive_loop(std::shared_ptr<State> self, std::shared_ptr<Peer> peer) {
    // Limits are read once, so `set_keep_alive` only affects connections opened afterwards.
    KeepAlive limits;
    {
      std::lock_guard lock(self->mutex);
      limits = self->keep_alive;
    }
    auto last_ping = peer->heard;
    while (peer->open) {
      // Example with a ping period of 1 s, a pong wait of 3 s and the client silent from 0: it
      // pings at 1 and at 2, then drops at 3, unless a pong or message moves `heard` forward in
      // the meantime.
      const auto next_ping = std::max(peer->heard, last_ping) + limits.ping_period;
      const auto deadline = peer->heard + limits.pong_wait;
      peer->beat.expires_at(std::min(next_ping, deadline));
      co_await peer->beat.async_wait(as_result);
      // Session end cancels the timer, which wakes this loop so it can stop.
      if (!peer->open) co_return;
      const auto now = Clock::now();
      if (now >= peer->heard + limits.pong_wait) {
        self->record([&] { ++self->silent_drops; });
        peer->drop();
        co_return;
      }
      if (now >= std::max(peer->heard, last_ping) + limits.ping_period) {
        last_ping = now;
        peer->outbox.push_back({Outgoing::ping, {}});
        peer->wake.cancel();
        self->record([&] { ++self->pings_sent; });
      }
    }
  }

  // Reads and forgets bytes until the other side closes.
  static asio::awaitable<void> discard_until_closed(beast::tcp_stream& stream) {
    // Works on the raw TCP stream, serving stalled upgrades before any handshake and muted
    // sessions after it.
    char scratch[4096];
    for (;;) {
      auto [error, size] = co_await stream.async_read_some(asio::buffer(scratch), as_result);
      if (error) co_return;
    }
  }

  // Sends one item at a time, so no two writes on the websocket overlap; write errors are ignored
  // and the loop only stops once `open` is cleared.
  static asio::awaitable<void> write_loop(std::shared_ptr<Peer> peer) {
    while (peer->open) {
      if (peer->outbox.empty()) {
        peer->wake.expires_at(asio::steady_timer::time_point::max());
        co_await peer->wake.async_wait(as_result);
        continue;
      }
      Outgoing out = std::move(peer->outbox.front());
      peer->outbox.pop_front();
      auto& ws = peer->ws;
      switch (out.kind) {
        case Outgoing::text:
        case Outgoing::binary: {
          // The frame type is set per message because text and binary items share one stream.
          ws.text(out.kind == Outgoing::text);
          co_await ws.async_write(asio::buffer(out.data), as_result);
          break;
        }
        case Outgoing::ping: {
          co_await ws.async_ping(websocket::ping_data(out.data), as_result);
          break;
        }
        case Outgoing::close: {
          // Starts the close handshake from the server's side; the reader then sees the connection
          // end.
          co_await ws.async_close(websocket::close_code::normal, as_result);
          break;
        }
        case Outgoing::drop: {
          peer->drop();
          break;
        }
      }
    }
  }
};

// Each upgrade spawns `serve` on the server's io context with its own reference to the state.
FakeRealtime::FakeRealtime(FakeGameServer& server) : server_(server), state_(std::make_shared<State>(server)) {
  set_upgrade_handler(server, [state = state_](boost::beast::tcp_stream stream, UpgradeRequest request) {
    asio::co_spawn(state->io, State::serve(state, std::move(stream), std::move(request)), asio::detached);
  });
}

// Once the handler is removed, new upgrades get 404; open sessions are then dropped, and their
// coroutines keep the state alive until they finish.
FakeRealtime::~FakeRealtime() {
  set_upgrade_handler(server_, {});
  drop();
}

void FakeRealtime::set_mode(UpgradeMode mode) {
  std::lock_guard lock(state_->mutex);
  state_->mode = mode;
}

void FakeRealtime::set_keep_alive(KeepAlive limits) {
  std::lock_guard lock(state_->mutex);
  state_->keep_alive = limits;
}

std::size_t FakeRealtime::pings_sent() const {
  std::lock_guard lock(state_->mutex);
  return state_->pings_sent;
}

std::size_t FakeRealtime::silent_drops() const {
  std::lock_guard lock(state_->mutex);
  return state_->silent_drops;
}

void FakeRealtime::set_presence(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->presence = on;
}

void FakeRealtime::on_connect(std::function<void(const std::string&)> callback) {
  std::lock_guard lock(state_->mutex);
  state_->on_connect = std::move(callback);
}

std::size_t FakeRealtime::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->connection_times.size();
}

std::vector<FakeRealtime::Clock::time_point> FakeRealtime::connection_times() const {
  std::lock_guard lock(state_->mutex);
  return state_->connection_times;
}

std::size_t FakeRealtime::open_connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->peers.size();
}

std::size_t FakeRealtime::close_frames() const {
  std::lock_guard lock(state_->mutex);
  return state_->close_frames;
}

std::size_t FakeRealtime::stalled_upgrades() const {
  std::lock_guard lock(state_->mutex);
  return state_->stalled;
}

std::vector<std::string> FakeRealtime::texts() const {
  std::lock_guard lock(state_->mutex);
  return state_->texts;
}

std::vector<std::string> FakeRealtime::pongs() const {
  std::lock_guard lock(state_->mutex);
  return state_->pongs;
}

std::vector<FakeRealtime::Clock::time_point> FakeRealtime::ping_times() const {
  std::lock_guard lock(state_->mutex);
  return state_->ping_times;
}

// Calls `done` with the lock released so it may use the locked getters. It rechecks at least every
// 10 ms even without a record, so it also notices changes made outside this state, and returns
// false once a check fails past the deadline.
bool FakeRealtime::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(state_->mutex);
  for (;;) {
    lock.unlock();
    if (done()) return true;
    lock.lock();
    if (Clock::now() >= deadline) return false;
    state_->changed.wait_for(lock, std::chrono::milliseconds(10));
  }
}

// Goes to every open session, whatever its user.
void FakeRealtime::send_text(std::string text) { state_->enqueue({Outgoing::text, std::move(text)}); }

void FakeRealtime::send_text_to(const std::string& user_id, std::string text) {
  state_->enqueue_to(user_id, {Outgoing::text, std::move(text)});
}

void FakeRealtime::send_binary(std::string bytes) { state_->enqueue({Outgoing::binary, std::move(bytes)}); }
void FakeRealtime::ping(std::string payload) { state_->enqueue({Outgoing::ping, std::move(payload)}); }
void FakeRealtime::close() { state_->enqueue({Outgoing::close, {}}); }
void FakeRealtime::drop() { state_->enqueue({Outgoing::drop, {}}); }

// Wraps the list in a "notifications" object inside a "notifications" key, with every entry marked
// persistent.
std::string notifications_message(const std::vector<FakeNotification>& notifications) {
  json::array list;
  for (const auto& n : notifications) {
    list.push_back(json::object{{"id", n.id}, {"subject", n.subject}, {"content", n.content}, {"code", n.code},
                                {"sender_id", n.sender_id}, {"create_time", n.create_time}, {"persistent", true}});
  }
  return json::serialize(json::object{{"notifications", json::object{{"notifications", std::move(list)}}}});
}

// Builds made-up presences such as join-user-1 and join-session-1 without a status; unlike
// `status_event`, both lists appear even when empty.
std::string presence_message(std::size_t joins, std::size_t leaves) {
  const auto entries = [](std::size_t count, std::string_view prefix) {
    json::array list;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string n = std::to_string(i + 1);
      list.push_back(json::object{{"user_id", std::string(prefix) + "-user-" + n},
                                  {"session_id", std::string(prefix) + "-session-" + n},
                                  {"username", std::string(prefix) + "-" + n}});
    }
    return list;
  };
  return json::serialize(
      json::object{{"status_presence_event", json::object{{"joins", entries(joins, "join")}, {"leaves", entries(leaves, "leave")}}}});
}

// Invites each user only on their first connection; after `delay` it stores a 101 notification,
// and the match number counts distinct invited users, so the first gets "match-live-1".
void push_invitation_after_connect(FakeRealtime& realtime, std::chrono::milliseconds delay) {
  std::weak_ptr<FakeRealtime::State> weak = realtime.state_;
  // Only touched from `on_connect`, which runs inside `serve` on the server's thread, so it needs
  // no lock.
  auto invited = std::make_shared<std::set<std::string>>();  // touched on the server's thread only
  realtime.on_connect([weak, delay, invited](const std::string& user_id) {
    auto state = weak.lock();
    if (!state || !invited->insert(user_id).second) return;
    const auto number = invited->size();
    auto timer = std::make_shared<asio::steady_timer>(state->io, delay);
    // The handler captures the timer itself so the timer lives until it fires; a weak state that
    // has expired drops the invitation.
    timer->async_wait([timer, weak, user_id, number](beast::error_code error) {
      auto state = weak.lock();
      if (error || !state) return;
      const FakeUser& host = demo_friend();
      json::object content{{"kind", "invite"}, {"match_id", "match-live-" + std::to_string(number)},
                           {"room_code", "WALD77"}, {"world_name", "Waldrand"},
                           {"host_user_id", host.user_id}, {"host_uid", host.uid},
                           {"host_name", host.display_name}, {"join_mode", "open"}};
      // Stored like every notification of the game; the server's listener pushes it.
      state->server.add_notification(user_id, FakeNotification{.id = random_uuid(),
                                                               .code = 101,
                                                               .subject = host.display_name + " lädt dich nach „Waldrand“ ein",
                                                               .content = json::serialize(content),
                                                               .sender_id = host.user_id});
    });
  });
}

}  // namespace vb::test
