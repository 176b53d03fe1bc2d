#pragma once
// What one window shows of its classroom screen, as plain values for a tool
// that reads the window from outside: the screens fill it as they change, the
// reader never searches the window's QML for them. One per window (made by the
// window's runtime when such a reader is there, else none: every filler
// checks for null).
//
//     session   the classroom screen's step, IM and media connection and
//               its members (own first); none while no classroom screen is up
//     cards     the participant cards in display order, each with its item
//     overlay   the running session's status overlay row; none while no
//               row shows
//
// Each part is set by one owner (the object that filled it) and cleared only
// by that owner, so a screen that goes after its successor came does not
// clear the successor's values. All on the window's thread.
#include <QPointer>
#include <QRectF>

#include <optional>
#include <string>
#include <vector>

class QQuickItem;

namespace app {

struct AutomationSession {
    std::string step;                  // "tos", "permission", "prepare" or "ongoing"
    std::string im;                    // "disconnected", "connecting", "connected" or "error"
    std::optional<std::string> media;  // "connecting", "connected", "reconnecting", "disconnected"; none: no media holder
    std::vector<std::string> members;  // the IM members' user ids, the own one first

    bool operator==(const AutomationSession&) const = default;
};

struct AutomationCard {
    std::string userId;
    bool self = false;
    bool online = false;
    bool video = false;
    QPointer<QQuickItem> item;  // null until the card's item is made
};

// A card as read: its item's rectangle in the window's scene (logical
// pixels from the window's top-left, a bar of the window above the content
// included); none while the card has no item in a window.
struct AutomationCardValue {
    std::string userId;
    bool self = false;
    bool online = false;
    bool video = false;
    std::optional<QRectF> rect;
};

class AutomationRegistry {
public:
    void setSession(const void* owner, AutomationSession session);
    void clearSession(const void* owner);
    const std::optional<AutomationSession>& session() const { return session_; }

    void setCards(const void* owner, std::vector<AutomationCard> cards);
    void clearCards(const void* owner);
    std::vector<AutomationCardValue> cards() const;

    // row: the overlay's row name; none (or "none"): no row shows.
    void setOverlay(const void* owner, std::optional<std::string> row);
    void clearOverlay(const void* owner);
    const std::optional<std::string>& overlay() const { return overlay_; }

private:
    const void* sessionOwner_ = nullptr;
    std::optional<AutomationSession> session_;
    const void* cardsOwner_ = nullptr;
    std::vector<AutomationCard> cards_;
    const void* overlayOwner_ = nullptr;
    std::optional<std::string> overlay_;
};

}  // namespace app
