// The quality samples of one participant over a summary window and the text
// they drain into.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "feature/packages/trtc/trtc_text_lookup.h"
#include "feature/parts/classroom/classroom_network_notices.h"

namespace {

using app::NetworkQualitySamples;
using Q = app::TrtcEngineNetworkQuality;

struct DrainCase {
    const char* name;
    std::vector<Q> samples;
    std::string text;
};

TEST(NetworkQualitySamplesTest, DrainingGivesCountsInSeverityOrderTheSpreadOfKnownSamplesAndTheSwitches) {
    app::LocaleSettings locale;
    locale.setLocaleSync(app::AppLocale::en);
    // Keeps using the locale settings given here, so `locale` must outlive it.
    const app::LocaleTextLookup texts(locale);
    // Fluctuation is the distance between the best and the worst known sample: from excellent to
    // down is 5 steps. Switches count neighbours that differ, unknown included, so unknown, poor,
    // unknown makes 2. Shares are rounded one by one and need not add up to 100: three thirds give
    // 99.
    const std::vector<DrainCase> cases = {
        {"none", {}, "samples=0"},
        {"mostly good", {Q::good, Q::good, Q::bad, Q::good},
         "samples=4, quality=[Good 75%, Poor 25%], fluctuation=2, switches=2"},
        {"listed by severity, not by arrival", {Q::down, Q::excellent, Q::poor},
         "samples=3, quality=[Excellent 33%, Fair 33%, Disconnected 33%], fluctuation=5, switches=2"},
        {"percentages rounded", {Q::veryBad, Q::good, Q::good},
         "samples=3, quality=[Good 67%, Very poor 33%], fluctuation=3, switches=1"},
        {"unknown counts but has no severity", {Q::unknown, Q::poor, Q::unknown},
         "samples=3, quality=[Unknown 67%, Fair 33%], fluctuation=0, switches=2"},
        {"only unknown", {Q::unknown, Q::unknown}, "samples=2, quality=[Unknown 100%], fluctuation=0, switches=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkQualitySamples samples;
        for (Q q : c.samples) samples.add(q);
        EXPECT_EQ(samples.drain(&texts), c.text);
        // Draining leaves the object equal to a new one, so nothing of the old window is carried
        // over.
        EXPECT_EQ(samples, NetworkQualitySamples{});
    }
}

TEST(NetworkQualitySamplesTest, ANewWindowForgetsTheLastSampleAndLabelsFollowTheLanguage) {
    app::LocaleSettings locale;
    locale.setLocaleSync(app::AppLocale::en);
    const app::LocaleTextLookup texts(locale);
    NetworkQualitySamples samples;
    samples.add(Q::bad);
    // Called just to end the window; its text is of no interest.
    samples.drain(&texts);
    samples.add(Q::good);
    // A remembered bad sample would make this switches=1.
    EXPECT_EQ(samples.drain(&texts), "samples=1, quality=[Good 100%], fluctuation=0, switches=0");

    locale.setLocaleSync(app::AppLocale::zhHans);
    samples.add(Q::good);
    // The same lookup object now gives the other language, so labels are chosen at the time of
    // draining.
    EXPECT_EQ(samples.drain(&texts), "samples=1, quality=[\u826f\u597d 100%], fluctuation=0, switches=0");
    // Without texts the values' names stand in.
    samples.add(Q::veryBad);
    EXPECT_EQ(samples.drain(nullptr), "samples=1, quality=[veryBad 100%], fluctuation=0, switches=0");
}

}  // namespace
