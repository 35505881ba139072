// The frames and payloads of Discord's local protocol.

#include <fmt/format.h>

#include "quobe/json/json.hpp"
#include "quobe/tracker/presence.hpp"

namespace quobe::tracker {

void write_json(json::Writer& w, const PresenceButton& button) {
  auto o = w.object();
  o.field("label", button.label);
  o.field("url", button.url);
}

namespace {

void write_activity(json::Writer& w, const Activity& activity) {
  auto o = w.object();
  {
    auto assets = o.key("assets").object();
    // With a logo, the logo is the large image and the icon moves to the small one. Without a
    // logo, the icon is large and no small image is written.
    assets.field("large_image", activity.logo_url ? *activity.logo_url : activity.icon_url);
    assets.field("large_text", telemetry::game_full_name(activity.game));
    if (activity.logo_url) {
      assets.field("small_image", activity.icon_url);
      assets.field("small_text", "Tracked with Quobe");
    }
  }
  o.field("buttons", activity.buttons);
  o.field("details", activity.text.details);
  o.field("state", activity.text.state);
  {
    auto timestamps = o.key("timestamps").object();
    timestamps.field("start", activity.start_ms);
  }
  o.field("type", 0);
}

// Writes v least significant byte first, so 8 becomes the bytes 08 00 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads four bytes in the order put_u32 writes them, so the caller must pass at least four. The
// cast to unsigned char keeps a byte above 0x7F from spreading sign bits into the higher bytes.
std::uint32_t get_u32(std::string_view bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return v;
}

}  // namespace

// The frame is an 8-byte header, the opcode and then the payload length, followed by the payload.
// For example, opcode 2 with payload "{}" gives 10 bytes.
std::string ipc_frame(IpcOpcode opcode, std::string_view payload) {
  std::string out;
  out.reserve(8 + payload.size());
  put_u32(out, static_cast<std::uint32_t>(opcode));
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

// The length is checked against max_ipc_payload before any payload is read, so a header announcing
// gigabytes is refused instead of being waited for.
tl::expected<IpcHeader, std::string> read_ipc_header(std::string_view bytes) {
  if (bytes.size() != 8) {
    return tl::unexpected(fmt::format("a frame header has 8 bytes, not {}", bytes.size()));
  }
  IpcHeader header{get_u32(bytes), get_u32(bytes.substr(4))};
  if (header.length > max_ipc_payload) {
    return tl::unexpected(fmt::format("a frame of {} bytes is more than the {} allowed",
                                      header.length, max_ipc_payload));
  }
  return header;
}

std::string handshake_payload(std::string_view client_id) {
  std::string out;
  {
    json::Writer w(out, json::Form::sorted);
    auto o = w.object();
    o.field("client_id", client_id);
    o.field("v", 1);
  }
  return out;
}

std::string set_activity_payload(const std::optional<Activity>& activity, long pid,
                                 std::string_view nonce) {
  std::string out;
  {
    // The writer and its object are closed by the end of this scope, before out is returned.
    json::Writer w(out, json::Form::sorted);
    auto o = w.object();
    {
      auto args = o.key("args").object();
      json::Writer& value = args.key("activity");
      // With no activity, null is written, and this is the frame that clears the status.
      if (activity) {
        write_activity(value, *activity);
      } else {
        value.null();
      }
      args.field("pid", pid);
    }
    o.field("cmd", "SET_ACTIVITY");
    o.field("nonce", nonce);
  }
  return out;
}

}  // namespace quobe::tracker
