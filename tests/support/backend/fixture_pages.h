#pragma once
// The pages of the fixture web app (fixture_pages.cpp); routes_fixture.cpp
// serves them.
#include <QByteArray>

namespace backend::fixture {

// The start page. `scriptJson` is the current script as JSON text and
// `revision` its revision; both are written into the page, so that the page
// knows its script before the first poll.
QByteArray appPage(const QByteArray& scriptJson, qint64 revision);
// The start page's script (it reads the script and revision from the page).
QByteArray appScript();

// A page that, opened from an origin the app does not trust, calls the app's
// script handler straight over the web channel transport.
QByteArray evilPage();

// A page whose only image is missing (its request gets 404).
QByteArray missingImagePage();

}  // namespace backend::fixture
