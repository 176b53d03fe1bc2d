// Must not compile: a parameterised text needs every one of its parameters.
// Built only by the tests that expect the compiler to refuse it.
#include "core/i18n/app_locale.h"

QString call(const app::Translations& t) {
#if defined(CASE_NO_ARGUMENTS)
    return t.recording.duration.hoursMinutes();
#elif defined(CASE_EMPTY_ARGUMENTS)
    return t.recording.duration.hoursMinutes({});
#elif defined(CASE_MISSING_FIELD)
    return t.recording.duration.hoursMinutes({.minutes = 5});
#else
    return t.recording.duration.hoursMinutes({.hours = 1, .minutes = 5});
#endif
}
