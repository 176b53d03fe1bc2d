#pragma once
// The recording-consent terms of the classroom: which users of this
// installation accepted them and which version of the text they last saw
// (kept in the window's persisted store, outside any state holder), and the
// text the terms step shows.
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace state {
class PersistedStore;
}

namespace app {

class LocaleSettings;

// Every operation takes the window's persisted store (null when it has none)
// and throws state::StorageNotFound when the store is missing or not open.
class ClassroomAuthorizationStorage {
public:
    static constexpr const char* kAcceptedUserIdsKey = "classroomAuthorizationAcceptedUserIds";
    static constexpr const char* kHtmlVersionKey = "classroomAuthorizationHtmlVersion";

    // Adds userId to the accepted list unless it is there (then nothing is
    // written); completes once the list is on disk.
    static QCoro::Task<void> accept(state::PersistedStore* store, const std::string& userId);
    // A stored list that is no JSON array reads as empty; elements that are
    // no text are skipped.
    static bool hasAccepted(state::PersistedStore* store, const std::string& userId);
    static std::optional<std::string> readVersion(state::PersistedStore* store);
    // Completes once the version is on disk.
    static QCoro::Task<void> writeVersion(state::PersistedStore* store, const std::string& version);
    // Forgets the accepted list; the version stays.
    static QCoro::Task<void> resetAll(state::PersistedStore* store);
};

// The configured text when it holds anything but white space, otherwise the
// built-in text in the current language.
std::string resolveClassroomTosContent(const std::optional<std::string>& configured, const LocaleSettings& locale);
// The built-in text (classroom.authorization.defaultContent) is a
// placeholder awaiting legal review; its hotline, 400-000-0000, is not a real
// number.
std::string classroomTosDefaultContent(const LocaleSettings& locale);

}  // namespace app
