/*
 * Keeps the accepted user ids and the version of the terms as JSON text under two keys of the
 * persisted store, and picks the terms text to show. Stored text that cannot be parsed or has the
 * wrong type reads as absent instead of raising an error. Changes are written first and then
 * flushed, and the returned task waits for the flush.
 */
#include "feature/parts/classroom/classroom_authorization.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/i18n/locale_settings.h"
#include "state/persisted_store.h"

namespace app {

namespace {

state::PersistedStore& openStore(state::PersistedStore* store) {
    if (!store || !store->isOpen()) throw state::StorageNotFound();
    return *store;
}

std::vector<std::string> acceptedUserIds(const state::PersistedStore& store) {
    std::vector<std::string> ids;
    const auto text = store.read(ClassroomAuthorizationStorage::kAcceptedUserIdsKey);
    if (!text) return ids;
    // With exceptions off, broken text gives a discarded value that is no array, so it reads as an
    // empty list. The next accept() of a new user then replaces it.
    const auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!json.is_array()) return ids;
    for (const auto& element : json)
        if (element.is_string()) ids.push_back(element.get<std::string>());
    return ids;
}

// Does not check the pointer: callers go through openStore() first, which throws on null.
QCoro::Task<void> flushed(state::PersistedStore* store) { co_await store->flush(); }

}  // namespace

QCoro::Task<void> ClassroomAuthorizationStorage::accept(state::PersistedStore* store, const std::string& userId) {
    state::PersistedStore& s = openStore(store);
    std::vector<std::string> ids = acceptedUserIds(s);
    if (std::find(ids.begin(), ids.end(), userId) != ids.end()) co_return;
    ids.push_back(userId);
    // The whole list is rewritten, so elements that were no text disappear from the store here.
    s.write(kAcceptedUserIdsKey, nlohmann::json(ids).dump());
    co_await flushed(store);
}

bool ClassroomAuthorizationStorage::hasAccepted(state::PersistedStore* store, const std::string& userId) {
    const std::vector<std::string> ids = acceptedUserIds(openStore(store));
    return std::find(ids.begin(), ids.end(), userId) != ids.end();
}

std::optional<std::string> ClassroomAuthorizationStorage::readVersion(state::PersistedStore* store) {
    const auto text = openStore(store).read(kHtmlVersionKey);
    if (!text) return std::nullopt;
    const auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!json.is_string()) return std::nullopt;
    return json.get<std::string>();
}

QCoro::Task<void> ClassroomAuthorizationStorage::writeVersion(state::PersistedStore* store, const std::string& version) {
    // Stored as a JSON string, quotes included, because readVersion() accepts nothing else; a bare
    // 3 would parse as a number and read as none.
    openStore(store).write(kHtmlVersionKey, nlohmann::json(version).dump());
    co_await flushed(store);
}

QCoro::Task<void> ClassroomAuthorizationStorage::resetAll(state::PersistedStore* store) {
    openStore(store).remove(kAcceptedUserIdsKey);
    co_await flushed(store);
}

std::string resolveClassroomTosContent(const std::optional<std::string>& configured, const LocaleSettings& locale) {
    // The lambda takes unsigned char because std::isspace is undefined for negative values, which
    // bytes of non-ASCII text can be where char is signed.
    if (configured && std::any_of(configured->begin(), configured->end(),
                                  [](unsigned char c) { return !std::isspace(c); }))
        return *configured;
    return classroomTosDefaultContent(locale);
}

std::string classroomTosDefaultContent(const LocaleSettings& locale) {
    return locale.t().classroom.authorization.defaultContent().toStdString();
}

}  // namespace app
