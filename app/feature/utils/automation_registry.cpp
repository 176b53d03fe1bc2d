/*
 * Keeps the latest session, cards and overlay, each with the address of whoever set it. A setter
 * always takes over, and a clear works only for the current owner, so when a new page sets its
 * cards before the old one clears, the new cards stay. Owners are only compared, never
 * dereferenced.
 */
#include "feature/utils/automation_registry.h"

#include <QQuickItem>

#include <utility>

namespace app {

void AutomationRegistry::setSession(const void* owner, AutomationSession session) {
    sessionOwner_ = owner;
    session_ = std::move(session);
}

void AutomationRegistry::clearSession(const void* owner) {
    if (owner != sessionOwner_) return;
    sessionOwner_ = nullptr;
    session_.reset();
}

void AutomationRegistry::setCards(const void* owner, std::vector<AutomationCard> cards) {
    cardsOwner_ = owner;
    cards_ = std::move(cards);
}

void AutomationRegistry::clearCards(const void* owner) {
    if (owner != cardsOwner_) return;
    cardsOwner_ = nullptr;
    cards_.clear();
}

std::vector<AutomationCardValue> AutomationRegistry::cards() const {
    std::vector<AutomationCardValue> out;
    out.reserve(cards_.size());
    for (const AutomationCard& card : cards_) {
        AutomationCardValue value{card.userId, card.self, card.online, card.video, std::nullopt};
        // Position is worked out at the time of the call, in scene coordinates. A card whose item
        // is gone or not in a window is still listed, without a rect.
        if (QQuickItem* item = card.item.data(); item && item->window()) {
            value.rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        }
        out.push_back(std::move(value));
    }
    return out;
}

void AutomationRegistry::setOverlay(const void* owner, std::optional<std::string> row) {
    overlayOwner_ = owner;
    // "none" is stored as no overlay, yet the caller still becomes the owner.
    overlay_ = row && *row != "none" ? std::move(row) : std::nullopt;
}

void AutomationRegistry::clearOverlay(const void* owner) {
    if (owner != overlayOwner_) return;
    overlayOwner_ = nullptr;
    overlay_.reset();
}

}  // namespace app
