#pragma once

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// What a program draws on a display, seen from outside it: an X client of its own watches
// the root window's children as they are created and mapped, and asks the server for each
// one's damage (the DAMAGE extension), so nothing the program says about itself is
// counted. The first-paint benchmark times a window's drawing by it, and the tests see by it
// that a window at rest draws nothing.
namespace quorvane::apptest {

// --- The DAMAGE extension, spoken directly: its requests are three words each ----------

inline xcb_extension_t damageExtension = {"DAMAGE", 0};
inline constexpr std::uint8_t damageQueryVersion = 0;
inline constexpr std::uint8_t damageCreate = 1;
inline constexpr std::uint8_t damageReportRawRectangles = 0;

struct DamageQueryVersionRequest {
    std::uint8_t majorOpcode;
    std::uint8_t minorOpcode;
    std::uint16_t length;
    std::uint32_t clientMajor;
    std::uint32_t clientMinor;
};

struct DamageCreateRequest {
    std::uint8_t majorOpcode;
    std::uint8_t minorOpcode;
    std::uint16_t length;
    std::uint32_t damage;
    std::uint32_t drawable;
    std::uint8_t level;
    std::uint8_t pad[3];
};

template <typename Request>
inline unsigned int sendDamageRequest(xcb_connection_t* connection, std::uint8_t opcode,
                                      Request& request, bool hasReply) {
    // xcb writes the opcodes and length; it needs two vectors of its own before ours.
    iovec parts[4] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = (-sizeof request) & 3;
    const xcb_protocol_request_t protocol = {2, &damageExtension, opcode,
                                             static_cast<std::uint8_t>(hasReply ? 0 : 1)};
    return xcb_send_request(connection, hasReply ? XCB_REQUEST_CHECKED : 0, parts + 2, &protocol);
}

// The display as the probe sees it.
class DamageProbe {
  public:
    explicit DamageProbe(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const xcb_query_extension_reply_t* damage =
            xcb_get_extension_data(connection_, &damageExtension);
        if (damage == nullptr || damage->present == 0) {
            return;
        }
        damageEvent_ = damage->first_event;
        DamageQueryVersionRequest version{0, 0, 0, 1, 1};
        const unsigned int sequence =
            sendDamageRequest(connection_, damageQueryVersion, version, true);
        xcb_generic_error_t* error = nullptr;
        void* reply = xcb_wait_for_reply(connection_, sequence, &error);
        std::free(error);
        if (reply == nullptr) {
            return;
        }
        std::free(reply);
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        ready_ = true;
    }
    ~DamageProbe() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }
    DamageProbe(const DamageProbe&) = delete;
    DamageProbe& operator=(const DamageProbe&) = delete;

    bool ready() const { return ready_; }
    int descriptor() const { return xcb_get_file_descriptor(connection_); }

    // Waits until the server has answered all the probe asked of it so far: what it
    // reported meanwhile is then waiting to be drained.
    void roundTrip() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_),
                                            nullptr));
    }

    // What one event told, in the probe's terms.
    struct Seen {
        enum class Kind { nothing, mapped, damaged } kind = Kind::nothing;
        xcb_window_t window = 0;
    };

    // Takes every event waiting; `each` is called once per event that matters.
    template <typename Each>
    void drain(Each&& each) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                if (created->parent == root_) {
                    watch(created->window);
                }
            } else if (type == XCB_MAP_NOTIFY) {
                const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (mapped->override_redirect == 0) {
                    each(Seen{Seen::Kind::mapped, mapped->window});
                }
            } else if (type == damageEvent_) {
                // The damage notification: type, level, sequence, then the drawable.
                std::uint32_t drawable = 0;
                std::memcpy(&drawable, reinterpret_cast<const char*>(event) + 4, 4);
                each(Seen{Seen::Kind::damaged, drawable});
            }
            // Errors (damage asked of an input-only window) and other events are let go.
            std::free(event);
        }
    }

  private:
    void watch(xcb_window_t window) {
        DamageCreateRequest create{0, 0, 0, xcb_generate_id(connection_), window,
                                   damageReportRawRectangles, {}};
        sendDamageRequest(connection_, damageCreate, create, false);
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint8_t damageEvent_ = 0;
    bool ready_ = false;
};

}  // namespace quorvane::apptest
