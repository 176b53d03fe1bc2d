/*
 * Reads a launch's command line and derives the start options of its windows. Parsing stops at the
 * first error and returns what it had gathered so far, so check error before using the arguments.
 * A window's relay is overridden only when one was given; an empty one counts as given.
 */
#include "start_arguments.h"

#include <QUrl>

namespace host {

namespace {

const QString kRoomRelay = QStringLiteral("--room-relay");

// Empty, or a "ws:" / "wss:" address with a host.
bool isRoomRelayAddress(const QString& text) {
    if (text.isEmpty()) return true;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("ws") || url.scheme() == QLatin1String("wss")) &&
           !url.host().isEmpty();
}

}  // namespace

ParsedStartArguments parseStartArguments(const QStringList& arguments) {
    ParsedStartArguments parsed;
    // A repeated option overwrites the earlier relay; a bad value sets error, which ends the loop
    // below.
    auto relay = [&parsed](const QString& value) {
        if (!isRoomRelayAddress(value)) {
            parsed.error = kRoomRelay + QStringLiteral(" wants a ws:// or wss:// address (or nothing, for rooms in "
                                                       "the process), not \"") +
                           value + QLatin1Char('"');
            return;
        }
        parsed.arguments.roomRelay = value.toStdString();
    };
    for (qsizetype i = 1; i < arguments.size() && parsed.error.isEmpty(); ++i) {
        const QString& argument = arguments[i];
        if (argument == kRoomRelay) {
            if (i + 1 >= arguments.size()) {
                parsed.error = kRoomRelay + QStringLiteral(" wants an address after it");
                break;
            }
            // Takes the next argument even if it starts with a dash, and steps past it so it can't
            // become the link.
            relay(arguments[++i]);
            continue;
        }
        if (argument.startsWith(kRoomRelay + QLatin1Char('='))) {
            relay(argument.mid(kRoomRelay.size() + 1));
            continue;
        }
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) continue;
        if (!parsed.arguments.link) parsed.arguments.link = argument.toStdString();
    }
    return parsed;
}

app::StartOptions windowStartOptions(std::int64_t windowId, const WindowStartSettings& settings) {
    app::StartOptions options;
    // The relay is the process's: every window sets the same one.
    if (settings.roomRelay) options.services.roomRelay = *settings.roomRelay;
#if VELMORA_DEV_HOOKS
    options.automation = settings.automation;
    options.forcedLayout = settings.forcedLayout;
#endif
    if (windowId == 0) {
        options.appLinks = settings.appLinks;  // only the main window routes app links
#if VELMORA_DEV_HOOKS
        options.mediaCheck = settings.mediaCheck;
#endif
    }
    return options;
}

#if VELMORA_DEV_HOOKS
ForcedLayout parseForcedLayout(const QString& value) {
    ForcedLayout forced;
    if (value.isEmpty()) return forced;
    forced.size = app::responsiveSizeFromName(value);
    // Empty text has returned already, so no size here means an unknown name, which still forces a
    // class.
    if (!forced.size) {
        forced.size = app::ResponsiveSize::desktop;
        forced.warning = QStringLiteral("VELMORA_FORCE_LAYOUT wants \"phone\", \"phoneLandscape\" or \"tablet\", not \"") +
                         value.left(100) + QStringLiteral("\": every window resolves \"desktop\"");
    }
    return forced;
}
#endif

}  // namespace host
